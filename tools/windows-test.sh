#!/usr/bin/env bash
# Builds vark for 64-bit Windows with mingw-w64 and tests it under Wine:
# the whole ctest of that build, which runs the unit suites and the fuzz
# corpora under Wine, and the round trip of vark.exe and its self-extractor
# against the reference build's vark (tests/cross/round_trip.sh: a, l, t,
# x, e, d, u and s on the round trip's corpus, every archive the same byte
# for byte, every extracted tree the corpus).
#   tools/windows-test.sh REFERENCE_BUILD
#     REFERENCE_BUILD  a build of this machine with vark built (build/release)
# tools/install-deps.sh --windows installs mingw-w64, Wine and GoogleTest's
# sources. The build goes to build/windows, with a Wine prefix of its own
# there; JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
reference=$(realpath "${1:?usage: windows-test.sh REFERENCE_BUILD}")/vark
[ -x "$reference" ] || {
  echo "windows-test.sh: no vark in the reference build ($reference)" >&2
  exit 2
}
jobs=${JOBS:-$(nproc)}
build=build/windows
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVARK_WERROR=ON -DVARK_REQUIRE_TESTS=ON -DVARK_REFERENCE_VARK="$reference" >/dev/null
cmake --build "$build" -j"$jobs"
# Under parallel runs, about one start of a program in a few hundred fails
# in Wine itself, before the program runs (no output, no status of its
# own); a test that fails is run once more before it counts.
(cd "$build" && ctest --output-on-failure --repeat until-pass:2 -j"$jobs")
