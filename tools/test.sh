#!/usr/bin/env bash
# Builds everything from nothing and runs every test: once optimised with
# warnings as errors, once under AddressSanitizer and UBSan. Where clang
# with libFuzzer is at hand (install-deps.sh --fuzz installs it), a clang
# sanitizer build then runs every fuzz target for a minute
# (VARK_FUZZ_SECONDS); a finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --fuzz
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

if command -v clang++ >/dev/null 2>&1; then
  # Optimised a little: the fuzzers need speed more than a debugger does.
  CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DVARK_SANITIZE=ON -DVARK_WERROR=ON -DVARK_REQUIRE_TESTS=ON \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" >/dev/null
  if grep -q '^VARK_HAS_LIBFUZZER:INTERNAL=1' build/fuzz/CMakeCache.txt; then
    cmake --build build/fuzz -j"$jobs" --target vark_fuzzers
    tools/fuzz.sh build/fuzz "${VARK_FUZZ_SECONDS:-60}"
  else
    echo "test.sh: clang++ has no libFuzzer; fuzz targets not run" >&2
  fi
else
  echo "test.sh: no clang++; fuzz targets not run (tools/install-deps.sh --fuzz installs it)" >&2
fi
