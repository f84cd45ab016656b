#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  zlib1g-dev libcurl4-openssl-dev libssl-dev libsodium-dev libsqlite3-dev libcpp-httplib-dev
  qt6-base-dev qt6-svg-dev fonts-wqy-microhei
  xvfb trayer xdotool python3-xlib python3-pyatspi gir1.2-atspi-2.0 at-spi2-core dbus-daemon
  nginx-light tinyproxy microsocks dante-server
  ccache zip unzip libarchive-tools python3 curl iputils-ping xxd clang-format openssl time
  dpkg-dev librsvg2-bin desktop-file-utils appstream man-db bash-completion strace
)
# The browser engine of the web pane; without it (KALDRA_WEBENGINE=OFF, or
# not installed) the pane is a text view that offers the page to a browser.
packages+=(qt6-webengine-dev)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
