# What the archive benchmarks' run.sh start with. Source it with the
# program's name:  source "$root/bench/lib/bench_start.sh" extract "$@"
# It sets results (the one argument, created), native and windows (the
# program's builds; KORVAN_<NAME>_BENCH and KORVAN_<NAME>_BENCH_EXE name
# others) and cache (the shared test archives, made once). bench_wine_start,
# unless KORVAN_BENCH_NO_WINE is set or there is no Windows build, boots a
# Wine prefix of the benchmark's own whose server stays up until
# bench_wine_stop, and sets use_wine to 1.
results=${2:?usage: run.sh RESULTS_FOLDER}
mkdir -p "$results"
bench_var=$(echo "$1" | tr '[:lower:]' '[:upper:]')
native_var=KORVAN_${bench_var}_BENCH windows_var=KORVAN_${bench_var}_BENCH_EXE
native=${!native_var:-$build/linux-release/bench/$1_bench}
windows=${!windows_var:-$build/windows/bench/$1_bench.exe}
# Deterministic content, generated once; a new content version gets a new folder.
cache=$build/bench/extract-cache-v1
python3 "$root/bench/extract/make_archives.py" "$cache"
use_wine=0 bench_name=$1
bench_wine_start() {
  [ -z "${KORVAN_BENCH_NO_WINE:-}" ] && [ -f "$windows" ] || return 0
  wine_setup "$build/bench/wineprefix-$bench_name" "$build/bench/wine-home"
  wine_boot
  use_wine=1
}
bench_wine_stop() { [ "$use_wine" = 0 ] || "$wineserver" -k >/dev/null 2>&1 || true; }
