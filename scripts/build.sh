#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, ccache): every target, or only
# the targets named as arguments.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${VELKO_BUILD_DIR:-$src/build}
jobs=${VELKO_JOBS:-$(nproc)}
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs" ${1:+--target "$@"}
