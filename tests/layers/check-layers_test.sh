#!/usr/bin/env bash
# The layer check on planted trees: each case builds a small src/ in a temp
# folder, runs the checker and compares its verdict and the line it names.
#   tests/layers/check-layers_test.sh CHECKER
set -euo pipefail
checker="${1:?usage: check-layers_test.sh CHECKER}"
work="$(mktemp -d /tmp/kaldra-layers-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# A clean tree every case starts from: each folder includes only what it may.
plant_clean() {
  local src="$1"
  mkdir -p "$src"/{platform,support,config,net,frontend,update,account,scanner,app,dialogs,controls,cli}
  printf '#include <unistd.h>\n#include <sys/socket.h>\n#include <poll.h>\n' >"$src/platform/Socket_posix.cpp"
  printf '#include "platform/Socket.h"\n#include <zlib.h>\n' >"$src/support/Zip.cpp"
  printf '#include "support/Zip.h"\n' >"$src/config/Settings.cpp"
  printf '#include "config/Settings.h"\n#include <string>\n' >"$src/net/Engine.cpp"
  printf '#pragma once\n#include <string>\n' >"$src/frontend/UpdateView.h"
  printf '#include "net/Engine.h"\n#include "frontend/UpdateView.h"\n' >"$src/update/Run.cpp"
  printf '#include "net/Engine.h"\n#include "frontend/Prompter.h"\n' >"$src/account/Login.cpp"
  printf '#include "update/Run.h"\n#include <QWidget>\n#include "dialogs/Box.h"\n' >"$src/app/Main.cpp"
  printf '#include "controls/Link.h"\n#include "controls/Pictures.h"\n' >"$src/dialogs/Box.cpp"
  printf '#include "update/Run.h"\n#include "account/Login.h"\n' >"$src/cli/Main.cpp"
}

# file | line planted into it | expected output line ("" = the tree passes)
cases=(
  "net/Engine.cpp|#include \"update/Run.h\"|upward include: SRC/net/Engine.cpp includes update/"
  "support/Zip.h|#include \"config/Settings.h\"|upward include: SRC/support/Zip.h includes config/"
  "config/Settings.cpp|  #  include \"net/Engine.h\"|upward include: SRC/config/Settings.cpp includes net/"
  "update/Run.cpp|#include \"app/Main.h\"|upward include: SRC/update/Run.cpp includes app/"
  "dialogs/Box.cpp|#include \"app/QtPrompter.h\"|upward include: SRC/dialogs/Box.cpp includes app/"
  "controls/Link.h|#include \"dialogs/Box.h\"|upward include: SRC/controls/Link.h includes dialogs/"
  "controls/Link.cpp|#include \"app/Pictures.h\"|upward include: SRC/controls/Link.cpp includes app/"
  "cli/Main.cpp|#include \"dialogs/Box.h\"|upward include: SRC/cli/Main.cpp includes dialogs/"
  "app/Main.cpp|#include \"cli/Commands.h\"|upward include: SRC/app/Main.cpp includes cli/"
  "update/Run.cpp|#include \"account/Login.h\"|upward include: SRC/update/Run.cpp includes account/"
  "net/Engine.h|#include \"frontend/UpdateView.h\"|upward include: SRC/net/Engine.h includes frontend/"
  "frontend/UpdateView.h|#include \"net/Engine.h\"|upward include: SRC/frontend/UpdateView.h includes net/"
  "platform/File.h|#include \"support/Zip.h\"|upward include: SRC/platform/File.h includes support/"
  "net/Engine.cpp|#include <poll.h>|OS or Qt header in the core: SRC/net/Engine.cpp includes poll.h"
  "net/Engine.cpp|#include <netinet/in.h>|OS or Qt header in the core: SRC/net/Engine.cpp includes netinet/in.h"
  "net/Engine.cpp|#include <arpa/inet.h>|OS or Qt header in the core: SRC/net/Engine.cpp includes arpa/inet.h"
  "support/Walk.cpp|#include <dirent.h>|OS or Qt header in the core: SRC/support/Walk.cpp includes dirent.h"
  "update/Launch.cpp|#include <spawn.h>|OS or Qt header in the core: SRC/update/Launch.cpp includes spawn.h"
  "config/Codec.cpp|#include <iconv.h>|OS or Qt header in the core: SRC/config/Codec.cpp includes iconv.h"
  "net/Fetch.cpp|#include <curl/curl.h>|OS or Qt header in the core: SRC/net/Fetch.cpp includes curl/curl.h"
  "scanner/Module.cpp|#include <dlfcn.h>|OS or Qt header in the core: SRC/scanner/Module.cpp includes dlfcn.h"
  "account/Login.cpp|#include <sys/stat.h>|OS or Qt header in the core: SRC/account/Login.cpp includes sys/stat.h"
  "update/Run.h|#include <QString>|OS or Qt header in the core: SRC/update/Run.h includes QString"
  "frontend/Prompter.h|#include <QtCore/QObject>|OS or Qt header in the core: SRC/frontend/Prompter.h includes QtCore/QObject"
  "config/Lock.cpp|#include <fcntl.h>|OS or Qt header in the core: SRC/config/Lock.cpp includes fcntl.h"
  "platform/Dir_posix.cpp|#include <dirent.h>|"
  "cli/Main.cpp|#include \"frontend/UpdateView.h\"|"
  "update/Run.cpp|#include \"net/ProgressSink.h\"|"
  "net/Engine.cpp|// #include \"update/Run.h\" in a comment|"
  "app/Tray.cpp|#include \"controls/Pictures.h\"|"
)

failed=0
run_case() {
  local name="$1" file="$2" line="$3" want="$4"
  local src="$work/$name/src"
  rm -rf "$work/$name"
  plant_clean "$src"
  if [ -n "$file" ]; then
    mkdir -p "$(dirname "$src/$file")"
    printf '%s\n' "$line" >>"$src/$file"
  fi
  local got rc=0
  got="$(bash "$checker" "$src" 2>&1)" || rc=$?
  want="${want//SRC/$src}"
  if [ -z "$want" ]; then
    if [ "$rc" -ne 0 ] || [ -n "$got" ]; then
      echo "FAIL $name: expected a pass, got rc=$rc: $got"
      failed=1
    fi
  elif [ "$rc" -ne 1 ] || [ "$got" != "$want" ]; then
    echo "FAIL $name: expected rc=1 and '$want', got rc=$rc: '$got'"
    failed=1
  fi
}

run_case clean "" "" ""
i=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file line want <<<"$entry"
  run_case "case$i" "$file" "$line" "$want"
  i=$((i + 1))
done
# A missing folder is a usage fault, not a pass.
if bash "$checker" "$work/none" >/dev/null 2>&1; then
  echo "FAIL a missing folder passed"
  failed=1
fi
[ "$failed" = 0 ] && echo "all $((i + 1)) trees judged as expected"
exit "$failed"
