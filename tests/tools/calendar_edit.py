#!/usr/bin/python3
"""Edits the desktop's calendar store through libecal, as a calendar application would.

For tests: run it with the environment of the store's session bus (DBUS_SESSION_BUS_ADDRESS
and the XDG folders of the sandbox that bus serves). Every command prints one JSON line.

  calendar_edit.py sources
  calendar_edit.py objects SOURCE_UID
  calendar_edit.py add-event SOURCE_UID --uid X --summary S --start WHEN [--end WHEN]
                   [--tzid ZONE] [--rrule RULE] [--exdate WHEN ...] [--status STATUS]
                   [--property LINE ...]
  calendar_edit.py add-task SOURCE_UID --uid X --summary S [--due WHEN] [--tzid ZONE]
                   [--status STATUS] [--completed WHEN] [--property LINE ...]
  calendar_edit.py modify SOURCE_UID --uid X [--summary S] [--start WHEN] [--end WHEN]
                   [--due WHEN] [--tzid ZONE] [--status STATUS] [--property LINE ...]
  calendar_edit.py remove SOURCE_UID --uid X
  calendar_edit.py add-source SOURCE_UID --title T [--kind calendar|tasks] [--backend NAME]
  calendar_edit.py rename-source SOURCE_UID --title T
  calendar_edit.py remove-source SOURCE_UID
  calendar_edit.py enable-source SOURCE_UID | disable-source SOURCE_UID

WHEN is "YYYY-MM-DD" (a date), "YYYY-MM-DDTHH:MM[:SS]" (floating, or in --tzid's zone),
the same with "Z" (UTC), or "@SECONDS" (UTC). The zone of --tzid comes from the zone
database. A --property LINE is a whole content line ("LOCATION:Room 4") added as given.
"""

import argparse
import datetime
import json
import re
import sys

import gi

gi.require_version("ECal", "2.0")
gi.require_version("EDataServer", "1.2")
gi.require_version("ICalGLib", "3.0")
from gi.repository import ECal, EDataServer, GLib, ICalGLib  # noqa: E402

# (guint32) -1: open without waiting for the backend to be online; a positive count waits
# that long even for a local calendar.
CONNECT_SECONDS = 0xFFFFFFFF

EXTENSIONS = {
    "calendar": (EDataServer.SOURCE_EXTENSION_CALENDAR, ECal.ClientSourceType.EVENTS),
    "tasks": (EDataServer.SOURCE_EXTENSION_TASK_LIST, ECal.ClientSourceType.TASKS),
}


class Failure(Exception):
    pass


# ---- Times ----

WHEN = re.compile(r"^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2}))?(Z)?)?$")


def ical_value(when, tzid):
    """(parameters, value) of a date-time property for WHEN."""
    if when.startswith("@"):
        moment = datetime.datetime.fromtimestamp(int(when[1:]), datetime.timezone.utc)
        return "", moment.strftime("%Y%m%dT%H%M%SZ")
    match = WHEN.match(when)
    if not match:
        raise Failure("not a time: %r" % when)
    year, month, day, hour, minute, second, utc = match.groups()
    if hour is None:
        return ";VALUE=DATE", "%s%s%s" % (year, month, day)
    value = "%s%s%sT%s%s%s" % (year, month, day, hour, minute, second or "00")
    if utc:
        return "", value + "Z"
    if tzid:
        return ";TZID=" + tzid, value
    return "", value


def time_line(name, when, tzid):
    parameters, value = ical_value(when, tzid)
    return "%s%s:%s" % (name, parameters, value)


def escape_text(text):
    return (text.replace("\\", "\\\\").replace(";", "\\;").replace(",", "\\,")
            .replace("\n", "\\n"))


# ---- The store ----

def registry():
    return EDataServer.SourceRegistry.new_sync(None)


def find_source(reg, uid):
    source = reg.ref_source(uid)
    if source is None:
        raise Failure("no source %r" % uid)
    for kind, (extension, _) in EXTENSIONS.items():
        if source.has_extension(extension):
            return source, kind
    raise Failure("source %r is neither a calendar nor a task list" % uid)


def connect(source, kind):
    client = ECal.Client.connect_sync(source, EXTENSIONS[kind][1], CONNECT_SECONDS, None)
    if client is None:
        raise Failure("could not open %r" % source.get_uid())
    return client


