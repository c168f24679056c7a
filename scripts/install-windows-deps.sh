#!/usr/bin/env bash
# Installs what the Windows cross build and its tests need: the mingw-w64 toolchain (posix
# threads), wine64 to run the tests, GoogleTest's sources to build it with that toolchain, and
# xmllint to check the manifest.
# Idempotent, and quick when nothing is missing. Kept apart from install-deps.sh, which the Linux
# build uses on its own.
set -euo pipefail

packages=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64
  googletest libxml2-utils
)

bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"
