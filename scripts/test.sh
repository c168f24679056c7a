#!/usr/bin/env bash
# Runs every test of a build folder through CTest, headless.
set -euo pipefail
build_dir=${1:-build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -w "${XDG_RUNTIME_DIR}" ]; then
  export XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
fi
# Under LeakSanitizer: Qt's own caches that outlive the program are not ours to report.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")/.." && pwd)/tests/lsan.supp}
cd "$build_dir"
# CTEST_ARGS narrows the run (for example "-E ^app$").
# shellcheck disable=SC2086
exec ctest --output-on-failure --timeout 300 -j "$(nproc)" ${CTEST_ARGS:-}