def add_zone(client, tzid):
    if not tzid:
        return
    zone = ICalGLib.Timezone.get_builtin_timezone(tzid)
    if zone is None:
        raise Failure("no zone %r in the zone database" % tzid)
    client.add_timezone_sync(zone, None)


def property_lines(args, kind):
    """The content lines the options ask for, by property name."""
    lines = {}
    if getattr(args, "summary", None) is not None:
        lines["SUMMARY"] = ["SUMMARY:" + escape_text(args.summary)]
    for name in ("start", "end", "due", "completed"):
        when = getattr(args, name, None)
        if when is None:
            continue
        prop = {"start": "DTSTART", "end": "DTEND", "due": "DUE", "completed": "COMPLETED"}[name]
        # COMPLETED is always UTC.
        lines[prop] = [time_line(prop, when, None if name == "completed" else args.tzid)]
    if getattr(args, "rrule", None):
        lines["RRULE"] = ["RRULE:" + args.rrule]
    if getattr(args, "exdate", None):
        lines["EXDATE"] = [time_line("EXDATE", when, args.tzid) for when in args.exdate]
    if getattr(args, "status", None):
        lines["STATUS"] = ["STATUS:" + args.status]
    for line in getattr(args, "property", None) or []:
        name = re.split(r"[;:]", line, 1)[0].upper()
        lines.setdefault(name, []).append(line)
    return lines


def component_text(kind, uid, lines):
    tag = "VEVENT" if kind == "calendar" else "VTODO"
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")
    body = ["BEGIN:" + tag, "UID:" + uid, "DTSTAMP:" + stamp]
    for group in lines.values():
        body.extend(group)
    body.append("END:" + tag)
    return "\r\n".join(body) + "\r\n"


def parse_component(text):
    component = ICalGLib.Component.new_from_string(text)
    if component is None:
        raise Failure("not a calendar component: %r" % text)
    return component


# ---- Commands ----

def cmd_sources(_args):
    reg = registry()
    out = []
    for kind, (extension, _) in EXTENSIONS.items():
        for source in reg.list_sources(extension):
            parent_uid = source.get_parent()
            parent = reg.ref_source(parent_uid) if parent_uid else None
            out.append({"uid": source.get_uid(), "kind": kind,
                        "title": source.get_display_name(),
                        "account": parent.get_display_name() if parent else "",
                        "enabled": source.get_enabled()})
    out.sort(key=lambda s: (s["kind"], s["uid"]))
    return out


def cmd_objects(args):
    source, kind = find_source(registry(), args.source)
    client = connect(source, kind)
    ok, components = client.get_object_list_sync("#t", None)
    if not ok:
        raise Failure("could not read %r" % args.source)
    return sorted((c.as_ical_string() for c in components))


def cmd_add(args, kind_wanted):
    source, kind = find_source(registry(), args.source)
    if kind != kind_wanted:
        raise Failure("source %r is not a %s source" % (args.source, kind_wanted))
    client = connect(source, kind)
    add_zone(client, args.tzid)
    component = parse_component(component_text(kind, args.uid, property_lines(args, kind)))
    ok, uid = client.create_object_sync(component, ECal.OperationFlags.NONE, None)
    if not ok:
        raise Failure("could not add %r" % args.uid)
    return {"uid": uid}


def cmd_modify(args):
    source, kind = find_source(registry(), args.source)
    client = connect(source, kind)
    add_zone(client, args.tzid)
    ok, component = client.get_object_sync(args.uid, None, None)
    if not ok or component is None:
        raise Failure("no object %r in %r" % (args.uid, args.source))
    text = component.as_ical_string()
    lines = property_lines(args, kind)
    # Unfold, drop the properties being replaced, then add the new lines before the end.
    unfolded = re.sub(r"\r?\n[ \t]", "", text).splitlines()
    kept = [line for line in unfolded
            if re.split(r"[;:]", line, 1)[0].upper() not in lines]
    end = max(i for i, line in enumerate(kept) if line.startswith("END:"))
    new_lines = [line for group in lines.values() for line in group]
    updated = parse_component("\r\n".join(kept[:end] + new_lines + kept[end:]) + "\r\n")
    ok = client.modify_object_sync(updated, ECal.ObjModType.ALL, ECal.OperationFlags.NONE,
                                   None)
    if not ok:
        raise Failure("could not modify %r" % args.uid)
    return {"uid": args.uid}


