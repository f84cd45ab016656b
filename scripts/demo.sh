#!/usr/bin/env bash
# The main job: installs what is missing, builds, publishes the demo plugins
# into a fresh server tree, starts the reference server on a free loopback
# port, points the client's installation settings at it and runs the client
# (`morvikcj update` with its progress). The server stops when the client ends.
#
# The client and the game folder live in $KALDRA_DEMO_DIR (default
# build/demo) and survive between runs, so a second run finds nothing to
# update. Remove that folder to start from a fresh installation.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build="${KALDRA_BUILD_DIR:-$root/build}"
work="${KALDRA_DEMO_DIR:-$build/demo}"
tree="$work/server-tree"
client="$work/client"
game="$work/game"

mkdir -p "$work" "$client"
rm -rf "$tree" "$work/port"
mkdir -p "$tree"
if [ ! -d "$game" ]; then
  cp -r "$root/demo/game" "$game"
fi

# The reference server picks a free port on 127.0.0.1 and tells us which.
"$build/tools/refserver/refserver" serve --root "$tree" --port 0 --port-file "$work/port" \
  --db "$work/accounts.sqlite" --log >"$work/refserver.log" 2>&1 &
server_pid=$!
stop_server() {
  if kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT
for _ in $(seq 1 200); do
  [ -s "$work/port" ] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "demo: the reference server did not start:" >&2
    cat "$work/refserver.log" >&2
    exit 1
  fi
  sleep 0.05
done
port="$(cat "$work/port")"
base="http://127.0.0.1:$port"
echo "demo: reference server on $base (log: $work/refserver.log)"

# Publish the demo plugins and write the client's installation settings.
"$build/tools/publish/publish" --manifest "$root/demo/manifest.ini" --out "$tree" \
  --key "$work/publisher.key" --manifest-key "$work/manifest.key" --base-url "$base" \
  --install-set "$client/InstallSet.ini" | tail -n 4

# A demo account for the configuration backup (kept between runs).
"$build/tools/refserver/refserver" add-account --db "$work/accounts.sqlite" \
  --user demo --password demo123 >/dev/null 2>&1 || true

# The client runs from its own folder: it keeps its settings beside itself.
cp -f "$build/morvikcj" "$client/"
if [ -x "$build/MorvikCj" ]; then
  cp -f "$build/MorvikCj" "$client/"
fi
cli="$client/morvikcj"
if [ -z "$("$cli" ini get "$client/GameSet.ini" Path PathText)" ]; then
  "$cli" ini set "$client/GameSet.ini" Path PathType 1 >/dev/null
  "$cli" ini set "$client/GameSet.ini" Path PathText "$game/gameupdater.exe" >/dev/null
fi
echo "demo: client in $client, game in $game (account demo / demo123)"

# With a display the window client opens; without one (or with
# KALDRA_DEMO_GUI=0) the command-line client runs the update.
status=0
if [ "${KALDRA_DEMO_GUI:-1}" = 1 ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] &&
  [ -x "$client/MorvikCj" ]; then
  "$client/MorvikCj" || status=$?
else
  "$cli" update || status=$?
fi
exit "$status"
