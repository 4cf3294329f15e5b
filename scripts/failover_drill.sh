#!/bin/sh
# Failover drill: three dmsim members sharing one store, a steady mixed
# workload through the driver (doSwitch=1, loginMode=1), the primary killed
# and brought back as a standby N times; then the cost of rwSeparate on a
# read-only workload against one server. Prints switches, failed statements,
# the longest interruption, statements per member, and writes lost or
# doubled (exit status 1 when any).
#
#   scripts/failover_drill.sh [BUILD_DIR] [--failovers N] [--statements-between N] [--reads N]
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
cmake --build "$build" --target failover_drill -j2 >/dev/null
exec "$build/tests/dm/driver/failover_drill" "$@"
