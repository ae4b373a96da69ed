"""Clients that try to exhaust the bridge: endless heads, huge bodies, and hundreds of idle,
slow or streaming connections. The page must still be answered at once, and the process's
memory must stay where it was."""

import gzip
import os
import resource
import socket
import sys
import threading
import time

from orvane_process import TOKEN, OrvaneTestCase, parse_status, read_head

MIB = 1 << 20
HEAD_TIME = 5.0  # seconds from connect to the end of a request's head


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s in /proc/%d/status" % (field, pid))


def raise_descriptor_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and (hard == resource.RLIM_INFINITY or soft < hard):
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def pour(port, head, filler, total, timeout=30.0):
    """Sends `head`, then `filler` over and over up to `total` bytes, reading as it goes; stops
    once the server has answered and closed its side. Returns (answer, bytes sent after the
    head)."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        sock.sendall(head)
        sock.setblocking(False)
        answer, sent, closed = b"", 0, False
        deadline = time.monotonic() + timeout
        while not closed and time.monotonic() < deadline:
            try:
                chunk = sock.recv(65536)
                if not chunk:
                    closed = True
                    break
                answer += chunk
                continue
            except BlockingIOError:
                pass
            except ConnectionResetError:
                break
            if sent >= total:
                time.sleep(0.01)
                continue
            offset = sent % len(filler)
            try:
                sent += sock.send(filler[offset:offset + min(total - sent, len(filler) - offset)])
            except BlockingIOError:
                time.sleep(0.001)
            except (BrokenPipeError, ConnectionResetError):
                break
        return answer, sent
    finally:
        sock.close()


def is_open(sock):
    """Whether the server has neither closed `sock` nor written to it."""
    try:
        return sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) is None
    except BlockingIOError:
        return True
    except OSError:
        return False


def ended(sock, patience):
    """Reads what the server still sends until it closes `sock` (True) or `patience` passes."""
    deadline = time.monotonic() + patience
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            sock.settimeout(left)
            if not sock.recv(65536):
                return True
    except socket.timeout:
        return False
    except OSError:
        return True


class Memory(OrvaneTestCase):
    def setUp(self):
        self.orvane = self.start()
        self.orvane.snapshot()
        time.sleep(0.5)
        self.idle_kb = status_kb(self.orvane.proc.pid, "VmHWM")

    def head(self, method, path, extra="", token=True):
        text = "%s %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % (method, path, self.orvane.port)
        if token:
            text += "X-Orvane-Token: %s\r\n" % TOKEN
        return (text + extra).encode("latin-1")

    def assertFlat(self, slack_kb, what):
        peak = status_kb(self.orvane.proc.pid, "VmHWM")
        bound = self.idle_kb * 1.2 + slack_kb
        self.assertLess(peak, bound, "%s: VmHWM %d kB, idle %d kB" % (what, peak, self.idle_kb))

    def test_an_endless_request_line_or_header_is_refused_without_growing(self):
        cases = [
            ("1 GiB without a line feed", self.head("GET", "/", token=False)[:5], 1024 * MIB, 414),
            ("a 300 MB header value", self.head("GET", "/", "X-Value: ", token=False), 300 * MIB,
             431),
        ]
        for label, head, total, status in cases:
            with self.subTest(label):
                answer, sent = pour(self.orvane.port, head, b"a" * MIB, total)
                self.assertEqual(parse_status(answer), status, answer[:200])
                self.assertIn(b"Connection: close", answer)
                self.assertLess(sent, total, "the server read all of it")
                self.assertFlat(4096, label)
        self.assertEqual(self.orvane.ipc("get_snapshot").status, 200)

    def test_every_body_byte_counts_toward_16_mib(self):
        chunk = b"%x\r\n%s\r\n" % (MIB, b"a" * MIB)
        inflating = gzip.compress(b" " * (64 * MIB))
        limit_kb = 16 * 1024
        cases = [
            # Without the token nothing takes a body, and none is read.
            ("200 MB in chunks to the page", self.head("POST", "/", "Transfer-Encoding: chunked"
                                                       "\r\n\r\n", token=False),
             chunk, 200 * MIB, 404, 4096),
            # With it, a body is read up to the limit (and kept, to be handed on whole).
            ("200 MB in chunks", self.head("POST", "/ipc/get_snapshot",
                                           "Transfer-Encoding: chunked\r\n\r\n"),
             chunk, 200 * MIB, 413, limit_kb + 8192),
            ("64 MiB inflated from %d bytes" % len(inflating),
             self.head("POST", "/ipc/get_snapshot",
                       "Content-Encoding: gzip\r\nContent-Length: %d\r\n\r\n" % len(inflating)),
             inflating, len(inflating), 413, limit_kb + 8192),
        ]
        for label, head, filler, total, status, slack_kb in cases:
            with self.subTest(label):
                answer, _ = pour(self.orvane.port, head, filler, total)
                self.assertEqual(parse_status(answer), status, answer[:200])
                self.assertIn(b"Connection: close", answer)
                self.assertFlat(slack_kb, label)
        self.assertEqual(self.orvane.ipc("get_snapshot").status, 200)


class Answers(OrvaneTestCase):
    def test_a_long_address_is_answered_414_and_the_connection_closed(self):
        orvane = self.start()
        request = "GET /%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % ("a" * 9000, orvane.port)
        with socket.create_connection(("127.0.0.1", orvane.port), timeout=10) as sock:
            sock.sendall(request.encode("ascii"))
            answer = b""
            while True:
                chunk = sock.recv(65536)  # a connection left open times out here
                if not chunk:
                    break
                answer += chunk
        self.assertEqual(parse_status(answer), 414, answer[:200])

    def test_a_body_that_is_not_utf8_is_refused_with_the_readers_reason(self):
        orvane = self.start()
        response = orvane.ipc("mutate", body=b'{"operation":"\xff"}')
        self.assertEqual(response.status, 400, response)
        self.assertEqual(response.text, "The arguments must be one JSON object. The body is not "
                                        "JSON: invalid unicode code point at line 1 column 15.")
        self.assertIsNone(orvane.snapshot()["focus"]["state"])

    def test_a_form_body_over_8_kib_is_read_like_any_other_and_refused_for_what_it_is(self):
        orvane = self.start()
        form = "a=" + "x" * 9000
        response = orvane.ipc("get_snapshot", body=form.encode(),
                              headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(response.status, 400, response)
        self.assertEqual(response.text, "The arguments must be one JSON object. The body is not "
                                        "JSON: expected value at line 1 column 1.")


class Starvation(OrvaneTestCase):
    IDLE = 500
    SLOW = 300
    STREAMS = 300

    def connect(self, port):
        sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        sock.settimeout(None)  # so that MSG_DONTWAIT looks without waiting
        self.addCleanup(sock.close)
        return sock

    def test_the_page_is_served_beside_idle_slow_and_streaming_connections(self):
        raise_descriptor_limit()
        orvane = self.start()
        orvane.snapshot()
        port = orvane.port
        stream_request = ("GET /events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Orvane-Token: %s\r\n"
                          "Accept: text/event-stream\r\n\r\n" % (port, TOKEN)).encode("ascii")
        streams = []
        for _ in range(self.STREAMS):
            streams.append(self.connect(port))
            streams[-1].sendall(stream_request)
        opened = time.monotonic()
        idle = [self.connect(port) for _ in range(self.IDLE)]
        slow = [self.connect(port) for _ in range(self.SLOW)]

        # One more byte of a head every second on each slow connection.
        drip = ("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Slow: %s\r\n\r\n"
                % (port, "s" * 40)).encode("ascii")
        stop = threading.Event()

        def dribble():
            for index in range(len(drip)):
                for sock in slow:
                    try:
                        sock.send(drip[index:index + 1], socket.MSG_DONTWAIT)
                    except OSError:
                        pass
                if stop.wait(1.0):
                    return

        dripper = threading.Thread(target=dribble, daemon=True)
        dripper.start()
        self.addCleanup(dripper.join)
        self.addCleanup(stop.set)
        time.sleep(0.3)
        self.assertTrue(all(is_open(sock) for sock in idle + slow),
                        "hostile connections closed before the page asked")

        started = time.monotonic()
        page = orvane.request("GET", "/", token=False)
        page_seconds = time.monotonic() - started
        started = time.monotonic()
        snapshot = orvane.ipc("get_snapshot")
        snapshot_seconds = time.monotonic() - started
        started = time.monotonic()
        stream = self.connect(port)
        stream.sendall(stream_request)
        stream_head = read_head(stream)
        stream_seconds = time.monotonic() - started
        still_open = sum(is_open(sock) for sock in idle + slow)
        print("\nunder load (%d of %d hostile connections still open): GET / %.3f s, "
              "get_snapshot %.3f s, new /events %.3f s"
              % (still_open, self.IDLE + self.SLOW, page_seconds, snapshot_seconds,
                 stream_seconds), file=sys.stderr)
        self.assertEqual(page.status, 200, page)
        self.assertEqual(snapshot.status, 200, snapshot)
        self.assertEqual(parse_status(stream_head), 200, stream_head)
        # The goal is 1 s each; the bound leaves room for a loaded machine.
        for label, seconds in (("GET /", page_seconds), ("get_snapshot", snapshot_seconds),
                               ("/events", stream_seconds)):
            self.assertLess(seconds, 3.0, label)

        # Heads are due within the head time of connecting, however slowly the bytes come.
        deadline = opened + HEAD_TIME + 5.0
        while time.monotonic() < deadline and any(is_open(sock) for sock in idle + slow):
            time.sleep(0.1)
        self.assertTrue(all(ended(sock, 0.05) for sock in idle + slow),
                        "connections outlived the head time")
        # Only the newest event streams stay; the new one is among them.
        self.assertTrue(ended(streams[0], 5.0))
        self.assertFalse(ended(stream, 0.3))
        self.assertEqual(orvane.ipc("get_snapshot").status, 200)


if __name__ == "__main__":
    raise_descriptor_limit()
    import unittest
    unittest.main()
