#!/usr/bin/env bash
# Configures, builds and runs the whole test suite.
#
#   scripts/test.sh              Release-style build in build/
#   scripts/test.sh --sanitize   ASan+UBSan build in build-sanitize/, which
#                                also builds the fuzz targets and gives each
#                                a short run under its memory limit
#
# Tests that need MySQL use the server named by MYSQL_TEST_DSN; when it is
# not set, a throwaway MariaDB is started for the run (scripts/mariadb.sh)
# and stopped afterwards. A missing server makes those tests fail, not skip.
# Exits non-zero when any test fails.
#
# ROWTALLY_SANITIZE_TARGETS="a_test b_test" limits the sanitizer build (and
# so its test run) to those targets, for machines where building the whole
# tree twice does not fit the time budget.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${ROWTALLY_JOBS:-2}
sanitize=OFF
build_type=RelWithDebInfo
build_dir=${ROWTALLY_BUILD_DIR:-$root/build}
if [[ "${1:-}" == "--sanitize" ]]; then
  sanitize=ON
  build_type=Debug
  build_dir=${ROWTALLY_SANITIZE_BUILD_DIR:-$root/build-sanitize}
fi

cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE="$build_type" -DROWTALLY_SANITIZE="$sanitize"
build_args=()
ctest_args=()
if [[ "$sanitize" == ON && -n "${ROWTALLY_SANITIZE_TARGETS:-}" ]]; then
  read -ra targets <<<"$ROWTALLY_SANITIZE_TARGETS"
  for t in "${targets[@]}"; do build_args+=(--target "$t"); done
  # Test binaries left unbuilt show up as <target>_NOT_BUILT; skip those.
  ctest_args=(-E '_NOT_BUILT$')
fi
cmake --build "$build_dir" -j"$jobs" "${build_args[@]}"

if [[ -z "${MYSQL_TEST_DSN:-}" ]]; then
  mariadb_dir=$(mktemp -d "${TMPDIR:-/tmp}/rowtally-mariadb.XXXXXX")
  trap '"$root/scripts/mariadb.sh" stop "$mariadb_dir"; rm -rf "$mariadb_dir"' EXIT
  "$root/scripts/mariadb.sh" start "$mariadb_dir"
  MYSQL_TEST_DSN=$(cat "$mariadb_dir/dsn")
  export MYSQL_TEST_DSN
fi
export ROWTALLY_REQUIRE_MYSQL=1
if [[ "$sanitize" == ON ]]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi

cd "$build_dir"
ctest --output-on-failure -j"$jobs" --timeout 600 "${ctest_args[@]}"
