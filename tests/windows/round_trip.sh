#!/usr/bin/env bash
# A silent install, update and uninstall of the real Vintrela-Setup.exe under Wine, checked
# from outside as an administrator would: the files, the Uninstall entry (reg query), the two
# shortcuts (lnkinfo), the running product, and what the uninstall and its delayed clean-up
# leave behind. Started by tools/wine_test.sh.
set -euo pipefail
source "$(dirname "$0")/wine_lib.sh"

dir=$program_files/Vintrela
win_dir='C:\Program Files\Vintrela'
start_menu_lnk="$program_data/Microsoft/Windows/Start Menu/Programs/Vintrela/Vintrela.lnk"
desktop_lnk=$public_dir/Desktop/Vintrela.lnk
[ "$program_files" = "$drive_c/Program Files" ] || fail "ProgramW6432 is not C:\\Program Files"
[ ! -e "$dir" ] || fail "$dir exists before the install"

# ---- install -----------------------------------------------------------------------------
run install 120 "$VINTRELA_SETUP_EXE" /S
expect_rc install 0
expect_log "0.6.54: ok"

# The product's files are the archive's, byte for byte; "uninstall.exe" is the setup program.
diff -r --exclude=uninstall.exe "$VINTRELA_PAYLOAD_REFERENCE" "$dir" >"$logs/install-files.diff" 2>&1 ||
    fail "the installed files differ from the product archive" "$logs/install-files.diff"
cmp -s "$VINTRELA_SETUP_EXE" "$dir/uninstall.exe" || fail "uninstall.exe is not the setup program"
[ "$(ls "$dir" | LC_ALL=C sort | tr '\n' ' ')" = "README.txt Vintrela.exe modules tweaks uninstall.exe " ] ||
    fail "the install folder holds: $(ls "$dir" | tr '\n' ' ')"

# The Uninstall entry: its eleven values in the 64-bit view, nothing in the 32-bit view.
run reg-query 30 reg query "$uninstall_key" /reg:64
expect_rc reg-query 0
# Wine's registry lists the values by name, so both lists are compared sorted.
tr -d '\r' <"$logs/reg-query.out" | sed -n 's/^    \([^ ].*[^ ]\)    \(REG_[A-Z_]*\)    \(.*\)$/\1|\2|\3/p' |
    LC_ALL=C sort >"$logs/reg-values.txt"
size_kib=$(find "$dir" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s / 1024 }')
home_url=$(sed -n 's/^VINTRELA_PRODUCT_HOME_URL:STRING=//p' "$VINTRELA_BUILD_DIR/CMakeCache.txt")
LC_ALL=C sort >"$logs/reg-expected.txt" <<EOF
DisplayName|REG_SZ|Vintrela
DisplayVersion|REG_SZ|0.6.54
Publisher|REG_SZ|quorbel
DisplayIcon|REG_SZ|"$win_dir\\Vintrela.exe",0
InstallLocation|REG_SZ|$win_dir
UninstallString|REG_SZ|"$win_dir\\uninstall.exe"
QuietUninstallString|REG_SZ|"$win_dir\\uninstall.exe" /S
URLInfoAbout|REG_SZ|$home_url
EstimatedSize|REG_DWORD|$(printf '0x%x' "$size_kib")
NoModify|REG_DWORD|0x1
NoRepair|REG_DWORD|0x1
EOF
diff "$logs/reg-expected.txt" "$logs/reg-values.txt" >"$logs/reg.diff" ||
    fail "the Uninstall entry differs (expected, then found)" "$logs/reg.diff" "$logs/reg-query.out"
run reg-query-32 30 reg query "$uninstall_key" /reg:32
[ "$rc" -ne 0 ] || fail "the Uninstall entry is in the 32-bit view too" "$logs/reg-query-32.out"

# The shortcuts, as lnkinfo reads them back.
lnk_field() { sed -n "s/^[[:space:]]*$2[[:space:]]*: //p" "$1" | head -1; }
for lnk in "$start_menu_lnk" "$desktop_lnk"; do
    [ -f "$lnk" ] || fail "no shortcut $lnk"
    lnkinfo "$lnk" </dev/null >"$logs/lnkinfo.out" 2>&1 || fail "lnkinfo cannot read $lnk" "$logs/lnkinfo.out"
    for want in "Local path|$win_dir\\Vintrela.exe" "Working directory|$win_dir" \
        "Icon location|$win_dir\\Vintrela.exe" "Description|Vintrela"; do
        got=$(lnk_field "$logs/lnkinfo.out" "${want%%|*}")
        [ "$got" = "${want#*|}" ] ||
            fail "$lnk: ${want%%|*} is \"$got\", not \"${want#*|}\"" "$logs/lnkinfo.out"
    done
done

# ---- update with "/R": the product starts from the installed folder -----------------------
product_running && fail "the product runs before it was started" "$logs/tasklist.out"
run update 120 "$VINTRELA_SETUP_EXE" /S /R
expect_rc update 0
expect_log "0.6.54: ok"
wait_for 120 product_running || fail "the product did not start after /S /R" "$logs/tasklist.out"

# ---- uninstall from the install folder, through its temporary copy --------------------------
# The running product is stopped first (tasklist and taskkill), or its file could not go.
run uninstall 120 "$win_dir\\uninstall.exe" /S
expect_rc uninstall 0
expect_log "0.6.54: ok"
product_running && fail "the product still runs after the uninstall" "$logs/tasklist.out"
run reg-after 30 reg query "$uninstall_key" /reg:64
[ "$rc" -ne 0 ] || fail "the Uninstall entry is still there" "$logs/reg-after.out"
[ ! -e "$start_menu_lnk" ] && [ ! -e "$(dirname "$start_menu_lnk")" ] ||
    fail "the Start Menu shortcut or its folder is still there"
[ ! -e "$desktop_lnk" ] || fail "the desktop shortcut is still there"

# What the running copy could not remove goes once it has ended: "uninstall.exe", the emptied
# folder, and the copy itself with the folder of its own that the hand-off made for it.
leftovers() {
    [ -e "$dir" ] && echo "$dir: $(find "$dir" | tr '\n' ' ')"
    find "$temp_dir" -maxdepth 1 -iname 'Vintrela-uninstall-*'
    return 0
}
gone() { [ -z "$(leftovers)" ]; }
wait_for 120 gone || fail "the delayed clean-up left: $(leftovers)"

# ---- a folder whose name cmd.exe would read as its own syntax ---------------------------------
# "%", "^", "&", "!", "(" and blanks: the clean-up's cmd.exe gets every path through its
# environment, so "uninstall.exe" and the emptied folder go here too.
odd_parent_win='C:\100% ^&!( Apps'
odd_win_dir="$odd_parent_win\\Vintrela"
odd_parent=$(unix_path "$odd_parent_win")
dir=$(unix_path "$odd_win_dir")
mkdir -p "$odd_parent"
run install-odd 120 "$VINTRELA_SETUP_EXE" /S "/D=$odd_win_dir"
expect_rc install-odd 0
expect_log "0.6.54: ok"
[ -f "$dir/uninstall.exe" ] && [ -f "$dir/Vintrela.exe" ] || fail "nothing was installed into $dir"
run uninstall-odd 120 "$odd_win_dir\\uninstall.exe" /S
expect_rc uninstall-odd 0
expect_log "0.6.54: ok"
wait_for 120 gone || fail "the delayed clean-up left: $(leftovers)"
[ -d "$odd_parent" ] && [ -z "$(ls -A "$odd_parent")" ] || fail "$odd_parent holds: $(ls -A "$odd_parent")"
echo "round trip: install, update, uninstall and clean-up passed"
