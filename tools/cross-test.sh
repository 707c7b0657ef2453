#!/usr/bin/env bash
# Builds and tests vark for the other processors, under qemu-user, and the
# portable forms of the codecs' loops on this machine. Every build runs its
# whole ctest: the unit suites and the fuzz corpora (under the emulator for
# the other processors), and the round trip of its programs against the
# reference build's (tests/cross/round_trip.sh), whose archives must be the
# same byte for byte. The portable build also runs the end-to-end suite.
#   tools/cross-test.sh REFERENCE_BUILD [TARGET..]
#     REFERENCE_BUILD  a build of this machine with vark built (build/release)
#     TARGET           s390x (big-endian), aarch64, portable; default: all three
# tools/install-deps.sh --cross installs the compilers, qemu and GoogleTest's
# sources. Builds go to build/<target>; JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
reference=$(realpath "${1:?usage: cross-test.sh REFERENCE_BUILD [TARGET..]}")/vark
shift
[ -x "$reference" ] || {
  echo "cross-test.sh: no vark in the reference build ($reference)" >&2
  exit 2
}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(s390x aarch64 portable)
jobs=${JOBS:-$(nproc)}
for target in "${targets[@]}"; do
  flags=(-DVARK_WERROR=ON -DVARK_REQUIRE_TESTS=ON -DCMAKE_BUILD_TYPE=Release -DVARK_REFERENCE_VARK="$reference")
  case "$target" in
    s390x | aarch64) flags+=(-DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$target-linux-gnu.cmake") ;;
    portable) flags+=(-DVARK_PORTABLE=ON) ;;
    *)
      echo "cross-test.sh: unknown target $target (s390x, aarch64, portable)" >&2
      exit 2
      ;;
  esac
  echo "== $target"
  cmake -S . -B "build/$target" "${flags[@]}" >/dev/null
  cmake --build "build/$target" -j"$jobs"
  (cd "build/$target" && ctest --output-on-failure -j"$jobs")
done
