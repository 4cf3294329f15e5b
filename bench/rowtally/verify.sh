#!/usr/bin/env bash
# rowtally -verify content on one table of ROWS rows and 8 mixed columns
# (INT key, BIGINT, DOUBLE, VARCHAR(64), CHAR(8), DECIMAL(20,4),
# DATETIME(6), INT) loaded identically into dmsim and MariaDB, side by side
# in one run (the two commands of a comparison take turns, ROUNDS times;
# wall time and peak resident memory from /usr/bin/time, medians):
#   1. -verify content against a plain full read of the table by each
#      side's client (bench/fetch's reader): the floor;
#   2. peak resident memory at SMALL and at ROWS rows;
#   3. -parallel 4 against -parallel 1 with dmsim adding LATENCY per
#      response, and -parallel 1 with and without that latency (what share
#      of it is waiting);
#   4. a run killed by its deadline at about half way and resumed with
#      -resume, against one uninterrupted run: total wall time.
#
#   ROWS=2000000 SMALL=200000 ROUNDS=3 LATENCY=2ms bench/rowtally/verify.sh
#   NO_BUILD=1 BUILD=build ...   uses an existing build (with ROWTALLY_BUILD_BENCH=ON) as it is
#   STEPS=4 ...                  runs only the steps named (digits; default 1234);
#                                step 4 alone needs no fetch_bench
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-bench}
[[ "$build" = /* ]] || build="$root/$build"
rows=${ROWS:-2000000}
small=${SMALL:-200000}
rounds=${ROUNDS:-3}
latency=${LATENCY:-2ms}
steps=${STEPS:-1234}
# shellcheck source=../prepare.sh
source "$root/bench/prepare.sh"
if [[ "${NO_BUILD:-}" == 1 ]]; then
  work=$(mktemp -d)
else
  bench_prepare rowtally dmsim fetch_bench
fi
trap '"$root/scripts/dmsim.sh" stop "$work/dmsim_far" || true; bench_cleanup' EXIT

rowtally="$build/cmd/rowtally/rowtally"
fetch="$build/bench/fetch/fetch_bench"

{
  for t in "T:$rows" "TS:$small"; do
    name=${t%%:*} n=${t#*:}
    echo "CREATE TABLE $name (a INT PRIMARY KEY, b BIGINT, c DOUBLE, d VARCHAR(64), e CHAR(8), f DECIMAL(20,4), g DATETIME(6), h INT);"
    echo "INSERT INTO $name WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < $n)"
    echo "  SELECT n, n * 1000003, n * 0.5, 'name-' || n, 'c' || (n % 1000),"
    echo "    (n * 1003) || '.' || printf('%04d', n % 10000),"
    echo "    datetime(1704067200 + n, 'unixepoch') || '.' || printf('%06d', n % 1000000), n % 7 FROM s;"
  done
} >"$work/dm.sql"
# Two servers on one data directory: one answers at once, one LATENCY late.
DMSIM="$build/testing/dmserver/dmsim" "$root/scripts/dmsim.sh" start "$work/dmsim" \
  --data "$work/dmdata" --load "BENCH=$work/dm.sql"
DMSIM="$build/testing/dmserver/dmsim" "$root/scripts/dmsim.sh" start "$work/dmsim_far" \
  --data "$work/dmdata" --latency "$latency"
dm_dsn=$(cat "$work/dmsim/dsn")
dm_far_dsn=$(cat "$work/dmsim_far/dsn")

"$root/scripts/mariadb.sh" start "$work/mariadb"
my_dsn=$(cat "$work/mariadb/dsn")
client=$(command -v mariadb || echo mysql)
{
  echo "CREATE DATABASE bench; USE bench;"
  for t in "t:$rows" "ts:$small"; do
    name=${t%%:*} n=${t#*:}
    echo "CREATE TABLE $name (a INT PRIMARY KEY, b BIGINT, c DOUBLE, d VARCHAR(64), e CHAR(8), f DECIMAL(20,4), g DATETIME(6), h INT);"
    echo "INSERT INTO $name SELECT seq, seq * 1000003, seq * 0.5, CONCAT('name-', seq),"
    echo "  CONCAT('c', seq % 1000), seq * 1003 + (seq % 10000) / 10000,"
    echo "  TIMESTAMPADD(MICROSECOND, seq % 1000000, FROM_UNIXTIME(1704067200 + seq)), seq % 7 FROM seq_1_to_$n;"
  done
} | "$client" --no-defaults --socket="$work/mariadb/mysqld.sock" -uroot

# verify DM_DSN TABLE EXTRA...: the command line (an array) of one check.
verify() {
  local dsn=$1 table=$2
  shift 2
  cmd=("$rowtally" -dm-dsn "$dsn" -mysql-dsn "$my_dsn" -schema bench -include "$table"
    -verify content -timeout 3600s "$@")
}
check_ok() {  # the content check must find the tables equal, or the figures mean nothing
  local out
  verify "$@"
  out=$("${cmd[@]}" 2>/dev/null)
  grep -q $'\tOK\tOK$' <<<"$out" || { echo "content check did not pass: $out" >&2; exit 1; }
}
check_ok "$dm_dsn" ts

# run_timed OUT CMD...: runs the command once; appends "wall_s peak_kib" to OUT.
run_timed() {
  local out=$1 rc=0
  shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/stdout" 2>"$work/stderr" || rc=$?
  if [[ $rc -ne 0 ]]; then
    echo "exit $rc: $*" >&2
    tail -5 "$work/stderr" >&2
    exit 1
  fi
  tail -1 "$work/time" >>"$out"
}
# pair TITLE: the commands in arrays a and b take turns ROUNDS times (after
# one warm-up each); prints their medians and the median of the ratios A/B
# taken round by round.
pair() {
  : >"$work/a" && : >"$work/b"
  run_timed /dev/null "${a[@]}"
  run_timed /dev/null "${b[@]}"
  for ((r = 0; r < rounds; r++)); do
    run_timed "$work/a" "${a[@]}"
    run_timed "$work/b" "${b[@]}"
  done
  python3 - "$1" "$work/a" "$work/b" <<'PY'
import statistics, sys
title, fa, fb = sys.argv[1:4]
a = [tuple(map(float, l.split())) for l in open(fa)]
b = [tuple(map(float, l.split())) for l in open(fb)]
med = lambda xs: statistics.median(xs)
ratios = [x[0] / y[0] for x, y in zip(a, b)]
print(f"{title}\n  A: wall {med([x[0] for x in a]):.2f} s (min {min(x[0] for x in a):.2f}, "
      f"max {max(x[0] for x in a):.2f}), peak {med([x[1] for x in a]) / 1024:.1f} MiB\n"
      f"  B: wall {med([x[0] for x in b]):.2f} s (min {min(x[0] for x in b):.2f}, "
      f"max {max(x[0] for x in b):.2f}), peak {med([x[1] for x in b]) / 1024:.1f} MiB\n"
      f"  A/B wall: {med(ratios):.3f} (median of {len(ratios)} rounds); B/A: {1 / med(ratios):.2f}")
PY
}

echo "rows: $rows (small: $small); rounds: $rounds; load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
if [[ $steps == *1* ]]; then
  verify "$dm_dsn" t && a=("${cmd[@]}")
  b=("$fetch" dm "$dm_dsn" BENCH.T)
  pair "== 1. -verify content (A) vs a plain read by DM's client (B), $rows rows"
  b=("$fetch" mariadb "$my_dsn" bench.t)
  pair "== 1. -verify content (A) vs a plain read by MariaDB's client (B), $rows rows"
fi
if [[ $steps == *2* ]]; then
  verify "$dm_dsn" ts && a=("${cmd[@]}")
  verify "$dm_dsn" t && b=("${cmd[@]}")
  pair "== 2. peak memory: -verify content at $small rows (A) vs $rows rows (B)"
fi
if [[ $steps == *3* ]]; then
  verify "$dm_far_dsn" t -parallel 4 && a=("${cmd[@]}")
  verify "$dm_far_dsn" t -parallel 1 && b=("${cmd[@]}")
  pair "== 3. dmsim $latency per response: -parallel 4 (A) vs -parallel 1 (B), $rows rows"
  verify "$dm_dsn" t -parallel 1 && a=("${cmd[@]}")
  pair "== 3. -parallel 1: dmsim without latency (A) vs with $latency per response (B), $rows rows"
fi
[[ $steps == *4* ]] || exit 0

echo "== 4. killed at half way and resumed vs uninterrupted, $rows rows"
run_s() {  # seconds of one run of its arguments
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  python3 -c "print($end - $start)"
}
for ((r = 0; r < rounds; r++)); do
  rm -f "$work/state_whole" "$work/state_cut"
  verify "$dm_dsn" t -resume "$work/state_whole"
  whole=$(run_s "${cmd[@]}")
  half=$(python3 -c "print(f'{$whole / 2:.3f}s')")
  verify "$dm_dsn" t -resume "$work/state_cut" -timeout "$half"
  first=$(run_s "${cmd[@]}")
  ranges_cut=$(grep -c '^range' "$work/state_cut" || true)
  verify "$dm_dsn" t -resume "$work/state_cut"
  second=$(run_s "${cmd[@]}")
  ranges_all=$(grep -c '^range' "$work/state_cut" || true)
  cmp <(cut -f1-5 "$work/state_whole" | sort) <(cut -f1-5 "$work/state_cut" | sort) >/dev/null ||
    { echo "the resumed run's state differs from the uninterrupted run's" >&2; exit 1; }
  python3 - "$whole" "$first" "$second" "$ranges_cut" "$ranges_all" <<'PY'
import sys
whole, first, second = map(float, sys.argv[1:4])
print(f"  uninterrupted {whole:.2f} s; cut at {first:.2f} s after {sys.argv[4]} of {sys.argv[5]} ranges, "
      f"resumed in {second:.2f} s; total {first + second:.2f} s = {(first + second) / whole:.3f}x")
PY
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
