# Which Windows builds Wine can run on this machine. Source it, then
#   wine_arches    prints the architectures to run (i686 and/or x86_64)
# and, for each one left out, a "phase note:" line that the summary shows.
# The 32-bit loader is an i386 program: a kernel without 32-bit support
# cannot start it ("Exec format error"), so the i686 builds are then built
# and their binaries checked, but not run.
wine_arches() {
  local runnable=""
  if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    runnable="i686"
  else
    echo "phase note: i686 not run under Wine: this machine cannot start 32-bit x86 programs" >&2
  fi
  echo "${runnable:+$runnable }x86_64"
}
