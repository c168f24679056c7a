#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent, and quick when nothing is missing.
set -euo pipefail

# (fonts-noto-color-emoji and fonts-wqy-microhei, 1.6 MB: the screenshots render emoji and
# Chinese or Japanese server names as Windows does, instead of empty boxes; systemd for
# systemd-analyze, which checks the TUN service's unit.)
packages=(
  cmake ninja-build g++ make pkg-config
  qt6-base-dev qt6-declarative-dev libqt6svg6 qt6-svg-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-templates
  qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-shapes
  qml6-module-qt5compat-graphicaleffects
  qcoro-qt6-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openssl ccache clang-format xdg-utils
  clang libclang-rt-14-dev
  fonts-noto-color-emoji fonts-wqy-microhei
  systemd
)

bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"
