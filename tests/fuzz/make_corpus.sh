#!/usr/bin/env bash
# Regenerates the seed corpora of the fuzz targets from real runs of the
# programs of a build:  tests/fuzz/make_corpus.sh build/release
# Seeds are small on purpose: the fuzzers grow them, ctest replays them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: make_corpus.sh <build folder>}" && pwd)
vark="$build/vark"
corpus="$here/corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC

# Sample files: the worked examples of the format, some text, a run that
# spans more than one 32 KB window, and a few binary bytes.
samples="$work/samples"
mkdir -p "$samples"
printf 'aaaa' >"$samples/A4"
printf 'abcabcabc' >"$samples/ABC"
printf 'a%.0s' $(seq 100) >"$samples/A100"
printf 'abracadabra abracadabra abracadabra' >"$samples/ABRA"
cp "$here/../../src/driver/usage_text.txt" "$samples/USAGE"
for i in $(seq 24); do cat "$samples/USAGE"; done >"$samples/LONG"
perl -e 'print pack("V", $_ * 40503) for 0 .. 299' >"$samples/BINARY"

# The packed data of the only member of an archive whose member name has
# one character: the header is 23 bytes, so the data start at offset 27.
member_data() {
  local size
  size=$(od -An -tu4 -j5 -N4 "$1" | tr -d ' ')
  tail -c +28 "$1" | head -c "$size"
}

for target in asc_unpack hsc_unpack round_trip archive_reader archive_flows salvage_walk help_text own_image command_line; do
  rm -rf "${corpus:?}/$target"
  mkdir -p "$corpus/$target"
done

