#!/usr/bin/env bash
# Runs every end-to-end test of the real executable in its real web engine, under one X display, two files
# at a time (HALVIX_E2E_AT_ONCE), each in a network namespace of its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
export HALVIX_BINARY=${HALVIX_BINARY:-$PWD/out/halvix}
exec tests/e2e/with-display.sh node tests/e2e/lib/run-files.mjs "${HALVIX_E2E_AT_ONCE:-2}" tests/e2e/*.test.mjs
