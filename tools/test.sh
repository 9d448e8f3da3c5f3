#!/usr/bin/env bash
# Installs what is missing, builds everything, then runs every test and ends with one summary:
#
#   host     the host build's CTest suites: unit and end-to-end tests, the page tests (one entry per
#            file), the shell and the setup window under Xvfb
#   asan     the unit tests again under the address and undefined-behaviour sanitizers
#   windows  the windows build's tests under Wine (tools/wine_test.sh)
#
# The three builds are configured side by side; then the host's build and stage run first in the
# processor's queue, and beside them, at a slightly lower priority, the windows build, then its
# stage beside the sanitizers' build and stage. A stage that fails does not stop the others. Each
# build and stage writes build/test-logs/NAME.log; the log of a failed one is printed at the end.
#
#   tools/test.sh                    everything
#   VINTRELA_JOBS=2 tools/test.sh    at most 2 jobs per build and per stage (default: the cores)
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${VINTRELA_JOBS:-$(nproc)}
logs=build/test-logs

begun=$(date +%s)
tools/install-deps.sh || exit 1
mkdir -p "$logs"
rm -f "$logs"/*.log "$logs"/*.result

clock() { date +%s; }

# ---- builds and stages ----------------------------------------------------------------------
# Each build and each stage writes "RESULT SECONDS" to $logs/NAME.result, read once all have
# ended; a stage whose build failed is NOT-RUN.
finish() {  # NAME RESULT STARTED
    echo "$2 $(($(clock) - $3))" >"$logs/$1.result"
}

# The three builds are configured first, side by side: a configure is mostly one process at a
# time (CMake's checks, pkg-config), which a loaded machine makes slow, and at the start the
# processor has room. A build's time is that of its configure and of its build.
configure() {  # NAME CMAKE-ARGS...
    local name=$1 started
    shift
    started=$(clock)
    if cmake -S . -B "build/$name" -G Ninja "$@" >"$logs/build-$name.log" 2>&1; then
        finish "configure-$name" ok "$started"
    else
        finish "configure-$name" FAILED "$started"
    fi
}

build() {  # NICENESS NAME BUILD-ARGS...
    local niceness=$1 name=$2 started r configured
    shift 2
    read -r r configured <"$logs/configure-$name.result"
    started=$(clock)
    echo "test.sh: building $name"
    if [ "$r" = ok ] &&
        nice -n "$niceness" cmake --build "build/$name" -j "$jobs" "$@" \
            >>"$logs/build-$name.log" 2>&1; then
        r=ok
    else
        r=FAILED
    fi
    finish "build-$name" "$r" "$((started - configured))"
}

stage() {  # NAME BUILD COMMAND...
    local name=$1 needs=$2 started r
    shift 2
    read -r r _ <"$logs/build-$needs.result"
    if [ "$r" != ok ]; then
        echo "not run: the $needs build failed" >"$logs/$name.log"
        echo "NOT-RUN 0" >"$logs/$name.result"
        return
    fi
    echo "test.sh: running the $name stage"
    started=$(clock)
    if "$@" >"$logs/$name.log" 2>&1; then r=ok; else r=FAILED; fi
    finish "$name" "$r" "$started"
}

# ---- the runs -------------------------------------------------------------------------------
# Two chains side by side. The host's goes first in the processor's queue: its stage is the
# longest, and much of it waits on browsers and displays. The windows build runs beside it at a
# slightly lower priority, so that it takes what the host's chain leaves (the tail of its build,
# the waits of its stage) without being starved by a machine's other work. Then Wine's stage runs
# beside the sanitizers' build and stage, at the usual priority: by then the host's chain is
# mostly done, and a lowered priority could not be raised again without privileges. A stage that
# fails does not stop the others.
configure host -DCMAKE_BUILD_TYPE=RelWithDebInfo &
configure windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake &
# The sanitizers' tests run in shards, a few dozen tests to a process (see VINTRELA_TEST_SHARDS).
configure asan -DCMAKE_BUILD_TYPE=Debug -DVINTRELA_SANITIZE=ON -DVINTRELA_TEST_SHARDS=24 &
wait
(
    build 0 host
    stage host host bash -c "cd build/host && ctest -j $jobs --output-on-failure"
) &
(
    build 5 windows
    # Wine's stage mostly waits (on Wine's start, on its server): the sanitizers' build goes on
    # beside it.
    stage windows windows env VINTRELA_JOBS="$jobs" tools/wine_test.sh &
    build 0 asan --target vintrela_unit_tests
    stage asan asan bash -c "cd build/asan && ctest -j $jobs -L unit -V"
    wait
) &
wait
echo "test.sh: all stages ended"

# ---- summary ---------------------------------------------------------------------------------
failed=0
declare -A took result
for s in build-host build-asan build-windows host asan windows; do
    if [ -s "$logs/$s.result" ]; then
        read -r "result[$s]" "took[$s]" <"$logs/$s.result"
    else
        result[$s]=NOT-RUN
        took[$s]=0
    fi
    if [ "${result[$s]}" != ok ]; then
        failed=1
        if [ -s "$logs/$s.log" ]; then
            echo "==== $s: ${result[$s]}; its log ($logs/$s.log):"
            cat "$logs/$s.log"
        fi
    fi
done
summary() {
    # The suites' own counts, where the stage ran.
    case $1 in
    host) grep -E '^[0-9]+% tests passed' "$logs/$1.log" | tail -1 ;;
    asan)
        grep -E '^[0-9]+% tests passed' "$logs/$1.log" | tail -1 | tr -d '\n'
        grep -E '^[0-9]+: \[  PASSED  \] [0-9]+ test' "$logs/$1.log" |
            awk '{n += $5} END {printf " shards; %d tests passed\n", n}'
        ;;
    windows) grep -E '^wine_test: all passed' "$logs/$1.log" | tail -1 ;;
    esac
}
echo
echo "test.sh: summary ($jobs jobs)"
printf '  %-14s %-8s %6s  %s\n' stage result seconds detail
for s in build-host build-asan build-windows host asan windows; do
    printf '  %-14s %-8s %6s  %s\n' "$s" "${result[$s]}" "${took[$s]}" "$(summary "$s" 2>/dev/null)"
done
echo "  total: $(($(date +%s) - begun)) s"
if ((failed)); then
    echo "test.sh: FAILED"
    exit 1
fi
echo "test.sh: all passed"
