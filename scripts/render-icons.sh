#!/usr/bin/env bash
# Renders the application icon (resources/icons/kestova-vps.svg) into the PNG sizes and the
# Windows .ico beside it. Run after changing the drawing and commit the results.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
cmake --build "$build_dir" --target kestova-icon-render
QT_QPA_PLATFORM=offscreen "$build_dir/bin/kestova-icon-render" resources/icons/kestova-vps.svg resources/icons
ls -l resources/icons
