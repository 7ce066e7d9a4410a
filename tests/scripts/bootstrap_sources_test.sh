#!/usr/bin/env bash
# bootstrap's deb-src step against an apt configuration like a fresh Debian
# 12's: deb822 sources with "Types: deb" only, and a one-line sources.list
# with deb lines only. apt-get is a stand-in on PATH that fails "apt-get
# source" the way the real one does until deb-src entries are known.
#   bootstrap_sources_test.sh BOOTSTRAP
set -euo pipefail
bootstrap=${1:?usage: bootstrap_sources_test.sh BOOTSTRAP}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/bin" "$work/etc/sources.list.d"
cp "$here/apt_get_standin.sh" "$work/bin/apt-get"
chmod +x "$work/bin/apt-get"
cat >"$work/etc/sources.list.d/debian.sources" <<'SRC'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
SRC
cat >"$work/etc/sources.list" <<'SRC'
# a comment
deb http://deb.debian.org/debian bookworm contrib
SRC

# Prints the versions bootstrap found (its log lines left out).
run() { PATH="$work/bin:$PATH" TOVREL_APT_ETC="$work/etc" bash "$bootstrap" --sources-only | { grep -v "^bootstrap: " || true; }; }

out=$(run) || fail "bootstrap's source step failed on an apt without deb-src entries"
for p in bzip2 libjsoncpp curl googletest 7zip libsodium mingw-w64; do
  grep -qx "$p 1.0+2-3" <<<"$out" || fail "no source version for $p in: $out"
done
[ "$(grep -c '^Types: deb deb-src$' "$work/etc/sources.list.d/debian.sources")" = 2 ] \
  || fail "the .sources stanzas did not get deb-src: $(cat "$work/etc/sources.list.d/debian.sources")"
grep -qx 'deb-src http://deb.debian.org/debian bookworm contrib' "$work/etc/sources.list" \
  || fail "sources.list did not get its deb-src line"
grep -qx update "$work/etc/calls" || fail "apt's lists were not updated after adding the entries"

# A second run finds the entries: no further update, nothing added twice.
cp "$work/etc/sources.list" "$work/list-before"
: >"$work/etc/calls"
out2=$(run) || fail "the second run failed"
[ "$out2" = "$out" ] || fail "the second run printed other versions"
! grep -qx update "$work/etc/calls" || fail "the second run updated apt's lists again"
cmp -s "$work/etc/sources.list" "$work/list-before" || fail "the second run changed sources.list"
echo "bootstrap's deb-src step: ok"
