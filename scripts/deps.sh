#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing).
set -euo pipefail
pkgs=(
  build-essential cmake git pkg-config
  qtbase5-dev qtdeclarative5-dev qtquickcontrols2-5-dev libqt5serialport5-dev qtdeclarative5-dev-tools
  qttools5-dev-tools qttools5-dev
  qml-module-qtquick2 qml-module-qtquick-controls2 qml-module-qtquick-controls qml-module-qtquick-dialogs
  qml-module-qtquick-layouts qml-module-qtquick-extras qml-module-qtquick-window2 qml-module-qt-labs-settings
  qml-module-qtmultimedia qml-module-qtwebsockets qml-module-qttest
  libspdlog-dev libfmt-dev libgtest-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  xvfb xauth imagemagick xdotool libx11-dev adwaita-icon-theme ccache
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
