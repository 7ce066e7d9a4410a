#!/usr/bin/env bash
# tovrel-tool get against the test servers (started by CTest; their folder
# is in TOVREL_HTTP_SERVERS): a whole file from nginx, a download cut short
# on every answer that completes over several attempts, the partial file left
# when the attempts run out, and failures. Arguments: the command that runs
# tovrel-tool (under Wine for the Windows build).
set -euo pipefail
tool=("$@")
servers=${TOVREL_HTTP_SERVERS:?the servers folder}
nginx="http://127.0.0.1:$(cat "$servers/nginx.port")"
fault="http://127.0.0.1:$(cat "$servers/fault.port")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The fault server's file contents: byte i is (i * 2654435761 mod 2^32) >> 13.
pattern() {
  python3 -c 'import sys; n = int(sys.argv[1]); sys.stdout.buffer.write(bytes((((i * 2654435761) & 0xFFFFFFFF) >> 13) & 0xFF for i in range(n)))' "$1"
}

passed=0
failed=0
check() {
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $*"; failed=$((failed + 1)); fi
}
same() { cmp -s "$1" "$2"; }
absent() { [ ! -e "$1" ]; }

# A whole file from nginx.
"${tool[@]}" get "$nginx/files/data.bin" data.bin > out1 2> err1 || echo "exit $? for data.bin" >> out1
check same data.bin "$servers/www/files/data.bin"
check absent data.bin.tmp
check grep -q 'stored data.bin after 1 attempt' out1

# Every answer cut after 3000 bytes: four attempts, each resuming.
pattern 10000 > expected
"${tool[@]}" get "$fault/file/10000?cut=3000" cut.bin --attempts 5 > out2 2> err2 || echo "exit $?" >> out2
check same cut.bin expected
check absent cut.bin.tmp
check grep -q 'after 4 attempt' out2

# Out of attempts: exit 1, the partial file holds the bytes received.
if "${tool[@]}" get "$fault/file/10000?cut=3000" short.bin --attempts 2 > out3 2> err3; then
  check false "short.bin reported as stored"
fi
head -c 6000 expected > expected-6000
check same short.bin.tmp expected-6000
check absent short.bin

# Killed in the middle of a download: the partial file holds the first bytes
# of the file exactly, and the next run resumes from them.
pattern 3000000 > expected-big
"${tool[@]}" get "$fault/file/3000000?trickle=16384" killed.bin > out7 2> err7 &
pid=$!
for i in $(seq 1 200); do
  [ "$(stat -c %s killed.bin.tmp 2>/dev/null || echo 0)" -gt 50000 ] && break
  sleep 0.1
done
kill -9 "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
held=$(stat -c %s killed.bin.tmp 2>/dev/null || echo 0)
check test "$held" -gt 0
check test "$held" -lt 3000000
check cmp -s -n "$held" killed.bin.tmp expected-big
"${tool[@]}" get "$fault/file/3000000" killed.bin > out8 2> err8 || echo "exit $?" >> out8
check same killed.bin expected-big
check absent killed.bin.tmp

# A missing file and bad arguments fail.
if "${tool[@]}" get "$nginx/files/missing.bin" missing.bin --attempts 1 > out4 2> err4; then
  check false "a missing file reported as stored"
fi
check absent missing.bin
if "${tool[@]}" get "$nginx/files/data.bin" > out5 2> err5; then check false "missing PATH accepted"; fi
if "${tool[@]}" get "$nginx/files/data.bin" x --attempts 0 > out6 2> err6; then check false "--attempts 0 accepted"; fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
