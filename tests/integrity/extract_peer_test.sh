#!/usr/bin/env bash
# tovrel-tool extract against archives made by the real 7zz: every coding the
# starter reads (copy, LZMA, LZMA2, BCJ, BCJ2, ARM), a solid archive of a few
# hundred files, empty entries, stored directory parts and long names; each
# extracted entry equals the original and 7zz's own extraction. Failures
# (missing or case-different name, no entries, CRC damage, not 7z) exit 1
# with a message. Arguments: the command that runs tovrel-tool (under Wine
# for the Windows build).
set -euo pipefail
tool=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

passed=0
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
pack() { 7zz a -bso0 -bsp0 "$@" >/dev/null; }
# 7zz stored ARCHIVE with the coding METHOD that case LABEL is about.
packed_with() {
  7zz l -slt "$1" | grep "^Method = .*$2" >/dev/null || { fail "$3: 7zz did not use $2"; return 1; }
}

# Inputs: x86-64 machine code (the branch filters change it), text, random.
head -c 600000 "$(command -v 7zz)" > code.bin
for i in $(seq 1 3000); do echo "line $i of a text file that compresses well"; done > text.txt
head -c 200000 /dev/urandom > random.bin

# extracts ARCHIVE NAME ORIGINAL: the entry equals the original file and what
# 7zz itself extracts.
expect_entry() {
  local archive=$1 name=$2 original=$3 label=$4
  rm -f out.bin
  if ! out=$("${tool[@]}" extract "$archive" "$name" out.bin 2>&1); then
    fail "$label: extract failed: $out"
  elif ! cmp -s out.bin "$original"; then
    fail "$label: entry differs from the original"
  elif ! 7zz e -so "$archive" "$name" 2>/dev/null | cmp -s out.bin -; then
    fail "$label: entry differs from 7zz's extraction"
  else
    passed=$((passed + 1))
  fi
}

# expect_failure ARCHIVE NAME MESSAGE: exit 1, the message, no output made.
expect_failure() {
  local archive=$1 name=$2 message=$3 label=$4
  rm -f out.bin
  if out=$("${tool[@]}" extract "$archive" "$name" out.bin 2>&1); then
    fail "$label: reported as extracted"
  elif ! grep -qF "$message" <<<"$out"; then
    fail "$label: unclear message: $out"
  elif [ -e out.bin ]; then
    fail "$label: an output was left behind"
  else
    passed=$((passed + 1))
  fi
}

# switches | method 7zz must report | label
codings=(
  "-m0=Copy|Copy|copy"
  "-m0=LZMA -mf=off|LZMA:|LZMA"
  "-m0=LZMA2 -mf=off|LZMA2:|LZMA2"
  "-mf=BCJ -m0=LZMA|BCJ|BCJ+LZMA"
  "-mf=BCJ2 -m0=LZMA|BCJ2|BCJ2"
  "-mf=ARM -m0=LZMA|ARM|ARM filter"
  "-mf=ARMT -m0=LZMA|ARMT|ARMT filter"
  "-mf=ARM64 -m0=LZMA|ARM64|ARM64 filter"
  "-mf=RISCV -m0=LZMA|RISCV|RISCV filter"
  "-mf=PPC -m0=LZMA2|PPC|PPC filter"
  "-mf=SPARC -m0=LZMA2|SPARC|SPARC filter"
  "-mf=IA64 -m0=LZMA2|IA64|IA64 filter"
  "-mf=Delta:4 -m0=LZMA2|Delta:4|Delta filter"
  "-mf=BCJ -m0=Copy|BCJ|BCJ+Copy"
)
for coding in "${codings[@]}"; do
  IFS='|' read -r switches method label <<<"$coding"
  archive="${label//[^A-Za-z0-9]/_}.7z"
  # shellcheck disable=SC2086
  pack $switches "$archive" code.bin text.txt random.bin
  packed_with "$archive" "$method" "$label" || continue
  for f in code.bin text.txt random.bin; do expect_entry "$archive" "$f" "$f" "$label $f"; done
done

