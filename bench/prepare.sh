# Sourced by the side-by-side benchmark scripts, with `root` and `build`
# set: bench_prepare TARGET... builds the targets in $build (Release,
# benchmarks on) and makes the scratch directory $work; on exit the
# throwaway dmsim and MariaDB under $work are stopped and $work removed.

bench_cleanup() {
  "$root/scripts/dmsim.sh" stop "$work/dmsim" || true
  "$root/scripts/mariadb.sh" stop "$work/mariadb" || true
  rm -rf "$work"
}

bench_prepare() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROWTALLY_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target "$@" -j"${JOBS:-2}" >/dev/null
  work=$(mktemp -d)
  trap bench_cleanup EXIT
}
