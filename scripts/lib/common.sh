# Shared by the scripts: paths, the Wine environment, small helpers.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$root/build"
jobs=${KORVAN_JOBS:-2}

log() { printf '\n== %s\n' "$*" >&2; }

configure_and_build() {  # preset [extra cmake args...]
  local preset=$1; shift
  local werror=OFF
  [ "${CI:-}" = true ] || [ "${KORVAN_WERROR:-}" = ON ] && werror=ON
  # The logs go beside the build trees, which may not exist yet (a fresh clone).
  mkdir -p "$build"
  cmake --preset "$preset" -DKORVAN_WERROR=$werror "$@" >"$build/$preset.configure.log" 2>&1 \
    || { cat "$build/$preset.configure.log" >&2; return 1; }
  cmake --build --preset "$preset" -j "$jobs" >"$build/$preset.build.log" 2>&1 \
    || { grep -E 'error|FAILED' -A3 "$build/$preset.build.log" | head -60 >&2; return 1; }
}

# A throw-away Wine prefix under the build folder, started once per run.
wine_env() {
  export WINEPREFIX="$build/windows/wineprefix"
  export WINEDEBUG=-all
  export WINEARCH=win64
  # wineboot links the prefix's Desktop and Documents to $HOME, and saved
  # shortcuts would reach the real menus: both stay under the build folder.
  export HOME="$build/windows/wine-home"
  mkdir -p "$HOME"
  # No Mono or Gecko installers in a fresh prefix: nothing here needs them;
  # no Linux menu entries for the shortcuts the tests save.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  wine=/usr/lib/wine/wine64
  # Debian keeps wineserver out of PATH.
  wineserver=/usr/lib/wine/wineserver
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot -i >/dev/null 2>&1 || true
  fi
  "$wineserver" -p >/dev/null 2>&1 || true
}

wine_stop() { [ -n "${WINEPREFIX:-}" ] && "$wineserver" -k >/dev/null 2>&1 || true; }