for sample in "$samples"/*; do
  base=$(basename "$sample")
  for method in 1:asc_unpack 2:hsc_unpack; do
    (cd "$work" && rm -f one.zq S && cp "$sample" S && "$vark" a /q "/${method%%:*}" one S >/dev/null)
    member_data "$work/one.zq" >"$corpus/${method#*:}/$(echo "$base" | tr 'A-Z' 'a-z')"
  done
done
printf '\x40' >"$corpus/asc_unpack/end_only"

# The packers' round trip starts from the samples themselves (all but the
# long one).
for sample in A4 ABC A100 ABRA USAGE BINARY; do cp "$samples/$sample" "$corpus/round_trip/$(echo "$sample" | tr 'A-Z' 'a-z')"; done
printf '\xff\x40' >"$corpus/hsc_unpack/empty"

# Archives: every method, a path, a directory entry, an empty member, and an
# empty archive.
tree="$work/tree"
mkdir -p "$tree/SRC/EMPTY"
cp "$samples/ABC" "$tree/SRC/ABC.TXT"
cp "$samples/A100" "$tree/A100.TXT"
: >"$tree/ZERO.TXT"
head -c 200 "$samples/BINARY" >"$tree/BIN.DAT"
touch -d '2024-05-17 13:45:30' "$tree/SRC/ABC.TXT" "$tree/A100.TXT" "$tree/ZERO.TXT" "$tree/BIN.DAT" \
  "$tree/SRC/EMPTY" "$tree/SRC"
(cd "$tree" && "$vark" a /q /r /d mixed '*.*' >/dev/null && "$vark" a /q /1 asc A100.TXT SRC/ABC.TXT >/dev/null &&
  "$vark" a /q /2 hsc A100.TXT SRC/ABC.TXT >/dev/null && "$vark" a /q /0 cpy A100.TXT BIN.DAT >/dev/null)
for name in mixed asc hsc cpy; do cp "$tree/$name.zq" "$corpus/archive_reader/$name.zq"; done
printf 'ZQ\0\0' >"$corpus/archive_reader/empty.zq"
cp "$corpus"/archive_reader/* "$corpus/archive_flows/"

# Salvage: the mixed archive with its second member's header damaged three
# ways (type byte, a zeroed run, a deleted run), and behind a DOS program.
salvage_seeds() {
  local from=$1 to=$2
  perl -e '
    local $/; open(my $f, "<", $ARGV[0]) or die; binmode $f; my $a = <$f>;
    my ($packed) = unpack("V", substr($a, 5, 4));
    my $p = index($a, "\0", 21); my $n = index($a, "\0", $p + 1);
    my $second = $n + 2 + ord(substr($a, $n + 1, 1)) + $packed;
    my %seeds;
    ($seeds{type} = $a) =~ s/^(.{$second})./$1\xA1/s;
    ($seeds{zeroed} = $a) =~ s/^(.{$second}).{24}/$1 . ("\0" x 24)/se;
    ($seeds{deleted} = $a) =~ s/^(.{$second}).{10}/$1/s;
    $seeds{dos} = "MZ" . pack("vv", 100, 1) . ("\x90" x 94) . $seeds{type};
    for my $k (keys %seeds) { open(my $o, ">", "$ARGV[1]/$k"); binmode $o; print $o $seeds{$k}; }
  ' "$from" "$to"
}
cp "$corpus/archive_reader/mixed.zq" "$corpus/archive_reader/empty.zq" "$corpus/salvage_walk/"
salvage_seeds "$corpus/archive_reader/mixed.zq" "$corpus/salvage_walk"

# Packed help texts, taken from the C++ source the build tool writes.
help_seed() {
  "$build/help_encoder" "$1" "$work/help.cpp" >/dev/null
  sed -n '/= {/,/};/p' "$work/help.cpp" | tr -cs '0-9' '\n' | grep -v '^$' |
    perl -ne 'print chr($_)' >"$2"
}
help_seed "$samples/USAGE" "$corpus/help_text/usage"
help_seed "$samples/ABRA" "$corpus/help_text/abra"
help_seed "$samples/LONG" "$corpus/help_text/long"

# The self-extractor's own file: the start of a real one (ELF and program
# headers), and the same followed by nothing else.
(cd "$tree" && "$vark" s /q asc >/dev/null)
head -c 1024 "$tree/asc.exe" >"$corpus/own_image/sfx_head"
head -c 64 "$tree/asc.exe" >"$corpus/own_image/elf_header"
# A Windows program's headers, written out here: the DOS stub's "MZ" with
# the PE header at 0x40, one section of 0x200 bytes at 0x200, and the asc
# archive right after the image, at 0x400.
{
  printf 'MZ'
  head -c 58 /dev/zero
  printf '\100\0\0\0'
  printf 'PE\0\0\144\206\1\0'
  head -c 12 /dev/zero
  printf '\360\0\42\0'
  head -c 60 /dev/zero
  printf '\0\2\0\0'
  head -c 176 /dev/zero
  printf '.text\0\0\0'
  head -c 8 /dev/zero
  printf '\0\2\0\0\0\2\0\0'
  head -c 16 /dev/zero
  head -c 656 /dev/zero
  cat "$tree/asc.zq"
} >"$corpus/own_image/pe_program"

# Command lines, arguments separated by NUL bytes: the usage text's examples
# and the list files the target provides.
cmd() { local out=$1; shift; printf '%s\0' "$@" | head -c -1 >"$corpus/command_line/$out"; }
cmd add a /1 /r /d /c2 /l4096 arc1 '*.asm' 'c:\pas\*.asm' @LIST.TXT
cmd test t arc1 /- -d3.com
cmd list l arc1 /f /p
cmd extract x /o /q arc1 /x@L 'h:\pas\'
cmd delete d '/wc:\tmp' arc1 '*t*.*n'
cmd hex a '/c$ff' /l1 /12 arc src/ '*.c'
cmd long x "$(printf 'n%.0s' $(seq 300))" "$(printf 'm%.0s' $(seq 600))\\" /x@LIST.TXT
cmd options a arc -- --x.txt /tmp/new/out/ --help
cmd habits all.zq report --exclude='*.h' -h
