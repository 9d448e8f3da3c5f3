#!/usr/bin/env bash
# Window start benchmark: the setup program started windowed (no switches) against the floor, a
# bare WebKitGTK window of ours of the same kind (bench/bare_window.c: 880 x 560, frameless,
# software rendering, shown once an empty page has loaded). Both run on one Xvfb, in alternating
# rounds (which one goes first alternates too), each round on a fresh stand-in machine with fresh
# temporary, home and XDG folders, as the window tests set them.
#
#   bench/window.sh [ROUNDS [SETUP]]    (default 12 rounds; SETUP: another build of the program,
#                                        e.g. of an older commit, in place of build/host's)
#
# Measured per start: the time from the exec to the X server's MapNotify of the window with the
# program's title (bench/window_probe.c listens before it forks), and one second after that the
# memory of the whole process tree (the program and its web and network processes): the sum of
# their PSS (each shared page split between its users) and the sum of their RSS. Then ours is
# ended with Escape, as a user ends it, the bare window with SIGTERM.
#
# The last line reads: ratio=<our median time / the bare median> pss_more_mib=<our median PSS
# minus the bare median>.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
rounds=${1:-12}
ours_exe=${2:-}
build="$top/build/bench-window"
host="$top/build/host"
export LC_ALL=C.UTF-8
OURS_TITLE="Vintrela — установка"
BARE_TITLE="Vintrela bare window"

for tool in Xvfb xdotool cc pkg-config cmake; do
  command -v "$tool" >/dev/null || { echo "window.sh: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done

# ---- the programs ------------------------------------------------------------------------------
if [ -z "$ours_exe" ]; then
  [ -f "$host/build.ninja" ] ||
    cmake -S "$top" -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$host" --target vintrela-setup -j3 >&2
  ours_exe="$host/Vintrela-Setup"
fi
[ -x "$ours_exe" ] || { echo "window.sh: $ours_exe is not a program" >&2; exit 1; }
mkdir -p "$build"
if [ ! -x "$build/bare_window" ] || [ "$top/bench/bare_window.c" -nt "$build/bare_window" ]; then
  # shellcheck disable=SC2046
  cc -O2 -Wall -Wextra -Werror "$top/bench/bare_window.c" -o "$build/bare_window" \
    $(pkg-config --cflags --libs webkit2gtk-4.1)
fi
if [ ! -x "$build/window_probe" ] || [ "$top/bench/window_probe.c" -nt "$build/window_probe" ]; then
  # shellcheck disable=SC2046
  cc -O2 -Wall -Wextra -Werror "$top/bench/window_probe.c" -o "$build/window_probe" \
    $(pkg-config --cflags --libs x11)
fi

# ---- the display -------------------------------------------------------------------------------
work=$(mktemp -d /tmp/vintrela-bench-window-XXXXXX)
xvfb=""
running=()  # the probe of this script still running, if any
finish() {
  local rc=$?
  for pid in "${running[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  # A delayed cleanup or a web process may still be at work in there.
  rm -rf "$work" 2>/dev/null || { sleep 3; rm -rf "$work" 2>/dev/null || true; }
  exit "$rc"
}
trap finish EXIT

# -displayfd lets the server take the first free display number and tell it.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for ((i = 0; i < 400; i++)); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
[ -s "$work/display" ] || { echo "window.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")"

# ---- helpers -----------------------------------------------------------------------------------
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
range() { tr ' ' '\n' | grep -v '^$' | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }

# PID and its descendants, one a line.
tree_of() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { kids[$2] = kids[$2] " " $1 }
    END {
      queue[1] = root; n = 1
      for (i = 1; i <= n; i++) {
        print queue[i]
        m = split(kids[queue[i]], k, " ")
        for (j = 1; j <= m; j++) queue[++n] = k[j]
      }
    }'
}

