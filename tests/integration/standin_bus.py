"""D-Bus stand-ins as child processes: a python3-gi script that prints "ready ADDRESS" once its
names are in place, takes commands on its standard input and logs each call as a JSON line;
optionally alone on a private session bus of its own.
"""

import json
import os
import select
import shutil
import stat
import subprocess

SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's, with python3-gi

# The session bus configuration without any service folder: a name nobody owns is an error at
# once, never a program the bus starts.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def bus_config(socket, services=None):
    """BUS_CONFIG listening at `socket`; with `services`, that one folder of services the bus
    may start."""
    text = BUS_CONFIG % socket
    if services:
        text = text.replace("  <policy", "  <servicedir>%s</servicedir>\n  <policy" % services, 1)
    return text


# Records its arguments, NUL-separated, at the path it is formatted with.
RECORDER = """#!/bin/sh
printf '%%s\\0' "$@" > '%s'
"""


def have_private_bus():
    if not shutil.which("dbus-run-session") or not os.path.exists(SYSTEM_PYTHON):
        return False
    probe = subprocess.run([SYSTEM_PYTHON, "-c", "from gi.repository import Gio"],
                           capture_output=True)
    return probe.returncode == 0


def write_executable(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, stat.S_IRWXU)


def on_private_bus(root, socket, args):
    """`args` run by dbus-run-session on a bus listening at `socket`, its config kept in root."""
    config = os.path.join(root, "bus.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(BUS_CONFIG % socket)
    return ["dbus-run-session", "--config-file=" + config, "--"] + args


class Standin:
    """A stand-in script running as `args`, its calls logged to `log`."""

    def __init__(self, args, log, env=None, name="the stand-in"):
        self.log = log
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        line = self.read_line(20.0)
        if not line.startswith(b"ready "):
            self.end()
            error = self.proc.stderr.read()
            self.close()
            raise AssertionError("%s did not start: %r %r" % (name, line, error))
        self.address = line[len(b"ready "):].decode()

    def read_line(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        return self.proc.stdout.readline().rstrip(b"\n") if ready else b""

    def tell(self, command, answer=b"ok"):
        self.proc.stdin.write(command.encode() + b"\n")
        self.proc.stdin.flush()
        if self.read_line(10.0) != answer:
            raise AssertionError("the stand-in did not take %r" % command)

    def calls(self, method=None):
        try:
            with open(self.log, encoding="utf-8") as f:
                return [c for c in map(json.loads, f) if method is None or c["method"] == method]
        except FileNotFoundError:
            return []

    def end(self):
        if self.proc.returncode is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def close(self):
        self.end()
        self.proc.stdout.close()
        self.proc.stderr.close()
