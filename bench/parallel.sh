#!/bin/sh
# Packing on several threads against the peers: the small-files folder
# against zip -9 -r (and its test and extraction against unzip), a tree of large files against 7zz (PPMd order 4 and its
# default) and xz -9 -T0, and the scaling of vark a over thread counts.
# Medians of paired runs. Usage: bench/parallel.sh [VARK] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
runs=${2:-5}
"$here/install-peers.sh"
vark=$("$here/vark-binary.sh" "${1:-}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/make-corpus.sh" "$work/c" >/dev/null
mkdir -p "$work/large"
for f in GPL3.TXT STL.TXT LIBCXX.BIN CMAKE.BIN; do cp "$work/c/$f" "$work/large/"; done
for f in STL.TXT LIBCXX.BIN; do
  sed 's/the/THE/g' "$work/c/$f" > "$work/large/X$f" 2>/dev/null || cp "$work/c/$f" "$work/large/X$f"
done

# Wall seconds of one run of "$@" in $work, output files removed first.
wall() { rm -f "$work"/out.*; s=$(date +%s.%N); (cd "$work" && "$@" >/dev/null 2>&1); e=$(date +%s.%N); echo "$e - $s" | bc; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

pair() {  # name, vark command, peer command
  name=$1; v=$2; p=$3; : > "$work/v"; : > "$work/p"
  for i in $(seq "$runs"); do wall sh -c "$v" >> "$work/v"; wall sh -c "$p" >> "$work/p"; done
  mv=$(median < "$work/v"); mp=$(median < "$work/p")
  printf '%-28s vark %6.3fs  peer %6.3fs  ratio %5.2f\n' "$name" "$mv" "$mp" "$(echo "$mv / $mp" | bc -l)"
}

pair "a SMALL vs zip -9 -r" "cd c && $vark a /q ../out.zq 'SMALL\\*.*'" "cd c && zip -q -9 -r ../out.zip SMALL"
(cd "$work/c" && "$vark" a /q ../small.zq 'SMALL\*.*' >/dev/null && zip -q -9 -r ../small.zip SMALL)
pair "t SMALL vs unzip -t" "$vark t /q small.zq" "unzip -tq small.zip"
pair "x SMALL vs unzip" "rm -rf xv && mkdir xv && cd xv && $vark x /q ../small.zq" "rm -rf xp && mkdir xp && cd xp && unzip -q ../small.zip"
pair "a large vs 7zz PPMd o4" "cd large && $vark a /q ../out.zq '*.*'" "cd large && 7zz a -bd -m0=PPMd:o=4 ../out.7z . >/dev/null"
pair "a large vs 7zz default" "cd large && $vark a /q ../out.zq '*.*'" "cd large && 7zz a -bd ../out.7z . >/dev/null"
pair "a large vs xz -9 -T0" "cd large && $vark a /q ../out.zq '*.*'" "cd large && cat * | xz -9 -T0 > ../out.xz"

echo "scaling of vark a on the large tree (median wall, CPU, peak KiB):"
for t in 1 2 4 8 $(nproc); do
  : > "$work/s"
  for i in $(seq "$runs"); do
    rm -f "$work"/out.*
    (cd "$work/large" && VARK_THREADS=$t /usr/bin/time -f "%e %U %S %M" "$vark" a /q ../out.zq '*.*' 2>> "$work/s" >/dev/null)
  done
  sort -n "$work/s" | awk -v t="$t" '{w[NR]=$1; c[NR]=$2+$3; m[NR]=$4} END {k=int((NR+1)/2); printf "  %3d threads  wall %6.2fs  cpu %6.2fs  peak %d\n", t, w[k], c[k], m[k]}'
done
