#!/usr/bin/env python3
"""A stand-in for the system's URL opener, run with the sign-in address as its one argument:

    browser_standin.py ADDRESS

It appends a JSON line to the file named by BROWSER_STANDIN_RECORD: {"event": "start"} with
its arguments, environment, open descriptors and where its standard input and output lead.
Then, as a browser and a user who consents would, it follows the address: GET ADDRESS (the
stand-in's consent page), read the 302's Location and GET it at the loopback listener, in a
detached process while the opener itself exits 0 at once. The outcome is appended as
{"event": "followed", ...} (the statuses, the Location and the listener's raw reply) or
{"event": "follow_failed", "error": ...}.

BROWSER_STANDIN_MODE, words joined by ",":
  exit1       record, follow nothing, exit 1
  nofollow    record and exit 0, nothing ever reaches the listener
  foreground  follow in this process and exit 0 only when that is done and
              BROWSER_STANDIN_HOLD seconds (default 6) have passed since the start
  stdout      print lines to standard output (as some openers do) before following
  stale       change the state in the callback (its last character)
  declined    call back with error=access_denied and the state, as a user who declines
  noise       ask the listener for /favicon.ico and POST / first, as browsers do
BROWSER_STANDIN_DELAY: seconds to wait before following (default 0).
"""

import json
import os
import socket
import sys
import time
import urllib.parse


def record(entry):
    path = os.environ.get("BROWSER_STANDIN_RECORD")
    if not path:
        return
    entry = dict(entry, pid=os.getpid(), time=time.time())
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def descriptors():
    fds = {}
    for name in os.listdir("/proc/self/fd"):
        try:
            fds[name] = os.readlink("/proc/self/fd/" + name)
        except OSError:
            pass  # the folder's own descriptor, closed by now
    return fds


def exchange(host, port, request, timeout=10.0):
    """Sends `request` (bytes) and reads the reply until the server closes."""
    with socket.create_connection((host, port), timeout=timeout) as conn:
        conn.sendall(request)
        reply = b""
        while True:
            data = conn.recv(65536)
            if not data:
                return reply
            reply += data


def get(url, extra=b""):
    parts = urllib.parse.urlsplit(url)
    target = (parts.path or "/") + ("?" + parts.query if parts.query else "")
    request = ("GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: browser-standin\r\n"
               "Accept: text/html\r\nConnection: close\r\n\r\n" % (target, parts.netloc)
               ).encode("utf-8") + extra
    return parts, exchange(parts.hostname, parts.port or 80, request)


def status_of(reply):
    line = reply.split(b"\r\n", 1)[0].split()
    return int(line[1]) if len(line) > 1 and line[1].isdigit() else None


def header(reply, name):
    head = reply.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")[1:]
    for line in head:
        key, _, value = line.partition(":")
        if key.strip().lower() == name.lower():
            return value.strip()
    return None


def follow(address, modes):
    delay = float(os.environ.get("BROWSER_STANDIN_DELAY") or 0)
    if delay:
        time.sleep(delay)
    try:
        _, consent = get(address)
        location = header(consent, "Location")
        if status_of(consent) != 302 or not location:
            record({"event": "follow_failed", "error": "no redirect from the consent page",
                    "auth_status": status_of(consent),
                    "auth_reply": consent.decode("utf-8", "replace")})
            return
        callback = urllib.parse.urlsplit(location)
        pairs = urllib.parse.parse_qsl(callback.query, keep_blank_values=True)
        if "declined" in modes:
            state = [v for k, v in pairs if k == "state"]
            pairs = [("error", "access_denied")] + [("state", s) for s in state[:1]]
        if "stale" in modes:
            pairs = [(k, (v[:-1] + ("A" if v[-1:] != "A" else "B")) if k == "state" else v)
                     for k, v in pairs]
        query = callback.query
        if modes & {"declined", "stale"}:
            query = urllib.parse.urlencode(pairs)
        target = urllib.parse.urlunsplit((callback.scheme, callback.netloc, callback.path,
                                          query, ""))
        noise = []
        if "noise" in modes:
            base = "%s://%s" % (callback.scheme, callback.netloc)
            noise.append(get(base + "/favicon.ico")[1].decode("utf-8", "replace"))
            request = ("POST /?%s HTTP/1.1\r\nHost: %s\r\nContent-Length: 0\r\n"
                       "Connection: close\r\n\r\n" % (query, callback.netloc)).encode()
            noise.append(exchange(callback.hostname, callback.port or 80, request)
                         .decode("utf-8", "replace"))
        _, reply = get(target)
        record({"event": "followed", "auth_status": 302, "location": location,
                "callback": target, "noise": noise, "callback_status": status_of(reply),
                "callback_reply": reply.decode("utf-8", "replace")})
    except OSError as e:
        record({"event": "follow_failed", "error": str(e)})


def detach():
    """True in a grandchild that outlives this process; False in the opener itself."""
    if os.fork() > 0:
        os.wait()
        return False
    os.setsid()
    if os.fork() > 0:
        os._exit(0)
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    return True


def main():
    modes = {m for m in (os.environ.get("BROWSER_STANDIN_MODE") or "").split(",") if m}
    started = time.monotonic()
    record({"event": "start", "argv": sys.argv, "env": dict(os.environ),
            "stdin": os.readlink("/proc/self/fd/0") if os.path.exists("/proc/self/fd/0")
            else None,
            "stdout": os.readlink("/proc/self/fd/1") if os.path.exists("/proc/self/fd/1")
            else None,
            "fds": descriptors(), "modes": sorted(modes)})
    if "exit1" in modes:
        return 1
    if "stdout" in modes:
        print("Opening in existing browser session.", flush=True)
        print("browser-standin: " + (sys.argv[1] if len(sys.argv) > 1 else ""), flush=True)
    if "nofollow" in modes or len(sys.argv) != 2:
        return 0
    if "foreground" in modes:
        follow(sys.argv[1], modes)
        hold = float(os.environ.get("BROWSER_STANDIN_HOLD") or 6)
        time.sleep(max(0.0, hold - (time.monotonic() - started)))
        record({"event": "exit", "after": time.monotonic() - started})
        return 0
    if detach():
        try:
            follow(sys.argv[1], modes)
        finally:
            os._exit(0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
