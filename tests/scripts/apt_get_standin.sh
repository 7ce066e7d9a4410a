#!/usr/bin/env bash
# Stands in for apt-get in bootstrap_sources_test.sh. Reads the sources of the
# apt configuration given by "-o Dir::Etc=DIR" (or TOVREL_APT_ETC) the way apt
# does: "update" takes in the deb-src entries present at that moment, and
# "source --print-uris" fails like the real apt-get until an update has seen
# one. Every call is logged to DIR/calls.
set -euo pipefail
etc=${TOVREL_APT_ETC:-/etc/apt}
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -o) [[ $2 == Dir::Etc=* ]] && etc=${2#Dir::Etc=}; shift 2 ;;
    -q|-y) shift ;;
    *) args+=("$1"); shift ;;
  esac
done
echo "${args[*]}" >>"$etc/calls"

has_deb_src() {
  local f
  for f in "$etc"/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -qE '^Types:.*\bdeb-src\b' "$f" && return 0
  done
  [ -f "$etc/sources.list" ] && grep -qE '^deb-src[[:space:]]' "$etc/sources.list" && return 0
  return 1
}

case "${args[0]:-}" in
  update)
    if has_deb_src; then touch "$etc/lists-have-sources"; else rm -f "$etc/lists-have-sources"; fi ;;
  source)
    [ "${args[1]:-}" = --print-uris ] || { echo "stand-in: only source --print-uris" >&2; exit 2; }
    if [ ! -f "$etc/lists-have-sources" ]; then
      echo "E: You must put some 'deb-src' URIs in your sources.list" >&2
      exit 100
    fi
    echo "Reading package lists..."
    for p in "${args[@]:2}"; do
      echo "'http://deb.debian.org/debian/pool/main/${p:0:1}/$p/${p}_1.0%2b2-3.dsc' ${p}_1.0+2-3.dsc 1234 SHA256:00"
    done ;;
  *) echo "stand-in: unexpected apt-get ${args[*]}" >&2; exit 2 ;;
esac
