#!/usr/bin/env bash
# Builds the Debian package from the release build in build/ (the release
# phase of scripts/test.sh builds it) and tries it on this machine, as root:
# dpkg -i over an older package, the LV2 plug-in found without LV2_PATH,
# Ardour's scanners accepting the VST3 bundle and the VST2 library in their
# default folders, tesvaro-render on the PATH, and dpkg -r leaving nothing.
# It refuses to run when a tesvaro package is already installed (not one of
# this run), and removes its own whatever happens.
# The package is left in build/package/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build

fail() {
  echo "FAILED: $*"
  exit 1
}
failures=0
passes=0
ok() {
  echo "ok: $*"
  passes=$((passes + 1))
}
bad() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
check() { # description, command...
  local what=$1
  shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}

[ "$(id -u)" = 0 ] || fail "installing a package needs root"
[ -f "$build/CPackConfig.cmake" ] && [ -f "$build/Tesvaro.so" ] && [ -x "$build/tesvaro-render" ] ||
  fail "no release build in $build: run the release phase first"
installed_status=$(dpkg-query -W -f='${Status} ${Version}' tesvaro 2>/dev/null || true)
case "$installed_status" in
  "" | "unknown ok not-installed"*) ;;
  *) fail "a tesvaro package not built by this run is on this machine ($installed_status); remove it with dpkg --purge tesvaro first" ;;
esac
bash scripts/install-deps.sh dpkg-dev lilv-utils ardour >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
scratch=$(mktemp -d)
ours=0
cleanup() {
  if [ "$ours" = 1 ]; then
    dpkg --purge tesvaro >/dev/null 2>&1 || echo "FAILED: dpkg --purge tesvaro at the end"
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

start=$(date +%s)
rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb="$build/package/tesvaro_${version}_amd64.deb"
[ -f "$deb" ] || fail "cpack made $(ls "$build/package"), not $(basename "$deb")"
# The same files under a lower version, to upgrade from.
cpack --config "$build/CPackConfig.cmake" -B "$scratch/older" -D CPACK_PACKAGE_VERSION="$version~older" \
  >"$scratch/cpack-older.log" 2>&1 || { cat "$scratch/cpack-older.log"; fail "cpack of the older package"; }
older="$scratch/older/tesvaro_${version}~older_amd64.deb"
[ -f "$older" ] || fail "no older package: $(ls "$scratch/older")"
echo "package: $deb, $(stat -c %s "$deb") bytes, built in $(($(date +%s) - start)) s"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Only what the binaries link: the C and C++ runtimes, libX11, and the
# tools' libsndfile, libsmf with its GLib, and libpng.
unexpected=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' |
  grep -vxE 'libc6|libgcc-s1|libstdc\+\+6|libx11-6|libsndfile1|libsmf0|libglib2\.0-0|libpng16-16' || true)
check "Depends names only the runtimes, libX11, libsndfile, libsmf, GLib and libpng" test -z "$unexpected"
check "the README is in /usr/share/doc/tesvaro" bash -c "dpkg-deb -c '$deb' | grep -q ' ./usr/share/doc/tesvaro/README.md$'"

# What the package holds that was not there before, to prove dpkg -r
# removes it all.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\.||; s|/$||' | grep -v '^$' >"$scratch/paths"
while read -r path; do
  [ -e "$path" ] || echo "$path"
done <"$scratch/paths" >"$scratch/new-paths"

ours=1
dpkg -i "$older" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -i of the older package"; }
if dpkg -i "$deb" >"$scratch/dpkg.log" 2>&1; then
  ok "dpkg -i over the older package"
else
  cat "$scratch/dpkg.log"
  bad "dpkg -i over the older package"
fi
check "the package is upgraded in place to $version" \
  test "$(dpkg-query -W -f='${Status} ${Version}' tesvaro)" = "install ok installed $version"
missing=$(while read -r path; do [ -e "$path" ] || echo "$path"; done <"$scratch/paths")
check "every file of the package is in place" test -z "$missing"

# A private HOME: nothing of the user's ~/.lv2 or ~/.vst3 counts.
home="$scratch/home"
mkdir -p "$home"
check "lv2ls lists urn:ondria:tesvaro without LV2_PATH" \
  bash -c "env -u LV2_PATH HOME='$home' lv2ls | grep -qx 'urn:ondria:tesvaro'"
check "lv2info finds it in /usr/lib/lv2" \
  bash -c "env -u LV2_PATH HOME='$home' lv2info urn:ondria:tesvaro | grep -q 'file:///usr/lib/lv2/Tesvaro.lv2/'"

# Ardour's scanners, with private settings and cache folders.
scan() { # scanner, plug-in, cache file pattern
  local dir="$scratch/ardour-$1"
  mkdir -p "$dir"
  HOME="$home" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" \
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 300 "/usr/lib/ardour7/$1" -v "${@:4}" "$2" >"$dir/log" 2>&1 &&
    grep -q "Found Plugin: .*Tesvaro" "$dir/log" &&
    grep -rqs "$3" "$dir/cache" || {
    cat "$dir/log"
    return 1
  }
}
check "Ardour's VST3 scanner accepts /usr/lib/vst3/Tesvaro.vst3" \
  scan ardour-vst3-scanner /usr/lib/vst3/Tesvaro.vst3 "name=\"Tesvaro\" vendor=\"Ondria\" category=\"Fx\" version=\"$version\"" -f
check "Ardour's VST2 scanner accepts /usr/lib/vst/Tesvaro.so (its default folder)" \
  scan ardour-vst-scanner /usr/lib/vst/Tesvaro.so 'name="Tesvaro" creator="Ondria"'

# tesvaro-render from the PATH, twice: the demo it wrote is its to replace.
mkdir -p "$scratch/render"
render() { (cd "$scratch/render" && env -i PATH=/usr/bin:/bin HOME="$home" tesvaro-render -q); }
check "tesvaro-render on the PATH is /usr/bin/tesvaro-render" test "$(command -v tesvaro-render)" = /usr/bin/tesvaro-render
check "tesvaro-render on the PATH renders the demo" render
check "and renders it again" render
mkdir -p "$scratch/render-build"
(cd "$scratch/render-build" && "$OLDPWD/$build/tesvaro-render" -q) || bad "the build's tool renders the demo"
check "the installed plug-in renders the demo bit for bit as the build does" \
  cmp -s "$scratch/render/tesvaro-demo.wav" "$scratch/render-build/tesvaro-demo.wav"
check "tesvaro-snapshot --version says $version" test "$(tesvaro-snapshot --version)" = "tesvaro-snapshot $version"

if dpkg -r tesvaro >"$scratch/dpkg.log" 2>&1; then
  ok "dpkg -r"
else
  cat "$scratch/dpkg.log"
  bad "dpkg -r"
fi
left=$(while read -r path; do [ ! -e "$path" ] || echo "$path"; done <"$scratch/new-paths")
check "dpkg -r leaves no file behind" test -z "$left"
[ -z "$left" ] || echo "left: $left"
dpkg --purge tesvaro >/dev/null 2>&1 || true
ours=0

# The summary's count: these checks.
echo "phase count: $passes checks passed, $failures failed"
[ "$failures" -eq 0 ]
