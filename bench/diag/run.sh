#!/usr/bin/env bash
# The cost of the driver's diagnostics, with the log off, with the log at
# level "sql", and with statistics on, the three taking turns ROUNDS times
# in one run; the median rate of each and its ratio to "off":
# - fetch: ROWS rows read through the DM driver from dmsim;
# - rowtally over TABLES small tables in one schema on dmsim and MariaDB
#   (tables per second of the whole run).
#
#   ROWS=300000 TABLES=1000 ROUNDS=5 bench/diag/run.sh
#   BUILD=build SKIP_BUILD=1 ...   uses an existing build (benchmarks on) as it is
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-bench}
rows=${ROWS:-300000}
rounds=${ROUNDS:-5}
tables=${TABLES:-1000}
# shellcheck source=../prepare.sh
source "$root/bench/prepare.sh"
if [[ -n "${SKIP_BUILD:-}" ]]; then
  work=$(mktemp -d)
  trap bench_cleanup EXIT
else
  bench_prepare fetch_bench dmsim rowtally
fi

{
  echo "CREATE TABLE T (a INT, b BIGINT, c DOUBLE, d VARCHAR(32), e CHAR(8));"
  echo "INSERT INTO T WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $rows)"
  echo "  SELECT n, n * 1000003, n * 0.5, 'name-' || n, 'c' || (n % 1000) FROM s;"
} >"$work/dm.sql"
for i in $(seq -f '%04g' 1 "$tables"); do
  echo "CREATE TABLE t$i (id INT, name VARCHAR(20));"
  echo "INSERT INTO t$i VALUES (1, 'a'), (2, 'b'), (3, 'c');"
done >"$work/many.sql"
"$root/scripts/mariadb.sh" start "$work/mariadb"
client=$(command -v mariadb || echo mysql)
{ echo "CREATE DATABASE many; USE many;"; cat "$work/many.sql"; } |
  "$client" --no-defaults --socket="$work/mariadb/mysqld.sock" -uroot
DMSIM="$build/testing/dmserver/dmsim" "$root/scripts/dmsim.sh" start "$work/dmsim" \
  --load "BENCH=$work/dm.sql" --load "MANY=$work/many.sql"
dsn=$(cat "$work/dmsim/dsn")
my_dsn=$(cat "$work/mariadb/dsn")
sep='?'
[[ $dsn == *\?* ]] && sep='&'

declare -A variant=(
  [off]=""
  [log_sql]="${sep}logLevel=sql&logDir=$work/log"
  [stat]="${sep}statEnable=1&statDir=$work/stat"
)
echo "rows: $rows; tables: $tables; rounds: $rounds; load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
orders=("off log_sql stat" "log_sql stat off" "stat off log_sql")
for round in $(seq 0 $((rounds - 1))); do
  # The order rotates, so no variant always runs first after a pause.
  for v in ${orders[$((round % 3))]}; do
    printf 'fetch_%s ' "$v" >>"$work/rates"
    "$build/bench/fetch/fetch_bench" dm "$dsn${variant[$v]}" BENCH.T |
      sed -n 's/.*rows\/s=\([0-9]*\).*/\1/p' >>"$work/rates"
    start=$(date +%s.%N)
    "$build/cmd/rowtally/rowtally" -dm-dsn "$dsn${variant[$v]}" -mysql-dsn "$my_dsn" \
      -schema many -timeout 600s >"$work/report" 2>"$work/stderr" || { cat "$work/stderr"; exit 1; }
    end=$(date +%s.%N)
    echo "rowtally_$v $(python3 -c "print($tables / ($end - $start))")" >>"$work/rates"
  done
done
echo "log lines: $(cat "$work"/log/* 2>/dev/null | wc -l); statistics bytes: $(cat "$work"/stat/* 2>/dev/null | wc -c)"
python3 - "$work/rates" <<'PY'
import sys, statistics, collections
rates = collections.defaultdict(list)
for line in open(sys.argv[1]):
    v, r = line.split()
    rates[v].append(float(r))
for bench, unit in (("fetch", "rows/s"), ("rowtally", "tables/s")):
    off = statistics.median(rates[bench + "_off"])
    for v in ("off", "log_sql", "stat"):
        m = statistics.median(rates[f"{bench}_{v}"])
        print(f"{bench:8} {v:8} median {unit:8} {m:12.0f}  ratio to off {m / off:.3f}"
              f"  (runs: {len(rates[bench + '_' + v])})")
PY
