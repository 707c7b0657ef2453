#!/bin/bash
# The round trip of a build for another processor (or of another form of
# the build) against a reference build of this machine: the same corpus is
# packed by both with each method, the default choice and other search
# settings, and every archive must be the same byte for byte. The target's
# programs then list, test and extract every archive, delete members, and
# make a self-extracting program that tests and extracts itself; each
# listing, and the usage text, must equal the reference's, and each
# extracted tree the corpus (or, for the extraction under bare names, the
# reference's). A stored path through a symbolic link must be refused.
# Last, both update an archive from a changed corpus.
#
# Usage: tests/cross/round_trip.sh REFERENCE_VARK TARGET_VARK [EMULATOR [ARGS..]]
#   The target's programs run through EMULATOR when one is given (qemu-s390x,
#   ...); the reference runs as it is.
set -euo pipefail
[ $# -ge 2 ] || {
  echo "usage: round_trip.sh REFERENCE_VARK TARGET_VARK [EMULATOR [ARGS..]]" >&2
  exit 2
}
here=$(cd "$(dirname "$0")" && pwd)
reference=$(realpath "$1")
target=$(realpath "$2")
shift 2
emulator=("$@")
export TZ=UTC0

work=$(mktemp -d "${TMPDIR:-/tmp}/vark-round-trip.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$here/make_corpus.sh" "$work/corpus"
mkdir -p "$work/ref" "$work/tgt"

failures=0
archives=0
listings=0
trees=0
fail() {
  echo "round_trip: FAILED: $*" >&2
  failures=$((failures + 1))
}
# The two programs, as must runs them.
# shellcheck disable=SC2120
ref() { "$reference" "$@"; }
# shellcheck disable=SC2120
tgt() { "${emulator[@]}" "$target" "$@"; }
# Runs a command in a folder; it must end with status 0. Its output goes to
# a file.
must() {
  local dir=$1 out=$2 status=0
  shift 2
  (cd "$dir" && "$@") >"$out" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    fail "$* (in ${dir#"$work"/}) ended with status $status:"
    tail -20 "$out" >&2
    return 1
  fi
}
same_archive() {
  if cmp -s "$work/ref/$1" "$work/tgt/$1"; then
    archives=$((archives + 1))
  else
    fail "$1 differs from the reference: $(cmp "$work/ref/$1" "$work/tgt/$1" 2>&1 || true)"
  fi
}
same_tree() {
  if diff -r "$work/corpus" "$1" >"$work/diff.txt" 2>&1; then
    trees=$((trees + 1))
  else
    fail "$1 differs from the corpus:"
    head -20 "$work/diff.txt" >&2
  fi
}

# The usage text, unpacked from the program's own packed copy.
helps=0
"$reference" >"$work/ref/usage.txt" 2>&1 || true
"${emulator[@]}" "$target" >"$work/tgt/usage.txt" 2>&1 || true
if [ -s "$work/ref/usage.txt" ] && cmp -s "$work/ref/usage.txt" "$work/tgt/usage.txt"; then
  helps=1
else
  fail "the usage text differs from the reference's"
fi

# Archive name and switches of each packing; the archives lie beside the
# corpus, so that no walk meets them.
settings=("default:" "cpy:-0" "asc:-1" "hsc:-2" "whole:-12" "search:-c1 -l1")
for entry in "${settings[@]}"; do
  name=${entry%%:*}
  read -r -a switches <<<"${entry#*:}"
  must "$work/corpus" "$work/ref/$name.add" ref a -r -d "${switches[@]}" "../ref/$name.zq" '*.*' || continue
  must "$work/corpus" "$work/tgt/$name.add" tgt a -r -d "${switches[@]}" "../tgt/$name.zq" '*.*' || continue
  same_archive "$name.zq"

  must "$work/ref" "$work/ref/$name.list" ref l -f "$name.zq" || continue
  must "$work/tgt" "$work/tgt/$name.list" tgt l -f "$name.zq" || continue
  if cmp -s "$work/ref/$name.list" "$work/tgt/$name.list"; then
    listings=$((listings + 1))
  else
    fail "the listing of $name.zq differs from the reference's:"
    diff "$work/ref/$name.list" "$work/tgt/$name.list" | head -20 >&2 || true
  fi
  must "$work/tgt" "$work/tgt/$name.test" tgt t "$name.zq" || continue
  mkdir "$work/tgt/$name"
  must "$work/tgt" "$work/tgt/$name.extract" tgt x "$name.zq" "$name/" && same_tree "$work/tgt/$name"
done

# Deleting rewrites the archive through the temporary one.
for side in ref tgt; do
  cp "$work/$side/default.zq" "$work/$side/deleted.zq"
  must "$work/$side" "$work/$side/deleted.out" "$side" d deleted.zq 'small\f00*.h' stl.txt
done
same_archive deleted.zq
[ "$(stat -c %s "$work/tgt/deleted.zq")" -lt "$(stat -c %s "$work/tgt/default.zq")" ] ||
  fail "d deleted nothing"

# Extraction under bare names: the corpus's names met twice (small\f0001.h,
# sub\f0001.h) are kept once, as the first member gave them.
for side in ref tgt; do
  mkdir "$work/$side/flat"
  must "$work/$side" "$work/$side/flat.out" "$side" e -o default.zq flat/
done
if diff -r "$work/ref/flat" "$work/tgt/flat" >"$work/diff.txt" 2>&1; then
  trees=$((trees + 1))
else
  fail "the bare-name extraction differs from the reference's:"
  head -20 "$work/diff.txt" >&2
fi

# The self-extracting program: the target's self-extractor in front of the
# archive, which stays as it is; it tests and extracts itself when its
# question is answered on a terminal of its own.
answered() { printf y | script -qec "$(printf '%q ' "${emulator[@]}" "$work/tgt/default.exe" "$@")" /dev/null; }
if must "$work/tgt" "$work/tgt/sfx.out" tgt s default.zq; then
  if cmp -s <(tail -c "$(stat -c %s "$work/ref/default.zq")" "$work/tgt/default.exe") "$work/ref/default.zq"; then
    archives=$((archives + 1))
  else
    fail "the self-extracting program does not end with the reference's archive"
  fi
  mkdir "$work/sfx"
  if must "$work/sfx" "$work/sfx.test" answered -t; then
    if ! grep -q 'CRC OK' "$work/sfx.test" || grep -q 'CRC Error' "$work/sfx.test"; then
      fail "the self-extractor's test shows no clean verdicts: $(tail -3 "$work/sfx.test")"
    fi
  fi
  must "$work/sfx" "$work/sfx.extract" answered && same_tree "$work/sfx"
fi

# A stored path through a symbolic link in the extraction folder is refused:
# nothing lands in the folder the link leads to.
links=0
mkdir -p "$work/linked/member/link" "$work/linked/out" "$work/linked/victim"
printf 'x\n' >"$work/linked/member/link/x.txt"
if must "$work/linked/member" "$work/linked/add.out" ref a -r ../linked.zq link/x.txt; then
  ln -s ../victim "$work/linked/out/link"
  status=0
  (cd "$work/linked" && tgt x linked.zq out/) >"$work/linked/x.out" 2>&1 || status=$?
  if [ "$status" -eq 0 ] || [ -e "$work/linked/victim/x.txt" ] || ! grep -q 'Unsafe path' "$work/linked/x.out"; then
    fail "extraction through a symbolic link was not refused (status $status): $(tail -3 "$work/linked/x.out")"
  else
    links=1
  fi
fi

# Updating: a newer file replaces its member and a new one is added; the
# corpus changes here, after every comparison with it as it was.
for side in ref tgt; do cp "$work/$side/default.zq" "$work/$side/updated.zq"; done
printf 'y' >>"$work/corpus/one.txt"
touch -d '2030-01-01 12:00:00' "$work/corpus/one.txt"
printf 'new\n' >"$work/corpus/new.txt"
for side in ref tgt; do
  must "$work/corpus" "$work/$side/updated.out" "$side" u -r -d "../$side/updated.zq" '*.*'
done
same_archive updated.zq
mkdir "$work/tgt/updated"
must "$work/tgt" "$work/tgt/updated.extract" tgt x updated.zq updated/ && same_tree "$work/tgt/updated"

echo "round_trip: $archives archives equal to the reference byte for byte, $listings listings and" \
  "$helps usage text equal, $trees extracted trees equal to the corpus, $links link refused, $failures failures"
[ "$failures" -eq 0 ]
