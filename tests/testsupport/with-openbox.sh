#!/usr/bin/env bash
# Runs a command with the openbox window manager on $DISPLAY (use after with-xvfb.sh):
# it sets _NET_ACTIVE_WINDOW, _NET_WM_PID checks and focus the way desktops do. Stopped
# by its pid afterwards.
set -u
if [ -z "${DISPLAY:-}" ]; then
    echo "with-openbox.sh: no DISPLAY; start it inside with-xvfb.sh" >&2
    exit 1
fi
log=$(mktemp "${TMPDIR:-/tmp}/quillvoice-openbox.XXXXXX")
openbox --sm-disable >"$log" 2>&1 &
wm=$!
stop() {
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
    rm -f "$log"
}
trap 'stop; exit 143' TERM INT
# A window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root window.
for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.05
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "with-openbox.sh: openbox did not start:" >&2
    cat "$log" >&2
    stop
    exit 1
fi
"$@"
rc=$?
stop
exit "$rc"
