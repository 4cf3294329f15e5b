#!/usr/bin/env bash
# Fetch: ROWS rows of (INT, BIGINT, DOUBLE, VARCHAR(32), CHAR(8),
# DECIMAL(20,4), DATETIME with six fraction digits) read by the
# DM driver from dmsim and by Connector/C from MariaDB, in one run: rows/s for
# both (the sides take turns, ROUNDS times), then instructions per row of the
# client process alone under callgrind ((Ir reading CG_ROWS rows - Ir reading
# an empty table) / CG_ROWS; the servers run outside valgrind).
#
#   ROWS=1000000 CG_ROWS=100000 ROUNDS=3 bench/fetch/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-bench}
rows=${ROWS:-1000000}
cg_rows=${CG_ROWS:-100000}
rounds=${ROUNDS:-3}
# shellcheck source=../prepare.sh
source "$root/bench/prepare.sh"
bench_prepare fetch_bench dmsim

# One table per row count; both sides hold the same values.
tables() {  # NAME COUNT
  echo "CREATE TABLE $1 (a INT, b BIGINT, c DOUBLE, d VARCHAR(32), e CHAR(8), f DECIMAL(20,4), g DATETIME(6));"
}
{
  for t in "T:$rows" "TCG:$cg_rows" "TEMPTY:0"; do
    name=${t%%:*} n=${t#*:}
    tables "$name"
    if [[ $n -gt 0 ]]; then
      echo "INSERT INTO $name WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $n)"
      echo "  SELECT n, n * 1000003, n * 0.5, 'name-' || n, 'c' || (n % 1000),"
      echo "    (n * 1003) || '.' || printf('%04d', n % 10000),"
      echo "    datetime(1704067200 + n, 'unixepoch') || '.' || printf('%06d', n % 1000000) FROM s;"
    fi
  done
} >"$work/dm.sql"
DMSIM="$build/testing/dmserver/dmsim" "$root/scripts/dmsim.sh" start "$work/dmsim" --load "BENCH=$work/dm.sql"
dm_dsn=$(cat "$work/dmsim/dsn")

"$root/scripts/mariadb.sh" start "$work/mariadb"
my_dsn=$(cat "$work/mariadb/dsn")
client=$(command -v mariadb || echo mysql)
{
  echo "CREATE DATABASE bench; USE bench;"
  for t in "T:$rows" "TCG:$cg_rows" "TEMPTY:0"; do
    name=${t%%:*} n=${t#*:}
    tables "bench.$name"
    if [[ $n -gt 0 ]]; then
      echo "INSERT INTO bench.$name SELECT seq, seq * 1000003, seq * 0.5, CONCAT('name-', seq),"
      echo "  CONCAT('c', seq % 1000), seq * 1003 + (seq % 10000) / 10000,"
      echo "  TIMESTAMPADD(MICROSECOND, seq % 1000000, FROM_UNIXTIME(1704067200 + seq)) FROM seq_1_to_$n;"
    fi
  done
} | "$client" --no-defaults --socket="$work/mariadb/mysqld.sock" -uroot

echo "rows: $rows (callgrind: $cg_rows); load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for _ in $(seq 1 "$rounds"); do
  "$build/bench/fetch/fetch_bench" dm "$dm_dsn" BENCH.T
  "$build/bench/fetch/fetch_bench" mariadb "$my_dsn" bench.T
done

ir() {  # SIDE DSN TABLE -> instructions of the client process
  local out="$work/cg.$1.$3"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$build/bench/fetch/fetch_bench" "$1" "$2" "$3" \
    >/dev/null 2>"$out.log"
  sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out"
}
dm_full=$(ir dm "$dm_dsn" BENCH.TCG)
dm_empty=$(ir dm "$dm_dsn" BENCH.TEMPTY)
my_full=$(ir mariadb "$my_dsn" bench.TCG)
my_empty=$(ir mariadb "$my_dsn" bench.TEMPTY)
python3 - "$cg_rows" "$dm_full" "$dm_empty" "$my_full" "$my_empty" <<'PY'
import sys
n, dmf, dme, myf, mye = (int(x) for x in sys.argv[1:])
dm, my = (dmf - dme) / n, (myf - mye) / n
print(f"instructions/row: dm {dm:.0f}, connector/c {my:.0f}, ratio dm/connector-c {dm / my:.2f}")
print(f"(whole process: dm {dmf} - {dme} empty; connector/c {myf} - {mye} empty)")
PY
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
