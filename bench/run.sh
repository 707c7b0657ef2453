#!/usr/bin/env bash
# Builds vark_bench, makes the corpus, and measures in one run:
#  1. the pairs that the targets are set against, each pair timed back to
#     back and reported as the median of RUNS ratios (vark time / peer
#     time; below 1 means vark is faster): HSC pack / 7zz PPMd order 4
#     single-threaded, HSC unpack / 7zz x and / bzip2 -d, ASC unpack /
#     gzip -d, ASC pack / gzip -9; then the stored copy and the CRC in MB/s,
#     whole "vark t" of a 100 MB stored member / cksum, the default "vark a"
#     of 50 MB of random bytes / gzip -9, and the self-extractor's size;
#  2. every method on every corpus item beside gzip -9, bzip2 -9 and xz -9
#     (best of BEST_RUNS), with the ratios of packed sizes and of times;
#  3. a whole "vark a" and "vark x" of the many-small-files folder beside zip.
#
# Usage: bench/run.sh [MAKE_CORPUS]    (default: bench/make-corpus.sh)
# Environment: RUNS (paired runs, default 9), BEST_RUNS (default 3), BUILD
# (build folder, default build-bench in the repository), PAIRS_ONLY=1 to
# stop after part 1, BASE=path of another build's vark_bench to time it in
# the same paired runs (a second table: that build against the same peers).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
make_corpus=${1:-$repo/bench/make-corpus.sh}
runs=${RUNS:-9}
best_runs=${BEST_RUNS:-3}
build=${BUILD:-$repo/build-bench}

"$repo/bench/install-peers.sh"

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARK_TESTS=OFF >/dev/null
cmake --build "$build" --target vark_bench vark varksfx -j"$(nproc)" >/dev/null
bench=$build/bench/vark_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=$work/corpus
"$make_corpus" "$corpus" >/dev/null

now() { date +%s.%N; }

