#!/bin/sh
# Builds every complete program of doc/library.md against the installed
# package and runs them in turn on a few files: create, append, list, test,
# extract, and the C example, which must give back what went in.
# Usage: doc_examples.sh DOC PREFIX WORK CXX CC [FLAGS [LINK_FLAGS]]
set -eu
doc=$1 prefix=$2 work=$3 cxx=$4 cc=$5 flags=${6:-} link_flags=${7:-${6:-}}
cd "$work"
# Each ```cpp or ```c block whose first line names a program ("// NAME ..." or
# "/* NAME ...") becomes NAME.cpp or NAME.c.
awk '
  /^```(cpp|c)$/ { lang = substr($0, 4); first = 1; out = ""; next }
  /^```$/ { if (out != "") close(out); lang = ""; out = ""; next }
  lang != "" {
    if (first) {
      first = 0
      if (match($0, /^(\/\/|\/\*) [a-z_]+ /)) {
        name = substr($0, 4, RLENGTH - 4)
        out = name "." lang
        printf "" > out
      }
    }
    if (out != "") print >> out
  }' "$doc"
count=0
for source in *.cpp *.c; do
  [ -e "$source" ] || continue
  name=${source%.*}
  if [ "${source##*.}" = cpp ]; then
    compiler="$cxx -std=c++20"
  else
    compiler="$cc -std=c99"  # a C program, linked as one
  fi
  $compiler -Wall -Wextra -Werror $flags -I"$prefix/include" -c "$source" -o "$name.o"
  $compiler "$name.o" $link_flags -L"$prefix/lib" -lvark -Wl,-rpath,"$prefix/lib" -o "$name"
  count=$((count + 1))
done
[ "$count" -eq 6 ] || { echo "expected 6 programs in $doc, found $count"; exit 1; }

mkdir -p in out
for f in a b c; do
  i=0
  while [ $i -lt 400 ]; do echo "line $i of $f.txt, for the documented examples"; i=$((i + 1)); done > in/$f.txt
done
./create arc.zq in/a.txt in/b.txt
./append arc.zq in/c.txt
./list arc.zq > listing.txt
for f in A B C; do grep -q " $f.TXT\$" listing.txt || { cat listing.txt; echo "no $f.TXT listed"; exit 1; }; done
./test arc.zq
./extract arc.zq out
for f in a b c; do cmp in/$f.txt out/$f.txt; done
./c_list arc.zq > first.txt 2> tested.txt
cmp in/a.txt first.txt
[ "$(grep -c ': ok$' tested.txt)" -eq 3 ]
echo "doc examples ok"
