#!/usr/bin/env bash
# Starts the desktop app from a build folder; explains what to do when there is no display.
set -euo pipefail
build_dir=${1:-build}
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "KestovaVPS needs a display and none was found: run it under a virtual one with 'xvfb-run -a make run' (or set QT_QPA_PLATFORM=offscreen)." >&2
  exit 1
fi
exec "$build_dir/bin/KestovaVPS" "${@:2}"
