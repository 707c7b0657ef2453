#!/usr/bin/env bash
# Installs what the build needs when a fresh Debian machine lacks it.
#   tools/install-deps.sh          the build and the tests
#   tools/install-deps.sh --fuzz   also clang with libFuzzer, for the fuzz targets
#   tools/install-deps.sh --cross  also the cross compilers for s390x and aarch64,
#                                  qemu-user and GoogleTest's sources
#                                  (tools/cross-test.sh)
#   tools/install-deps.sh --windows  also mingw-w64 (posix threads), Wine and
#                                  GoogleTest's sources (tools/windows-test.sh)
# The flags may be combined.
set -euo pipefail
fuzz=false
cross=false
windows=false
for flag in "$@"; do
  case "$flag" in
    --fuzz) fuzz=true ;;
    --cross) cross=true ;;
    --windows) windows=true ;;
    *)
      echo "install-deps.sh: unknown flag $flag (--fuzz, --cross, --windows)" >&2
      exit 2
      ;;
  esac
done
missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v make >/dev/null 2>&1 || missing+=(make)
# The library's install checks: pkg-config, Python's ctypes, nm and readelf.
command -v pkg-config >/dev/null 2>&1 || missing+=(pkg-config)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
command -v readelf >/dev/null 2>&1 || missing+=(binutils)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/pty.h ] || missing+=(libc6-dev)
# The self-extractor links statically against musl when it is there: an
# image under 256 KB instead of 1 MB.
command -v musl-gcc >/dev/null 2>&1 || missing+=(musl-tools)
if $fuzz; then
  command -v clang++ >/dev/null 2>&1 || missing+=(clang)
  # libFuzzer's runtime comes with the compiler-rt package of clang's version.
  if ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
    version=$( (clang++ --version 2>/dev/null || true) | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)
    missing+=("libclang-rt-${version:-14}-dev")
  fi
fi
if $cross; then
  for triple in s390x-linux-gnu aarch64-linux-gnu; do
    command -v "$triple-g++" >/dev/null 2>&1 || missing+=("g++-$triple")
  done
  # qemu-user-static serves as well, when it is what the machine has.
  for processor in s390x aarch64; do
    command -v "qemu-$processor" >/dev/null 2>&1 || command -v "qemu-$processor-static" >/dev/null 2>&1 ||
      missing+=(qemu-user)
  done
  [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
  command -v script >/dev/null 2>&1 || missing+=(bsdutils)
fi
if $windows; then
  command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64-posix)
  # Debian's 64-bit launcher lives off the PATH.
  command -v wine64 >/dev/null 2>&1 || [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
  [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
fi
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  mapfile -t packages < <(printf '%s\n' "${missing[@]}" | sort -u)
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${packages[@]}"
fi
