#!/bin/sh
# Peak resident memory of t and x over thread counts, beside the bound the
# README states for them: an archive of 300 stored members of 8 MiB, and one
# of 60,000 small packed members. Usage: bench/memory.sh [VARK] [THREADS...]
# (default threads: 2 8 15). Needs some 6 GB of free disk in $TMPDIR.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
vark=$("$here/vark-binary.sh" "${1:-}")
[ -z "${1:-}" ] || shift
threads=${*:-2 8 15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 300 names for one file of 8 MiB: the archive holds 300 members, the disk one file.
mkdir "$work/large"
head -c $((8 << 20)) /dev/urandom > "$work/large/m0.bin"
i=1
while [ $i -lt 300 ]; do ln "$work/large/m0.bin" "$work/large/m$i.bin"; i=$((i + 1)); done
(cd "$work/large" && VARK_THREADS=15 "$vark" a /q /0 ../large.zq '*.*' >/dev/null)
rm -rf "$work/large"

# 60,000 small text files of 100 to 4,000 bytes, in 60 folders.
mkdir "$work/small"
awk -v root="$work/small" 'BEGIN {
  srand(7)
  for (d = 0; d < 60; d++) {
    dir = root "/d" d; system("mkdir " dir)
    for (f = 0; f < 1000; f++) {
      n = 100 + int(rand() * 3900); s = ""
      while (length(s) < n) s = s "line " int(rand() * 100000) " of some text\n"
      printf "%s", substr(s, 1, n) > (dir "/f" f ".txt"); close(dir "/f" f ".txt")
    }
  }
}'
(cd "$work/small" && VARK_THREADS=15 "$vark" a /q /r ../small.zq '*.*' >/dev/null)
rm -rf "$work/small"

# The README's bound in KiB: 4 MiB of unpacked bytes per thread (8 MiB at
# least) and 0.5 MB of work memory per thread.
bound() { b=$(( $1 * 4096 )); [ "$b" -lt 8192 ] && b=8192; echo $(( b + $1 * 512 )); }

peak() {  # archive, command, threads: peak resident KiB
  rm -rf "$work/out" && mkdir "$work/out"
  (cd "$work/out" && VARK_THREADS=$3 /usr/bin/time -f %M "$vark" "$2" /q /o "../$1" 2>&1 >/dev/null | tail -1)
}

printf '%-22s %8s %12s %12s %12s\n' archive threads "t peak KiB" "x peak KiB" "bound KiB"
for archive in large.zq small.zq; do
  for t in $threads; do
    printf '%-22s %8s %12s %12s %12s\n' "$archive" "$t" "$(peak "$archive" t "$t")" "$(peak "$archive" x "$t")" \
      "$(bound "$t")"
  done
done
