#!/usr/bin/env bash
# Runs the shell probe under Xvfb in a home of its own and checks what it leaves behind: the
# exit code the page's run asked for, one exit event, a data folder in use and nothing written
# to the home or the caches outside it. Also: without a display the build fails with a text.
#   run.sh PROBE PAGE_DIR
set -uo pipefail
probe=$1
page=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/data"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
  XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
failed=0

out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$probe" "$page" "$work/data" 2>&1)
rc=$?
if [ $rc -eq 4 ] && grep -q '^build failed: ' <<<"$out"; then
  echo "PASS no display: $out"
else
  echo "FAIL no display: rc $rc: $out"; failed=1
fi

xvfb-run -a -s "-screen 0 1280x800x24" "$probe" "$page" "$work/data" >"$work/out" 2>"$work/err"
rc=$?
cat "$work/out"
grep -q '^FAIL' "$work/out" && failed=1
if [ $rc -ne 3 ]; then echo "FAIL exit code $rc, expected 3"; failed=1; sed 's/^/  stderr: /' "$work/err" | tail -20; fi
n=$(grep -c '^exit event' "$work/out")
if [ "$n" != 1 ] || ! grep -qx 'exit event 1' "$work/out"; then echo "FAIL exit events: $n"; failed=1; fi
if [ -z "$(ls -A "$work/data")" ]; then echo "FAIL the data folder is empty"; failed=1; fi
left=$(cd "$work/home" && find . -mindepth 1 ! -path ./run ! -path './run/*' | head)
if [ -n "$left" ]; then echo "FAIL written outside the data folder: $left"; failed=1; fi
exit $failed
