#!/usr/bin/env bash
# Makes the Debian package of Quillvoice: scripts/package.sh [OUTPUT-FOLDER]
# Packs from the usual build folder (build/, or $QUILLVOICE_BUILD_DIR), building only what
# the package holds (the app and its icons), not the tests; the .deb lands in the folder
# given, by default build/packages. Its dependencies come from the libraries the built
# binary links (dpkg-shlibdeps) plus what Qt loads at run time.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLVOICE_BUILD_DIR:-$here/build}
out=${1:-$build/packages}

for tool in cpack dpkg-shlibdeps dpkg-deb file; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "package: $tool is missing (scripts/setup.sh installs it)" >&2
        exit 1
    fi
done

"$here/scripts/build.sh" --target quillvoice quillvoice_icons

mkdir -p "$out"
out=$(cd "$out" && pwd)
# Packing reads the build tree: hold the build lock so no build changes it meanwhile.
exec 9>"$build/.build-lock"
flock 9
cpack --config "$build/CPackConfig.cmake" -B "$out"
rm -rf "$out/_CPack_Packages"
ls -1 "$out"/*.deb
