#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; only what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev libqt5sql5-sqlite qttools5-dev qttools5-dev-tools
  qt5-image-formats-plugins
  libqt5opengl5-dev libgl-dev libegl-dev libgl1-mesa-dri libglx-mesa0
  libspdlog-dev libfmt-dev libarchive13 libarchive-dev libzstd-dev zlib1g-dev libssl-dev libcpp-httplib-dev python3
  libfreetype-dev libsecret-1-dev gnome-keyring dbus dbus-daemon
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils fonts-dejavu-core fonts-noto-core fonts-noto-cjk
  desktop-file-utils xdg-utils shared-mime-info libfile-mimeinfo-perl
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
