#!/usr/bin/env bash
# Builds everything from nothing and runs every test: once optimised with
# warnings as errors, once under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)
for variant in release sanitize; do
  flags=(-DVARK_WERROR=ON -DVARK_REQUIRE_TESTS=ON)
  if [ "$variant" = sanitize ]; then
    flags+=(-DCMAKE_BUILD_TYPE=Debug -DVARK_SANITIZE=ON)
  else
    flags+=(-DCMAKE_BUILD_TYPE=Release)
  fi
  cmake -S . -B "build/$variant" "${flags[@]}" >/dev/null
  cmake --build "build/$variant" -j"$jobs"
  (cd "build/$variant" && ctest --output-on-failure -j"$jobs")
done
