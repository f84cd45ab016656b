#!/usr/bin/env bash
# Time and peak memory of `morvikcj unzip` on the hostile archives of the
# tests, beside `unzip` (Info-ZIP) on the same files in the same run. Prints
# one line per archive: its size, our exit status, seconds, peak KB and bytes
# written, then the same for unzip.
#   scripts/bench-hostile-zip.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KALDRA_BUILD_DIR:-$root/build}"
cli="$build/morvikcj"
[ -x "$cli" ] || { echo "build morvikcj first (scripts/build.sh)" >&2; exit 1; }
work="$(mktemp -d /tmp/kaldra-hostile-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# Runs an unpacker into a fresh folder; prints status, seconds, peak KB, bytes.
measure() {
  local out="$work/out"
  rm -rf "$out" && mkdir -p "$out"
  local status=0
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" "$out" >/dev/null 2>&1 || status=$?
  read -r secs kb < <(tail -n 1 "$work/time") || true
  printf '%-4s %6ss %8sKB %12sB' "$status" "$secs" "$kb" "$(du -sb "$out" | cut -f1)"
}

printf '%-9s %9s | %-40s | %s\n' kind bytes "morvikcj unzip (status time peak written)" "unzip"
for case_ in deep shared:200 overlap zip64; do
  kind="${case_%%:*}"
  count="${case_#*:}"; [ "$count" = "$case_" ] && count=0
  archive="$work/$kind.zip"
  python3 "$root/tests/support/hostile_zip.py" "$archive" "$kind" "$count"
  ours="$(measure "$cli" unzip "$archive")"
  if command -v unzip >/dev/null; then
    theirs="$(measure sh -c 'unzip -qq -o "$0" -d "$1"' "$archive")"
  else
    theirs="(no unzip)"
  fi
  printf '%-9s %9s | %s | %s\n' "$kind" "$(stat -c %s "$archive")" "$ours" "$theirs"
done
