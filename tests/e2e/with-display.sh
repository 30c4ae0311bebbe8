#!/usr/bin/env bash
# Runs a command with its own X display (Xvfb) and D-Bus session, and a temporary HOME unless
# one is given, so nothing of the desktop it runs on is touched.
set -euo pipefail
display=${HALVIX_DISPLAY:-}
if [ -z "$display" ]; then
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
    done
    Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null || true' EXIT
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
fi
export DISPLAY=$display
export NO_AT_BRIDGE=1
export HOME=${HOME_FOR_TEST:-$(mktemp -d -t halvix-home.XXXXXX)}
dbus-run-session -- "$@"
