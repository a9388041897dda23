#!/usr/bin/env bash
# Runs a command against a private X server: Xvfb on a free display (it picks one and
# reports it through -displayfd), no TCP, stopped by its pid afterwards.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/quillvoice-xvfb.XXXXXX")
# Two X servers choosing a display at the same moment can both take the same number
# (the loser then removes the winner's socket), so ours take turns while they start.
exec 4>/tmp/.quillvoice-xvfb-start.lock
flock 4
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" 4>&- >"$dir/log" 2>&1 &
xvfb=$!
stop() {
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    rm -rf "$dir"
}
trap 'stop; exit 143' TERM INT
for _ in $(seq 200); do
    grep -q '^[0-9]' "$dir/display" 2>/dev/null && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
done
if ! grep -q '^[0-9]' "$dir/display" 2>/dev/null; then
    echo "with-xvfb.sh: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    stop
    exit 1
fi
export DISPLAY=:$(head -n1 "$dir/display")
flock -u 4
exec 4>&-
"$@"
rc=$?
stop
exit "$rc"
