#!/usr/bin/env bash
# Installs what is missing, builds Quillvoice and starts it. Arguments go to the app.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLVOICE_BUILD_DIR:-$here/build}

"$here/scripts/setup.sh"
"$here/scripts/build.sh" --target quillvoice
exec "$build/src/app/quillvoice" "$@"
