# Shared by the scripts that drive the windows build under Wine; sourced, not run. They are
# started by tools/wine_test.sh, which has made the prefix, keeps its wineserver running and
# exports:
#   WINEPREFIX ...            the test prefix and Wine's settings
#   VINTRELA_SETUP_EXE        the built Vintrela-Setup.exe (host path)
#   VINTRELA_TEST_PROGRAMS    the tests' own Windows programs (helpers/ of the build)
#   VINTRELA_PAYLOAD_REFERENCE  the product archive as bsdtar extracts it
#   VINTRELA_WINE_LOGS        where every run's output goes
# Wine's output always goes to files with standard input from /dev/null: a pipe stays open as
# long as a Wine service holds it, and the reader would hang.

drive_c=$WINEPREFIX/drive_c
logs=$VINTRELA_WINE_LOGS

# The Windows form of a host path, on Wine's drive Z: (the host's root).
win_path() { printf 'Z:%s' "${1//\//\\}"; }

# The host form of a path on drive C:.
unix_path() {
    local p=${1#[Cc]:}
    printf '%s%s' "$drive_c" "${p//\\//}"
}

# Stops the script, with what the named files hold.
fail() {
    echo "FAIL: $1" >&2
    shift
    local f
    for f in "$@"; do
        [ -e "$f" ] || continue
        echo "---- $f" >&2
        cat -v "$f" >&2
    done
    exit 1
}

# run NAME SECONDS PROGRAM ARGS...: runs a Windows program to its end (killed after SECONDS),
# its output in $logs/NAME.out; sets $rc to its exit code.
run() {
    local name=$1 seconds=$2
    shift 2
    rc=0
    timeout -k 5 "$seconds" wine "$@" </dev/null >"$logs/$name.out" 2>&1 || rc=$?
    if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
        fail "$name did not end within $seconds s" "$logs/$name.out"
    fi
}

# expect_rc NAME WANT: the last run's exit code.
expect_rc() {
    [ "$rc" -eq "$2" ] || fail "$1 ended with exit code $rc, not $2" "$logs/$1.out"
}

# wait_for SECONDS COMMAND...: true as soon as COMMAND succeeds, false when time runs out.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

# What Windows calls the temporary folder, and the setup program's other places, as the
# prefix has them.
windows_env() {
    run env 30 cmd /c "echo %$1%"
    tr -d '\r\n' <"$logs/env.out"
}
temp_dir=$(unix_path "$(windows_env TEMP)")
program_files=$(unix_path "$(windows_env ProgramW6432)")
program_data=$(unix_path "$(windows_env ProgramData)")
public_dir=$(unix_path "$(windows_env PUBLIC)")
[ -d "$temp_dir" ] || fail "no temporary folder at $temp_dir"

# The setup program's log line, byte for byte (CR LF at its end).
expect_log() {
    local want log=$temp_dir/Vintrela-setup.log
    want=$(printf '%s\r\n' "$1" | od -An -c)
    [ -f "$log" ] || fail "no log $log"
    [ "$(od -An -c <"$log")" = "$want" ] || fail "log is not \"$1\" CR LF" "$log"
}

# Whether the product runs, as the stand-in tasklist tells it.
product_running() {
    run tasklist 30 tasklist.exe /fi "imagename eq Vintrela.exe" /fo csv /nh
    grep -qi '"Vintrela.exe"' "$logs/tasklist.out"
}

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vintrela'
