#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark
# and run its demo. Safe to run again: when everything is present it does
# nothing; otherwise it runs apt-get update once and installs what is listed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build g++ clang pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev zlib1g-dev libsnappy-dev libmariadb-dev libsqlite3-dev libfmt-dev
  nlohmann-json3-dev
  mariadb-server libfuzzer-14-dev
  python3 python3-snappy openssl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [[ ${#missing[@]} -eq 0 ]]; then
  echo "all packages present" >&2
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
# RUNLEVEL=1 keeps the package scripts from starting a system-wide MariaDB;
# tests start their own throwaway server.
"${sudo_cmd[@]}" env RUNLEVEL=1 DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${packages[@]}"
