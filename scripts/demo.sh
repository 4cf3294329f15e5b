#!/usr/bin/env bash
# One-command demo on a fresh Debian machine: installs what is missing,
# builds rowtally, dmsql and dmsim (the substitute DM server), starts a
# throwaway MariaDB and a dmsim on 127.0.0.1, loads the same small
# multi-schema data set into both (with one deliberate difference; the DM
# side through dmsql), runs rowtally in both report modes, and stops what it
# started.
#
#   scripts/demo.sh
#
# Environment: ROWTALLY_JOBS (build parallelism, default 2),
# ROWTALLY_BUILD_DIR (default build/), ROWTALLY_SKIP_SETUP=1 to skip the
# package step on a machine that already has the packages.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ROWTALLY_BUILD_DIR:-$root/build}
jobs=${ROWTALLY_JOBS:-2}

if [[ "${ROWTALLY_SKIP_SETUP:-0}" != 1 ]]; then
  "$root/scripts/setup-debian.sh"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target rowtally dmsql dmsim -j"$jobs"

work=$(mktemp -d "${TMPDIR:-/tmp}/rowtally-demo.XXXXXX")
cleanup() {
  "$root/scripts/dmsim.sh" stop "$work/dmsim" || true
  "$root/scripts/mariadb.sh" stop "$work/mariadb" || true
  rm -rf "$work"
}
trap cleanup EXIT

# The data set, in the common subset of both dialects. Schema demo holds a
# few sakila-style tables, one with a reserved word for a name, one with a
# mixed-case name on DM, and a view (which rowtally leaves out); schema
# demo_empty has no tables. The deliberate difference: MySQL's actor table
# has one more row than DM's.
tables_sql='
CREATE TABLE language (language_id INT, name VARCHAR(20));
INSERT INTO language VALUES (1, '"'"'English'"'"'), (2, '"'"'Italian'"'"'), (3, '"'"'Japanese'"'"');
CREATE TABLE category (category_id INT, name VARCHAR(25));
INSERT INTO category VALUES (1, '"'"'Action'"'"'), (2, '"'"'Animation'"'"'), (3, '"'"'Children'"'"'), (4, '"'"'Classics'"'"');
CREATE TABLE actor (actor_id INT, first_name VARCHAR(45), last_name VARCHAR(45));
INSERT INTO actor VALUES (1, '"'"'PENELOPE'"'"', '"'"'GUINESS'"'"'), (2, '"'"'NICK'"'"', '"'"'WAHLBERG'"'"'), (3, '"'"'ED'"'"', '"'"'CHASE'"'"');
'

# DM side, loaded through dmsql once dmsim runs, the way scripts load data;
# names fold to upper case unless quoted. The common tables go in MySQL
# dialect, which the driver translates. The two names MySQL cannot spell the
# DM way are written in DM's own dialect: "ORDER" (a reserved word) and the
# mixed-case "FilmText" in double quotes, which the translator cannot read
# and so sends as written. The view is the one object dmsim loads itself at
# start (which also creates both schemas): the translator turns CREATE VIEW
# into nothing.
{
  echo "$tables_sql"
  echo 'CREATE TABLE "ORDER" (order_id INT, actor_id INT);'
  echo 'INSERT INTO "ORDER" VALUES (10, 1), (11, 2);'
  echo 'CREATE TABLE "FilmText" (film_id INT, title VARCHAR(255));'
  echo "INSERT INTO \"FilmText\" VALUES (1, 'ACADEMY DINOSAUR');"
} >"$work/dm-demo.sql"
echo 'CREATE VIEW actor_names AS SELECT first_name, last_name FROM actor;' >"$work/dm-view.sql"
: >"$work/dm-empty.sql"

echo "== starting MariaDB" >&2
"$root/scripts/mariadb.sh" start "$work/mariadb"
mysql_dsn=$(cat "$work/mariadb/dsn")
client=$(command -v mariadb || command -v mysql)
{
  echo 'CREATE DATABASE demo; CREATE DATABASE demo_empty; USE demo;'
  echo "$tables_sql"
  echo "INSERT INTO actor VALUES (4, 'JENNIFER', 'DAVIS');"
  echo 'CREATE TABLE `order` (order_id INT, actor_id INT);'
  echo 'INSERT INTO `order` VALUES (10, 1), (11, 2);'
  echo 'CREATE TABLE filmtext (film_id INT, title VARCHAR(255));'
  echo "INSERT INTO filmtext VALUES (1, 'ACADEMY DINOSAUR');"
} | "$client" --no-defaults --socket="$work/mariadb/mysqld.sock" -uroot

echo "== starting dmsim" >&2
DMSIM="$build/testing/dmserver/dmsim" "$root/scripts/dmsim.sh" start "$work/dmsim" \
  --load "DEMO=$work/dm-view.sql" --load "DEMO_EMPTY=$work/dm-empty.sql"
DM_DSN=$(cat "$work/dmsim/dsn")
export DM_DSN
export MYSQL_DSN="$mysql_dsn"
rowtally="$build/cmd/rowtally/rowtally"

echo "== loading the DM side through dmsql" >&2
DM_DSN="$DM_DSN?schema=DEMO" "$build/cmd/dmsql/dmsql" -timeout 60s <"$work/dm-demo.sql"

status=0
echo
echo "== rowtally -schema demo,demo_empty   (every table)"
"$rowtally" -schema demo,demo_empty -timeout 60s || status=$?
echo "(exit status $status)"
status=0
echo
echo "== rowtally -schema demo,demo_empty -diff-only   (only the differences)"
"$rowtally" -schema demo,demo_empty -timeout 60s -diff-only || status=$?
echo "(exit status $status: 1 means differences were found)"
