#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The
# order: platform <- support <- config <- net <- (update, account, scanner)
# <- (app, dialogs, controls, cli); frontend holds interfaces that net and
# everything above it may use, and includes nothing of ours.
set -euo pipefail
src="$1"
declare -A rank=([frontend]=0 [platform]=0 [support]=1 [config]=2 [net]=3
  [update]=4 [account]=4 [scanner]=4 [app]=5 [dialogs]=5 [controls]=5 [cli]=5)
bad=0
for dir in "${!rank[@]}"; do
  [ -d "$src/$dir" ] || continue
  while IFS= read -r line; do
    file="${line%%:*}"
    used="$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$line")"
    [ -n "${rank[$used]+x}" ] || continue
    [ "$used" = "$dir" ] && continue
    # The window client's folders are one layer.
    case "$dir/$used" in (app/dialogs|app/controls|dialogs/app|dialogs/controls|controls/app|controls/dialogs) continue ;; esac
    ok=1
    if [ "$dir" = frontend ]; then
      ok=0
    elif [ "$used" = frontend ]; then
      [ "${rank[$dir]}" -ge 3 ] || ok=0
    elif [ "${rank[$used]}" -ge "${rank[$dir]}" ]; then
      ok=0
    fi
    if [ "$ok" = 0 ]; then
      echo "upward include: $file includes $used/"
      bad=1
    fi
  done < <(grep -rHn --include='*.h' --include='*.cpp' -E '^#include "[a-z]+/' "$src/$dir" || true)
done
# Core folders include no Qt and no OS header: those belong to platform.
if grep -rHnE '^#include <(Q[A-Za-z]*|sys/[a-z_]+\.h|unistd\.h|windows\.h|pthread\.h|fcntl\.h|dlfcn\.h|signal\.h)>' \
    "$src"/{support,config,net,frontend,update,account,scanner}; then
  echo "the core includes a Qt or OS header"
  bad=1
fi
exit "$bad"
