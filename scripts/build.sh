#!/usr/bin/env bash
# Configures and builds everything into build/ (or $KALDRA_BUILD_DIR) the way
# CI does: a Release build with warnings as errors. KALDRA_BUILD_TYPE and
# KALDRA_WERROR=OFF change that; further arguments go to cmake's configure
# step (-DKALDRA_BUILD_GUI=OFF, ...).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KALDRA_BUILD_DIR:-$root/build}"
launcher=()
# A compiler cache makes the second and later builds (and other work trees)
# cheap; the build does not need it.
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Paths inside the tree count relative to the build folder, so build
  # folders with the same switches share their cached objects.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${KALDRA_BUILD_TYPE:-Release}" \
  -DKALDRA_WERROR="${KALDRA_WERROR:-ON}" "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
