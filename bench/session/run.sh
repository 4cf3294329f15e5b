#!/usr/bin/env bash
# Session set-up (connect, startup, login, close), the DM driver against
# dmsim and MariaDB Connector/C against MariaDB, in one run: sessions per
# second of both (the cases take turns, ROUNDS rounds of SECONDS each), then
# the client's instructions per session under callgrind
# ((Ir of 1 + CG_SESSIONS sessions - Ir of 1 session) / CG_SESSIONS; the
# servers run outside valgrind).
#
#   SECONDS_PER_ROUND=2 ROUNDS=3 CG_SESSIONS=200 bench/session/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-bench}
seconds=${SECONDS_PER_ROUND:-2}
rounds=${ROUNDS:-3}
cg_sessions=${CG_SESSIONS:-200}
# shellcheck source=../prepare.sh
source "$root/bench/prepare.sh"
bench_prepare session_setup_bench dmsim

bench_cleanup_session() {
  "$root/scripts/dmsim.sh" stop "$work/dmsim-login" || true
  bench_cleanup
}
trap bench_cleanup_session EXIT

export DMSIM="$build/testing/dmserver/dmsim"
"$root/scripts/dmsim.sh" start "$work/dmsim" --encrypt none
"$root/scripts/dmsim.sh" start "$work/dmsim-login"
"$root/scripts/mariadb.sh" start "$work/mariadb"
plain=$(cat "$work/dmsim/dsn")
login=$(cat "$work/dmsim-login/dsn")
maria=$(cat "$work/mariadb/dsn")
bench="$build/bench/session/session_setup_bench"

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
DM_PLAIN_DSN="$plain" DM_LOGIN_DSN="$login" MARIADB_DSN="$maria" \
  "$bench" --seconds "$seconds" --rounds "$rounds"

ir() {  # N KIND DSN -> instructions of the client process
  local out="$work/cg.$2.$1"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$bench" --sessions "$1" "$2" "$3" \
    >/dev/null 2>"$out.log"
  sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out"
}
dm_n=$(ir "$cg_sessions" dm "$plain")
dm_0=$(ir 0 dm "$plain")
dml_n=$(ir "$cg_sessions" dm "$login")
dml_0=$(ir 0 dm "$login")
my_n=$(ir "$cg_sessions" mariadb "$maria")
my_0=$(ir 0 mariadb "$maria")
python3 - "$cg_sessions" "$dm_n" "$dm_0" "$dml_n" "$dml_0" "$my_n" "$my_0" <<'PY'
import sys
n, dmn, dm0, dmln, dml0, myn, my0 = (int(x) for x in sys.argv[1:])
dm, dml, my = (dmn - dm0) / n, (dmln - dml0) / n, (myn - my0) / n
print(f"client instructions/session: dm plain {dm:.0f}, dm login encryption {dml:.0f}, "
      f"connector/c plain {my:.0f}")
print(f"instruction ratio dm plain / connector-c plain: {dm / my:.2f}")
PY
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
