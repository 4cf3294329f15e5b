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
# scratch folder outside the repository.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build-bench}
corpus=${SQLCONVERT_CORPUS_DIR:-$root/../shared/corpora/mysql}
work=$(mktemp -d "${TMPDIR:-/tmp}/sqlconvert-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [[ ! -x "$build/bench/sqlconvert/sqlconvert_translate_bench" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROWTALLY_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target sqlconvert_translate_bench -j"${ROWTALLY_JOBS:-2}" >/dev/null
fi
bench=$build/bench/sqlconvert/sqlconvert_translate_bench

python=/usr/bin/python3
if ! "$python" -c 'import sqlglot' 2>/dev/null; then
  apt-get install -y python3-sqlglot >/dev/null
fi
node_dir=${SQLCONVERT_NODE_PEER_DIR:-${TMPDIR:-/tmp}/sqlconvert-node-peer}
if [[ ! -d "$node_dir/node_modules/node-sql-parser" ]]; then
  mkdir -p "$node_dir"
  npm install --silent --prefix "$node_dir" node-sql-parser >/dev/null
fi

"$bench" --dump-statements "$work/stmts.jsonl" "$corpus"
echo "statements: $(wc -l <"$work/stmts.jsonl") ($(wc -c <"$work/stmts.jsonl") bytes as JSON) from $corpus"

read -r ours_n ours_s ours_f < <("$bench" --time-statements "$work/stmts.jsonl" 20)
read -r glot_n glot_s glot_f < <("$python" "$root/bench/sqlconvert/peer_sqlglot.py" "$work/stmts.jsonl")
read -r node_n node_s node_f < <(NODE_PATH="$node_dir/node_modules" node "$root/bench/sqlconvert/peer_node_sql_parser.js" "$work/stmts.jsonl")

awk -v on="$ours_n" -v os="$ours_s" -v of="$ours_f" \
    -v gn="$glot_n" -v gs="$glot_s" -v gf="$glot_f" \
    -v nn="$node_n" -v ns="$node_s" -v nf="$node_f" 'BEGIN {
  o = on / os; g = gn / gs; n = nn / ns;
  printf "%-40s %12s %10s\n", "translator", "stmts/s", "failures";
  printf "%-40s %12.1f %10d\n", "rowtally sqlconvert (parse+translate)", o, of;
  printf "%-40s %12.1f %10d\n", "python3-sqlglot (mysql -> oracle)", g, gf;
  printf "%-40s %12.1f %10d\n", "node-sql-parser (parse mysql)", n, nf;
  printf "ratio vs sqlglot: %.1fx   ratio vs node-sql-parser: %.1fx\n", o / g, o / n;
}'
