#!/usr/bin/env bash
# Side-by-side translation speed (statements per CPU second) on the same
# statements, in one run:
# this translator (parse + translate + print, through DM::Exec), python3-sqlglot
# (parse MySQL, write Oracle) and node-sql-parser (parse MySQL).
#
#   bench/sqlconvert/compare_translate.sh [BUILD_DIR]
#
# BUILD_DIR (default build-bench) is configured with -DROWTALLY_BUILD_BENCH=ON
# and the bench target built when missing. The peers are benchmark-only
# tools: python3-sqlglot comes from Debian, node-sql-parser from npm into a
# scratch folder outside the repository. With SQLCONVERT_NO_INSTALL=1 a peer
# that is not installed is left out instead.
#
# With SQLCONVERT_BASE_BUILD=DIR (a bench build of an earlier version) the
# script also times every statement with both builds, in turn, and prints
# how much slower or faster each statement became: the median and largest
# ratio, and the statements more than 10% slower.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build-bench}
corpus=${SQLCONVERT_CORPUS_DIR:-$root/../shared/corpora/mysql}
work=$(mktemp -d "${TMPDIR:-/tmp}/sqlconvert-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
[[ -n ${SQLCONVERT_KEEP_DIR:-} ]] && trap 'cp -r "$work/." "$SQLCONVERT_KEEP_DIR/"; rm -rf "$work"' EXIT

if [[ ! -x "$build/bench/sqlconvert/sqlconvert_translate_bench" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROWTALLY_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target sqlconvert_translate_bench -j"${ROWTALLY_JOBS:-2}" >/dev/null
fi
bench=$build/bench/sqlconvert/sqlconvert_translate_bench

no_install=${SQLCONVERT_NO_INSTALL:-0}
python=/usr/bin/python3
have_glot=1
if ! "$python" -c 'import sqlglot' 2>/dev/null; then
  if [[ $no_install == 1 ]]; then have_glot=0; else apt-get install -y python3-sqlglot >/dev/null; fi
fi
node_dir=${SQLCONVERT_NODE_PEER_DIR:-${TMPDIR:-/tmp}/sqlconvert-node-peer}
have_node=1
if [[ ! -d "$node_dir/node_modules/node-sql-parser" ]]; then
  if [[ $no_install == 1 ]]; then
    have_node=0
  else
    mkdir -p "$node_dir"
    npm install --silent --prefix "$node_dir" node-sql-parser >/dev/null
  fi
fi

"$bench" --dump-statements "$work/stmts.jsonl" "$corpus"
echo "statements: $(wc -l <"$work/stmts.jsonl") ($(wc -c <"$work/stmts.jsonl") bytes as JSON) from $corpus"

read -r ours_n ours_s ours_f < <("$bench" --time-statements "$work/stmts.jsonl" 20)
glot_n=0 glot_s=0 glot_f=0 node_n=0 node_s=0 node_f=0
if [[ $have_glot == 1 ]]; then
  read -r glot_n glot_s glot_f < <("$python" "$root/bench/sqlconvert/peer_sqlglot.py" "$work/stmts.jsonl")
fi
if [[ $have_node == 1 ]]; then
  read -r node_n node_s node_f < <(NODE_PATH="$node_dir/node_modules" node "$root/bench/sqlconvert/peer_node_sql_parser.js" "$work/stmts.jsonl")
fi

awk -v on="$ours_n" -v os="$ours_s" -v of="$ours_f" \
    -v gn="$glot_n" -v gs="$glot_s" -v gf="$glot_f" \
    -v nn="$node_n" -v ns="$node_s" -v nf="$node_f" 'BEGIN {
  o = on / os;
  printf "%-40s %12s %10s\n", "translator", "stmts/s", "failures";
  printf "%-40s %12.1f %10d\n", "rowtally sqlconvert (parse+translate)", o, of;
  if (gs > 0) printf "%-40s %12.1f %10d\n", "python3-sqlglot (mysql -> oracle)", gn / gs, gf;
  else printf "%-40s %12s\n", "python3-sqlglot (mysql -> oracle)", "not installed";
  if (ns > 0) printf "%-40s %12.1f %10d\n", "node-sql-parser (parse mysql)", nn / ns, nf;
  else printf "%-40s %12s\n", "node-sql-parser (parse mysql)", "not installed";
  if (gs > 0) printf "ratio vs sqlglot: %.1fx\n", o / (gn / gs);
  if (ns > 0) printf "ratio vs node-sql-parser: %.1fx\n", o / (nn / ns);
}'

base=${SQLCONVERT_BASE_BUILD:-}
if [[ -n $base ]]; then
  base_bench=$base/bench/sqlconvert/sqlconvert_translate_bench
  # Several runs of each build, in turn, so that a busy spell of the
  # machine falls on both; each statement keeps its fastest time.
  runs=${SQLCONVERT_EACH_RUNS:-4}
  for ((run = 1; run <= runs; run++)); do
    "$base_bench" --time-each "$work/stmts.jsonl" 20 3 >"$work/base.$run"
    "$bench" --time-each "$work/stmts.jsonl" 20 3 >"$work/ours.$run"
  done
  paste "$work"/base.* >"$work/base.all"
  paste "$work"/ours.* >"$work/ours.all"
  paste "$work/base.all" "$work/ours.all" | awk -v runs="$runs" '
    { b = $1; o = $(runs + 1);
      for (i = 2; i <= runs; i++) { if ($i < b) b = $i; if ($(runs + i) < o) o = $(runs + i) }
      printf "%.6f %d\n", o / b, NR }' | sort -g >"$work/ratios"
  awk '{ r[NR] = $1; at[NR] = $2; if ($1 > 1.10) slow++ }
    END {
      f = "per statement, this build / base: median %.3f, largest %.3f (statement %d), %d of %d more than 10%% slower\n";
      printf f, r[int((NR + 1) / 2)], r[NR], at[NR], slow + 0, NR;
    }' "$work/ratios"
  read -r base_n base_s base_f < <("$base_bench" --time-statements "$work/stmts.jsonl" 20)
  read -r again_n again_s again_f < <("$bench" --time-statements "$work/stmts.jsonl" 20)
  awk -v bn="$base_n" -v bs="$base_s" -v an="$again_n" -v as="$again_s" 'BEGIN {
    printf "corpus, right after one another: base %.1f stmts/s, this build %.1f stmts/s (%.3f)\n",
      bn / bs, an / as, (an / as) / (bn / bs);
  }'
fi
