#!/usr/bin/env bash
# Installs the Debian packages a build needs, only when one is missing.
# Usage: scripts/install-deps.sh [package ...]  (defaults: everything the tests need)
set -euo pipefail

packages=("$@")
if [ ${#packages[@]} -eq 0 ]; then
  packages=(cmake g++ make pkg-config binutils clang-format
            libgtest-dev libgmock-dev libbenchmark-dev
            libsndfile1-dev libsmf-dev libcli11-dev libfftw3-dev zam-plugins
            libx11-dev libxres-dev xvfb xdotool zlib1g-dev libpng-dev
            python3-pil fonts-dejavu-core fonts-dejavu-extra
            clang libclang-rt-14-dev
            lv2-dev liblilv-dev lilv-utils sordi qtractor)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
