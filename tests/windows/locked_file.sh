#!/usr/bin/env bash
# Files held open without sharing, by another program, as Windows enforces it (Wine's sharing
# modes, no test seam): the silent uninstall retries them, fails naming them, removes all else
# and the Uninstall entry, and its clean-up removes the temporary copy but leaves the folder with
# its "uninstall.exe". Once they are free, the next uninstall removes everything. Started by
# tools/wine_test.sh.
set -euo pipefail
source "$(dirname "$0")/wine_lib.sh"

dir=$program_files/Vintrela
win_dir='C:\Program Files\Vintrela'
[ ! -e "$dir" ] || fail "$dir exists before the install"
run install 120 "$VINTRELA_SETUP_EXE" /S
expect_rc install 0

ready=$logs/hold-ready release=$logs/hold-release
rm -f "$ready" "$release"
holder=
release_files() {
    touch "$release"
    [ -n "$holder" ] && wait "$holder" 2>/dev/null
    holder=
}
trap release_files EXIT
timeout -k 5 300 wine "$VINTRELA_TEST_PROGRAMS/hold_open.exe" "$(win_path "$ready")" \
    "$(win_path "$release")" "$win_dir\\Vintrela.exe" "$win_dir\\modules\\core\\core.lua" \
    </dev/null >"$logs/hold_open.out" 2>&1 &
holder=$!
wait_for 120 test -e "$ready" || fail "the files were not held open" "$logs/hold_open.out"

# Each held item costs the retry policy's twelve attempts (about five seconds).
run uninstall-held 120 "$win_dir\\uninstall.exe" /S
expect_rc uninstall-held 1
expect_log "0.6.54: Не удалось удалить: Vintrela.exe, modules — файлы заняты, перезагрузи ПК и повтори"

copy_gone() { [ -z "$(find "$temp_dir" -maxdepth 1 -iname 'Vintrela-uninstall-*.exe')" ]; }
wait_for 120 copy_gone || fail "the temporary copy was not removed"
# The clean-up has run: the folder keeps what could not go and the installer, nothing else.
left=$(cd "$dir" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "./Vintrela.exe ./modules ./modules/core ./modules/core/core.lua ./uninstall.exe " ] ||
    fail "after the failed uninstall the folder holds: $left"
run reg-after-held 30 reg query "$uninstall_key" /reg:64
[ "$rc" -ne 0 ] || fail "the Uninstall entry is still there after the failed uninstall"

release_files
run uninstall-free 120 "$win_dir\\uninstall.exe" /S
expect_rc uninstall-free 0
expect_log "0.6.54: ok"
folder_gone() { [ ! -e "$dir" ] && copy_gone; }
wait_for 120 folder_gone || fail "after the second uninstall there is still: $(find "$dir" "$temp_dir" -iname '*' 2>/dev/null | grep -i vintrela | tr '\n' ' ')"
echo "locked files: the uninstall failed naming them, and succeeded once they were free"
