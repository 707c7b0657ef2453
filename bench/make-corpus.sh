#!/bin/sh
# Builds the benchmark corpus from files that every machine of this kind
# carries, whatever the versions installed: a licence text, the C++ library
# headers (one text, and one small file each under 8.3 names), the C++
# runtime library and the head of the cmake program.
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
ls -l "$dir" | sed 1d
