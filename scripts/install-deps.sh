#!/usr/bin/env bash
# Installs the Debian packages the build, the local stack and the tests need.
# Idempotent: does nothing when every package is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-websockets-dev qt6-tools-dev qt6-image-formats-plugins qt6-l10n-tools
  qml6-module-qtquick qml6-module-qtqml qml6-module-qtqml-models
  qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-templates
  qml6-module-qtquick-window qml6-module-qtquick-shapes
  qml6-module-qtqml-workerscript qml6-module-qttest qml6-module-qtcore
  qml6-module-qt-labs-folderlistmodel
  qcoro-qt6-dev libqrencode-dev fonts-material-design-icons-iconfont
  libgl-dev libxkbcommon-dev
  libboost-dev libpq-dev postgresql postgresql-contrib nlohmann-json3-dev libssl-dev
  libgtest-dev libgmock-dev
  poppler-utils xvfb xauth curl libqt6svg6 desktop-file-utils zbar-tools
  imagemagick lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
