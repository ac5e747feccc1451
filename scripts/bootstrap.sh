#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and the de_DE.UTF-8 locale; only what is
# missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev libqt5sql5-sqlite libsqlite3-dev qttools5-dev qttools5-dev-tools
  qt5-image-formats-plugins qttranslations5-l10n
  libqt5opengl5-dev libqt5x11extras5-dev libgl-dev libegl-dev libgl1-mesa-dri libglx-mesa0
  libspdlog-dev libfmt-dev libarchive13 libarchive-dev libzstd-dev zlib1g-dev libisal-dev libssl-dev libcpp-httplib-dev python3
  libfreetype-dev libsecret-1-dev gnome-keyring dbus dbus-daemon
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils openbox xdotool fonts-dejavu-core fonts-noto-core fonts-noto-cjk gdb strace
  desktop-file-utils xdg-utils shared-mime-info libfile-mimeinfo-perl libglib2.0-bin
  clang libclang-rt-14-dev
  locales
)

# One dpkg-query for all packages; those it does not list as installed are missing.
mapfile -t installed < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
  awk '$NF == "installed" && $(NF-1) == "ok" { print $1 }')
missing=()
for p in "${PACKAGES[@]}"; do
  case " ${installed[*]} " in
    *" $p "*) ;;
    *) missing+=("$p") ;;
  esac
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A comma-decimal locale, so that the tests of locale-independent number reading run (under CI a
# missing one fails them). Enabled in /etc/locale.gen, so a later locale-gen keeps it.
if ! locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
  echo "bootstrap: generating the de_DE.UTF-8 locale"
  if [ -f /etc/locale.gen ] && command -v locale-gen >/dev/null 2>&1; then
    if ! grep -qE '^de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
      if grep -qE '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
        $SUDO sed -i -E 's/^# *(de_DE\.UTF-8 UTF-8)/\1/' /etc/locale.gen
      else
        echo "de_DE.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
      fi
    fi
    $SUDO locale-gen >/dev/null
  else
    $SUDO localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
  fi
fi
