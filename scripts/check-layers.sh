#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own, or
# when core code includes a Qt or OS header. Every build runs it; each fault
# is one line naming the file. The order: platform <- support <- config <-
# net <- (update, account, scanner) <- cli, and in the window client
# controls <- dialogs <- app; the command line and the window client never
# include each other. frontend holds interfaces the update layer and
# everything above it may use, and includes nothing of ours.
#   scripts/check-layers.sh SRC_FOLDER
set -euo pipefail
src="${1:?usage: check-layers.sh SRC_FOLDER}"
[ -d "$src" ] || { echo "check-layers: no folder $src" >&2; exit 2; }
declare -A rank=([frontend]=0 [platform]=0 [support]=1 [config]=2 [net]=3
  [update]=4 [account]=4 [scanner]=4 [cli]=5 [controls]=5 [dialogs]=6 [app]=7)
bad=0
for dir in "${!rank[@]}"; do
  [ -d "$src/$dir" ] || continue
  while IFS= read -r line; do
    file="${line%%:*}"
    [[ "$line" =~ \#[[:space:]]*include[[:space:]]*\"([a-z]+)/ ]] || continue
    used="${BASH_REMATCH[1]}"
    [ -n "${rank[$used]+x}" ] || continue
    [ "$used" = "$dir" ] && continue
    ok=1
    if [ "$dir" = frontend ]; then
      ok=0
    elif [[ "$dir/$used" =~ ^(cli/(app|dialogs|controls)|(app|dialogs|controls)/cli)$ ]]; then
      ok=0
    elif [ "$used" = frontend ]; then
      [ "${rank[$dir]}" -ge 4 ] || ok=0
    elif [ "${rank[$used]}" -ge "${rank[$dir]}" ]; then
      ok=0
    fi
    if [ "$ok" = 0 ]; then
      echo "upward include: $file includes $used/"
      bad=1
    fi
  done < <(grep -rHn --include='*.h' --include='*.cpp' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z]+/' "$src/$dir" || true)
done
# Core folders include no Qt and no OS header: those belong to platform.
# The libraries the core links for data formats (zlib, libsodium, OpenSSL's
# digests) are not OS services and stay allowed.
os_headers='Q[A-Za-z]*|Qt[A-Za-z]*/.*|sys/.*|unistd\.h|windows\.h|winsock2?\.h|pthread\.h|fcntl\.h|dlfcn\.h|signal\.h|poll\.h|netinet/.*|arpa/.*|netdb\.h|dirent\.h|spawn\.h|iconv\.h|curl/.*|termios\.h|pwd\.h|grp\.h|syslog\.h|semaphore\.h|mqueue\.h|langinfo\.h|ifaddrs\.h|net/if\.h|linux/.*|execinfo\.h'
core=()
for dir in support config net frontend update account scanner; do
  [ -d "$src/$dir" ] && core+=("$src/$dir")
done
if [ "${#core[@]}" -gt 0 ]; then
  while IFS= read -r line; do
    [[ "$line" =~ include[[:space:]]*\<([^>]+)\> ]]
    echo "OS or Qt header in the core: ${line%%:*:*} includes ${BASH_REMATCH[1]}"
    bad=1
  done < <(grep -rHnE --include='*.h' --include='*.cpp' --include='*.inc' \
    "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($os_headers)>" "${core[@]}" || true)
fi
exit "$bad"
