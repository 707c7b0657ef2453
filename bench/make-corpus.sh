#!/bin/sh
# Builds the benchmark corpus from files that every machine of this kind
# carries, whatever the versions installed: a licence text, the C++ library
# headers (one text, and one small file each under 8.3 names), the C++
# runtime library and the head of the cmake program; besides them, 50 MB of
# log lines (a few kinds of line repeated with varying fields, written by a
# generator of its own so that every machine makes the same bytes) and a
# tar archive mixing texts and programs, as a folder of files is packed.
# Usage: bench/make-corpus.sh DIR   (DIR is created; existing files are replaced)
set -eu
dir=${1:?usage: make-corpus.sh DIR}
mkdir -p "$dir/SMALL"

# The newest of several versions, by version order.
newest() { ls -d "$@" 2>/dev/null | sort -V | tail -n 1; }

headers=$(newest /usr/include/c++/[0-9]*)/bits
runtime=$(newest /usr/lib/*-linux-gnu/libstdc++.so.6.* /usr/lib64/libstdc++.so.6.* /usr/lib/libstdc++.so.6.*)
cmake=$(command -v cmake)
[ -d "$headers" ] && [ -f "$runtime" ] && [ -n "$cmake" ] || {
  echo "make-corpus.sh: needs the C++ library headers, libstdc++ and cmake" >&2
  exit 1
}

cp /usr/share/common-licenses/GPL-3 "$dir/GPL3.TXT"
cat $(ls "$headers"/*.h | LC_ALL=C sort) >"$dir/STL.TXT"
cp "$runtime" "$dir/LIBCXX.BIN"
head -c 4194304 "$cmake" >"$dir/CMAKE.BIN"
i=0
for f in $(ls "$headers"/*.h | LC_ALL=C sort); do
  i=$((i + 1))
  cp "$f" "$dir/SMALL/$(printf 'F%04d.H' $i)"
done
# Log lines of a service: the fields vary in small ranges, so most bytes are
# predicted by long contexts seen many times. A Park-Miller generator in awk
# (exact in doubles) makes the same file with any awk.
awk -v bytes=52428800 '
  function rnd(n) { x = (16807 * x) % 2147483647; return x % n }
  BEGIN {
    x = 10; ms = 0; day = 1; sec = 8 * 3600; req = 100000
    split("GET GET GET GET POST PUT GET DELETE", verb, " ")
    split("items users orders carts search health", res, " ")
    split("200 200 200 200 200 200 304 200 404 201", status, " ")
    split("alpha beta gamma delta", host, " ")
    while (size < bytes) {
      ms += 1 + rnd(40)
      if (ms >= 1000) { sec += int(ms / 1000); ms %= 1000 }
      if (sec >= 86400) { sec -= 86400; day++ }
      stamp = sprintf("2024-03-%02d %02d:%02d:%02d.%03d", day, int(sec / 3600), int(sec / 60) % 60, sec % 60, ms)
      k = rnd(20)
      if (k == 0) {
        line = sprintf("%s WARN  [%s-%d] pool: waited %d ms for a connection (active=64 idle=0 max=64)", stamp,
                       host[rnd(4) + 1], rnd(4), 10 * rnd(50))
      } else if (k == 1) {
        line = sprintf("%s DEBUG [%s-%d] cache: hit ratio %d.%d%% over the last 1000 lookups", stamp,
                       host[rnd(4) + 1], rnd(4), 90 + rnd(10), rnd(10))
      } else {
        r = rnd(6) + 1
        line = sprintf("%s INFO  [%s-%d] %s /api/v2/%s/%d status=%s bytes=%d took=%dms req=%d", stamp,
                       host[rnd(4) + 1], rnd(4), verb[rnd(8) + 1], res[r], 1000 + rnd(200), status[rnd(10) + 1],
                       512 * (r + rnd(3)), 1 + rnd(30), req++)
      }
      print line
      size += length(line) + 1
    }
  }' >"$dir/LOG.TXT"

# Texts and programs in one tar, as a folder is archived: the licences, the C
# library headers, and programs and a library every such machine has.
libc=$(newest /usr/lib/*-linux-gnu/libc.so.6 /lib/*-linux-gnu/libc.so.6 /lib64/libc.so.6)
tar -cf "$dir/MIX.TAR" --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -h \
  -C / usr/share/common-licenses "$(readlink -f "$(command -v bash)" | cut -c2-)" \
  $(cd / && ls usr/include/*.h) "$(echo "$libc" | cut -c2-)" \
  "$(readlink -f "$(command -v tar)" | cut -c2-)" "$(readlink -f "$(command -v perl)" | cut -c2-)"

ls -l "$dir" | sed 1d
