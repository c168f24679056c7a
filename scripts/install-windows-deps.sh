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

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
