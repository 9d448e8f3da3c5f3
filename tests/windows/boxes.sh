#!/usr/bin/env bash
# The windowed start's WebView2 bootstrap under Xvfb, answered from outside as a user would:
# each message box is found by its title "Vintrela", read (box_text.exe asks the box itself for
# its texts), and answered by keyboard through xdotool. Wine has no WebView2 runtime, so the
# question comes; the stand-in curl.exe fails or "downloads" an unsigned program, which must
# never run. With the runtime registered, the start reaches the application build, which fails
# in this build (no web view) with its error box. Started by tools/wine_test.sh under xvfb-run.
set -euo pipefail
source "$(dirname "$0")/wine_lib.sh"
[ -n "${DISPLAY:-}" ] || fail "no display: run under xvfb-run"

curl_log=$logs/curl-args.txt
# The download goes into a fresh folder of the program's own; this fixed name in the temporary
# folder, which any program of the user could take first, is never used.
fixed_name=$temp_dir/MicrosoftEdgeWebview2Setup.exe
ran_marker=$logs/bootstrapper-ran
runtime_key='HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
export VINTRELA_TEST_CURL_LOG VINTRELA_TEST_BOOTSTRAPPER_RAN
VINTRELA_TEST_CURL_LOG=$(win_path "$curl_log")
VINTRELA_TEST_BOOTSTRAPPER_RAN=$(win_path "$ran_marker")

setup=
cleanup() {
    [ -n "$setup" ] && kill "$setup" 2>/dev/null
    return 0
}
trap cleanup EXIT

# start NAME ARGS...: the setup program, windowed, in the background.
start() {
    local name=$1
    shift
    rm -f "$curl_log" "$ran_marker"
    wine "$VINTRELA_SETUP_EXE" "$@" </dev/null >"$logs/$name.out" 2>&1 &
    setup=$!
}

# read_box NAME: what the box on screen shows (text and button lines), into $logs/NAME.box.
read_box() {
    box=$logs/$1.box
    rm -f "$box"
    run box-text 60 "$VINTRELA_TEST_PROGRAMS/box_text.exe" Vintrela "$(win_path "$box")" 30
    [ "$rc" -eq 0 ] || fail "$1: no message box \"Vintrela\" came" "$logs/box-text.out" "$logs/$1.out"
}

# expect_box NAME WANT: the box on screen shows exactly WANT.
expect_box() {
    read_box "$1"
    printf '%s\n' "$2" >"$box.want"
    diff "$box.want" "$box" >"$box.diff" || fail "$1: the box differs (expected, then shown)" "$box.diff"
}

# press KEYS: the keys, typed into the box "Vintrela" on screen; it must close. (A box that
# is answered may stay a moment as an unmapped window of its program: only shown ones count.)
shown_boxes() { timeout 10 xdotool search --onlyvisible --name '^Vintrela$' 2>/dev/null || true; }
press() {
    local id
    id=$(shown_boxes | head -1)
    [ -n "$id" ] || fail "no window \"Vintrela\" to answer"
    timeout 10 xdotool windowfocus --sync "$id" key "$1" || fail "xdotool could not type $1 into the box"
    closed() { ! shown_boxes | grep -qx "$id"; }
    wait_for 120 closed || fail "the box did not close on $1"
}

# no_download_folder NAME: no download folder of the program's is left in the temporary folder.
no_download_folder() {
    local left
    left=$(find "$temp_dir" -maxdepth 1 -name 'Vintrela-WebView2-*')
    [ -z "$left" ] || fail "$1: the download folder was left: $left"
}

# expect_end NAME CODE: the setup program ends, with exit code CODE, and no box stays.
expect_end() {
    local code=0 deadline=$((SECONDS + 30))
    while kill -0 "$setup" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || fail "$1: the setup program did not end" "$logs/$1.out"
        sleep 0.2
    done
    wait "$setup" || code=$?
    setup=
    [ "$code" -eq "$2" ] || fail "$1: exit code $code, not $2" "$logs/$1.out"
    [ -z "$(shown_boxes)" ] || fail "$1: a box is still open"
}

question='text: The installer window (and Vintrela itself) needs Microsoft Edge WebView2. Download and install it from Microsoft?
button: &Yes
button: &No'
error_box() { printf 'text: %s\nbutton: OK' "$1"; }

run runtime-absent 30 reg query "$runtime_key" /v pv
[ "$rc" -ne 0 ] || fail "the prefix has a WebView2 runtime already"

# No: the program ends, nothing is downloaded. Wine's interface language is English here, so
# the question is in English; the error boxes below are Russian in every language.
start declined
expect_box declined "$question"
press alt+n
expect_end declined 0
[ ! -e "$curl_log" ] || fail "declined: curl.exe was run" "$curl_log"

# Yes, and the download fails: the download-failed box. curl got the switches and the file.
export VINTRELA_TEST_CURL=fail=22
start download-failed
expect_box download-failed "$question"
press alt+y
expect_box download-failed-box "$(error_box 'Не удалось скачать WebView2 — нет интернета?')"
press Return
expect_end download-failed 0
no_download_folder download-failed
url=$(sed -n 's/^WEBVIEW2_BOOTSTRAPPER_URL:STRING=//p' "$VINTRELA_BUILD_DIR/CMakeCache.txt")
# The file keeps its name, in a folder of its own made under the temporary folder.
output=$(sed -n 5p "$curl_log")
printf '%s\n' -L -s -f -o "$output" "$url" -- >"$curl_log.want"
diff "$curl_log.want" "$curl_log" >"$curl_log.diff" || fail "curl.exe's arguments (expected, then given)" "$curl_log.diff"
temp_win=$(windows_env TEMP)
case "${output,,}" in
"${temp_win,,}"\\vintrela-webview2-*\\microsoftedgewebview2setup.exe) ;;
*) fail "curl.exe was not told to write into a folder of the program's own: $output" ;;
esac

