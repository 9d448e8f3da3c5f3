#!/usr/bin/env bash
# The windows build's tests under Wine: builds build/windows, makes a fresh Wine prefix for this
# run, puts the tests' stand-ins for what Wine lacks of Windows' system programs into it, then
# runs the GoogleTest suites, the silent round trip, the locked-file uninstall and the WebView2
# bootstrap's boxes under Xvfb, side by side, each in a copy of the prefix. A failure prints what
# the failing part wrote.
#
#   tools/wine_test.sh        (tools/test.sh runs it after the host's suites)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${VINTRELA_JOBS:-$(nproc)}
build=$root/build/windows

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
cmake --build "$build" -j "$jobs"

# Everything Wine writes stays under the build folder: the prefix, its HOME, the logs.
work=$build/wine
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
# No menu entries; the stand-ins below in place of Wine's own tasklist and taskkill (Wine
# prefers its built-in programs to files of the same name).
export WINEDLLOVERRIDES='winemenubuilder.exe=d;tasklist.exe,taskkill.exe=n'
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache
# The boxes only come where a test gives a display (under xvfb-run); without one a message box
# returns at once instead of waiting for an answer nobody gives.
unset DISPLAY WAYLAND_DISPLAY
export VINTRELA_WINE_LOGS=$work/logs VINTRELA_BUILD_DIR=$build
export VINTRELA_SETUP_EXE=$build/Vintrela-Setup.exe
export VINTRELA_TEST_PROGRAMS=$build/tests/windows/helpers
export VINTRELA_PAYLOAD_REFERENCE=$build/tests/windows/payload_reference
logs=$VINTRELA_WINE_LOGS

# A wineserver left over from an earlier run of this prefix goes before its prefix does.
[ -d "$WINEPREFIX" ] && { wineserver -k </dev/null >/dev/null 2>&1 || true; }
rm -rf "$work"
mkdir -p "$HOME" "$logs"

failed() {
    echo "wine_test: $1 failed; it wrote:" >&2
    cat -v "$2" >&2
    exit 1
}

step() { echo "wine_test: $1 (at ${SECONDS} s)"; }
step "making the Wine prefix"
# One wineserver for the whole run, started first so that the prefix's creation uses it too:
# a program then starts in milliseconds, not in a second.
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >"$logs/wineserver.out" 2>&1 || failed "wineserver -p" "$logs/wineserver.out"
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
timeout -k 5 300 wineboot -i </dev/null >"$logs/wineboot.out" 2>&1 || failed "wineboot" "$logs/wineboot.out"
cp "$build"/tests/windows/stand_ins/{tasklist,taskkill,curl}.exe "$WINEPREFIX/drive_c/windows/system32/"

# The four parts below run side by side, each in a copy of this prefix with a wineserver of its
# own, so that none sees another's installs, processes or message boxes. The copy is taken with
# the prefix's wineserver stopped, when everything it holds is on disk.
wineserver -k </dev/null >/dev/null 2>&1 || true
timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true
trap 'for p in "$work"/prefix-*; do WINEPREFIX=$p wineserver -k </dev/null >/dev/null 2>&1 || true; done' EXIT

# copy_prefix TO: a copy of the prefix in which Wine's own program files and tables (its DLLs,
# programs, drivers and language tables, some 690 MB that nothing of ours writes) are hard links
# to the prefix's, so that the copies take the room of one; every other file (the registry, the
# .ini files) is a copy of its own.
copy_prefix() {
    cp -a --link "$WINEPREFIX" "$1"
    find "$1" -type f -links +1 \
        ! -iregex '.*\.\(dll\|exe\|drv\|sys\|ocx\|acm\|cpl\|tlb\|nls\)' -print0 |
        while IFS= read -r -d '' file; do
            cp -p "$file" "$file.copy" && mv -f "$file.copy" "$file"
        done
}

# part NAME COMMAND...: runs COMMAND in the background in the prefix copy NAME, with its logs in
# $logs/NAME; its own output goes to $logs/NAME.part and its exit code to $logs/NAME.rc.
part() {
    local name=$1
    shift
    copy_prefix "$work/prefix-$name"
    mkdir -p "$logs/$name"
    (
        export WINEPREFIX=$work/prefix-$name VINTRELA_WINE_LOGS=$logs/$name
        rc=0
        "$@" || rc=$?
        wineserver -k </dev/null >/dev/null 2>&1 || true
        echo "$rc" >"$logs/$name.rc"
    ) </dev/null >"$logs/$name.part" 2>&1 &
}

gtest_part() {
    wineserver -p </dev/null >/dev/null 2>&1
    local suites=0
    timeout -k 5 600 wine "$build/tests/windows/vintrela_windows_tests.exe" --gtest_color=no \
        </dev/null >"$VINTRELA_WINE_LOGS/gtest.out" 2>&1 || suites=$?
    if [ "$suites" -ne 0 ]; then
        echo "vintrela_windows_tests.exe ended with exit code $suites; it wrote:"
        cat -v "$VINTRELA_WINE_LOGS/gtest.out"
        return 1
    fi
    # The suites' own summary: the last one, since the tests' child processes write theirs too.
    grep -E '^\[==========\] [0-9]+ tests? from .* ran' "$VINTRELA_WINE_LOGS/gtest.out" | tail -1
    grep -E '^\[  PASSED  \] ' "$VINTRELA_WINE_LOGS/gtest.out" | tail -1
}
in_server() { wineserver -p </dev/null >/dev/null 2>&1 && "$@"; }
# The boxes need a display: their wineserver, and with it the desktop process, starts on the
# virtual one.
on_display() {
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c \
        'wineserver -p </dev/null >/dev/null 2>&1 && exec "$@"' bash "$@"
}

step "the GoogleTest suites, the silent round trip, the uninstall with files held open and the WebView2 bootstrap's boxes, side by side"
part gtest gtest_part
part round_trip in_server bash tests/windows/round_trip.sh
part locked_file in_server bash tests/windows/locked_file.sh
part boxes on_display bash tests/windows/boxes.sh
wait

bad=0
for name in gtest round_trip locked_file boxes; do
    rc=$(cat "$logs/$name.rc" 2>/dev/null || echo "none")
    if [ "$rc" = 0 ]; then
        echo "== $name: passed"
        cat "$logs/$name.part"
    else
        echo "== $name: FAILED (exit code $rc); it wrote:" >&2
        cat -v "$logs/$name.part" >&2
        bad=1
    fi
done
[ "$bad" -eq 0 ] || { echo "wine_test: FAILED" >&2; exit 1; }
echo "wine_test: all passed in ${SECONDS} s"
