#!/usr/bin/env bash
# CI's checks besides the tests: our sources are clang-formatted, and the
# build without the Qt front end compiles (Release, warnings as errors; it
# shares the main build's cached objects).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cd "$root"
status=0
unformatted=()
while IFS= read -r -d '' file; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    unformatted+=("$file")
  fi
done < <(git ls-files -z -- '*.cpp' '*.h')
if ((${#unformatted[@]})); then
  echo "not clang-formatted (run clang-format -i on them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  status=1
fi
KALDRA_BUILD_DIR="$root/build-nogui" "$root/scripts/build.sh" -DKALDRA_BUILD_GUI=OFF -DKALDRA_BUILD_BENCH=OFF || status=1
exit "$status"
