#!/usr/bin/env bash
# Builds everything from nothing and runs every test: once optimised with
# warnings as errors, once under AddressSanitizer and UBSan, then for s390x
# (big-endian) and aarch64 under qemu-user and with the portable forms of
# the codecs' loops (tools/cross-test.sh: their archives must equal the
# optimised build's), for 64-bit Windows under Wine (tools/windows-test.sh),
# and the codec suites and the many-thread end-to-end
# runs under ThreadSanitizer. Where clang with libFuzzer is at hand
# (install-deps.sh --fuzz installs it), a clang sanitizer build then runs
# every fuzz target for a minute (VARK_FUZZ_SECONDS); a finding fails the
# run.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --fuzz --cross --windows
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
JOBS=$jobs tools/cross-test.sh build/release
JOBS=$jobs tools/windows-test.sh build/release
# The codec suites once more under ThreadSanitizer: jobs run side by side on
# threads there. The unit suites of the codecs and the archive layer run at once, beside the end-to-end runs of
# the many-thread add, test and extraction on a ThreadSanitizer build of the programs
# (a race ends such a run with an error), the extraction suites among them:
# their members are dropped, refused and kept while workers unpack ahead. The byte-identity test of the add
# is left out here: its large members take minutes under the sanitizer, and
# the release and ASan builds run it. So are the memory-bound tests, which
# a sanitizer's shadow memory would void, and the Ctrl-C test of unpacking: under this
# sanitizer a break sent to a program of several threads is at times never
# handed to the program's handler (it is, at once, in the other builds).
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARK_TSAN=ON -DVARK_WERROR=ON >/dev/null
tsan_suites=(test_codecs test_coding test_asc test_hsc test_archive)
tsan_options="halt_on_error=1 suppressions=$PWD/tools/tsan.supp"
cmake --build build/tsan -j"$jobs" --target "${tsan_suites[@]}" test_api vark varksfx test_e2e
pids=()
names=()
for suite in "${tsan_suites[@]}"; do
  TSAN_OPTIONS=$tsan_options "build/tsan/tests/$suite" --gtest_brief=1 &
  pids+=($!)
  names+=("$suite")
done
# The library: one Archive unpacked from on several threads, from a file and
# from the caller's Input, and extracted from below several folders.
TSAN_OPTIONS=$tsan_options build/tsan/tests/test_api \
  --gtest_filter=ArchiveApi.OneArchiveUnpacksOnSeveralThreadsAtOnce:Files.SeveralThreadsExtractFromOneArchive \
  --gtest_brief=1 &
pids+=($!)
names+=(test_api)
for test in ParallelAdd.UpdateOfAnExistingArchiveIsThatOfOneThread ParallelAdd.FailuresEndTheRunAsWithOneThread \
  ParallelAdd.FileThatVanishesEndsTheRunAsWithOneThread \
  ParallelTest.ConsoleAndStatusAreThoseOfOneThread ParallelTest.ExtractionIsThatOfOneThread \
  ParallelTest.OverwriteQuestionsKeepTheirOrder UnpackBudget.EveryThreadCountGivesWhatOneThreadGives \
  'Extract.*:ExtractSafety.*:DroppedAhead.*'; do
  TSAN_OPTIONS=$tsan_options build/tsan/tests/test_e2e --gtest_filter="$test" --gtest_brief=1 </dev/null &
  pids+=($!)
  names+=("test_e2e $test")
done
# Every run is waited for, and each that failed is named.
failed=0
for i in "${!pids[@]}"; do
  status=0
  wait "${pids[$i]}" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "test.sh: ThreadSanitizer run ${names[$i]} ended with status $status" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ]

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
