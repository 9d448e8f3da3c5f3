#!/usr/bin/env bash
# Installs what is missing, builds everything, then runs every test and ends with one summary:
#
#   host     the host build's CTest suites: unit and end-to-end tests, the page tests (one entry per
#            file), the shell and the setup window under Xvfb
#   asan     the unit tests again under the address and undefined-behaviour sanitizers
#   windows  the windows build's tests under Wine (tools/wine_test.sh)
#
# Each stage starts as soon as its build is done, while the next build runs: the host's stage
# first, since much of its time is waiting (on timers, on the display), then Wine's, which runs its
# steps one after another, then the sanitizers', which keeps every core busy. A stage that fails
# does not stop the others. Each stage writes build/test-logs/STAGE.log; the log of a failed stage
# is printed at the end.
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

declare -A took result
clock() { date +%s; }

# ---- builds ----------------------------------------------------------------------------------
build() {  # NAME CMAKE-ARGS... -- BUILD-ARGS...
    local name=$1 started
    shift
    local configure=() rest=()
    while (($#)) && [ "$1" != -- ]; do configure+=("$1"); shift; done
    shift
    rest=("$@")
    started=$(clock)
    echo "test.sh: building $name"
    if cmake -S . -B "build/$name" -G Ninja "${configure[@]}" >"$logs/build-$name.log" 2>&1 &&
        cmake --build "build/$name" -j "$jobs" "${rest[@]}" >>"$logs/build-$name.log" 2>&1; then
        result[build-$name]=ok
    else
        result[build-$name]=FAILED
    fi
    took[build-$name]=$(($(clock) - started))
}

# ---- stages ----------------------------------------------------------------------------------
# A stage runs in the background; its result and time land in files, read once all have ended.
stage() {  # NAME BUILD COMMAND...
    local name=$1 needs=$2
    shift 2
    if [ "${result[build-$needs]}" != ok ]; then
        echo "not run: the $needs build failed" >"$logs/$name.log"
        echo "NOT-RUN 0" >"$logs/$name.result"
        return
    fi
    (
        started=$(clock)
        if "$@" >"$logs/$name.log" 2>&1; then r=ok; else r=FAILED; fi
        echo "$r $(($(clock) - started))" >"$logs/$name.result"
    ) &
}

# ---- the runs -------------------------------------------------------------------------------
build host -DCMAKE_BUILD_TYPE=RelWithDebInfo --
stage host host bash -c "cd build/host && ctest -j $jobs --output-on-failure"
build windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake --
stage windows windows env VINTRELA_JOBS="$jobs" tools/wine_test.sh
build asan -DCMAKE_BUILD_TYPE=Debug -DVINTRELA_SANITIZE=ON -- --target vintrela_unit_tests
stage asan asan bash -c "cd build/asan && ctest -j $jobs -L unit --output-on-failure"
echo "test.sh: waiting for the stages"
wait

# ---- summary ---------------------------------------------------------------------------------
failed=0
for s in host asan windows; do
    read -r r t <"$logs/$s.result"
    result[$s]=$r
    took[$s]=$t
done
for s in build-host build-asan build-windows host asan windows; do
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
    host | asan) grep -E '^[0-9]+% tests passed' "$logs/$1.log" | tail -1 ;;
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