# Wall seconds of a command whose output goes to the given file.
timed() {
  local out=$1 t0 t1
  shift
  t0=$(now)
  "$@" >"$out"
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Part 1: paired runs.
pair_files="STL.TXT LIBCXX.BIN CMAKE.BIN LOG.TXT MIX.TAR"
pair_names=("HSC pack / 7zz a -m0=PPMd:o=4 -mmt=1" "HSC unpack / 7zz x of that" "HSC unpack / bzip2 -d"
  "ASC unpack / gzip -d" "ASC pack / gzip -9")
for f in $pair_files; do
  src=$corpus/$f
  size=$(stat -c %s "$src")
  bzip2 -9 -c "$src" >"$work/$f.bz2"
  gzip -9 -c "$src" >"$work/$f.gz"
  rm -f "$work/$f.7z"
  7zz a -m0=PPMd:o=4 -mmt=1 "$work/$f.7z" "$src" >/dev/null
  for ((r = 0; r < runs; r++)); do
    read -r hp _ hcrc < <("$bench" --pack HSC "$src" "$work/$f.hsc")
    rm -f "$work/p.7z"
    zp=$(timed /dev/null 7zz a -m0=PPMd:o=4 -mmt=1 "$work/p.7z" "$src")
    hu=$("$bench" --unpack HSC "$work/$f.hsc" "$size" "$hcrc")
    zu=$(timed /dev/null 7zz x -so "$work/$f.7z")
    hu2=$("$bench" --unpack HSC "$work/$f.hsc" "$size" "$hcrc")
    bu=$(timed /dev/null bzip2 -d -c "$work/$f.bz2")
    read -r ap _ acrc < <("$bench" --pack ASC "$src" "$work/$f.asc")
    gp=$(timed /dev/null gzip -9 -c "$src")
    au=$("$bench" --unpack ASC "$work/$f.asc" "$size" "$acrc")
    gu=$(timed /dev/null gzip -d -c "$work/$f.gz")
    echo "$f 0 $(echo "$hp / $zp" | bc -l) $hp $zp" >>"$work/pairs"
    echo "$f 1 $(echo "$hu / $zu" | bc -l) $hu $zu" >>"$work/pairs"
    echo "$f 2 $(echo "$hu2 / $bu" | bc -l) $hu2 $bu" >>"$work/pairs"
    echo "$f 3 $(echo "$au / $gu" | bc -l) $au $gu" >>"$work/pairs"
    echo "$f 4 $(echo "$ap / $gp" | bc -l) $ap $gp" >>"$work/pairs"
    if [[ -n ${BASE:-} ]]; then
      read -r bhp _ bhcrc < <("$BASE" --pack HSC "$src" "$work/$f.base.hsc")
      bhu=$("$BASE" --unpack HSC "$work/$f.base.hsc" "$size" "$bhcrc")
      read -r bap _ bacrc < <("$BASE" --pack ASC "$src" "$work/$f.base.asc")
      bau=$("$BASE" --unpack ASC "$work/$f.base.asc" "$size" "$bacrc")
      echo "$f 0 $(echo "$bhp / $zp" | bc -l) $bhp $zp" >>"$work/base_pairs"
      echo "$f 1 $(echo "$bhu / $zu" | bc -l) $bhu $zu" >>"$work/base_pairs"
      echo "$f 2 $(echo "$bhu / $bu" | bc -l) $bhu $bu" >>"$work/base_pairs"
      echo "$f 3 $(echo "$bau / $gu" | bc -l) $bau $gu" >>"$work/base_pairs"
      echo "$f 4 $(echo "$bap / $gp" | bc -l) $bap $gp" >>"$work/base_pairs"
    fi
  done
done
pair_table() {
  printf "%-40s" "pair"
  for f in $pair_files; do printf " %22s" "$f"; done
  echo
  for p in 0 1 2 3 4; do
    printf "%-40s" "${pair_names[$p]}"
    for f in $pair_files; do
      ratio=$(awk -v f="$f" -v p="$p" '$1 == f && $2 == p { print $3 }' "$1" | median)
      tv=$(awk -v f="$f" -v p="$p" '$1 == f && $2 == p { print $4 }' "$1" | median)
      tp=$(awk -v f="$f" -v p="$p" '$1 == f && $2 == p { print $5 }' "$1" | median)
      printf " %6.2f (%6.3f/%6.3f)" "$ratio" "$tv" "$tp"
    done
    echo
  done
}
echo "Paired runs, median of $runs ratios (vark time / peer time), median seconds vark / peer:"
pair_table "$work/pairs"
if [[ -n ${BASE:-} ]]; then
  echo "The same runs, $BASE against the same peers:"
  pair_table "$work/base_pairs"
fi
printf "%-40s" "CPY to /dev/null, MB/s (median)"
for f in $pair_files; do
  size=$(stat -c %s "$corpus/$f")
  for ((r = 0; r < runs; r++)); do
    read -r t _ < <("$bench" --pack CPY "$corpus/$f" /dev/null)
    echo "$size / $t / 1000000" | bc -l
  done | median | xargs printf " %22.0f"
done
echo
printf "%-40s" "CRC-32 in memory, MB/s (best of $runs)"
for f in $pair_files; do
  t=$("$bench" --runs "$runs" --crc "$corpus/$f")
  echo "$(stat -c %s "$corpus/$f") / $t / 1000000" | bc -l | xargs printf " %22.0f"
done
echo

# Whole commands on large inputs, each pair back to back: testing a stored
# member against cksum of its file, and the default add of bytes that do
# not pack (stored in the end) against gzip -9.
head -c 100000000 /dev/urandom >"$work/STORED.BIN"
head -c 50000000 /dev/urandom >"$work/RANDOM.BIN"
(cd "$work" && "$build/vark" a /q /0 stored STORED.BIN >/dev/null)
whole_pair() {
  local name=$1 vark_cmd=$2 peer_cmd=$3
  for ((r = 0; r < runs; r++)); do
    (cd "$work" && rm -f random.zq)
    tv=$(cd "$work" && timed /dev/null sh -c "$vark_cmd")
    tp=$(cd "$work" && timed /dev/null sh -c "$peer_cmd")
    echo "$(echo "$tv / $tp" | bc -l) $tv $tp"
  done >"$work/whole"
  printf "%-40s %6.2f (%6.3f/%6.3f)\n" "$name" "$(cut -d' ' -f1 "$work/whole" | median)" \
    "$(cut -d' ' -f2 "$work/whole" | median)" "$(cut -d' ' -f3 "$work/whole" | median)"
}
whole_pair "vark t of 100 MB stored / cksum" "'$build/vark' t /q stored" "cksum STORED.BIN"
whole_pair "vark a of 50 MB random / gzip -9" "'$build/vark' a /q random RANDOM.BIN" "gzip -9 -c RANDOM.BIN"
rm -f "$work/STORED.BIN" "$work/RANDOM.BIN" "$work/stored.zq" "$work/random.zq"
printf "%-40s %22d\n" "self-extractor's fixed part, bytes" "$(stat -c %s "$build/varksfx")"
echo
[[ ${PAIRS_ONLY:-} == 1 ]] && exit 0

runs=$best_runs
"$bench" --runs "$runs" "$corpus" >"$work/results" 2>"$work/vark_table"

# Best-of-runs wall time of a command; the command writes to its stdout.
best_time() {
  local best="" t0 t1 dt
  for ((r = 0; r < runs; r++)); do
    t0=$(now)
    "$@" >"$work/out"
    t1=$(now)
    dt=$(echo "$t1 - $t0" | bc -l)
    if [[ -z $best ]] || (($(echo "$dt < $best" | bc -l))); then best=$dt; fi
  done
  echo "$best"
}

# Every item of the corpus: a file, or a folder measured as the sum of its
# files (each file is a separate run of the tool, as each is a separate
# member for vark).
for item in $(ls "$corpus" | LC_ALL=C sort); do
  if [[ -d $corpus/$item ]]; then
    files=$(ls "$corpus/$item" | LC_ALL=C sort | sed "s|^|$corpus/$item/|")
  else
    files=$corpus/$item
  fi
  for tool in gzip bzip2 xz; do
    packed=0 tpack=0 tunpack=0
    for f in $files; do
      [[ -s $f ]] || continue
      tp=$(best_time "$tool" -9 -c "$f")
      cp "$work/out" "$work/packed"
      size=$(stat -c %s "$work/packed")
      tu=$(best_time "$tool" -d -c "$work/packed")
      cmp -s "$work/out" "$f" || { echo "$tool does not restore $f" >&2; exit 1; }
      packed=$((packed + size))
      tpack=$(echo "$tpack + $tp" | bc -l)
      tunpack=$(echo "$tunpack + $tu" | bc -l)
    done
    echo "TOOL $item $tool $packed $tpack $tunpack" >>"$work/results"
  done
done

echo "vark methods (best of $runs):"
cat "$work/vark_table"
echo
awk '
  $1 == "RESULT" && $3 != "CPY" { key = $2; m = $3;
                   if (!(m in methods)) { methods[m] = 1; methodList[++nm] = m }
                   if (!(key in items)) { items[key] = 1; itemList[++ni] = key }
                   vp[key, m] = $6; vt[key, m] = $7; vu[key, m] = $8 }
  $1 == "TOOL"   { tp[$2, $3] = $4; tt[$2, $3] = $5; tu[$2, $3] = $6; tools[$3] = 1 }
  END {
    printf "%-11s %-4s %-5s %9s %9s %6s %8s %8s %6s %8s %8s %6s\n", "item", "meth", "tool",
           "vark", "tool", "size", "pack s", "tool s", "pack", "unp. s", "tool s", "unp.";
    printf "%-11s %-4s %-5s %9s %9s %6s %8s %8s %6s %8s %8s %6s\n", "", "", "",
           "packed", "packed", "ratio", "vark", "", "ratio", "vark", "", "ratio";
    n = split("gzip bzip2 xz", order, " ");
    for (j = 1; j <= nm; j++) { m = methodList[j]
      for (i = 1; i <= n; i++) { t = order[i]; sp[t] = st[t] = stt[t] = su[t] = stu[t] = svp[t] = 0 }
      for (k = 1; k <= ni; k++) for (i = 1; i <= n; i++) { key = itemList[k]
        t = order[i]; if (!((key, t) in tp)) continue;
        printf "%-11s %-4s %-5s %9d %9d %6.3f %8.3f %8.3f %6.2f %8.3f %8.3f %6.2f\n", key, m, t,
               vp[key, m], tp[key, t], vp[key, m] / tp[key, t],
               vt[key, m], tt[key, t], vt[key, m] / tt[key, t],
               vu[key, m], tu[key, t], vu[key, m] / tu[key, t];
        svp[t] += vp[key, m]; sp[t] += tp[key, t]; st[t] += vt[key, m]; stt[t] += tt[key, t];
        su[t] += vu[key, m]; stu[t] += tu[key, t];
      }
      for (i = 1; i <= n; i++) { t = order[i];
        printf "%-11s %-4s %-5s %9d %9d %6.3f %8.3f %8.3f %6.2f %8.3f %8.3f %6.2f\n", "ALL", m, t,
               svp[t], sp[t], svp[t] / sp[t], st[t], stt[t], st[t] / stt[t], su[t], stu[t], su[t] / stu[t] }
      print ""
    }
  }' "$work/results"

# Whole commands on the many-small-files folder: "vark a" and "vark x"
# beside "zip -9" and "unzip", each timed run in a fresh folder (the copy of
# the folder is not timed).
pack_small() {
  case $1 in
    vark) "$build/vark" a /q /r small 'SMALL\*.*' >/dev/null ;;
    zip) zip -q -9 -r small.zip SMALL ;;
  esac
}
unpack_small() {
  case $1 in
    vark) "$build/vark" x /q ../small >/dev/null ;;
    zip) unzip -q ../small.zip ;;
  esac
}
# vark creates the names it restores in lower case (small/f0001.h).
restored() {
  local dir=$work/cmd/out/SMALL name f
  [[ $1 = vark ]] && dir=$work/cmd/out/small
  for f in "$corpus"/SMALL/*; do
    name=$(basename "$f")
    [[ $1 = vark ]] && name=${name,,}
    cmp -s "$f" "$dir/$name" || return 1
  done
}
echo "Whole commands on SMALL ($(ls "$corpus/SMALL" | wc -l) files, best of $runs):"
for tool in vark zip; do
  bp="" bu=""
  for ((r = 0; r < runs; r++)); do
    rm -rf "$work/cmd" && mkdir "$work/cmd" && cp -r "$corpus/SMALL" "$work/cmd/SMALL"
    t0=$(now); (cd "$work/cmd" && pack_small "$tool"); t1=$(now)
    dt=$(echo "$t1 - $t0" | bc -l)
    if [[ -z $bp ]] || (($(echo "$dt < $bp" | bc -l))); then bp=$dt; fi
    mkdir "$work/cmd/out"
    t0=$(now); (cd "$work/cmd/out" && unpack_small "$tool"); t1=$(now)
    dt=$(echo "$t1 - $t0" | bc -l)
    if [[ -z $bu ]] || (($(echo "$dt < $bu" | bc -l))); then bu=$dt; fi
    restored "$tool" || { echo "$tool does not restore SMALL" >&2; exit 1; }
  done
  size=$(stat -c %s "$work/cmd/$([[ $tool = vark ]] && echo small.zq || echo small.zip)")
  printf "%-5s packed %9d  pack %7.3f s  unpack %7.3f s\n" "$tool" "$size" "$bp" "$bu"
  echo "CMD $tool $size $bp $bu" >>"$work/results"
done
awk '$1 == "CMD" { s[$2] = $3; p[$2] = $4; u[$2] = $5 }
     END { printf "vark/zip: size %.3f  pack time %.2f  unpack time %.2f\n", s["vark"] / s["zip"], p["vark"] / p["zip"], u["vark"] / u["zip"] }' "$work/results"
