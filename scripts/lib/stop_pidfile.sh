# Sourced by the throwaway-server scripts.
#
# stop_pidfile FILE SECONDS: stops the process whose pid FILE holds (TERM,
# then KILL when it is still there after SECONDS) and removes FILE. Nothing
# to do when FILE does not exist.
stop_pidfile() {
  local file=$1 seconds=$2 pid
  [[ -f "$file" ]] || return 0
  pid=$(cat "$file")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 $((seconds * 4))); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.25
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}