def cmd_remove(args):
    source, kind = find_source(registry(), args.source)
    client = connect(source, kind)
    ok = client.remove_object_sync(args.uid, None, ECal.ObjModType.ALL,
                                   ECal.OperationFlags.NONE, None)
    if not ok:
        raise Failure("could not remove %r" % args.uid)
    return {"uid": args.uid}


def cmd_add_source(args):
    # Through the registry, as a calendar application does: a running registry does not
    # notice .source files written behind its back.
    reg = registry()
    source = EDataServer.Source.new_with_uid(args.source, None)
    source.set_display_name(args.title)
    source.set_parent(args.parent)
    extension = source.get_extension(EXTENSIONS[args.kind][0])
    extension.set_backend_name(args.backend)
    reg.commit_source_sync(source, None)
    return {"uid": args.source}


def cmd_rename_source(args):
    source = registry().ref_source(args.source)
    if source is None:
        raise Failure("no source %r" % args.source)
    source.set_display_name(args.title)
    source.write_sync(None)
    return {"uid": args.source}


def cmd_enable_source(args, enabled):
    source = registry().ref_source(args.source)
    if source is None:
        raise Failure("no source %r" % args.source)
    source.set_enabled(enabled)
    source.write_sync(None)
    return {"uid": args.source}


def cmd_remove_source(args):
    source = registry().ref_source(args.source)
    if source is None:
        raise Failure("no source %r" % args.source)
    source.remove_sync(None)
    return {"uid": args.source}


def main(argv):
    parser = argparse.ArgumentParser(prog="calendar_edit.py")
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("sources")
    objects = sub.add_parser("objects")
    objects.add_argument("source")

    def common(p, summary_required):
        p.add_argument("source")
        p.add_argument("--uid", required=True)
        p.add_argument("--summary", required=summary_required)
        p.add_argument("--tzid")
        p.add_argument("--status")
        p.add_argument("--property", action="append")

    event = sub.add_parser("add-event")
    common(event, True)
    event.add_argument("--start", required=True)
    event.add_argument("--end")
    event.add_argument("--rrule")
    event.add_argument("--exdate", action="append")
    task = sub.add_parser("add-task")
    common(task, True)
    task.add_argument("--due")
    task.add_argument("--completed")
    task.add_argument("--rrule")
    modify = sub.add_parser("modify")
    common(modify, False)
    for name in ("--start", "--end", "--due", "--completed", "--rrule"):
        modify.add_argument(name)
    modify.add_argument("--exdate", action="append")
    remove = sub.add_parser("remove")
    remove.add_argument("source")
    remove.add_argument("--uid", required=True)

    add_source = sub.add_parser("add-source")
    add_source.add_argument("source")
    add_source.add_argument("--title", required=True)
    add_source.add_argument("--kind", choices=sorted(EXTENSIONS), default="calendar")
    add_source.add_argument("--backend", default="local")
    add_source.add_argument("--parent", default="local-stub")
    rename_source = sub.add_parser("rename-source")
    rename_source.add_argument("source")
    rename_source.add_argument("--title", required=True)
    remove_source = sub.add_parser("remove-source")
    remove_source.add_argument("source")
    for name in ("enable-source", "disable-source"):
        sub.add_parser(name).add_argument("source")

    args = parser.parse_args(argv)
    try:
        if args.command == "sources":
            result = cmd_sources(args)
        elif args.command == "objects":
            result = cmd_objects(args)
        elif args.command == "add-event":
            result = cmd_add(args, "calendar")
        elif args.command == "add-task":
            result = cmd_add(args, "tasks")
        elif args.command == "modify":
            result = cmd_modify(args)
        elif args.command == "remove":
            result = cmd_remove(args)
        elif args.command == "add-source":
            result = cmd_add_source(args)
        elif args.command == "rename-source":
            result = cmd_rename_source(args)
        elif args.command in ("enable-source", "disable-source"):
            result = cmd_enable_source(args, args.command == "enable-source")
        else:
            result = cmd_remove_source(args)
    except (Failure, GLib.Error) as error:
        message = error.message if isinstance(error, GLib.Error) else str(error)
        print("calendar_edit.py: " + message, file=sys.stderr)
        return 1
    print(json.dumps(result, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
