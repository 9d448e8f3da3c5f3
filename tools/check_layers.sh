#!/usr/bin/env bash
# Holds the includes of src/ to the order of the layers, the order in which their targets link:
#
#   base      base
#   platform  base, platform
#   install   base, platform, install
#   shell     base, platform, shell
#   main      all of them
#
# and keeps each system's own folder to its own build: "platform/posix/..." is read only from
# the host build's folders (posix/, gtk/), "platform/windows/..." only from windows/ folders.
# Every include that breaks a rule is listed as FILE:LINE; the exit status is 1 when there is one.
#
#   tools/check_layers.sh [SOURCE_FOLDER]     (default: the tree's src/)
set -euo pipefail

src=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}
src=${src%/}
if [ ! -d "$src" ]; then
  echo "check_layers: no folder $src" >&2
  exit 2
fi

# One pass over every include of every file: FILE:LINE:TEXT from grep, judged by awk.
report=$(
  {
    # A file outside the layers' folders is named too: it would sit in no target.
    find "$src" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' \) |
      sed 's/$/:0:/'
    grep -rnH -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' \
      --include='*.h' --include='*.hpp' --include='*.c' --include='*.cpp' "$src" || true
  } | LC_ALL=C sort -t: -k1,1 -k2,2n | awk -F: -v src="$src/" '
    BEGIN {
      allowed["base"] = "base"
      allowed["platform"] = "base platform"
      allowed["install"] = "base platform install"
      allowed["shell"] = "base platform shell"
      allowed["main"] = "base platform install shell main"
    }
    {
      file = $1; line = $2
      rel = substr(file, length(src) + 1)
      layer = rel; sub(/\/.*/, "", layer)
      if (!(layer in allowed)) {
        if (line == 0) print file ": in no layer (the layers are: base platform install shell main)"
        next
      }
      if (line == 0) next
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
      if (target !~ /\//) next          # a generated header, or one beside the file
      top = target; sub(/\/.*/, "", top)
      if (!(top in allowed)) next       # not one of ours
      if (index(" " allowed[layer] " ", " " top " ") == 0) {
        list = allowed[layer]; gsub(/ /, ", ", list)
        print file ":" line ": " layer " includes \"" target "\", above it (" layer " may include: " list ")"
        next
      }
      if (target ~ /^platform\/posix\// && ("/" rel) !~ /\/(posix|gtk)\//)
        print file ":" line ": \"" target "\" is the host build'"'"'s own (read only from posix/ and gtk/)"
      if (target ~ /^platform\/windows\// && ("/" rel) !~ /\/windows\//)
        print file ":" line ": \"" target "\" is the windows build'"'"'s own (read only from windows/)"
    }'
)

if [ -n "$report" ]; then
  printf '%s\n' "$report"
  echo "check_layers: $(printf '%s\n' "$report" | wc -l) include(s) against the order of the layers"
  exit 1
fi
echo "check_layers: every include of $src keeps to the order of the layers"