# Yes, without any curl.exe on the machine: the same box.
mv "$drive_c/windows/system32/curl.exe" "$logs/curl.exe.aside"
start no-curl
expect_box no-curl "$question"
press alt+y
expect_box no-curl-box "$(error_box 'Не удалось скачать WebView2 — нет интернета?')"
press Return
expect_end no-curl 0
mv "$logs/curl.exe.aside" "$drive_c/windows/system32/curl.exe"

# Yes, and the "bootstrapper" that arrives is not signed by Microsoft: it is deleted unrun, and
# the runtime is still missing. A program that another program put at the download's old fixed
# name is neither written nor run.
export VINTRELA_TEST_CURL="copy=$(win_path "$VINTRELA_TEST_PROGRAMS/fake_bootstrapper.exe")"
printf 'planted' >"$fixed_name"
start unsigned
expect_box unsigned "$question"
press alt+y
expect_box unsigned-box "$(error_box 'WebView2 не установился')"
press Return
expect_end unsigned 0
[ -s "$curl_log" ] || fail "unsigned: curl.exe was not run"
[ ! -e "$ran_marker" ] || fail "unsigned: the downloaded program was run" "$ran_marker"
no_download_folder unsigned
[ "$(cat "$fixed_name")" = planted ] || fail "unsigned: the file at $fixed_name was written"
rm -f "$fixed_name"
unset VINTRELA_TEST_CURL

# The runtime registered: no question; the application build fails honestly in its box.
run runtime-add 30 reg add "$runtime_key" /v pv /t REG_SZ /d 120.0.2210.91 /f
expect_rc runtime-add 0
start build-fails
read_box build-fails
grep -q '^text: Не удалось открыть окно установки: .' "$box" || fail "build-fails: not the build-error box" "$box"
[ "$(grep -c '^button: ' "$box")" -eq 1 ] && grep -q '^button: OK$' "$box" ||
    fail "build-fails: the box is not an error box with OK" "$box"
press Return
expect_end build-fails 0
[ ! -e "$curl_log" ] || fail "build-fails: curl.exe was run with the runtime present" "$curl_log"

# ---- an uninstall started as from the list of programs ------------------------------------
# The installed uninstaller hands over to its temporary copy and ends at once; the copy's window
# never opens (the build-error box, or the WebView2 question declined). The copy uninstalled
# nothing, yet once it has ended it removes itself and its hand-off folder; the install stays.
run install 120 "$VINTRELA_SETUP_EXE" /S
expect_rc install 0
installed=$program_files/Vintrela
copies() { find "$temp_dir" -maxdepth 1 -iname 'Vintrela-uninstall-*'; }
no_copies() { [ -z "$(copies)" ]; }
[ -z "$(copies)" ] || fail "copies before the uninstall: $(copies)"

# start_uninstaller NAME: the installed uninstaller, windowed, as the list of programs starts
# it; it ends at once with 0, while its copy goes on.
start_uninstaller() {
    rm -f "$curl_log" "$ran_marker"
    local code=0
    timeout -k 5 60 wine 'C:\Program Files\Vintrela\uninstall.exe' </dev/null >"$logs/$1.out" 2>&1 || code=$?
    [ "$code" -eq 0 ] || fail "$1: the uninstaller ended with $code, not 0" "$logs/$1.out"
}

# expect_copy_then_gone NAME KEYS: while the copy's box is up, the copy runs from a folder of its
# own in the temporary folder; once KEYS have answered the box, both go and the install stays.
expect_copy_then_gone() {
    local folders files
    folders=$(find "$temp_dir" -maxdepth 1 -type d -iname 'Vintrela-uninstall-*')
    files=$(find "$temp_dir" -mindepth 2 -maxdepth 2 -ipath '*/Vintrela-uninstall-*/Vintrela-uninstall-*.exe')
    [ "$(printf '%s\n' "$folders" | grep -c .)" -eq 1 ] && [ "$(printf '%s\n' "$files" | grep -c .)" -eq 1 ] &&
        [ -z "$(find "$temp_dir" -maxdepth 1 -type f -iname 'Vintrela-uninstall-*')" ] ||
        fail "$1: not one copy in one folder of its own: $(copies) / $files"
    press "$2"
    wait_for 120 no_copies || fail "$1: the copy left behind: $(copies) $(find "$temp_dir" -ipath '*Vintrela-uninstall-*')"
    [ -f "$installed/uninstall.exe" ] && [ -f "$installed/Vintrela.exe" ] ||
        fail "$1: the install folder lost its files: $(ls "$installed" 2>&1)"
}

start_uninstaller uninstall-build-fails
read_box uninstall-build-fails
grep -q '^text: Не удалось открыть окно установки: .' "$box" || fail "uninstall-build-fails: not the build-error box" "$box"
expect_copy_then_gone uninstall-build-fails Return

run runtime-delete 30 reg delete "$runtime_key" /f
start_uninstaller uninstall-declined
expect_box uninstall-declined "$question"
expect_copy_then_gone uninstall-declined alt+n
[ ! -e "$curl_log" ] || fail "uninstall-declined: curl.exe was run" "$curl_log"
echo "boxes: the WebView2 question, its error boxes and the build-error box passed"
