#!/usr/bin/env bash
# Runs an end-to-end command against a server and a Wine session of its own,
# so that it can run beside the tests that share the build's: a network
# namespace of its own (its server takes the port the build's starter has
# compiled in, on a loopback no other test sees), and a Wine prefix,
# wineserver and Xvfb display of its own (no other test sees its windows).
# Needs root for the namespace.
#   isolated.sh WORK PORT STARTER MAIN FEED COMMAND...
# In COMMAND, {server} stands for the server's directory and {wine} for the
# Wine state directory to give scripts/wine-run.
set -euo pipefail
if [ -z "${TOVREL_ISOLATED:-}" ]; then
  if ! unshare --net true 2>/dev/null; then
    echo "isolated.sh: cannot make a network namespace (unshare --net needs root)" >&2
    exit 1
  fi
  TOVREL_ISOLATED=1 exec unshare --net bash "$0" "$@"
fi
work=$(realpath -m "$1") port=$2 starter=$3 main=$4 feed=$5
shift 5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scripts="$here/../../scripts"

ip link set lo up
rm -rf "$work"
mkdir -p "$work"
cleanup() {
  python3 "$here/e2e_server.py" stop "$work/server" >/dev/null 2>&1 || true
  "$scripts/wine-env" stop "$work" >/dev/null 2>&1 || true
}
trap cleanup EXIT
python3 "$here/e2e_server.py" start "$work/server" --port "$port" --starter "$starter" --main "$main" --feed "$feed"
unset DISPLAY
"$scripts/wine-env" start "$work"

args=()
for arg in "$@"; do
  arg=${arg//\{server\}/$work/server}
  args+=("${arg//\{wine\}/$work/wine}")
done
"${args[@]}"
