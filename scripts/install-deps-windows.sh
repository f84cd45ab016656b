#!/usr/bin/env bash
# Installs what the Windows cross build and its tests under Wine need: the
# MinGW-w64 compilers (posix threads, for std::thread), zlib for MinGW, Wine,
# and libsodium cross-built from Debian's own source package into a static
# library under $1 (default build-win/deps). Idempotent: packages present are
# not fetched again, and a built libsodium is kept.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deps="${1:-$root/build-win/deps}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev wine64 dpkg-dev make autoconf automake libtool)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The libsodium source comes from Debian's source archive: one deb-src entry
# of our own, beside the binary ones.
sources_file=/etc/apt/sources.list.d/kaldra-deb-src.sources
if [ ! -f "$sources_file" ]; then
  $SUDO tee "$sources_file" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

if ((${#missing[@]})) || [ -n "${need_update:-}" ]; then
  $SUDO apt-get update -qq
fi
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

host=x86_64-w64-mingw32
prefix="$deps/sodium"
if [ -f "$prefix/lib/libsodium.a" ]; then
  exit 0
fi
mkdir -p "$deps/src"
cd "$deps/src"
if ! ls -d libsodium-*/ >/dev/null 2>&1; then
  apt-get source -qq libsodium >/dev/null 2>&1
fi
src="$(ls -d "$deps"/src/libsodium-*/ | head -n 1)"
cd "$src"
# Debian's source carries no generated configure script.
if [ ! -x configure ]; then
  autoreconf -fi >/dev/null 2>&1
fi
echo "Cross-building libsodium for $host (once)"
# The posix-threads compiler, the one our own code uses.
CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib \
  nice -n 10 ./configure -q --host=$host --prefix="$prefix" --disable-shared --enable-static \
  --disable-pie --disable-ssp >/dev/null
nice -n 10 make -s -j2 >/dev/null
make -s install >/dev/null
make -s distclean >/dev/null 2>&1 || true
