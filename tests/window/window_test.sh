#!/usr/bin/env bash
# The setup window as a person uses it, on a fresh stand-in machine under the X display that
# xvfb-run gives: the install window appears hidden and is shown by its page, at 880 × 560;
# Enter installs; a close request during the run is vetoed and the run completes; after it a
# close request ends the program with 0 and the exit cleanup takes the web view's data folder.
# Then the installed uninstall.exe hands over to its temporary copy, which uninstalls on Enter
# and, after Escape, leaves neither the install folder, the copy nor the data folder. Last,
# screenshots of the dark and the light theme (to $VINTRELA_WINDOW_SHOTS, /tmp/window-shots).
#
#   window_test.sh SETUP_EXE SEND_CLOSE_REQUEST
set -euo pipefail
exe=$1 close_request=$2
shots=${VINTRELA_WINDOW_SHOTS:-/tmp/window-shots}
export LC_ALL=C.UTF-8

work=$(mktemp -d /tmp/vintrela-window-XXXXXX)
started=()
finish() {
  local rc=$?
  touch "$work/release"  # the run lock's holder ends
  for pid in "${started[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  # The detached cleanup or a web process may still be at work in there.
  rm -rf "$work" 2>/dev/null || { sleep 3; rm -rf "$work" 2>/dev/null || true; }
  exit "$rc"
}
trap finish EXIT

# A fresh stand-in machine: every folder the program reads lies in $work.
machine=$work/machine
mkdir -p "$work/Temp" "$work/home" "$work/elsewhere"
unset VINTRELA_FAULTS VINTRELA_MSGBOX_ANSWER
export VINTRELA_MACHINE=$machine TMPDIR=$work/Temp HOME=$work/home
export XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.local/share
export XDG_CONFIG_HOME=$work/home/.config
export ProgramW6432="$machine/Program Files" ProgramFiles="$machine/Program Files"
export ProgramData="$machine/ProgramData" PUBLIC="$machine/Users/Public"
export LOCALAPPDATA="$machine/Users/tester/AppData/Local"
folder="$ProgramW6432/Vintrela"
data_folder="$TMPDIR/Vintrela-setup-webview"
menu_link="$ProgramData/Microsoft/Windows/Start Menu/Programs/Vintrela/Vintrela.lnk"
desktop_link="$PUBLIC/Desktop/Vintrela.lnk"

fail() {
  echo "window test: $*" >&2
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }; done
  exit 1
}
note() { echo "window test: $*" >&2; }

# Repeats the command until it succeeds or LIMIT seconds have passed.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.05
  done
}

window_of() { xdotool search --name "^$1\$" 2>/dev/null | head -n1; }
map_state() { xwininfo -id "$1" | sed -n 's/^ *Map State: *//p'; }
viewable() { [ "$(map_state "$1")" = IsViewable ]; }
alive() { kill -0 "$1" 2>/dev/null; }
gone() { ! alive "$1"; }
absent() { [ ! -e "$1" ]; }

# True when the stand-in registry holds HKLM\...\Uninstall\Vintrela with a DisplayName.
uninstall_entry() {
  [ -f "$machine/registry/store.json" ] || return 1
  node -e '
    const store = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    let key = store.hives.HKEY_LOCAL_MACHINE;
    for (const part of ["Software", "Microsoft", "Windows", "CurrentVersion", "Uninstall", "Vintrela"]) {
      key = (key.subkeys || []).find((k) => k.name.toLowerCase() === part.toLowerCase());
      if (!key) process.exit(1);
    }
    process.exit(key.values.some((v) => v.name === "DisplayName") ? 0 : 1);
  ' "$machine/registry/store.json"
}
no_uninstall_entry() { ! uninstall_entry; }

# Waits for the window TITLE to be shown and prints its id; checks its title and size. (GTK
# makes the X window of a window created hidden only when it is shown, so no hidden window is
# there to be seen before; that the page had painted by then is checked by the caller.)
shown_window() {
  local title=$1 id=""
  wait_for 180 eval 'id=$(window_of "$title"); [ -n "$id" ]' || fail "no window \"$title\""
  wait_for 180 viewable "$id" || fail "\"$title\" was never shown"
  local geometry
  geometry=$(xdotool getwindowgeometry "$id" | sed -n 's/^ *Geometry: *//p')
  [ "$geometry" = 880x560 ] || fail "\"$title\" is $geometry, not 880x560"
  [ "$(xdotool getwindowname "$id")" = "$title" ] || fail "title of $id"
  echo "$id"
}

press() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  xdotool key --clearmodifiers "$2"
}

# Mean brightness of a screenshot, 0 (black) to 1 (white).
brightness() { /usr/bin/convert "$1" -colorspace Gray -format '%[fx:mean]' info:; }

# ---- install ---------------------------------------------------------------------------------
# The test holds the machine's run lock, so that the install, once started, waits for it with
# the program busy: a close request then reaches a program that is certainly in its run. The
# waiting run shows in /proc/locks as a blocked request of the program's process.
mkdir -p "$machine"
flock "$machine/run.lock" sh -c 'while [ ! -e "$1" ]; do sleep 0.05; done' - "$work/release" &
holder=$!
started+=("$!")
holding() { grep -q "FLOCK.* $holder " /proc/locks; }
wait_for 120 holding || fail "the test could not take the run lock"
release_run() { touch "$work/release"; }

