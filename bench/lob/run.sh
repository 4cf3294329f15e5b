#!/usr/bin/env bash
# One BLOB of MIB MiB written and read back in pieces of PIECE_KIB KiB: the DM
# driver against dmsim and Connector/C (LONGBLOB, send_long_data,
# fetch_column) against MariaDB, the sides taking turns ROUNDS times. Prints
# each run's MB/s both ways and the client's peak resident memory
# (/usr/bin/time -v), then the medians of each side.
#
#   MIB=256 PIECE_KIB=1024 ROUNDS=3 [BUILD=build] bench/lob/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-bench}
mib=${MIB:-256}
piece=${PIECE_KIB:-1024}
rounds=${ROUNDS:-3}
# shellcheck source=../prepare.sh
source "$root/bench/prepare.sh"
# BUILD names a tree where lob_bench and dmsim are already built; without it
# they are built (Release) in build-bench.
if [[ -z "${BUILD:-}" ]]; then
  bench_prepare lob_bench dmsim
else
  work=$(mktemp -d)
  trap bench_cleanup EXIT
fi

# Both servers put their large allocations on transparent huge pages: the
# page faults of a server copying the whole value between its buffers would
# otherwise weigh more than the client under test (glibc 2.35 or later;
# older ones ignore the tunable).
servers_env=(GLIBC_TUNABLES=glibc.malloc.hugetlb=1)
env "${servers_env[@]}" DMSIM="$build/testing/dmserver/dmsim" "$root/scripts/dmsim.sh" start "$work/dmsim"
dm_dsn=$(cat "$work/dmsim/dsn")
env "${servers_env[@]}" "$root/scripts/mariadb.sh" start "$work/mariadb"
my_dsn=$(cat "$work/mariadb/dsn")
client=$(command -v mariadb || echo mysql)
# The server takes a value of that size only when its packets may be as long.
echo "SET GLOBAL max_allowed_packet = 1073741824;" |
  "$client" --no-defaults --socket="$work/mariadb/mysqld.sock" -uroot

echo "BLOB: $mib MiB in pieces of $piece KiB; load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
one() {  # SIDE DSN -> "SIDE write_MB/s read_MB/s peak_KiB"
  local out="$work/time.$1"
  /usr/bin/time -v -o "$out" "$build/bench/lob/lob_bench" "$1" "$2" "$mib" "$piece" >"$out.stdout"
  cat "$out.stdout" >&2
  local w r rss
  w=$(sed -n 's/.*write_MB\/s=\([0-9.]*\).*/\1/p' "$out.stdout")
  r=$(sed -n 's/.*read_MB\/s=\([0-9.]*\).*/\1/p' "$out.stdout")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): *\([0-9]*\).*/\1/p' "$out")
  echo "$1 $w $r $rss"
}
for _ in $(seq 1 "$rounds"); do
  one dm "$dm_dsn"
  one mariadb "$my_dsn"
done >"$work/runs"
python3 - "$work/runs" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    side, w, r, rss = line.split()
    runs.setdefault(side, []).append((float(w), float(r), int(rss)))
for side, rs in runs.items():
    med = [statistics.median(x[i] for x in rs) for i in range(3)]
    print(f"{side:8} write {med[0]:7.1f} MB/s  read {med[1]:7.1f} MB/s  peak RSS {med[2] / 1024:6.1f} MiB"
          f"  (runs: {len(rs)})")
if "dm" in runs and "mariadb" in runs:
    d = [statistics.median(x[i] for x in runs["dm"]) for i in range(2)]
    m = [statistics.median(x[i] for x in runs["mariadb"]) for i in range(2)]
    print(f"ratio dm/connector-c: write {d[0] / m[0]:.2f}, read {d[1] / m[1]:.2f}")
PY
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
