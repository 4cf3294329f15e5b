#!/usr/bin/env bash
# Session set-up rate, DM driver + dmsim against Connector/C + MariaDB, in one
# run. Builds the benchmark in BUILD (default build-bench), starts a throwaway
# MariaDB with a self-signed TLS certificate on 127.0.0.1, runs the cases and
# stops the server again.
#
#   bench/session/run.sh [--seconds S] [--rounds R]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROWTALLY_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target session_setup_bench -j"${JOBS:-2}"

work=$(mktemp -d)
cleanup() {
  if [[ -f "$work/tls.pid" ]]; then
    pid=$(cat "$work/tls.pid")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  "$root/scripts/mariadb.sh" stop "$work/mariadb" || true
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/mariadb.sh" start "$work/mariadb"
dsn=$(cat "$work/mariadb/dsn")

# The same data directory again with TLS: MariaDB 10.11 takes its certificate
# only at start-up.
tls=0
if command -v openssl >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
    -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
  port=$(sed -n 's/.*@tcp(127\.0\.0\.1:\([0-9]*\)).*/\1/p' <<<"$dsn")
  "$root/scripts/mariadb.sh" stop "$work/mariadb"
  server=$(command -v mariadbd || echo /usr/sbin/mariadbd)
  "$server" --no-defaults --datadir="$work/mariadb/data" --user="$(id -un)" \
    --bind-address=127.0.0.1 --port="$port" --socket="$work/mariadb/mysqld.sock" \
    --pid-file="$work/mariadb/mysqld.pid" --log-error="$work/mariadb/error.log" \
    --skip-log-bin --innodb-buffer-pool-size=32M --max-connections=200 \
    --ssl-cert="$work/cert.pem" --ssl-key="$work/key.pem" >/dev/null 2>&1 &
  echo $! >"$work/tls.pid"
  admin=$(command -v mariadb-admin || echo mysqladmin)
  for _ in $(seq 1 120); do
    "$admin" --no-defaults --socket="$work/mariadb/mysqld.sock" -uroot ping >/dev/null 2>&1 && break
    sleep 0.5
  done
  tls=1
fi

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
MARIADB_DSN="$dsn" MARIADB_TLS=$tls "$build/bench/session/session_setup_bench" "$@"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
