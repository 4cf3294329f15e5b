#!/usr/bin/env bash
# A throwaway MariaDB server for tests, benchmarks and the demo.
#
#   scripts/mariadb.sh start DIR   creates DIR (a fresh data directory), starts
#                                  the server on 127.0.0.1 at a free port and
#                                  writes the test DSN to DIR/dsn
#   scripts/mariadb.sh stop DIR    stops that server
#
# The server listens on loopback only, has no networking outside it, and
# keeps everything under DIR; the test account's password is random per run.
set -euo pipefail
# shellcheck source=lib/stop_pidfile.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/stop_pidfile.sh"

cmd=${1:-}
dir=${2:-}
if [[ -z "$cmd" || -z "$dir" ]]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi

find_bin() {
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return 0; fi
    for d in /usr/sbin /usr/bin /usr/local/sbin /usr/local/bin; do
      if [[ -x "$d/$name" ]]; then echo "$d/$name"; return 0; fi
    done
  done
  echo "missing program: $*" >&2
  return 1
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

start() {
  local server install client admin user port password
  server=$(find_bin mariadbd mysqld)
  install=$(find_bin mariadb-install-db mysql_install_db)
  client=$(find_bin mariadb mysql)
  admin=$(find_bin mariadb-admin mysqladmin)
  user=$(id -un)
  mkdir -p "$dir/data"
  "$install" --no-defaults --datadir="$dir/data" --user="$user" \
    --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1
  port=$(free_port)
  "$server" --no-defaults --datadir="$dir/data" --user="$user" \
    --bind-address=127.0.0.1 --port="$port" --socket="$dir/mysqld.sock" \
    --pid-file="$dir/mysqld.pid" --log-error="$dir/error.log" \
    --skip-log-bin --innodb-buffer-pool-size=32M --max-connections=200 \
    >"$dir/server.out" 2>&1 &
  echo $! >"$dir/server.pid"
  for _ in $(seq 1 120); do
    if "$admin" --no-defaults --socket="$dir/mysqld.sock" -uroot ping >/dev/null 2>&1; then
      break
    fi
    if ! kill -0 "$(cat "$dir/server.pid")" 2>/dev/null; then
      echo "mariadb failed to start; see $dir/error.log" >&2
      tail -n 20 "$dir/error.log" >&2 || true
      return 1
    fi
    sleep 0.5
  done
  password=$(python3 -c 'import secrets; print(secrets.token_hex(12))')
  "$client" --no-defaults --socket="$dir/mysqld.sock" -uroot <<SQL
CREATE USER 'rowtally'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'rowtally'@'127.0.0.1' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
  umask 077
  echo "rowtally:${password}@tcp(127.0.0.1:${port})/?parseTime=true" >"$dir/dsn"
  echo "mariadb running on 127.0.0.1:${port} (data in $dir)" >&2
}

stop() { stop_pidfile "$dir/server.pid" 30; }

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
