#!/usr/bin/env bash
# The whole suite under the sanitizers, each in a build folder of its own:
# build-asan (AddressSanitizer with UndefinedBehaviorSanitizer) and build-tsan
# (ThreadSanitizer). Built with -O1 -g and without the benchmarks; warnings
# are the main build's business. A sanitizer report fails its test, and so
# the run (the options are set per test in tests/CMakeLists.txt).
#   scripts/test-sanitizers.sh [address] [thread]      (default: both)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
kinds=("$@")
((${#kinds[@]})) || kinds=(address thread)
status=0
for kind in "${kinds[@]}"; do
  # The packaging tests install the system package: a sanitizer build is no
  # package. Qt is not built for ThreadSanitizer, which cannot see its
  # locking and reports races inside it, so the window tests run under
  # AddressSanitizer only.
  case "$kind" in
    address) build="$root/build-asan" skip="install|xvfb" ;;
    thread) build="$root/build-tsan" skip="install|gui|xvfb" ;;
    *) echo "unknown sanitizer: $kind (address or thread)" >&2; exit 2 ;;
  esac
  t0=$SECONDS
  # The browser engine is not built for the sanitizers either: the window
  # tests here use the web pane's text view.
  KALDRA_BUILD_DIR="$build" KALDRA_BUILD_TYPE=Debug KALDRA_WERROR=OFF "$root/scripts/build.sh" \
    -DKALDRA_SANITIZE="$kind" -DKALDRA_BUILD_BENCH=OFF -DKALDRA_WEBENGINE=OFF \
    -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_C_FLAGS=-O1
  t1=$SECONDS
  result=passed
  (cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 900 -LE "$skip") || { result=FAILED; status=1; }
  t2=$SECONDS
  echo "sanitizer $kind: build $((t1 - t0)) s, tests $((t2 - t1)) s, $result"
done
exit "$status"
