#!/usr/bin/env bash
# Cross-compiles the Win32 units with mingw-w64 into their own build folder and runs their tests
# under wine through CTest. The tests make a throw-away wine prefix in the build folder and
# remove it at the end; no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-windows}
jobs=${JOBS:-$(nproc)}
cmake -S tests/windows -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" > "$build_dir.configure.log" 2>&1 \
  || { cat "$build_dir.configure.log"; exit 1; }
cmake --build "$build_dir" -j "$jobs"
# One at a time: the tests share the wine prefix, its service manager and the test folder.
cd "$build_dir"
exec env WINEDEBUG=-all ctest --output-on-failure --timeout 600