start=$(date +%s%N)
"$exe" >"$work/install.log" 2>&1 &
setup_pid=$!
started+=("$setup_pid")
install_window=$(shown_window "Vintrela — установка")
note "install window shown after $((($(date +%s%N) - start) / 1000000)) ms"
[ -d "$data_folder" ] || fail "the web view keeps no data folder at $data_folder"

# Once shown, the page's content fades in over its background colour (never a blank white
# window): the window soon shows the painted page, not one flat colour.
painted() {
  import -window "$install_window" "$work/first.png"
  spread=$(/usr/bin/convert "$work/first.png" -colorspace Gray -format '%[fx:standard_deviation]' info:)
  node -e 'process.exit(Number(process.argv[1]) > 0.02 ? 0 : 1)' "$spread"
}
wait_for 180 painted || fail "the shown window never painted its page (spread $spread)"

press "$install_window" Return
run_waiting() { grep -q -- "-> FLOCK.* $setup_pid " /proc/locks; }
wait_for 180 run_waiting || fail "Enter did not start the install"
"$close_request" "$install_window"
sleep 1
alive "$setup_pid" || fail "a close request during the run ended the program"
release_run
installed_or_ended() { uninstall_entry || gone "$setup_pid"; }
wait_for 180 installed_or_ended || fail "the install did not finish"
if gone "$setup_pid"; then
  rc=0
  wait "$setup_pid" || rc=$?
  fail "a close request during the run ended the program (exit code $rc)"
fi
uninstall_entry || fail "no Uninstall entry"
for f in Vintrela.exe README.txt uninstall.exe; do
  [ -f "$folder/$f" ] || fail "not installed: $folder/$f"
done
[ -f "$menu_link" ] || fail "no Start Menu shortcut"
[ -f "$desktop_link" ] || note "no desktop shortcut (the page's default leaves it off)"

# After the run a close request ends the program (the result may still be on its way).
closed() { "$close_request" "$install_window" 2>/dev/null || true; sleep 0.3; gone "$setup_pid"; }
wait_for 120 closed || fail "a close request after the run did not end the program"
rc=0
wait "$setup_pid" || rc=$?
[ "$rc" -eq 0 ] || fail "the install window ended with $rc"
wait_for 120 absent "$data_folder" || fail "the exit cleanup left $data_folder"
[ -d "$folder" ] || fail "the cleanup after an install took the install folder"
note "install: done"

# ---- uninstall through the temporary copy ----------------------------------------------------
rc=0
"$folder/uninstall.exe" >"$work/uninstall.log" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || fail "uninstall.exe ended with $rc"
uninstall_window=$(shown_window "Vintrela — удаление")
copy_pid=$(xdotool getwindowpid "$uninstall_window")
started+=("$copy_pid")
copy=$(readlink "/proc/$copy_pid/exe")
case "$copy" in
  "$TMPDIR"/Vintrela-uninstall-*.exe) ;;
  *) fail "the uninstall window belongs to $copy, not to a temporary copy" ;;
esac

press "$uninstall_window" Return
wait_for 180 no_uninstall_entry || fail "Enter did not uninstall"
wait_for 120 absent "$folder/Vintrela.exe" || fail "the product's files stayed"
absent "$menu_link" || fail "the Start Menu shortcut stayed"

# Escape ends the program once the run is over (the page ignores keys while it runs).
escaped() { press "$uninstall_window" Escape 2>/dev/null || true; sleep 0.3; gone "$copy_pid"; }
wait_for 120 escaped || fail "Escape did not end the uninstall window"
wait_for 120 absent "$folder" || fail "the install folder stayed"
wait_for 120 absent "$copy" || fail "the temporary copy stayed"
wait_for 120 absent "$data_folder" || fail "the data folder stayed"
note "uninstall: done"

# ---- both themes -----------------------------------------------------------------------------
mkdir -p "$shots"
for theme in dark light; do
  gtk_theme=Adwaita
  [ "$theme" = dark ] && gtk_theme=Adwaita:dark
  GTK_THEME=$gtk_theme "$exe" >"$work/$theme.log" 2>&1 &
  pid=$!
  started+=("$pid")
  id=$(shown_window "Vintrela — установка")
  sleep 2  # the page's entrance settles
  import -window "$id" "$shots/window-$theme.png"
  level=$(brightness "$shots/window-$theme.png")
  note "$theme theme: mean brightness $level, $shots/window-$theme.png"
  if [ "$theme" = dark ]; then
    node -e 'process.exit(Number(process.argv[1]) < 0.35 ? 0 : 1)' "$level" || fail "dark theme is not dark"
  else
    node -e 'process.exit(Number(process.argv[1]) > 0.6 ? 0 : 1)' "$level" || fail "light theme is not light"
  fi
  escaped_theme() { press "$id" Escape 2>/dev/null || true; sleep 0.3; gone "$pid"; }
  wait_for 120 escaped_theme || fail "Escape did not end the $theme window"
  rc=0
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "the $theme window ended with $rc"
done
wait_for 120 absent "$data_folder" || fail "the data folder stayed after the theme runs"
note "all good"
