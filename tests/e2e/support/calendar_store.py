#!/usr/bin/python3
"""A private session bus for the end-to-end flows of the radar, kept by this process for a
Node test (calendar_store.mjs):

    calendar_store.py check       prints {"eds", "keyring", "bus"}: why each cannot run, or null
    calendar_store.py start       reads one JSON line on standard input, then starts:
        {"kind": "eds", "sources": [{"uid", "title", "kind", "components"}, ...]}
            the real calendar store (tests/integration/eds_sandbox.py), sources seeded
            before its first client;
        {"kind": "bus", "keyring": true|false}
            a bus without service folders (tests/integration/keyring_sandbox.py), with a
            real keyring daemon on it or nothing at all.

Once up it prints one JSON line {"address", "root", "env"} (`env`: what a client of the
store needs) and waits until its standard input closes or it is told SIGTERM/SIGINT; then it
stops everything it started and exits 0, or 1 (with why on standard error) when something
was left running. A test that dies closes the pipe, so nothing outlives it.
"""

import json
import os
import shutil
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "integration"))

import eds_sandbox  # noqa: E402
import keyring_sandbox  # noqa: E402
from eds_sandbox import EdsBus, calendar_text  # noqa: E402
from keyring_sandbox import KeyringBus  # noqa: E402


class Stop(Exception):
    pass


def on_signal(_number, _frame):
    raise Stop()


def start_eds(request):
    bus = EdsBus()
    try:
        for source in request.get("sources", []):
            bus.add_source(source["uid"], source["title"], kind=source.get("kind", "calendar"),
                           ics=calendar_text(*source.get("components", [])))
        bus.start()
    except BaseException:
        bus.cleanup()
        raise
    env = bus.client_env()
    return bus.cleanup, {"address": bus.address, "root": bus.root, "env": env}


def start_bus(request):
    bus = KeyringBus()
    try:
        bus.start(keyring=bool(request.get("keyring")))
    except BaseException:
        bus.stop()
        raise
    return bus.stop, {"address": bus.address, "root": bus.root, "env": bus.env()}


def main():
    if sys.argv[1:] == ["check"]:
        print(json.dumps({"eds": eds_sandbox.missing(), "keyring": keyring_sandbox.MISSING,
                          "bus": None if shutil.which("dbus-daemon")
                          else "dbus-daemon is not installed"}))
        return 0
    if sys.argv[1:] != ["start"]:
        sys.stderr.write(__doc__)
        return 2
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    request = json.loads(sys.stdin.readline())
    stop = None
    try:
        stop, answer = (start_eds if request["kind"] == "eds" else start_bus)(request)
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()
        while sys.stdin.buffer.read(4096):
            pass
    except Stop:
        pass
    finally:
        # A second signal while stopping must not leave the store half stopped.
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        if stop is not None:
            try:
                stop()
            except AssertionError as e:
                sys.stderr.write("calendar_store.py: %s\n" % e)
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
