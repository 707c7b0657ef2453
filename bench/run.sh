#!/usr/bin/env bash
# Builds vark_bench, makes the corpus, measures the vark methods and
# gzip -9, bzip2 -9 and xz -9 on the same files in the same run, and prints
# the ratios of packed sizes and of times (vark method / tool; below 1 means
# vark is smaller or faster).
#
# Usage: bench/run.sh [MAKE_CORPUS]    (default: ../shared/bench/make-corpus
#                                        relative to the repository root)
# Environment: RUNS (best of, default 3), BUILD (build folder, default
# build-bench in the repository).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
make_corpus=${1:-$repo/../shared/bench/make-corpus}
runs=${RUNS:-3}
build=${BUILD:-$repo/build-bench}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARK_TESTS=OFF >/dev/null
cmake --build "$build" --target vark_bench vark -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=$work/corpus
"$make_corpus" "$corpus" >/dev/null

"$build/bench/vark_bench" --runs "$runs" "$corpus" >"$work/results" 2>"$work/vark_table"

now() { date +%s.%N; }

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
  $1 == "RESULT" { key = $2; m = $3;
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
    diff -r "$corpus/SMALL" "$work/cmd/out/SMALL" >/dev/null || { echo "$tool does not restore SMALL" >&2; exit 1; }
  done
  size=$(stat -c %s "$work/cmd/$([[ $tool = vark ]] && echo SMALL.ZQ || echo small.zip)")
  printf "%-5s packed %9d  pack %7.3f s  unpack %7.3f s\n" "$tool" "$size" "$bp" "$bu"
  echo "CMD $tool $size $bp $bu" >>"$work/results"
done
awk '$1 == "CMD" { s[$2] = $3; p[$2] = $4; u[$2] = $5 }
     END { printf "vark/zip: size %.3f  pack time %.2f  unpack time %.2f\n", s["vark"] / s["zip"], p["vark"] / p["zip"], u["vark"] / u["zip"] }' "$work/results"
