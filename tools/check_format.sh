#!/usr/bin/env bash
# Holds every C and C++ file of ours to the tree's .clang-format: lists each file that
# clang-format-14 would change, and where, and exits 1 when there is one.
#
#   tools/check_format.sh [TREE]     (default: this tree)
set -euo pipefail

tree=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$tree"
clang_format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "check_format: $clang_format is missing: run tools/install-deps.sh" >&2
  exit 2
fi

# The files under version control; a tree without git (an unpacked copy) is searched instead.
files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  while IFS= read -r -d '' f; do
    [ -f "$f" ] && files+=("$f")
  done < <(git ls-files -z -- '*.c' '*.cpp' '*.h' '*.hpp')
else
  while IFS= read -r -d '' f; do
    files+=("$f")
  done < <(find src tests bench payload -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \
    -o -name '*.hpp' \) -print0 2>/dev/null | sort -z)
fi
if ((${#files[@]} == 0)); then
  echo "check_format: no C or C++ files found under $tree" >&2
  exit 2
fi

# One run for every file: clang-format names each place it would change as FILE:LINE:COL.
if out=$("$clang_format" --style=file --dry-run --Werror "${files[@]}" 2>&1); then
  echo "check_format: all ${#files[@]} C and C++ files are formatted"
  exit 0
fi
printf '%s\n' "$out" | head -n 60
mapfile -t unformatted < <(printf '%s\n' "$out" | sed -n -E 's/^([^:]+):[0-9]+:[0-9]+: (error|warning): .*/\1/p' | sort -u)
echo "check_format: ${#unformatted[@]} of ${#files[@]} files are not formatted (fix with clang-format-14 -i FILE):"
printf '  %s\n' "${unformatted[@]}"
exit 1
