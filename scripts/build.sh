#!/usr/bin/env bash
# Configures and builds Quillvoice into build/ (or $QUILLVOICE_BUILD_DIR). Extra
# arguments go to `cmake --build`, e.g. `scripts/build.sh --target test_log`.
# Builds in one tree are serialised with a lock so that several shells can share it.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLVOICE_BUILD_DIR:-$here/build}
jobs=${QUILLVOICE_JOBS:-$(nproc)}

mkdir -p "$build"
exec 9>"$build/.build-lock"
flock 9
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja
fi
cmake --build "$build" --parallel "$jobs" "$@"