# "PSS RSS" of the PIDs given, in MiB: sums of each process's PSS and RSS.
memory_of() {
  local pid pss=0 rss=0 line
  for pid in "$@"; do
    line=$(awk '/^Pss:/ { p = $2 } /^Rss:/ { r = $2 } END { print p + 0, r + 0 }' \
      "/proc/$pid/smaps_rollup" 2>/dev/null) || continue
    pss=$((pss + ${line% *})) rss=$((rss + ${line#* }))
  done
  awk -v p="$pss" -v r="$rss" 'BEGIN { printf "%.1f %.1f\n", p / 1024, r / 1024 }'
}

declare -A times pss rss
# One start of WHICH (ours, bare) in a fresh folder: its time, its memory, its end.
start_one() {
  local which=$1 round=$2 dir="$work/$1-$2"
  mkdir -p "$dir/Temp" "$dir/home/.run" "$dir/machine"
  chmod 700 "$dir/home/.run"
  local -a env=(VINTRELA_MACHINE="$dir/machine" TMPDIR="$dir/Temp" HOME="$dir/home"
    XDG_CACHE_HOME="$dir/home/.cache" XDG_DATA_HOME="$dir/home/.local/share"
    XDG_CONFIG_HOME="$dir/home/.config" XDG_RUNTIME_DIR="$dir/home/.run"
    ProgramW6432="$dir/machine/Program Files" ProgramFiles="$dir/machine/Program Files"
    ProgramData="$dir/machine/ProgramData" PUBLIC="$dir/machine/Users/Public"
    LOCALAPPDATA="$dir/machine/Users/tester/AppData/Local")
  local title data
  local -a command
  if [ "$which" = ours ]; then
    title=$OURS_TITLE data="$dir/Temp/Vintrela-setup-webview"
    command=("$ours_exe")
  else
    title=$BARE_TITLE data="$dir/Temp/bare-webview"
    command=("$build/bare_window" "$BARE_TITLE" "$data")
  fi
  : >"$dir/probe.out"
  env -u VINTRELA_FAULTS -u VINTRELA_MSGBOX_ANSWER -u DBUS_SESSION_BUS_ADDRESS "${env[@]}" \
    "$build/window_probe" "$title" 120 "${command[@]}" >"$dir/probe.out" 2>"$dir/program.log" &
  local probe=$!
  running+=("$probe")
  local line=""
  until line=$(grep -m1 '^mapped ' "$dir/probe.out"); do
    kill -0 "$probe" 2>/dev/null || { echo "window.sh: $which: no window" >&2; cat "$dir/program.log" >&2; exit 1; }
    sleep 0.005
  done
  local ms=${line#*ms=} pid=${line#*pid=} window=${line#*window=}
  ms=${ms%% *} pid=${pid%% *}
  sleep 1
  local -a tree
  mapfile -t tree < <(tree_of "$pid")
  local mem
  mem=$(memory_of "${tree[@]}")
  times[$which]+="$(awk -v m="$ms" 'BEGIN { printf "%.3f", m / 1000 }') "
  pss[$which]+="${mem% *} " rss[$which]+="${mem#* } "
  printf '%-5s round %2d: %7.1f ms  PSS %6s MiB  RSS %6s MiB  (%d processes)\n' \
    "$which" "$round" "$ms" "${mem% *}" "${mem#* }" "${#tree[@]}" >&2

  if [ "$which" = ours ]; then
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    xdotool key --clearmodifiers Escape
  else
    kill -TERM "$pid"
  fi
  local i
  for ((i = 0; i < 600; i++)); do
    kill -0 "$probe" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$probe" 2>/dev/null; then
    echo "window.sh: $which did not end" >&2
    exit 1
  fi
  wait "$probe" || { echo "window.sh: $which: $(tail -n1 "$dir/probe.out")" >&2; exit 1; }
  running=()
  # Its web processes follow once their channel closes; ours also starts its delayed cleanup,
  # which removes the data folder after about two seconds. The next start waits for both.
  for ((i = 0; i < 400; i++)); do
    local left=0 p
    for p in "${tree[@]}"; do kill -0 "$p" 2>/dev/null && left=1; done
    if [ "$which" = ours ] && [ -e "$data" ]; then left=1; fi
    ((left)) || break
    sleep 0.05
  done
  rm -rf "$dir"
}

# ---- the rounds --------------------------------------------------------------------------------
echo "load before: $(uptime)"
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then
    start_one ours "$r"
    start_one bare "$r"
  else
    start_one bare "$r"
    start_one ours "$r"
  fi
done
echo "load after:  $(uptime)"

m_ours=$(echo "${times[ours]}" | median) m_bare=$(echo "${times[bare]}" | median)
p_ours=$(echo "${pss[ours]}" | median) p_bare=$(echo "${pss[bare]}" | median)
r_ours=$(echo "${rss[ours]}" | median) r_bare=$(echo "${rss[bare]}" | median)
echo "rounds: $rounds each, alternating; ours: $ours_exe"
printf '%-22s %10s %15s %12s %12s\n' "" "median s" "range s" "PSS MiB" "RSS sum MiB"
printf '%-22s %10s %15s %12s %12s\n' "ours (Vintrela-Setup)" "$m_ours" \
  "$(echo "${times[ours]}" | range)" "$p_ours" "$r_ours"
printf '%-22s %10s %15s %12s %12s\n' "bare WebKitGTK window" "$m_bare" \
  "$(echo "${times[bare]}" | range)" "$p_bare" "$r_bare"
awk -v o="$m_ours" -v b="$m_bare" -v po="$p_ours" -v pb="$p_bare" -v ro="$r_ours" -v rb="$r_bare" \
  'BEGIN { printf "ratio=%.3f pss_more_mib=%.1f rss_more_mib=%.1f\n", o / b, po - pb, ro - rb }'
