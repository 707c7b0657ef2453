#!/bin/sh
# The library's peak resident memory (/usr/bin/time -v) for a member of
# 2 GiB - 1 bytes unpacked to a file and to a descriptor, and for AddFile of
# a 1 GiB file; each must stay below 16 MiB. Needs some 2 GiB of disk in
# $TMPDIR for the unpacked file. Usage: bench/library_memory.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -x /usr/bin/time ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y -qq time >/dev/null
fi
build=${1:-$here/../build-bench}
if [ -z "${1:-}" ]; then
  cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARK_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target library_memory -j"$(nproc)" >/dev/null
tool=$build/bench/library_memory
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" prepare "$work"
printf 'archive with one member of %s bytes: %s bytes\n' 2147483647 "$(stat -c %s "$work/zeros.zq")"
status=0
for mode in unpack-file unpack-fd add-file; do
  /usr/bin/time -v "$tool" "$mode" "$work" 2> "$work/time.txt" || { cat "$work/time.txt"; exit 1; }
  kib=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.txt")
  secs=$(sed -n 's/^[[:space:]]*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
  verdict=ok
  if [ "$kib" -ge 16384 ]; then verdict="ABOVE 16 MiB"; status=1; fi
  printf '%-12s peak %6s KiB  wall %s  %s\n' "$mode" "$kib" "$secs" "$verdict"
done
exit $status
