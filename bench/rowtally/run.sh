#!/usr/bin/env bash
# rowtally over TABLES small tables (3 rows each) in one schema on dmsim and
# on MariaDB: wall time of the whole run, and round trips per table on each
# side. DM: request frames in dmsim's statement log (one line per request),
# by command code. MariaDB: deltas of SHOW GLOBAL STATUS (Questions and the
# Com_* counters) around the run, read over the root socket.
#
#   TABLES=1000 bench/rowtally/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-bench}
tables=${TABLES:-1000}
# shellcheck source=../prepare.sh
source "$root/bench/prepare.sh"
bench_prepare rowtally dmsim

ddl() {  # PREFIX
  for i in $(seq -f '%04g' 1 "$tables"); do
    echo "CREATE TABLE $1t$i (id INT, name VARCHAR(20));"
    echo "INSERT INTO $1t$i VALUES (1, 'a'), (2, 'b'), (3, 'c');"
  done
}
ddl "" >"$work/dm.sql"
DMSIM="$build/testing/dmserver/dmsim" "$root/scripts/dmsim.sh" start "$work/dmsim" \
  --load "MANY=$work/dm.sql" --statement-log "$work/dm.log"

"$root/scripts/mariadb.sh" start "$work/mariadb"
client=$(command -v mariadb || echo mysql)
sql() { "$client" --no-defaults --socket="$work/mariadb/mysqld.sock" -uroot "$@"; }
{ echo "CREATE DATABASE many; USE many;"; ddl ""; } | sql
status() { sql -N -e "SHOW GLOBAL STATUS WHERE Variable_name IN ('Questions','Com_select','Com_stmt_prepare','Com_stmt_execute','Com_stmt_close','Com_admin_commands','Com_show_tables','Connections')"; }

status >"$work/before"
: >"$work/dm.log.mark"
lines_before=$(wc -l <"$work/dm.log")
echo "tables: $tables; load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
start=$(date +%s.%N)
rc=0
"$build/cmd/rowtally/rowtally" -dm-dsn "$(cat "$work/dmsim/dsn")" \
  -mysql-dsn "$(cat "$work/mariadb/dsn")" -schema many -timeout 600s >"$work/report" 2>"$work/stderr" || rc=$?
end=$(date +%s.%N)
status >"$work/after"
echo "rowtally exit status $rc; wall time $(python3 -c "print(f'{$end - $start:.2f}')") s"
tail -n 3 "$work/report"

python3 - "$tables" "$work/before" "$work/after" "$work/dm.log" "$lines_before" <<'PY'
import sys, collections, re
tables = int(sys.argv[1])
def read(p):
    return {k: int(v) for k, v in (l.split('\t') for l in open(p) if l.strip())}
before, after = read(sys.argv[2]), read(sys.argv[3])
delta = {k: after[k] - before[k] for k in before}
delta['Questions'] -= 1  # the SHOW that read `after`
print("MariaDB status deltas:", ", ".join(f"{k}={v}" for k, v in sorted(delta.items())))
print(f"MariaDB round trips/table (Questions / tables): {delta['Questions'] / tables:.3f}")
lines = open(sys.argv[4], encoding='utf-8', errors='replace').read().splitlines()[int(sys.argv[5]):]
by = collections.Counter(l.split('\t')[1] for l in lines)
sessions = len(set(l.split('\t')[0] for l in lines))
print(f"DM request frames: {len(lines)} in {sessions} session(s); by command code:",
      ", ".join(f"{c}={n}" for c, n in sorted(by.items(), key=lambda x: int(x[0]))))
print(f"DM round trips/table (frames / tables): {len(lines) / tables:.3f}")
sql = collections.Counter(re.sub(r'[0-9]+', 'N', l.split('\t')[2][:60]) for l in lines if len(l.split('\t')) > 2 and l.split('\t')[2])
print("DM statement texts (digits as N), most frequent first:")
for t, n in sql.most_common(6):
    print(f"  {n:6d}  {t}")
PY
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
