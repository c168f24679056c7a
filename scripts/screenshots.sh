#!/usr/bin/env bash
# Renders the main screens in English and Russian from fixture data, headless, into
# docs/screenshots/ (480 × 820): scripts/screenshots.sh [build-folder]
set -euo pipefail
build_dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$build_dir" --target kestova_screenshots >/dev/null
QT_QPA_PLATFORM=offscreen "$build_dir/tests/kestova_screenshots" "$root/docs/screenshots"
for kind in optional mandatory; do
  QT_QPA_PLATFORM=offscreen "$build_dir/tests/kestova_screenshots" "$root/docs/screenshots" --update "$kind"
done
