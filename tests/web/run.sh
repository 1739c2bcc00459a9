#!/bin/sh
# Browser tests of the editor page: headless Debian Chromium driven by playwright-core.
# Artefacts (screenshot, frame timings) go to $TOLVAR_ARTIFACTS, default build/artifacts in
# the repository; a relative path is taken from the folder this script was started in.
set -eu

if [ -n "${TOLVAR_ARTIFACTS:-}" ]; then
  case "$TOLVAR_ARTIFACTS" in
    /*) ;;
    *) TOLVAR_ARTIFACTS="$PWD/$TOLVAR_ARTIFACTS" ;;
  esac
  export TOLVAR_ARTIFACTS
fi

cd "$(dirname "$0")"

if [ ! -x /usr/bin/chromium ]; then
  echo "tests/web: /usr/bin/chromium is missing (apt-get install -y chromium)" >&2
  exit 1
fi

if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund
fi

status=0
node --test --test-concurrency=3 --test-timeout=120000 controls.test.mjs bridge.test.mjs scope.test.mjs meters.test.mjs layout.test.mjs || status=1
# The frame timing runs on its own, so that no other browser shares the cores.
node --test --test-timeout=180000 perf.test.mjs || status=1
exit "$status"
