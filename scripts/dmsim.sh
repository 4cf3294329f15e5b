#!/usr/bin/env bash
# A throwaway dmsim (the substitute DM server) for benchmarks and the demo.
#
#   scripts/dmsim.sh start DIR [dmsim options]   starts BIN (default
#       build/testing/dmserver/dmsim, or $DMSIM) on 127.0.0.1 at a free port
#       with its data under DIR/data and a random password, and writes the
#       DSN to DIR/dsn; further options (such as --load SCHEMA=FILE or
#       --statement-log FILE) go to dmsim as they are
#   scripts/dmsim.sh stop DIR                    stops that server
#
# The DSN file holds the password and is readable by its owner only. With
# --encrypt none the DSN says loginEncrypt=false: a client sends a password
# in the clear only when told so.
set -euo pipefail
# shellcheck source=lib/stop_pidfile.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/stop_pidfile.sh"

cmd=${1:-}
dir=${2:-}
if [[ -z "$cmd" || -z "$dir" ]]; then
  echo "usage: $0 start DIR [dmsim options] | stop DIR" >&2
  exit 2
fi
shift 2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

start() {
  local bin=${DMSIM:-$root/build/testing/dmserver/dmsim} password port pid query="" prev=""
  for arg in "$@"; do
    [[ "$prev" == "--encrypt" && "$arg" == "none" ]] && query="?loginEncrypt=false"
    prev=$arg
  done
  [[ -x "$bin" ]] || { echo "dmsim not built: $bin" >&2; return 1; }
  mkdir -p "$dir/data"
  password=$(python3 -c 'import secrets; print(secrets.token_hex(12))')
  DMSIM_PASSWORD="$password" "$bin" --listen 127.0.0.1:0 --data "$dir/data" "$@" \
    >"$dir/dmsim.out" 2>"$dir/dmsim.err" &
  pid=$!
  echo "$pid" >"$dir/dmsim.pid"
  port=""
  # Loading large scripts happens before dmsim listens.
  for _ in $(seq 1 1200); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$dir/dmsim.out")
    [[ -n "$port" ]] && break
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "dmsim failed to start:" >&2
      cat "$dir/dmsim.err" >&2
      return 1
    fi
    sleep 0.25
  done
  [[ -n "$port" ]] || { echo "dmsim did not start listening in time" >&2; return 1; }
  (umask 077; echo "dm://SYSDBA:${password}@127.0.0.1:${port}${query}" >"$dir/dsn")
  echo "dmsim running on 127.0.0.1:${port} (data in $dir/data)" >&2
}

stop() { stop_pidfile "$dir/dmsim.pid" 10; }

case "$cmd" in
  start) start "$@" ;;
  stop) stop ;;
  *) echo "usage: $0 start DIR [dmsim options] | stop DIR" >&2; exit 2 ;;
esac
