#!/usr/bin/env bash
# Usage: install-test.sh BUILD_DIR SOURCE_DIR VERSION
# Installs the built tree with `cmake --install` and with scripts/install.sh
# into scratch folders and checks what lands where, what the installed tools
# report and find, and that bad installs are refused with nothing changed.
set -uo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
version=$3
install_sh="$source/scripts/install.sh"
scratch=$(mktemp -d)
chmod 755 "$scratch"
trap 'rm -rf "$scratch"' EXIT
failures=0

ok() { echo "ok: $*"; }
bad() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
check() { # description, command...
  local what=$1
  shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}
# Tesvaro's files under a folder, for "nothing changed" and "nothing left".
ours() { find "$1" \( -iname '*tesvaro*' -o -name '*.partial-*' \) 2>/dev/null | sort; }

# --- cmake --install: the layout hosts look in ------------------------------
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || bad "cmake --install exits 0"
for item in lib/lv2/Tesvaro.lv2/manifest.ttl lib/lv2/Tesvaro.lv2/tesvaro.so \
  lib/lv2/Tesvaro.lv2/tesvaro_ui.so lib/vst3/Tesvaro.vst3/Contents/x86_64-linux/Tesvaro.so \
  lib/vst/Tesvaro.so bin/tesvaro-render bin/tesvaro-snapshot share/man/man1/tesvaro-render.1 \
  share/man/man1/tesvaro-snapshot.1 share/doc/tesvaro/README.md; do
  check "installs $item" test -s "$prefix/$item"
done
if [ -f "$build/Tesvaro.clap" ]; then
  check "installs lib/clap/Tesvaro.clap" test -s "$prefix/lib/clap/Tesvaro.clap"
fi

# --- one version everywhere --------------------------------------------------
IFS=. read -r major minor micro <<<"$version"
for tool in tesvaro-render tesvaro-snapshot; do
  check "$tool --version says $version" test "$("$prefix/bin/$tool" --version)" = "$tool $version"
  check "the $tool manual page is of $version" grep -q "\"Tesvaro $version\"" \
    "$prefix/share/man/man1/$tool.1"
done
ttl="$prefix/lib/lv2/Tesvaro.lv2/tesvaro.ttl"
lv2_version() { grep -q "lv2:minorVersion $minor ;" "$ttl" && grep -q "lv2:microVersion $micro ;" "$ttl"; }
check "the LV2 minor and micro versions are $minor and $micro" lv2_version

# --- the installed tool finds the installed plug-in --------------------------
# From its own folder: no Tesvaro.so beside it, HOME without ~/.vst.
demo() { # folder, tool
  mkdir -p "$1" && (cd "$1" && HOME="$scratch/nohome" "$2" -q)
}
demo "$scratch/demo-build" "$build/tesvaro-render" || bad "the built tool renders the demo"
if demo "$scratch/demo-installed" "$prefix/bin/tesvaro-render"; then
  check "the installed tool renders the demo bit for bit as the build does" \
    cmp -s "$scratch/demo-build/tesvaro-demo.wav" "$scratch/demo-installed/tesvaro-demo.wav"
else
  bad "the installed tool renders the demo with the installed plug-in"
fi

# --- scripts/install.sh --user, and --uninstall ------------------------------
home="$scratch/home"
mkdir -p "$home"
HOME="$home" bash "$install_sh" --build "$build" --user >/dev/null || bad "install.sh --user exits 0"
for item in .lv2/Tesvaro.lv2/manifest.ttl .vst3/Tesvaro.vst3/Contents/x86_64-linux/Tesvaro.so \
  .vst/Tesvaro.so .local/bin/tesvaro-render .local/bin/tesvaro-snapshot \
  .local/share/man/man1/tesvaro-render.1; do
  check "install.sh --user puts ~/$item" test -s "$home/$item"
done
if (mkdir -p "$scratch/demo-user" && cd "$scratch/demo-user" && HOME="$home" "$home/.local/bin/tesvaro-render" -q); then
  check "the user's tool renders the demo through ~/.vst/Tesvaro.so" \
    cmp -s "$scratch/demo-build/tesvaro-demo.wav" "$scratch/demo-user/tesvaro-demo.wav"
else
  bad "the user's tool finds ~/.vst/Tesvaro.so"
fi
# A reinstall replaces a bundle whole: nothing of the older one stays in it.
touch "$home/.lv2/Tesvaro.lv2/stale.ttl"
HOME="$home" bash "$install_sh" --build "$build" --user >/dev/null || bad "install.sh --user runs again"
check "a reinstall leaves nothing of the older bundle" test ! -e "$home/.lv2/Tesvaro.lv2/stale.ttl"
HOME="$home" bash "$install_sh" --build "$build" --user --uninstall >/dev/null || bad "--uninstall exits 0"
check "--uninstall leaves nothing of Tesvaro" test -z "$(ours "$home")"

# --- refusals: each exits non-zero, says why, and changes nothing -----------
# A configured build with nothing built in it.
unbuilt="$scratch/unbuilt"
cmake -S "$source" -B "$unbuilt" -DTESVARO_BUILD_TESTS=OFF -DTESVARO_BUILD_BENCH=OFF \
  -DTESVARO_BUILD_LV2=OFF >/dev/null 2>&1 || bad "configuring an empty build"
# Something in the way of the LV2 folder, met after the VST3 bundle was copied.
blocked="$scratch/blocked"
mkdir -p "$blocked/lib"
: >"$blocked/lib/lv2"
readonly_prefix="$scratch/readonly"
mkdir -p "$readonly_prefix/lib/vst3"
chmod -R a-w "$readonly_prefix"
# Root writes through permissions: the read-only case runs as nobody.
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$scratch/nobody")
fi
refusal() { # description, expected message, folder that must not change, command...
  local what=$1 message=$2 folder=$3 before err status
  shift 3
  before=$(ours "$folder")
  err=$("$@" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -eq 0 ]; then
    bad "$what: exit 0"
  elif ! grep -q "$message" <<<"$err"; then
    bad "$what: said \"$err\""
  elif [ "$(ours "$folder")" != "$before" ]; then
    bad "$what: left $(ours "$folder" | tr '\n' ' ')"
  else
    ok "$what is refused"
  fi
}
refusal "no build" "no configured build" "$scratch" \
  bash "$install_sh" --build "$scratch/nowhere" --prefix "$scratch/p1"
refusal "a build with nothing built" "incomplete" "$scratch/p2" \
  bash "$install_sh" --build "$unbuilt" --prefix "$scratch/p2"
refusal "a read-only prefix" "read-only" "$readonly_prefix" \
  "${as_user[@]}" bash "$install_sh" --build "$build" --prefix "$readonly_prefix"
refusal "a file in the way of a folder" "nothing was changed" "$blocked" \
  bash "$install_sh" --build "$build" --prefix "$blocked"
chmod -R u+w "$readonly_prefix"

echo "$failures failed"
[ "$failures" -eq 0 ]
