#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Extra arguments go to ctest, e.g. `scripts/test.sh -R History`.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLVOICE_BUILD_DIR:-$here/build}

"$here/scripts/setup.sh"
"$here/scripts/build.sh"
cd "$build"
ctest --output-on-failure --parallel "${QUILLVOICE_JOBS:-$(nproc)}" "$@"
