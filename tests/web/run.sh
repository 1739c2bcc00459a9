#!/bin/sh
# Browser tests of the editor page: headless Debian Chromium driven by playwright-core.
# Artefacts (the screenshot) go to $TOLVAR_ARTIFACTS, default build/artifacts in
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

# Installs the locked packages again whenever the lock file is newer than the installation.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi

# One browser for each two cores, three at most: on a small machine more browsers only starve
# each other's pages. The time limits are set in the test files. The frame timing is a
# benchmark (bench-frame.mjs), not run here.
browsers=$(( $(nproc) / 2 ))
[ "$browsers" -ge 1 ] || browsers=1
[ "$browsers" -le 3 ] || browsers=3
exec node run-files.mjs "$browsers" controls.test.mjs bridge.test.mjs scope.test.mjs meters.test.mjs \
  layout.test.mjs draw-work.test.mjs message-guard.test.mjs
