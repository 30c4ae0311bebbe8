#!/usr/bin/env bash
# Runs every end-to-end test of the real executable in its real web engine, under one X display, three files
# at a time (HALVIX_E2E_AT_ONCE), each in a network namespace of its own. A file mostly waits for its app and
# peers: pinned to two cores, three at a time took 310 s where two took 461 s, for the same file times.
set -euo pipefail
cd "$(dirname "$0")/../.."
export HALVIX_BINARY=${HALVIX_BINARY:-$PWD/out/halvix}
exec tests/e2e/with-display.sh node tests/e2e/lib/run-files.mjs "${HALVIX_E2E_AT_ONCE:-3}" tests/e2e/*.test.mjs
