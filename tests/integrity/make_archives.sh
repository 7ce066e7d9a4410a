#!/usr/bin/env bash
# The archives of archive_entry_tests, made by the real 7zz before they run:
#   make_archives.sh DIR   DIR/entries.7z holding "text.txt" (LZMA2),
#                          "sub/random.bin" and "empty", with the originals
#                          beside it under DIR/originals
set -euo pipefail
dir=$(realpath -m "$1")
rm -rf "$dir"
mkdir -p "$dir/originals/sub"
cd "$dir/originals"
for i in $(seq 1 2000); do echo "line $i of a text that compresses well"; done > text.txt
head -c 100000 /dev/urandom > sub/random.bin
: > empty
7zz a -bso0 -bsp0 -m0=LZMA2 ../entries.7z text.txt sub empty >/dev/null
# The archive itself, then the folder and the three files.
[ "$(7zz l -slt ../entries.7z | grep -c '^Path = ')" = 5 ] || { echo "7zz did not store the entries"; exit 1; }
