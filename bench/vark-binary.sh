#!/usr/bin/env bash
# Prints the vark a benchmark runs: the one named, or else the release build
# of the benchmark's own folder, made from the clone it stands in.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "${1:-}" ]; then
  realpath "$1"
  exit 0
fi
cmake -S "$here/.." -B "$here/../build-bench" -DCMAKE_BUILD_TYPE=Release -DVARK_TESTS=OFF >/dev/null
cmake --build "$here/../build-bench" --target vark -j"$(nproc)" >/dev/null
echo "$here/../build-bench/vark"
