#!/usr/bin/env bash
# installed_example.sh BUILD_DIR EXAMPLE_DIR DMSIM LIBDIR CXX [LAUNCHER] [FLAGS]
#
# Installs the dmclient package of BUILD_DIR into a scratch prefix, builds
# the example in EXAMPLE_DIR against it twice (find_package and pkg-config),
# and runs both against a dmsim loaded with a small table.
set -euo pipefail

build_dir=$1 example_dir=$2 dmsim=$3 libdir=$4 cxx=$5 launcher=${6:-} flags=${7:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dmclient-package.XXXXXX")
dmsim_pid=""
cleanup() {
  if [[ -n "$dmsim_pid" ]]; then kill "$dmsim_pid" 2>/dev/null || true; wait "$dmsim_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$scratch/prefix
cmake --install "$build_dir" --prefix "$prefix" --component dmclient >/dev/null

# Public headers only, and nothing in the package points back into the tree.
[[ -f "$prefix/include/dmclient/sqldb/db.h" && -f "$prefix/include/dmclient/dm/dm_driver.h" ]] ||
  fail "public headers not installed"
for internal in dm/session/fixed_fields.h dm/types/scan.h dm/access_transport.h; do
  [[ ! -e "$prefix/include/dmclient/$internal" ]] || fail "internal header $internal installed"
done
tree_root=$(cd "$example_dir/../.." && pwd)
if grep -rl -e "$tree_root" -e "$build_dir" "$prefix/$libdir/cmake" "$prefix/$libdir/pkgconfig"; then
  fail "package files name the source or build tree"
fi

# 1. find_package(dmclient CONFIG), as a separate project.
cmake -S "$example_dir" -B "$scratch/cmake-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log" >&2; fail "example does not configure against the package"; }
cmake --build "$scratch/cmake-build" >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log" >&2; fail "example does not build against the package"; }

# 2. pkg-config, with nothing but the compiler.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2046,SC2086
$launcher "$cxx" $flags $(pkg-config --cflags dmclient) "$example_dir/main.cpp" \
  -o "$scratch/query-pc" $(pkg-config --libs dmclient) 2>"$scratch/pc.log" ||
  { cat "$scratch/pc.log" >&2; fail "example does not build with pkg-config"; }

# A dmsim with explicit session options; the DSN below matches them.
cat >"$scratch/items.sql" <<'SQL'
CREATE TABLE ITEMS (ID INT, NAME VARCHAR(20), QTY INT);
INSERT INTO ITEMS VALUES (1, 'bolt', 40), (2, 'nut', NULL), (3, 'washer', 7);
SQL
password=Pkg-test-1
mkdir -p "$scratch/data"
DMSIM_PASSWORD=$password "$dmsim" --listen 127.0.0.1:0 --data "$scratch/data" \
  --encrypt none --load "SYSDBA=$scratch/items.sql" >"$scratch/dmsim.out" 2>"$scratch/dmsim.err" &
dmsim_pid=$!
port=""
for _ in $(seq 1 200); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$scratch/dmsim.out")
  [[ -n "$port" ]] && break
  kill -0 "$dmsim_pid" 2>/dev/null || { cat "$scratch/dmsim.err" >&2; fail "dmsim did not start"; }
  sleep 0.05
done
[[ -n "$port" ]] || fail "dmsim did not listen in time"
dsn="dm://SYSDBA:$password@127.0.0.1:$port?loginEncrypt=false"

expected=$(printf 'ID\tNAME\tQTY\n2\tnut\tNULL\n3\twasher\t7')
for program in "$scratch/cmake-build/query" "$scratch/query-pc"; do
  got=$("$program" "$dsn" 2) || fail "$program failed"
  [[ "$got" == "$expected" ]] || fail "$program printed:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
done

# A refused login reaches the application as a DM error with its code.
if "$scratch/cmake-build/query" "dm://SYSDBA:wrong@127.0.0.1:$port?loginEncrypt=false" \
    >/dev/null 2>"$scratch/refused.err"; then
  fail "a wrong password was accepted"
fi
grep -q "DM error -" "$scratch/refused.err" || { cat "$scratch/refused.err" >&2; fail "no DM error code"; }
echo "dmclient package: CMake and pkg-config builds print the expected rows"
