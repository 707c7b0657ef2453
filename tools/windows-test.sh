#!/usr/bin/env bash
# Builds vark for 64-bit Windows with mingw-w64 and tests it under Wine:
# the whole ctest of that build (the unit suites and the fuzz corpora, run
# by Wine).
#   tools/windows-test.sh
# tools/install-deps.sh --windows installs mingw-w64, Wine and GoogleTest's
# sources. The build goes to build/windows, with its own Wine prefix there;
# JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
build=build/windows
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVARK_WERROR=ON -DVARK_REQUIRE_TESTS=ON >/dev/null
cmake --build "$build" -j"$jobs"
(cd "$build" && ctest --output-on-failure -j"$jobs")
