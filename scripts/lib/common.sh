# Shared by the scripts: paths, the Wine environment, small helpers.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$root/build"
jobs=${KORVAN_JOBS:-2}
# Debian keeps wineserver out of PATH.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

log() { printf '\n== %s\n' "$*" >&2; }

configure_and_build() {  # preset [extra cmake args...]
  local preset=$1; shift
  local werror=OFF
  [ "${CI:-}" = true ] || [ "${KORVAN_WERROR:-}" = ON ] && werror=ON
  # The logs go beside the build trees, which may not exist yet (a fresh clone).
  mkdir -p "$build"
  # Compiled objects are kept between builds and between clones of the tree
  # (paths hashed relative to it): a second run on this machine compiles only
  # what changed.
  local launcher=()
  if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake --preset "$preset" -DKORVAN_WERROR=$werror "${launcher[@]}" "$@" >"$build/$preset.configure.log" 2>&1 \
    || { cat "$build/$preset.configure.log" >&2; return 1; }
  cmake --build --preset "$preset" -j "$jobs" >"$build/$preset.build.log" 2>&1 \
    || { grep -E 'error|FAILED' -A3 "$build/$preset.build.log" | head -60 >&2; return 1; }
}

# wine_setup PREFIX HOME: the one Wine environment of every script (tests,
# end to end, demo, benchmarks).
wine_setup() {
  export WINEPREFIX=$1 HOME=$2 WINEDEBUG=-all WINEARCH=win64
  # wineboot links the prefix's Desktop and Documents to $HOME, and saved
  # shortcuts would reach the real menus: both stay under the build folder.
  mkdir -p "$HOME"
  # No Mono or Gecko installers in a fresh prefix: nothing here needs them;
  # no Linux menu entries for the shortcuts we save. Entries are separated by
  # ';' — after a ',' Wine would read the menu builder as part of the mode.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# wine_boot [SETUP]: creates the prefix once (~10 s; a parallel run waits for
# it under a lock) and runs the function SETUP on a new prefix only, then
# keeps one server up so every later program starts in ~0.02 s instead of
# ~0.4 s. Fails only when the lock or SETUP does.
wine_boot() {
  local setup=${1:-}
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock -w 300 9 || exit 1
    [ -f "$WINEPREFIX/system.reg" ] && exit 0
    mkdir -p "$WINEPREFIX"
    # The lock is not handed down: a server started here would hold it for
    # as long as it runs.
    timeout 180 "$wine" wineboot -i >/dev/null 2>&1 </dev/null 9>&- || true
    [ -z "$setup" ] || "$setup" 9>&-
  ) 9>"$WINEPREFIX.lock" || return 1
  "$wineserver" -p >/dev/null 2>&1 </dev/null || true
}

# The test run's throw-away prefix under the build folder.
wine_env() {
  wine_setup "$build/windows/wineprefix" "$build/windows/wine-home"
  wine_boot
}

wine_stop() { [ -n "${WINEPREFIX:-}" ] && "$wineserver" -k >/dev/null 2>&1 || true; }
