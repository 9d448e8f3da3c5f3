#!/usr/bin/env bash
# Builds the setup program (host build) and runs it with the given arguments against the
# stand-in machine ($VINTRELA_MACHINE, by default ~/.local/share/vintrela-machine).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/tools/install-deps.sh" >&2
cmake -S "$top" -B "$top/build/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build/host" -j "$(nproc)" >&2
exec "$top/build/host/Vintrela-Setup" "$@"
