#!/bin/sh
# Runs the given keyring cases against a real keyring daemon on a bus of their own, in a
# temporary home: the bus and everything it starts get the temporary folders, never the
# user's own keyring. The bus has no service folders, so no prompter can start either.
#   run_keyring.sh TEST_BINARY GTEST_FILTER
set -eu
binary=$1
filter=$2
root=$(mktemp -d "${TMPDIR:-/tmp}/orvane-keyring.XXXXXX")
trap 'rm -rf "$root"' EXIT INT TERM
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
  XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
cat > "$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$root/runtime/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
# The daemon reads the login keyring's password on standard input and creates that keyring.
dbus-run-session --config-file="$root/bus.conf" -- sh -c '
  printf "test password" | gnome-keyring-daemon --unlock --components=secrets > /dev/null
  # The daemon forks before it takes its name on the bus: wait for the name.
  tries=0
  until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null |
      grep -q true; do
    tries=$((tries + 1))
    [ "$tries" -lt 400 ] || { echo "the keyring daemon did not start" >&2; exit 1; }
    sleep 0.05
  done
  exec "$0" --gtest_filter="$1"' "$binary" "$filter"
# The daemon leaves with the bus it was connected to.
