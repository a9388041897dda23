#!/usr/bin/env bash
# Starts test executables the way a developer might, straight from the build folder with
# their own HOME and XDG folders and no wrapper, and checks that they pass and that the
# "developer's" history, log, recordings, model, settings and word list are untouched.
#
#   started-by-hand.sh TEST_EXECUTABLE...
set -u
fake=$(mktemp -d "${TMPDIR:-/tmp}/quillvoice-developer.XXXXXX")
trap 'rm -rf "$fake"' EXIT
support=$fake/.local/share/Quillvoice
mkdir -p "$support/recordings" "$support/Models" "$fake/.config/Quillvoice"
echo '{"kept":true}' >"$support/history.jsonl"
echo 'kept' >"$support/quillvoice.log"
echo 'kept' >"$support/vocabulary.txt"
echo 'kept' >"$support/recordings/kept.wav"
echo 'kept' >"$support/Models/ggml-small.en-q5_1.bin"
echo 'kept=true' >"$fake/.config/Quillvoice/Quillvoice.conf"
before=$(cd "$fake" && find . -type f -exec sha256sum {} + | sort)

status=0
for test in "$@"; do
    if ! env -u QUILLVOICE_SOURCE_DIR -u QUILLVOICE_BINARY_DIR HOME="$fake" \
        XDG_DATA_HOME="$fake/.local/share" XDG_CONFIG_HOME="$fake/.config" \
        XDG_CACHE_HOME="$fake/.cache" "$test" >"$fake.out" 2>&1; then
        echo "started-by-hand: $test failed:" >&2
        cat "$fake.out" >&2
        status=1
    fi
    rm -f "$fake.out"
done

after=$(cd "$fake" && find . -type f -exec sha256sum {} + | sort)
if [ "$before" != "$after" ]; then
    echo "started-by-hand: the developer's files changed:" >&2
    diff <(echo "$before") <(echo "$after") >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "started-by-hand: $# tests passed, the developer's files untouched"
exit "$status"
