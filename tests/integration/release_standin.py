"""A stand-in release server on loopback, with keys and signatures made by minisign.

The server answers the paths it is given (bytes with or without a length, a status, a
redirect, a body cut short or held back) and records every request, so a test can tell what
was asked and what never was.
"""

import base64
import http.server
import os
import subprocess
import tempfile
import threading
import time


class Route:
    def __init__(self, body=b"", status=200, chunked=False, cut_at=None, redirect=None,
                 hold=None, chunk_size=65536):
        self.body = body
        self.status = status
        self.chunked = chunked       # no length: chunked transfer encoding
        self.cut_at = cut_at         # announce the whole length, send this many bytes, close
        self.redirect = redirect     # a Location to answer 302 with
        self.hold = hold             # a threading.Event: send half, then wait for it
        self.chunk_size = chunk_size


class ReleaseServer:
    def __init__(self, host="127.0.0.1"):
        self.routes = {}
        self.requests = []
        self.lock = threading.Lock()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                with owner.lock:
                    owner.requests.append(self.path)
                    route = owner.routes.get(self.path)
                if route is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "9")
                    self.end_headers()
                    self.wfile.write(b"not found")
                    return
                if route.redirect:
                    self.send_response(302)
                    self.send_header("Location", route.redirect)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(route.status)
                body = route.body
                if route.chunked:
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                    for start in range(0, len(body), route.chunk_size):
                        chunk = body[start:start + route.chunk_size]
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                    self.wfile.write(b"0\r\n\r\n")
                    return
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                if route.cut_at is not None:
                    self.wfile.write(body[:route.cut_at])
                    self.wfile.flush()
                    self.close_connection = True
                    return
                if route.hold is not None:
                    half = len(body) // 2
                    self.wfile.write(body[:half])
                    self.wfile.flush()
                    route.hold.wait(60)
                    try:
                        self.wfile.write(body[half:])
                    except OSError:
                        pass
                    return
                view = memoryview(body)
                for start in range(0, len(body), route.chunk_size):
                    self.wfile.write(view[start:start + route.chunk_size])

        self.server = http.server.ThreadingHTTPServer((host, 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path, host="127.0.0.1"):
        return "http://%s:%d%s" % (host, self.port, path)

    def asked(self, path):
        with self.lock:
            return self.requests.count(path)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Signer:
    """A minisign key pair in a temporary folder."""

    def __init__(self, folder=None):
        self.folder = folder or tempfile.mkdtemp(prefix="orvane-keys-")
        self.public = os.path.join(self.folder, "key.pub")
        self.secret = os.path.join(self.folder, "key.sec")
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", self.public, "-s", self.secret],
                       check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

    @property
    def public_base64(self):
        with open(self.public, "rb") as f:
            return base64.b64encode(f.read()).decode("ascii")

    def sign(self, path, legacy=False):
        """The base64 of the signature file of `path`, as the manifest carries it."""
        signature = path + ".minisig"
        command = ["minisign", "-S", "-s", self.secret, "-m", path, "-x", signature,
                   "-t", "orvane test release"]
        if legacy:
            command.insert(2, "-l")
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        with open(signature, "rb") as f:
            return base64.b64encode(f.read()).decode("ascii")


def payload_script(version, extra=""):
    """A program that answers --version as Orvane `version` would."""
    return ("#!/bin/sh\n"
            "if [ \"$1\" = --version ]; then echo \"Orvane %s\"; exit 0; fi\n%s" % (version, extra)
            ).encode("utf-8")


def manifest(version, program=None, module=None, notes=None, date=None):
    record = {"version": version, "platforms": {}}
    if notes is not None:
        record["notes"] = notes
    if date is not None:
        record["pub_date"] = date
    if program is not None:
        entry = {"url": program[0], "signature": program[1]}
        if module is not None:
            entry["desktopModule"] = {"url": module[0], "signature": module[1]}
        record["platforms"]["linux-x86_64"] = entry
    return record


def wait_for(predicate, timeout=10.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)
