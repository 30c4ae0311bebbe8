#!/usr/bin/env bash
# Runs every end-to-end test of the real executable in its real web engine, under one X display.
set -euo pipefail
cd "$(dirname "$0")/../.."
export HALVIX_BINARY=${HALVIX_BINARY:-$PWD/out/halvix}
export HALVIX_DISPLAY_OWNED=1
exec tests/e2e/with-display.sh node --test --test-concurrency=1 --test-reporter=spec tests/e2e/*.test.mjs
