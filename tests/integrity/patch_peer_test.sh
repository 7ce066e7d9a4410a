#!/usr/bin/env bash
# tovrel-tool patch against the real bsdiff and bspatch: patches made by
# bsdiff on realistic pairs give exactly the new file, byte for byte the same
# as bspatch's output; failures exit 1 with a message and leave the target
# alone. Arguments: the command that runs tovrel-tool (under Wine for the
# Windows build).
set -euo pipefail
tool=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

passed=0
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

# A program binary (about 1 MiB of real machine code and data) as the old file.
head -c 1048576 "$(command -v bsdiff)" > binary.old || true
[ "$(stat -c %s binary.old)" -ge 16384 ] || head -c 1048576 /dev/urandom > binary.old
size=$(stat -c %s binary.old)
# The new file: a scattered run of overwritten bytes, an insertion, a deletion
# and an appended tail.
{
  head -c $((size / 4)) binary.old
  printf 'inserted text %.0s' {1..200}
  dd if=binary.old bs=65536 iflag=skip_bytes,count_bytes skip=$((size / 4)) count=$((size / 2)) status=none
  tail -c +$((size * 3 / 4 + 4097)) binary.old
  head -c 3000 /dev/urandom
} > binary.new
for offset in 100 5000 77777 $((size / 3)) $((size * 2 / 3)); do
  printf 'EDIT%d' "$offset" | dd of=binary.new bs=1 seek="$offset" conv=notrunc status=none
done

: > empty
head -c 70000 /dev/urandom > random
cp binary.old same

# The 8-byte little-endian length field of a patch, for values below 2^32.
int8() {
  local v=$1
  printf '\\x%02x\\x%02x\\x%02x\\x%02x\\x00\\x00\\x00\\x00' $((v & 255)) $((v >> 8 & 255)) \
    $((v >> 16 & 255)) $((v >> 24 & 255))
}
# Debian's bsdiff cannot map an empty file, so patches from or to an empty
# file are written here in the layout bsdiff gives them (from an empty file:
# one triple taking every byte from the extra block); bspatch reads them.
crafted_patch() {  # NEW OUTPUT
  local new=$1 out=$2 n
  n=$(stat -c %s "$new")
  if [ "$n" -gt 0 ]; then printf "$(int8 0)$(int8 "$n")$(int8 0)"; fi | bzip2 -9 > "$out.control"
  bzip2 -9 < /dev/null > "$out.diff"
  bzip2 -9 < "$new" > "$out.extra"
  { printf BSDIFF40; printf "$(int8 "$(stat -c %s "$out.control")")$(int8 "$(stat -c %s "$out.diff")")$(int8 "$n")"
    cat "$out.control" "$out.diff" "$out.extra"; } > "$out"
}

# name old new how
pairs=(
  "edited-binary binary.old binary.new bsdiff"
  "identical binary.old same bsdiff"
  "small-random random binary.old bsdiff"
  "from-empty empty random crafted"
  "to-empty random empty crafted"
  "empty-to-empty empty empty crafted"
)
for pair in "${pairs[@]}"; do
  read -r name old new how <<<"$pair"
  if [ "$how" = bsdiff ]; then bsdiff "$old" "$new" "$name.patch"; else crafted_patch "$new" "$name.patch"; fi
  bspatch "$old" "$name.bspatch" "$name.patch"
  cp "$old" "$name.target"
  if ! out=$("${tool[@]}" patch "$name.target" "$name.patch" 2>&1); then
    fail "$name: tovrel-tool patch failed: $out"
  elif ! cmp -s "$name.target" "$new"; then
    fail "$name: result differs from the new file"
  elif ! cmp -s "$name.target" "$name.bspatch"; then
    fail "$name: result differs from bspatch's"
  else
    passed=$((passed + 1))
  fi
done

# A chain of two patches, as the engine applies them to its working copy.
bsdiff binary.new random chain2.patch
cp binary.old chain.target
if "${tool[@]}" patch chain.target edited-binary.patch && "${tool[@]}" patch chain.target chain2.patch &&
   cmp -s chain.target random; then
  passed=$((passed + 1))
else
  fail "a chain of two patches does not end at the last file"
fi

# A patch made against another old file still applies (the caller verifies).
cp random other.target
if "${tool[@]}" patch other.target edited-binary.patch 2>/dev/null &&
   [ "$(stat -c %s other.target)" = "$(stat -c %s binary.new)" ]; then
  passed=$((passed + 1))
else
  fail "a patch against another old file did not yield a file of the new size"
fi

# Failures: exit 1, a message naming the files, the target unchanged, nothing
# created.
cp binary.old keep.target
head -c 100 edited-binary.patch > cut.patch
for bad in cut.patch random missing.patch; do
  if out=$("${tool[@]}" patch keep.target "$bad" 2>&1); then
    fail "$bad: reported as applied"
  elif ! grep -q "cannot apply $bad to keep.target" <<<"$out"; then
    fail "$bad: unclear message: $out"
  elif ! cmp -s keep.target binary.old; then
    fail "$bad: the target changed"
  else
    passed=$((passed + 1))
  fi
done
if "${tool[@]}" patch no-such-target edited-binary.patch 2>/dev/null; then
  fail "a missing target was reported as patched"
elif [ -e no-such-target ] || compgen -G 'no-such-target*' >/dev/null; then
  fail "a missing target was created"
else
  passed=$((passed + 1))
fi
if "${tool[@]}" patch keep.target 2>/dev/null; then
  fail "a missing argument was accepted"
else
  passed=$((passed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
