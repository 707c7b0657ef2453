#!/bin/sh
# Builds the round trip's corpus: the benchmark corpus cut down to what an
# emulator packs in seconds, plus the files at the codecs' edges. Together
# they reach every codec path:
#   gpl3.txt, small/ (the headers of   whole-file method choice, HSC on text,
#   up to 32 KiB)                      ASC within one window
#   stl.txt, libcxx.bin, cmake.bin     1 MiB each: trial packing, ASC across
#                                      the window's wrap, a full HSC context
#                                      store, packing into a temporary file
#   zeros.bin                          runs, longest matches, HSC rescaling
#   noise.bin                          incompressible: stored with CPY
#   edge.txt, edge1.txt                49,152 and 49,153 bytes: either side of
#                                      the trial runs
#   empty.txt, one.txt                 the shortest streams, the CRC's tail
#   sub/deep/, emptydir/               stored paths and a directory member
# The names are lower-case 8.3 names, which extraction gives back as they
# are, so that an extracted tree compares with the corpus as it stands.
# Usage: tests/cross/make_corpus.sh DIR   (DIR is created)
set -eu
dir=${1:?usage: make_corpus.sh DIR}
here=$(cd "$(dirname "$0")" && pwd)
full="$dir/.full"
mkdir -p "$full" "$dir/small"
"$here/../../bench/make-corpus.sh" "$full" >/dev/null

lower() { printf '%s' "$1" | tr '[:upper:]' '[:lower:]'; }
for f in "$full"/SMALL/*; do
  [ "$(wc -c <"$f")" -gt 32768 ] || mv "$f" "$dir/small/$(lower "${f##*/}")"
done
mv "$full/GPL3.TXT" "$dir/gpl3.txt"
for f in STL.TXT LIBCXX.BIN CMAKE.BIN; do head -c 1048576 "$full/$f" >"$dir/$(lower "$f")"; done
head -c 49152 "$full/STL.TXT" >"$dir/edge.txt"
head -c 49153 "$full/STL.TXT" >"$dir/edge1.txt"
rm -rf "$full"

head -c 204800 /dev/zero >"$dir/zeros.bin"
gzip -9 -n -c "$dir/gpl3.txt" >"$dir/noise.bin"
: >"$dir/empty.txt"
printf x >"$dir/one.txt"
mkdir -p "$dir/sub/deep" "$dir/emptydir"
head -c 20000 "$dir/libcxx.bin" >"$dir/sub/deep/part.bin"
cp "$dir/small/f0001.h" "$dir/sub/f0001.h"
