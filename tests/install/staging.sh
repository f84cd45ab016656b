#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR, prefix /usr) and checks
# the tree: exactly the files Debian expects, icons at their sizes, a valid
# desktop entry, AppStream data and man pages, working bash completion and
# programs that run from there.
# usage: staging.sh BUILD_DIR
set -euo pipefail
build="$1"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
fail() {
  echo "staging: $*" >&2
  exit 1
}

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
usr="$stage/usr"
id=org.kaldra.MorvikCj

expected=(
  bin/morvikcj bin/publish bin/refserver
  share/bash-completion/completions/morvikcj
  share/man/man1/morvikcj.1.gz share/man/man1/publish.1.gz share/man/man1/refserver.1.gz
)
gui=0
if [ -x "$build/MorvikCj" ]; then
  gui=1
  expected+=(
    bin/MorvikCj share/man/man1/MorvikCj.1.gz
    "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$id.svg"
  )
  for size in 16 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
  done
fi
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$usr" && find . -type f -printf '%P\n' | sort) ||
  fail "the installed files differ from the list above (< expected, > installed)"
[ "$(find "$stage" -mindepth 1 -maxdepth 1 -printf '%P\n')" = usr ] || fail "files outside the prefix"

for program in morvikcj publish refserver; do
  [ -x "$usr/bin/$program" ] || fail "$program is not executable"
done
[ "$("$usr/bin/morvikcj" --version)" = 1.1.3253 ] || fail "morvikcj --version"

# Man pages: gzip-compressed, and man renders them without a warning.
for page in "$usr"/share/man/man1/*.1.gz; do
  gzip -t "$page" || fail "$page is not gzip"
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "$page: $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "EXIT STATUS" ||
    fail "$page has no EXIT STATUS section"
done

# Bash completion, driven as bash would after a TAB.
complete_words() {
  bash -c 'source /usr/share/bash-completion/bash_completion
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
    _morvikcj morvikcj "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$usr/share/bash-completion/completions/morvikcj" "$@"
}
if [ -f /usr/share/bash-completion/bash_completion ]; then
  [ "$(complete_words morvikcj up)" = update ] || fail "completion of 'up'"
  [ "$(complete_words morvikcj --ver)" = --version ] || fail "completion of '--ver'"
  [ "$(complete_words morvikcj update --is)" = --isolate ] || fail "completion of 'update --is'"
  [ "$(complete_words morvikcj backup u)" = upload ] || fail "completion of 'backup u'"
else
  bash -n "$usr/share/bash-completion/completions/morvikcj" || fail "completion script syntax"
fi

if [ "$gui" = 1 ]; then
  [ "$("$usr/bin/MorvikCj" --version)" = 1.1.3253 ] || fail "MorvikCj --version"
  desktop-file-validate "$usr/share/applications/$id.desktop" || fail "desktop entry"
  grep -qx 'Name\[zh_CN\]=KaldraMorvik插件更新客户端' "$usr/share/applications/$id.desktop" ||
    fail "desktop entry without the Chinese name"
  appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" >/dev/null ||
    appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" >&2 ||
    fail "metainfo"
  grep -q '<release version="1.1.3253"' "$usr/share/metainfo/$id.metainfo.xml" ||
    fail "metainfo release is not the build's version"
  # Each PNG is square at the size its folder names.
  for png in "$usr"/share/icons/hicolor/*x*/apps/*.png; do
    size="$(basename "$(dirname "$(dirname "$png")")")"
    actual="$(python3 -c 'import struct,sys
d=open(sys.argv[1],"rb").read(24)
assert d[:8]==b"\x89PNG\r\n\x1a\n"
print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")" || fail "$png is not a PNG"
    [ "$actual" = "$size" ] || fail "$png is $actual"
  done
fi
echo "staging: $(cd "$usr" && find . -type f | wc -l) files installed as expected"
