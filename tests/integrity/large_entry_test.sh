#!/usr/bin/env bash
# An entry larger than a 32-bit process could hold at once: 1.1 GB of
# compressible text packed by the real 7zz (LZMA2, a 16 MiB dictionary, so
# the decoding window goes round many times), extracted by the tool byte for
# byte. Skipped (exit 77) when the disk lacks room for the entry, its copy and
# the archive. Arguments: the command that runs tovrel-tool (under Wine for
# the Windows build).
set -euo pipefail
tool=("$@")
size=1100000000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The entry and the extracted copy, the archive and some margin.
need_kib=$(((2 * size + 300000000) / 1024))
free_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
  echo "SKIP: $((free_kib / 1024)) MiB free in $(dirname "$work"), the test needs $((need_kib / 1024)) MiB"
  exit 77
fi

{ seq -f "line %.0f of a large entry that compresses well" 1 40000000 || true; } | head -c "$size" > large.bin
[ "$(stat -c %s large.bin)" = "$size" ] || { echo "FAIL: the entry was not made"; exit 1; }
7zz a -bso0 -bsp0 -m0=LZMA2:d=16m -mx1 -mmt2 large.7z large.bin >/dev/null
7zz l -slt large.7z | grep -q '^Method = LZMA2:24$' || { echo "FAIL: 7zz did not use LZMA2 with 16 MiB"; exit 1; }

if ! out=$("${tool[@]}" extract large.7z large.bin out.bin 2>&1); then
  echo "FAIL: extract failed: $out"
  exit 1
fi
if ! cmp -s out.bin large.bin; then
  echo "FAIL: the extracted entry differs from the original"
  exit 1
fi
echo "1 passed, 0 failed"
