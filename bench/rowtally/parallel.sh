#!/usr/bin/env bash
# rowtally over TABLES small tables with LATENCY added to every dmsim
# response (a DM server far away), against MariaDB: wall time and peak
# resident memory of one run each with -parallel 1, 4 and 8, side by side,
# and the speed-up over -parallel 1. Every run must print the same report.
#
#   TABLES=10000 LATENCY=5ms bench/rowtally/parallel.sh
#   NO_BUILD=1 BUILD=build ...   uses an existing build as it is
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-bench}
[[ "$build" = /* ]] || build="$root/$build"
tables=${TABLES:-10000}
latency=${LATENCY:-5ms}
levels=${LEVELS:-1 4 8}
# shellcheck source=../prepare.sh
source "$root/bench/prepare.sh"
if [[ "${NO_BUILD:-}" == 1 ]]; then
  work=$(mktemp -d)
  trap bench_cleanup EXIT
else
  bench_prepare rowtally dmsim
fi

ddl() {
  for i in $(seq -f '%05g' 1 "$tables"); do
    echo "CREATE TABLE t$i (id INT, name VARCHAR(20));"
    echo "INSERT INTO t$i VALUES (1, 'a'), (2, 'b'), (3, 'c');"
  done
}
ddl >"$work/dm.sql"
# dmsim keeps the schema in memory: loading thousands of tables into files
# takes longer than the runs. Both servers load at the same time.
mkdir -p "$work/dmsim"
password=$(python3 -c 'import secrets; print(secrets.token_hex(12))')
DMSIM_PASSWORD="$password" "$build/testing/dmserver/dmsim" --listen 127.0.0.1:0 \
  --load "MANY=$work/dm.sql" --latency "$latency" >"$work/dmsim/dmsim.out" 2>"$work/dmsim/dmsim.err" &
echo $! >"$work/dmsim/dmsim.pid"
"$root/scripts/mariadb.sh" start "$work/mariadb"
client=$(command -v mariadb || echo mysql)
# Loading only: thousands of tables are made faster without a flush each.
{ echo "SET GLOBAL innodb_flush_log_at_trx_commit = 0; CREATE DATABASE many; USE many;"; ddl; } |
  "$client" --no-defaults --socket="$work/mariadb/mysqld.sock" -uroot
port=""
until [[ -n "$port" ]]; do
  kill -0 "$(cat "$work/dmsim/dmsim.pid")" || { cat "$work/dmsim/dmsim.err" >&2; exit 1; }
  sleep 1
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/dmsim/dmsim.out")
done
(umask 077; echo "dm://SYSDBA:${password}@127.0.0.1:${port}" >"$work/dmsim/dsn")

echo "tables: $tables; dmsim latency per response: $latency; load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '%-10s %10s %10s %14s %6s\n' parallel "wall s" speed-up "peak RSS MiB" exit
base=""
for n in $levels; do
  rc=0
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$work/time.$n" "$build/cmd/rowtally/rowtally" \
    -dm-dsn "$(cat "$work/dmsim/dsn")" -mysql-dsn "$(cat "$work/mariadb/dsn")" \
    -schema many -parallel "$n" -timeout 3600s >"$work/report.$n" 2>"$work/stderr.$n" || rc=$?
  end=$(date +%s.%N)
  wall=$(python3 -c "print(f'{$end - $start:.2f}')")
  [[ -n "$base" ]] || base=$wall
  rss=$(awk -F: '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$work/time.$n")
  printf '%-10s %10s %10s %14s %6s\n' "$n" "$wall" \
    "$(python3 -c "print(f'{$base / $wall:.2f}x')")" "$rss" "$rc"
  if ! cmp -s "$work/report.$n" "$work/report.${levels%% *}"; then
    echo "report of -parallel $n differs from -parallel ${levels%% *}" >&2
    exit 1
  fi
done
echo "report lines: $(wc -l <"$work/report.${levels%% *}"); load: $(cut -d' ' -f1-3 /proc/loadavg)"
