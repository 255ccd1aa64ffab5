# shellcheck shell=bash
# Sourced by the Ardour checks: a throw-away home folder in $work (removed
# on exit), so the user's Ardour settings are neither read nor touched, and
# helpers that let Ardour's scanners index the plug-ins there. Installs
# Ardour from Debian when missing (large; not part of the test command).
bash scripts/install-deps.sh ardour

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.config/ardour7"
cat >"$work/home/.config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="use-lxvst" value="1"/>
    <Option name="use-vst3" value="1"/>
    <Option name="discover-plugins-on-start" value="1"/>
    <Option name="plugin-path-lxvst" value="$work/home/.vst"/>
  </Config>
</Ardour>
XML
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export LD_LIBRARY_PATH=/usr/lib/ardour7

# Ardour trusts a scan only when its cache file is newer than the plug-in.
age_plugin() { find "$1" -exec touch -d "@$(($(date +%s) - 60))" {} +; }

# The VST 2 library, indexed by Ardour's VST 2 scanner.
ardour_scan_vst2() {
  local vstdir="$work/home/.vst" scan
  mkdir -p "$vstdir"
  cp "$1" "$vstdir/Tesvaro.so"
  age_plugin "$vstdir/Tesvaro.so"
  scan=$(/usr/lib/ardour7/ardour-vst-scanner -f -v "$vstdir/Tesvaro.so" 2>&1)
  printf '%s\n' "$scan" | grep -E '<VST2Info' || { printf '%s\n' "$scan"; return 1; }
  touch "$work"/home/.cache/ardour7/vst/*.v2i
}

# The VST3 bundle, indexed by Ardour's VST3 scanner; sets vst3_uid to the
# class id Ardour lists it under.
ardour_scan_vst3() {
  local vst3dir="$work/home/.vst3" scan info
  mkdir -p "$vst3dir"
  cp -r "$1" "$vst3dir/Tesvaro.vst3"
  export VST3_PATH="$vst3dir"
  age_plugin "$vst3dir"
  scan=$(/usr/lib/ardour7/ardour-vst3-scanner -f -v "$vst3dir/Tesvaro.vst3" 2>&1)
  info=$(printf '%s\n' "$scan" | grep -E '<VST3Info .*name="Tesvaro" vendor="Ondria"') ||
    { printf '%s\n' "$scan"; echo "Ardour's VST3 scanner did not accept the bundle" >&2; return 1; }
  printf '%s\n' "$info"
  # shellcheck disable=SC2034 # for the sourcing script
  vst3_uid=$(printf '%s\n' "$info" | sed -n 's/.*uid="\([0-9A-F]*\)".*/\1/p')
  touch "$work"/home/.cache/ardour7/vst/*.v3i
}

# The LV2 bundle, alone in a folder on LV2_PATH (Ardour reads it directly).
ardour_use_lv2() {
  mkdir -p "$work/lv2"
  cp -r "$1" "$work/lv2/Tesvaro.lv2"
  export LV2_PATH="$work/lv2"
}
