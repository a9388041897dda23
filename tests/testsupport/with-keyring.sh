#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus with a Secret Service keyring of its own,
# so keyring tests never touch the developer's keyring and leave no daemon behind.
#
#   with-keyring.sh [--unlocked | --locked | --no-service | --no-bus] command...
#
#   --unlocked    (default) gnome-keyring with an unlocked login keyring
#   --locked      gnome-keyring whose login keyring is locked, and no prompter to unlock it
#   --no-service  a session bus on which nothing provides the Secret Service
#   --no-bus      no session bus at all
#
# The chosen mode is exported as QUILLVOICE_TEST_KEYRING. Expects isolated.sh in front
# (a throwaway HOME and XDG_RUNTIME_DIR).
set -u

mode=unlocked
case "${1:-}" in
--unlocked | --locked | --no-service | --no-bus)
    mode=${1#--}
    shift
    ;;
esac
export QUILLVOICE_TEST_KEYRING=$mode
# QtKeychain prefers KWallet on a KDE desktop; here the Secret Service is what is tested.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION

# A bus without activatable services: nothing can start behind the test's back (a
# keyring daemon, a password prompter), so "no service" and "locked" stay what they say.
bare_bus_config() {
    local conf=$XDG_RUNTIME_DIR/quillvoice-test-bus.conf
    cat >"$conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$XDG_RUNTIME_DIR</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    printf '%s\n' "$conf"
}

if [ "$mode" = no-bus ]; then
    # A bus address that leads nowhere: no autolaunch, no stray bus daemon.
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/no-such-bus
    export QUILLVOICE_TEST_BUS=$DBUS_SESSION_BUS_ADDRESS
    unset DISPLAY WAYLAND_DISPLAY
    exec "$@"
fi

# Our own bus daemon as a child of this script (not dbus-run-session, which leaves its
# daemon to PID 1, and PID 1 here reaps nothing), so that it can be stopped and waited for.
pids=()
stop_all() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
        wait "${pids[i]}" 2>/dev/null
    done
}
trap stop_all EXIT

address_file=$XDG_RUNTIME_DIR/quillvoice-test-bus.address
dbus-daemon --nofork --nosyslog --config-file="$(bare_bus_config)" --print-address=1 \
    >"$address_file" 2>"$XDG_RUNTIME_DIR/quillvoice-test-bus.log" &
pids+=($!)
for _ in $(seq 200); do
    [ -s "$address_file" ] && break
    sleep 0.05
done
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$address_file")
export DBUS_SESSION_BUS_ADDRESS
# The test keeps only a bus that this script made (see ThrowawayHome.cpp).
export QUILLVOICE_TEST_BUS=$DBUS_SESSION_BUS_ADDRESS
if [ -z "$DBUS_SESSION_BUS_ADDRESS" ]; then
    echo "with-keyring.sh: the session bus did not start" >&2
    exit 1
fi

has_secret_service() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q 'boolean true'
}

if [ "$mode" = unlocked ] || [ "$mode" = locked ]; then
    printf '%s' quillvoice-test-password |
        gnome-keyring-daemon --foreground --unlock --components=secrets \
            >/dev/null 2>"$XDG_RUNTIME_DIR/quillvoice-test-keyring.log" &
    pids+=($!)
    for _ in $(seq 200); do
        has_secret_service && break
        sleep 0.05
    done
    if ! has_secret_service; then
        echo "with-keyring.sh: gnome-keyring did not start" >&2
        exit 1
    fi
    if [ "$mode" = locked ]; then
        dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
            org.freedesktop.Secret.Service.Lock \
            array:objpath:/org/freedesktop/secrets/collection/login >/dev/null
    fi
fi

"$@"
