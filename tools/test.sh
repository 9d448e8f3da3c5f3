#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the host build (unit, end-to-end and
# page tests), then the unit tests again under the address and undefined-behaviour sanitizers,
# then the windows build and its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

tools/install-deps.sh

cmake -S . -B build/host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/host -j "$jobs"
(cd build/host && ctest -j "$jobs" --output-on-failure)

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVINTRELA_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs" --target vintrela_tests
(cd build/asan && ctest -j "$jobs" -L unit --output-on-failure)

VINTRELA_JOBS=$jobs tools/wine_test.sh
