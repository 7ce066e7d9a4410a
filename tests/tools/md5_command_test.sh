#!/usr/bin/env bash
# tovrel-tool md5 agrees with md5sum (and the file's size) on files around the
# 64-byte block and 65,536-byte read edges and on a few MiB of random data,
# and fails cleanly on a missing file. Arguments: the command that runs
# tovrel-tool (under Wine for the Windows build).
set -euo pipefail
tool=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail=0
for size in 0 1 55 56 63 64 65 65536 65537 3145731; do
  head -c "$size" /dev/urandom > "f$size"
  expected="$size $(md5sum < "f$size" | cut -d' ' -f1)"
  actual=$("${tool[@]}" md5 "f$size" | tr -d '\r')
  if [ "$actual" != "$expected" ]; then
    echo "FAIL size $size: got '$actual', md5sum says '$expected'"
    fail=1
  fi
done

if out=$("${tool[@]}" md5 missing 2>&1); then
  echo "FAIL: a missing file was reported as checked: $out"
  fail=1
elif ! grep -q 'cannot check missing' <<<"$out"; then
  echo "FAIL: unclear message for a missing file: $out"
  fail=1
fi

[ "$fail" = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$fail"
