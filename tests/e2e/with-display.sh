#!/usr/bin/env bash
# Runs a command with its own X display (Xvfb) and D-Bus session, and a temporary HOME unless
# one is given, so nothing of the desktop it runs on is touched.
set -euo pipefail
display=${HALVIX_DISPLAY:-}
if [ -z "$display" ]; then
    # The server takes a free display itself and writes its number once it listens: runs started at the
    # same moment, which would all see one number free, never share a display that the first to end kills.
    number=$(mktemp -t halvix-display.XXXXXX)
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null || true; rm -f "$number"' EXIT
    for _ in $(seq 200); do [ -s "$number" ] && break; sleep 0.05; done
    [ -s "$number" ] || { echo "with-display: Xvfb did not start" >&2; exit 1; }
    display=":$(head -n1 "$number")"
fi
export DISPLAY=$display
export NO_AT_BRIDGE=1
export HOME=${HOME_FOR_TEST:-$(mktemp -d -t halvix-home.XXXXXX)}
dbus-run-session -- "$@"
