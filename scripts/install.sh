#!/usr/bin/env bash
# Installs a built Tesvaro: the plug-ins, the tools and their manual pages.
#   scripts/install.sh [--build DIR] --user           ~/.lv2, ~/.vst3, ~/.clap, ~/.vst, ~/.local
#   scripts/install.sh [--build DIR] [--prefix DIR]   DIR/lib/lv2, DIR/lib/vst3, ... (/usr/local)
#   add --uninstall to remove what either put there
# DIR defaults to build/. It builds nothing: a missing build is refused.
# Every item is copied beside its destination first and renamed into place
# only when all copies succeeded, so a failed install changes nothing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
prefix=/usr/local
user=0
uninstall=0

fail() {
  echo "install.sh: $*" >&2
  exit 1
}

while [ $# -gt 0 ]; do
  case "$1" in
    --user) user=1 ;;
    --prefix)
      [ $# -ge 2 ] || fail "--prefix needs a folder"
      prefix=$2
      shift
      ;;
    --build)
      [ $# -ge 2 ] || fail "--build needs a folder"
      build=$2
      shift
      ;;
    --uninstall) uninstall=1 ;;
    -h | --help)
      sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *) fail "unknown argument $1 (try --help)" ;;
  esac
  shift
done

# The folders of the install rules, as the build was configured.
cache_value() {
  local value
  value=$(sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null | head -n 1)
  echo "${value:-$2}"
}

[ -f "$build/CMakeCache.txt" ] && [ -f "$build/cmake_install.cmake" ] ||
  fail "no configured build in $build: build it first (see the README's Installing section), or name it with --build"
home=${HOME:-}
[ "$user" = 0 ] || [ -n "$home" ] || fail "--user needs HOME"
case "$prefix" in
  /*) ;;
  *) prefix="$PWD/$prefix" ;;
esac

# Staged folder (as the install rules lay it out) -> destination folder.
declare -a staged destination
add() {
  staged+=("$1")
  destination+=("$2")
}
if [ "$user" = 1 ]; then
  add "$(cache_value TESVARO_INSTALL_LV2DIR lib/lv2)" "$home/.lv2"
  add "$(cache_value TESVARO_INSTALL_VST3DIR lib/vst3)" "$home/.vst3"
  add "$(cache_value TESVARO_INSTALL_CLAPDIR lib/clap)" "$home/.clap"
  add "$(cache_value TESVARO_INSTALL_VSTDIR lib/vst)" "$home/.vst"
  add "$(cache_value CMAKE_INSTALL_BINDIR bin)" "$home/.local/bin"
  add "$(cache_value CMAKE_INSTALL_MANDIR share/man)/man1" "$home/.local/share/man/man1"
else
  for dir in "$(cache_value TESVARO_INSTALL_LV2DIR lib/lv2)" "$(cache_value TESVARO_INSTALL_VST3DIR lib/vst3)" \
    "$(cache_value TESVARO_INSTALL_CLAPDIR lib/clap)" "$(cache_value TESVARO_INSTALL_VSTDIR lib/vst)" \
    "$(cache_value CMAKE_INSTALL_BINDIR bin)" "$(cache_value CMAKE_INSTALL_MANDIR share/man)/man1" \
    "$(cache_value TESVARO_INSTALL_DOCDIR share/doc/tesvaro)"; do
    add "$dir" "$prefix/$dir"
  done
fi

# The installed names, whatever is built, for --uninstall.
known_names="Tesvaro.lv2 Tesvaro.vst3 Tesvaro.clap Tesvaro.so tesvaro-render tesvaro-snapshot \
tesvaro-render.1 tesvaro-snapshot.1 README.md"

stage=$(mktemp -d)
partials=()
cleanup() {
  local p
  for p in "${partials[@]}"; do rm -rf "$p"; done
  rm -rf "$stage"
}
trap cleanup EXIT

# The nearest folder that exists is where a new one gets made: that is
# where writing must be allowed. Tried for real, so read-only file systems
# and permissions both count.
writable() {
  local dir=$1 probe
  while [ ! -e "$dir" ]; do dir=$(dirname "$dir"); done
  [ -d "$dir" ] || return 0 # something in the way fails the copy below
  probe=$(mktemp -p "$dir" .tesvaro-probe-XXXXXX 2>/dev/null) || return 1
  rm -f "$probe"
}
for i in "${!staged[@]}"; do
  writable "${destination[$i]}" || fail "cannot write to ${destination[$i]} (read-only?); nothing was changed"
done

if [ "$uninstall" = 0 ]; then
  log="$stage/install.log"
  cmake --install "$build" --prefix "$stage/tree" >"$log" 2>&1 || {
    sed -n 's/^CMake Error.*: *//p; s/^ *file INSTALL cannot find/  cannot find/p' "$log" >&2
    fail "the build in $build is incomplete: build it first (cmake --build $build)"
  }
fi

if [ "$uninstall" = 1 ]; then
  removed=0
  for i in "${!staged[@]}"; do
    for name in $known_names; do
      target="${destination[$i]}/$name"
      if [ -e "$target" ] || [ -L "$target" ]; then
        rm -rf "$target"
        echo "removed $target"
        removed=$((removed + 1))
      fi
    done
  done
  [ "$removed" -gt 0 ] || echo "nothing of Tesvaro was installed there"
  exit 0
fi

# Copy every item beside its destination first.
items=()
for i in "${!staged[@]}"; do
  from="$stage/tree/${staged[$i]}"
  [ -d "$from" ] || continue
  for item in "$from"/*; do
    [ -e "$item" ] || continue
    name=$(basename "$item")
    partial="${destination[$i]}/.$name.partial-$$"
    partials+=("$partial")
    if ! mkdir -p "${destination[$i]}" 2>/dev/null || ! cp -a "$item" "$partial" 2>/dev/null; then
      fail "cannot copy $name into ${destination[$i]}; nothing was changed"
    fi
    items+=("$partial|${destination[$i]}/$name")
  done
done
[ ${#items[@]} -gt 0 ] || fail "the build in $build installs nothing"

# Then rename each into place, an older one aside until the new one is in.
for entry in "${items[@]}"; do
  partial=${entry%%|*}
  target=${entry#*|}
  old=""
  if [ -e "$target" ] || [ -L "$target" ]; then
    old="$(dirname "$target")/.$(basename "$target").old-$$"
    mv -T "$target" "$old"
  fi
  if ! mv -T "$partial" "$target"; then
    [ -z "$old" ] || mv -T "$old" "$target"
    fail "cannot move $target into place"
  fi
  [ -z "$old" ] || rm -rf "$old"
  echo "installed $target"
done
partials=()
