#!/usr/bin/env bash
# The layer check on small trees of one file each: an include down or across the allowed layers
# passes, one up a layer or into the other build's own folder fails and is named by file and line.
#
#   check_layers_test.sh PATH_OF_check_layers.sh
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file in the tree | its include | expected status | what the report must name
cases=(
  'base/text.cpp|base/product.h|0|'
  'platform/posix/env.cpp|platform/env.h|0|'
  'platform/posix/env.cpp|install/paths.h|1|platform/posix/env.cpp:3: platform includes "install/paths.h"'
  'platform/message_box.h|main/app.h|1|platform/message_box.h:3: platform includes "main/app.h"'
  'base/text.h|platform/env.h|1|base/text.h:3: base includes "platform/env.h"'
  'install/paths.cpp|platform/files.h|0|'
  'install/paths.cpp|shell/shell.h|1|install/paths.cpp:3: install includes "shell/shell.h"'
  'shell/bridge.cpp|install/install.h|1|shell/bridge.cpp:3: shell includes "install/install.h"'
  'shell/gtk/app.cpp|platform/process.h|0|'
  'main/app.cpp|install/options.h|0|'
  'main/app.cpp|shell/shell.h|0|'
  'install/retry.h|platform/posix/host_seams.h|1|install/retry.h:3: "platform/posix/host_seams.h" is the host build'
  'platform/posix/files.cpp|platform/posix/host_seams.h|0|'
  'shell/gtk/app.cpp|platform/posix/host_seams.h|0|'
  'main/entry.cpp|platform/windows/wide.h|1|main/entry.cpp:3: "platform/windows/wide.h" is the windows build'
  'platform/windows/files.cpp|platform/windows/wide.h|0|'
  'main/app.cpp|build_config.h|0|'
  'tools/odd.cpp|base/text.h|1|tools/odd.cpp: in no layer'
)

failed=0
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r file include want message <<<"$row"
  n=$((n + 1))
  tree=$work/$n
  mkdir -p "$tree/$(dirname "$file")"
  # The include on line 3, behind a comment and a system include that the check must pass over.
  printf '// a file of the tree\n#include <string>\n#include "%s"\n' "$include" >"$tree/$file"
  out=$("$check" "$tree" 2>&1)
  status=$?
  if [ "$status" -ne "$want" ]; then
    echo "FAIL $file including $include: status $status, expected $want"
    printf '%s\n' "$out"
    failed=$((failed + 1))
  elif [ -n "$message" ] && [[ $out != *"$tree/$message"* ]]; then
    echo "FAIL $file including $include: the report does not name '$message'"
    printf '%s\n' "$out"
    failed=$((failed + 1))
  fi
done

# Every wrong include of a file is listed, not only the first.
tree=$work/many
mkdir -p "$tree/platform/posix"
printf '#include "install/a.h"\n#include "base/text.h"\n#include "main/b.h"\n' \
  >"$tree/platform/posix/x.cpp"
out=$("$check" "$tree" 2>&1)
if [[ $out != *"x.cpp:1: platform includes \"install/a.h\""* ||
      $out != *"x.cpp:3: platform includes \"main/b.h\""* || $out == *":2:"* ]]; then
  echo "FAIL: two wrong includes of one file are not both listed, alone"
  printf '%s\n' "$out"
  failed=$((failed + 1))
fi

if [ "$failed" -gt 0 ]; then
  echo "check_layers_test: $failed failed"
  exit 1
fi
echo "check_layers_test: all passed"
