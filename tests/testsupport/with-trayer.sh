#!/usr/bin/env bash
# Runs a command with a system tray on $DISPLAY (use after with-xvfb.sh): trayer, a small
# XEmbed tray host, docked at the top right. Stopped by its pid afterwards.
set -u
if [ -z "${DISPLAY:-}" ]; then
    echo "with-trayer.sh: no DISPLAY; start it inside with-xvfb.sh" >&2
    exit 1
fi
log=$(mktemp "${TMPDIR:-/tmp}/quillvoice-trayer.XXXXXX")
trayer --edge top --align right --widthtype pixel --width 120 --height 28 \
    --SetDockType true --transparent false --tint 0x333333 >"$log" 2>&1 &
tray=$!
stop() {
    kill "$tray" 2>/dev/null
    wait "$tray" 2>/dev/null
    rm -f "$log"
}
trap 'stop; exit 143' TERM INT
# trayer's panel is a top-level window of class "trayer" named "panel"; under a window manager
# it sits inside the manager's frame, so the whole tree is searched.
up() { xwininfo -root -tree 2>/dev/null | grep -q '"panel": ("panel" "trayer")'; }
for _ in $(seq 200); do
    up && break
    kill -0 "$tray" 2>/dev/null || break
    sleep 0.05
done
if ! up; then
    echo "with-trayer.sh: trayer did not start:" >&2
    cat "$log" >&2
    stop
    exit 1
fi
"$@"
rc=$?
stop
exit "$rc"
