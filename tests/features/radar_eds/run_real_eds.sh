#!/bin/sh
# Runs the RealEds cases of the given test binary against the system's calendar services on a
# bus of their own, in a temporary home: the sources and calendar files are written before any
# service starts (a running backend does not reread its files).
set -eu
binary=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/orvane-eds.XXXXXX")
trap 'rm -rf "$root"' EXIT INT TERM
config=$root/config
data=$root/data
runtime=$root/runtime
mkdir -p "$config/evolution/sources" "$data" "$root/cache" "$runtime"
chmod 700 "$runtime"

tomorrow=$(date -u -d '+1 day' +%Y%m%d)
later=$(date -u -d '+3 days' +%Y%m%d)

source_file() {  # uid, display name, extension group, backend
  cat > "$config/evolution/sources/$1.source" <<SOURCE
[Data Source]
DisplayName=$2
Enabled=true
Parent=local-stub

[$3]
BackendName=$4
SOURCE
}

source_file work Work Calendar local
source_file chores Chores "Task List" local
source_file broken Broken Calendar no-such-backend
source_file garbled Garbled Calendar local

mkdir -p "$data/evolution/calendar/work" "$data/evolution/tasks/chores" \
  "$data/evolution/calendar/garbled"
cat > "$data/evolution/calendar/work/calendar.ics" <<ICS
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//test//EN
BEGIN:VEVENT
UID:review
DTSTAMP:20260101T000000Z
DTSTART:${tomorrow}T100000Z
DTEND:${tomorrow}T110000Z
SUMMARY:Review
END:VEVENT
BEGIN:VEVENT
UID:standup
DTSTAMP:20260101T000000Z
DTSTART:${tomorrow}T080000Z
DTEND:${tomorrow}T081500Z
RRULE:FREQ=DAILY;COUNT=3
SUMMARY:Standup
END:VEVENT
END:VCALENDAR
ICS
cat > "$data/evolution/tasks/chores/tasks.ics" <<ICS
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//test//EN
BEGIN:VTODO
UID:rent
DTSTAMP:20260101T000000Z
DUE;VALUE=DATE:${later}
SUMMARY:Pay rent
END:VTODO
BEGIN:VTODO
UID:done
DTSTAMP:20260101T000000Z
DUE;VALUE=DATE:${later}
STATUS:COMPLETED
SUMMARY:Done already
END:VTODO
END:VCALENDAR
ICS
printf 'BEGIN:VCALENDAR\n\001\002 not a calendar {{{\nBEGIN:VEVENT\nDTSTART:garbage\n' \
  > "$data/evolution/calendar/garbled/calendar.ics"

# The services the bus starts inherit this environment.
status=0
env HOME="$root" XDG_CONFIG_HOME="$config" XDG_DATA_HOME="$data" XDG_CACHE_HOME="$root/cache" \
  XDG_RUNTIME_DIR="$runtime" LANG=C.UTF-8 GSETTINGS_BACKEND=memory ORVANE_REAL_EDS=1 \
  dbus-run-session -- "$binary" --gtest_filter='RealEds*' || status=$?
exit $status
