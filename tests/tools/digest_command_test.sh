#!/usr/bin/env bash
# tovrel-tool md5 and sha256 agree with md5sum and sha256sum (and the file's
# size) on files around the 64-byte block and 65,536-byte read edges and on a
# few MiB of random data, and fail cleanly on a missing file. Arguments: the
# command that runs tovrel-tool (under Wine for the Windows build).
set -euo pipefail
tool=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail=0
for size in 0 1 55 56 63 64 65 65536 65537 3145731; do
  head -c "$size" /dev/urandom > "f$size"
done
for digest in md5 sha256; do
  for size in 0 1 55 56 63 64 65 65536 65537 3145731; do
    expected="$size $("${digest}sum" < "f$size" | cut -d' ' -f1)"
    actual=$("${tool[@]}" "$digest" "f$size" | tr -d '\r')
    if [ "$actual" != "$expected" ]; then
      echo "FAIL $digest, size $size: got '$actual', ${digest}sum says '$expected'"
      fail=1
    fi
  done

  if out=$("${tool[@]}" "$digest" missing 2>&1); then
    echo "FAIL: $digest: a missing file was reported as checked: $out"
    fail=1
  elif ! grep -q 'cannot check missing' <<<"$out"; then
    echo "FAIL: $digest: unclear message for a missing file: $out"
    fail=1
  fi
done

[ "$fail" = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$fail"