# A solid block of 300 files: entries at the start, in the middle, at the end.
mkdir solid
for i in $(seq -w 0 299); do
  { echo "file $i"; head -c $((10#$i * 37 % 5000)) code.bin; } > "solid/f$i"
done
(cd solid && pack -ms=on -m0=LZMA2 ../solid.7z .)
[ "$(7zz l -slt solid.7z | grep -c '^Path = f')" = 300 ] || fail "solid: 7zz did not store 300 files"
for i in 000 150 299; do expect_entry solid.7z "f$i" "solid/f$i" "solid f$i"; done
# Several entries in one run, as the engine takes them, each on its own.
rm -f out1 out2
if "${tool[@]}" extract solid.7z f299 out2 f007 out1 && cmp -s out1 solid/f007 && cmp -s out2 solid/f299; then
  passed=$((passed + 1))
else
  fail "two entries in one run"
fi

# Blocks of 13 MB with dictionaries of 64 KiB, so the decoding window goes
# round many times before an entry starts: entries in the middle and at the
# end of a solid block, under each main coding and BCJ2. Past 8 MiB the
# decoding runs ahead on a second thread: f3 ends inside the block (the
# thread stops there), f4 ends it.
mkdir big
for i in 1 2 3 4; do
  { seq -f "block line %.0f of file $i" 1 100000; head -c 300000 code.bin; head -c 100000 random.bin; } > "big/f$i"
done
big_codings=(
  "-m0=LZMA:d=64k|LZMA:16|small-window LZMA"
  "-m0=LZMA2:d=64k|LZMA2:16|small-window LZMA2"
  "-mf=BCJ -m0=LZMA2:d=64k|BCJ|small-window BCJ"
  "-mf=BCJ2 -m0=LZMA:d=64k|BCJ2|small-window BCJ2"
)
for coding in "${big_codings[@]}"; do
  IFS='|' read -r switches method label <<<"$coding"
  archive="${label//[^A-Za-z0-9]/_}.7z"
  # shellcheck disable=SC2086
  (cd big && pack -ms=on $switches "../$archive" f1 f2 f3 f4)
  packed_with "$archive" "$method" "$label" || continue
  for f in f2 f3 f4; do expect_entry "$archive" "$f" "big/$f" "$label $f"; done
done

# Codings the starter does not read, and encrypted data: refused.
refused=(
  "-m0=PPMd|PPMD|PPMd"
  "-m0=BZip2|BZip2|BZip2"
  "-m0=Deflate|Deflate|Deflate"
  "-psecret|7zAES|encrypted data"
)
for coding in "${refused[@]}"; do
  IFS='|' read -r switches method label <<<"$coding"
  archive="${label//[^A-Za-z0-9]/_}.7z"
  # shellcheck disable=SC2086
  pack $switches "$archive" text.txt
  packed_with "$archive" "$method" "$label" || continue
  expect_failure "$archive" text.txt "cannot decode text.txt" "$label refused"
done

# Stored names with directory parts, an empty entry, a name in other case.
mkdir -p tree/sub/deeper
cp text.txt tree/sub/deeper/name.txt
cp random.bin tree/Readme.TXT
: > tree/empty
(cd tree && pack ../tree.7z sub empty Readme.TXT)
expect_entry tree.7z sub/deeper/name.txt text.txt "name with directory part"
expect_entry tree.7z empty tree/empty "entry of size 0"
[ -f out.bin ] && [ ! -s out.bin ] || fail "entry of size 0: no empty output"
expect_entry tree.7z Readme.TXT random.bin "exact case"
expect_failure tree.7z name.txt "has no file named name.txt" "name without its directory part"
expect_failure tree.7z readme.txt "has no file named readme.txt" "name differing only by case"
expect_failure tree.7z sub/deeper "has no file named sub/deeper" "a directory entry"
expect_failure tree.7z nothing "has no file named nothing" "missing name"

# Stored names longer than 256 UTF-16 units, before a short one.
long_dir=$(printf 'd%.0s' {1..200})
long_name=$(printf 'n%.0s' {1..100})
mkdir -p "long/$long_dir"
cp text.txt "long/$long_dir/$long_name"
cp random.bin long/short
(cd long && pack ../long.7z "$long_dir" short)
expect_entry long.7z short random.bin "short name after a long one"
expect_entry long.7z "$long_dir/$long_name" text.txt "name of 301 units"
expect_failure long.7z "${long_dir:0:256}" "has no file named" "first 256 units of a long name"

# A stored name outside ASCII; natively the ANSI code page is UTF-8 (under
# Wine it is a Windows code page, which the name may not fit).
if [ $# -eq 1 ]; then
  mkdir -p intl
  cp text.txt "intl/жёлудь.txt"
  (cd intl && pack ../intl.7z "жёлудь.txt")
  expect_entry intl.7z "жёлудь.txt" text.txt "name outside ASCII"
fi

# An existing output is replaced, and kept when extraction fails.
head -c 900000 /dev/urandom > out.keep
cp out.keep out.bin
if "${tool[@]}" extract tree.7z Readme.TXT out.bin && cmp -s out.bin random.bin; then
  passed=$((passed + 1))
else
  fail "an existing output was not replaced"
fi
cp out.keep out.bin
if ! "${tool[@]}" extract tree.7z missing out.bin 2>/dev/null && cmp -s out.bin out.keep; then
  passed=$((passed + 1))
else
  fail "an output was touched although the name is missing"
fi
rm -f out.bin

# An archive without entries (7zz leaves one when every file is deleted).
cp tree/empty gone
pack empty.7z gone
7zz d -bso0 empty.7z gone >/dev/null
[ "$(stat -c %s empty.7z)" = 32 ] || fail "7zz did not leave an empty archive"
expect_failure empty.7z gone "has no file named gone" "archive without entries"

# Damaged data: 7zz reports a CRC error, and so does the extraction.
pack -m0=Copy -mhc=off crc.7z random.bin
# One byte changed (to a value it cannot already have).
byte=$(od -An -tu1 -j1000 -N1 crc.7z | tr -d ' ')
printf "\\$(printf %03o $(((byte + 1) % 256)))" | dd of=crc.7z bs=1 seek=1000 conv=notrunc status=none
if 7zz t crc.7z >/dev/null 2>&1; then fail "7zz did not see the damage"; fi
expect_failure crc.7z random.bin "cannot decode random.bin" "CRC-damaged archive"
# The damage is found after bytes were written: the output goes, even one
# that was there before.
cp out.keep out.bin
if ! "${tool[@]}" extract crc.7z random.bin out.bin 2>/dev/null && [ ! -e out.bin ]; then
  passed=$((passed + 1))
else
  fail "a failed extraction left its output"
fi

# Not 7z, cut short, missing; an output in a directory that does not exist.
expect_failure random.bin x "random.bin is not a readable 7z archive" "not 7z"
head -c 5000 tree.7z > cut.7z
expect_failure cut.7z Readme.TXT "cut.7z is not a readable 7z archive" "archive cut short"
expect_failure missing.7z x "cannot open archive missing.7z" "missing archive"
if out=$("${tool[@]}" extract tree.7z Readme.TXT no-dir/out.bin 2>&1); then
  fail "output in a missing directory reported as written"
elif ! grep -q "cannot write no-dir/out.bin" <<<"$out" || [ -e no-dir ]; then
  fail "output in a missing directory: $out"
else
  passed=$((passed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
