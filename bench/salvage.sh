#!/bin/sh
# Salvage against a plain test: "vark t -k" of a 100 MB archive whose second
# member's header is damaged, beside "vark t" of the sound archive, medians
# of paired runs. Two archives: 100 members of 1 MB (half text that packs,
# half noise that is stored), where the search passes over one member; and
# one whose damaged member is a stored 50 MB, which the search passes over
# whole. Usage: bench/salvage.sh [VARK] [RUNS]  (time it on a core of its
# own: taskset -c 14 bench/salvage.sh build/release/vark)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
runs=${2:-7}
vark=$("$here/vark-binary.sh" "${1:-}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

wall() { s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N); echo "$e - $s" | bc; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Flips the type byte of the second member's header (the first member's
# header is 22 bytes plus its name, here "F000.DAT" or "BIG1.DAT").
damage() {
  cp "$1" "$2"
  perl -e 'open(my $f, "+<", $ARGV[0]) or die; binmode $f; seek($f, 5, 0); read($f, my $p, 4);
           seek($f, 4 + 22 + 8 + unpack("V", $p), 0); print $f "\x55"; close $f' "$2"
}

pair() {  # name, sound archive, damaged archive
  : > v; : > k
  for i in $(seq "$runs"); do wall "$vark" t /q "$2" >> v; wall "$vark" t /q /k "$3" >> k; done
  mv=$(median < v); mk=$(median < k)
  printf '%-34s t %6.3fs  t -k damaged %6.3fs  ratio %5.2f\n' "$1" "$mv" "$mk" "$(echo "$mk / $mv" | bc -l)"
}

mkdir many && (cd many && for i in $(seq 0 99); do
  n=$(printf 'F%03d.DAT' "$i")
  if [ $((i % 2)) -eq 0 ]; then yes "line $i of some text that packs, with a count $i" | head -c 1048576 > "$n";
  else head -c 1048576 /dev/urandom > "$n"; fi
done && "$vark" a /q ../many.zq '*.DAT' >/dev/null)
damage many.zq many-k.zq
pair "100 x 1 MB, one member skipped" many.zq many-k.zq

mkdir big && (cd big && head -c 1048576 /dev/urandom > BIG1.DAT && head -c 52428800 /dev/urandom > BIG2.DAT &&
  head -c 49283072 /dev/urandom > BIG3.DAT && "$vark" a /q ../big.zq BIG1.DAT BIG2.DAT BIG3.DAT >/dev/null)
damage big.zq big-k.zq
pair "3 stored, 50 MB skipped" big.zq big-k.zq
