#!/usr/bin/env bash
# Builds the .deb with CPack, installs it with dpkg, starts both front ends
# from /usr/bin as a user with an empty home, runs `morvikcj update` against
# the reference server (installed too) while strace records every file the
# client changes, and removes the package again.
# usage: deb.sh BUILD_DIR SOURCE_DIR        (exit 77: cannot run here)
set -euo pipefail
build="$1"
source="$2"
fail() {
  echo "deb: $*" >&2
  exit 1
}
if [ "$(id -u)" -ne 0 ] || ! command -v dpkg-shlibdeps >/dev/null || ! command -v strace >/dev/null; then
  echo "deb: needs root, dpkg-shlibdeps and strace" >&2
  exit 77
fi
if dpkg-query -W kaldra-morvik >/dev/null 2>&1; then
  echo "deb: kaldra-morvik is already installed; this test installs and removes it" >&2
  exit 77
fi
if [ -e /etc/kaldra-morvik ]; then
  echo "deb: /etc/kaldra-morvik exists; this test writes and removes it" >&2
  exit 77
fi

work="$(mktemp -d)"
server_pid=""
installed=0
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if [ "$installed" = 1 ]; then
    dpkg -r kaldra-morvik >/dev/null 2>&1 || true
  fi
  rm -rf /etc/kaldra-morvik "$work"
}
trap cleanup EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$(ls "$work"/pkg/*.deb)"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "deb: $(basename "$deb"): Depends: $depends"
for lib in libc6 libcurl4 libsodium23 libsqlite3-0 zlib1g; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib"
done
gui=0
contents="$(dpkg-deb -c "$deb")"
if grep -q '/usr/bin/MorvikCj$' <<<"$contents"; then
  gui=1
  grep -q libqt6widgets6 <<<"$depends" || fail "Depends lacks libqt6widgets6"
fi

dpkg -i "$deb" >/dev/null
installed=1
[ "$(/usr/bin/morvikcj --version)" = 1.1.3253 ] || fail "/usr/bin/morvikcj --version"

# The maker's side from the package: publish the demo plugins, serve them.
tree="$work/tree"
mkdir -p "$tree" /etc/kaldra-morvik
/usr/bin/refserver serve --root "$tree" --port 0 --port-file "$work/port" \
  --db "$work/accounts.sqlite" >"$work/refserver.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 400); do
  [ -s "$work/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/refserver.log" >&2; fail "refserver died"; }
  sleep 0.05
done
base="http://127.0.0.1:$(cat "$work/port")"
/usr/bin/publish --manifest "$source/demo/manifest.ini" --out "$tree" --key "$work/publisher.key" \
  --base-url "$base" --install-set /etc/kaldra-morvik/InstallSet.ini >/dev/null

# A user with an empty home; the game is a copy of the demo game.
home="$work/home"
game="$work/game"
cwd="$work/cwd"
mkdir -p "$home" "$cwd" "$work/run"
chmod 700 "$work/run"
cp -r "$source/demo/game" "$game"
user_env=(env -i "HOME=$home" PATH=/usr/bin:/bin "XDG_RUNTIME_DIR=$work/run" LANG=C.UTF-8)
folder="$home/.local/share/kaldra-morvik"

if [ "$gui" = 1 ]; then
  [ "$(/usr/bin/MorvikCj --version)" = 1.1.3253 ] || fail "/usr/bin/MorvikCj --version"
  # The window client runs until it is stopped; once its ver.ini is there it
  # has passed its start-up.
  (cd "$cwd" && exec "${user_env[@]}" QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
    /usr/bin/MorvikCj >"$work/gui.log" 2>&1) &
  gui_pid=$!
  for _ in $(seq 1 600); do
    [ -s "$folder/ver.ini" ] && break
    kill -0 "$gui_pid" 2>/dev/null || { cat "$work/gui.log" >&2; fail "MorvikCj ended early"; }
    sleep 0.05
  done
  kill -0 "$gui_pid" 2>/dev/null || fail "MorvikCj did not keep running"
  kill "$gui_pid"
  wait "$gui_pid" || true
  grep -q '^v=3253' "$folder/ver.ini" || fail "MorvikCj wrote no ver.ini in $folder"
fi

# The update, with every file the client creates, changes or removes traced.
(cd "$cwd" && "${user_env[@]}" strace -f -qq -o "$work/trace" \
  -e trace=open,openat,creat,rename,renameat,renameat2,mkdir,mkdirat,unlink,unlinkat,rmdir,symlink,symlinkat,link,linkat,truncate,chmod,fchmodat \
  /usr/bin/morvikcj update --game-folder "$game" --keep </dev/null >"$work/update.log" 2>&1) ||
  { cat "$work/update.log" >&2; fail "morvikcj update failed"; }
grep -q "PlugVersionInfo" "$game/interface/verlist.ini" || fail "no verlist.ini in the game"
[ -L "$folder/InstallSet.ini" ] || fail "InstallSet.ini is not linked into $folder"
[ "$(readlink "$folder/InstallSet.ini")" = /etc/kaldra-morvik/InstallSet.ini ] ||
  fail "InstallSet.ini links elsewhere"
# The update's lock files live in the user's runtime folder: state of the
# session, not data.
python3 - "$work/trace" "$folder" "$game" "$work/run" <<'PY' || fail "the update wrote outside $folder and $game"
import re, sys
trace, allowed = sys.argv[1], [p.rstrip("/") + "/" for p in sys.argv[2:]]
writes = re.compile(r'^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)')
bad = []
for line in open(trace, encoding="utf-8", errors="replace"):
    m = writes.match(line)
    if not m or m.group(3).startswith("-"):
        continue
    call, args = m.group(1), m.group(2)
    if call in ("open", "openat") and not re.search(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC", args):
        continue
    paths = re.findall(r'"((?:[^"\\]|\\.)*)"', args)
    if call.startswith("symlink"):
        paths = paths[1:]  # what a link points at is not written
    for path in paths:
        if path.startswith("/dev/"):
            continue
        if any((path + "/").startswith(a) for a in allowed):
            continue
        # The XDG folders above the client's own are made on the way to it.
        if call.startswith("mkdir") and allowed[0].startswith(path.rstrip("/") + "/"):
            continue
        bad.append(f"{call}: {path}")
for b in bad:
    print("outside:", b, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
[ -z "$(ls -A "$cwd")" ] || fail "files in the working folder: $(ls -A "$cwd")"
(cd "$cwd" && "${user_env[@]}" /usr/bin/morvikcj update --game-folder "$game" --keep </dev/null) \
  >"$work/update2.log" 2>&1 || fail "second update failed"
grep -q "没有需要更新的文件。" "$work/update2.log" || fail "second update found work"

dpkg -r kaldra-morvik >/dev/null
installed=0
[ ! -e /usr/bin/morvikcj ] || fail "/usr/bin/morvikcj left after removal"
echo "deb: installed, ran from /usr/bin in $folder and removed"
