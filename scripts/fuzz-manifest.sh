#!/usr/bin/env bash
# Fuzzes the manifest parser with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang only; g++ has no libFuzzer), starting
# from a published manifest's shape. Prints libFuzzer's figures.
#   scripts/fuzz-manifest.sh [RUNS]      (default 300000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-300000}"
command -v clang++ >/dev/null || { echo "fuzz-manifest: clang++ is not installed" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" "$root/src/update/ManifestFormat.cpp" "$root/tests/fuzz/ManifestFuzz.cpp" \
  -o "$work/manifest-fuzz"
mkdir -p "$work/corpus"
digest="$(printf 'a%.0s' $(seq 64))"
printf 'kaldra-manifest 1\nserial 17\nexpires 2026-12-20T15:00:00Z\nplugin 12 3 PlugA\nline 345 %s 12/PlugA/a.lua.zip\nunpacked 120 %s PlugA/a.lua\nline 9 %s 12/Zed\\hook.lua.zip\nsite 99 %s ver/verlist9.dat\nend\n' \
  "$digest" "$digest" "$digest" "$digest" >"$work/corpus/published"
"$work/manifest-fuzz" -runs="$runs" -max_len=4096 "$work/corpus" 2>&1 | tail -n 4
