#!/usr/bin/env bash
# Runs a command against a private X server: Xvfb on a free display, no TCP, stopped by
# its pid afterwards.
#
# The display number is ours to choose, at random from a high range, away from the low
# numbers that desktops and X servers finding a number themselves (-displayfd alone)
# take, so that servers starting at the same moment do not race for one.
# -noreset: by default the server resets whenever its last client leaves, and refuses
# connections meanwhile, which fails a test that reconnects right after.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/quillvoice-xvfb.XXXXXX")
# Ours take turns while they start, so that two never pick the same number.
exec 4>/tmp/.quillvoice-xvfb-start.lock
flock 4
display=
for _ in $(seq 50); do
    n=$((100 + RANDOM % 800))
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        display=$n
        break
    fi
done
if [ -z "$display" ]; then
    echo "with-xvfb.sh: no free display number" >&2
    exit 1
fi
Xvfb ":$display" -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$dir/display" 4>&- >"$dir/log" 2>&1 &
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
# The test keeps only a display that this script made (see ThrowawayHome.cpp).
export QUILLVOICE_TEST_DISPLAY=$DISPLAY
flock -u 4
exec 4>&-
"$@"
rc=$?
stop
exit "$rc"
