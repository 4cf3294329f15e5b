#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds rowtally and shows how to run it.
# (A full demo against a substitute DM server takes this script's place once
# that server exists.)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup-debian.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" --target rowtally -j"${ROWTALLY_JOBS:-2}"
"$root/build/cmd/rowtally/rowtally" -h
