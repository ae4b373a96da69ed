"""Which requests the bridge answers, and that a refused one runs nothing."""

import json
import os
import socket
import unittest

from orvane_process import (TOKEN, OrvaneTestCase, parse_status, raw_exchange, read_bytes,
                            read_head)

START_FOCUS = {"operation": {"kind": "start_timer", "timerType": "focus", "minutes": 25}}
LIMIT = 16777216


class Refusals(OrvaneTestCase):
    def setUp(self):
        self.orvane = self.start()
        # The loop's first refresh may bring the focus file up to date; look after it.
        self.orvane.wait_for_menu()
        self.orvane.snapshot()
        self.focus_file = os.path.join(self.orvane.sandbox.dev_data, "focus-timer.json")
        self.focus_before = read_bytes(self.focus_file)

    def refusal_cases(self):
        port = self.orvane.port
        other = port + 1 if port < 65535 else port - 1
        return [
            ("no token", {"token": None}),
            ("wrong token", {"token": TOKEN[:-1] + ("0" if TOKEN[-1] != "0" else "1")}),
            ("token in other letter case", {"token": TOKEN.upper()}),
            ("short token", {"token": TOKEN[:32]}),
            ("foreign host", {"host": "evil.com:%d" % port}),
            ("other port", {"host": "127.0.0.1:%d" % other}),
            ("host without port", {"host": "127.0.0.1"}),
            ("origin null", {"headers": {"Origin": "null"}}),
            ("foreign origin", {"headers": {"Origin": "http://evil.com"}}),
            ("https origin", {"headers": {"Origin": "https://127.0.0.1:%d" % port}}),
            ("origin of another port", {"headers": {"Origin": "http://localhost:%d" % other}}),
            ("origin without port", {"headers": {"Origin": "http://127.0.0.1"}}),
        ]

    def test_refused_requests_answer_403_and_change_nothing(self):
        for label, options in self.refusal_cases():
            with self.subTest(label):
                token = options.get("token", True)
                response = self.orvane.ipc("mutate", START_FOCUS, token=token or False,
                                           host=options.get("host"),
                                           headers=options.get("headers"))
                self.assertForbidden(response)
                self.assertNotIn(TOKEN.encode(), response.body)
                response = self.orvane.request("POST", "/platform/menu", body={"id": "quit"},
                                               token=token or False, host=options.get("host"),
                                               headers=options.get("headers"))
                self.assertForbidden(response)
                response = self.orvane.request("GET", "/events", token=token or False,
                                               host=options.get("host"),
                                               headers=options.get("headers"))
                self.assertForbidden(response)
        self.assertTrue(self.orvane.alive(), "a refused quit ended the process")
        self.assertEqual(read_bytes(self.focus_file), self.focus_before)
        self.assertIsNone(self.orvane.snapshot()["focus"]["state"])

    def test_a_request_without_host_is_refused(self):
        request = ("POST /ipc/mutate HTTP/1.1\r\nX-Orvane-Token: %s\r\n"
                   "Content-Type: application/json\r\nContent-Length: %d\r\n"
                   "Connection: close\r\n\r\n%s"
                   % (TOKEN, len(json.dumps(START_FOCUS)), json.dumps(START_FOCUS)))
        raw = raw_exchange(self.orvane.port, request.encode())
        self.assertIn(parse_status(raw), (400, 403), raw[:200])
        self.assertEqual(read_bytes(self.focus_file), self.focus_before)

    def test_allowed_hosts_and_origins_are_answered(self):
        port = self.orvane.port
        for host, origin in (("127.0.0.1:%d" % port, None),
                             ("localhost:%d" % port, None),
                             ("127.0.0.1:%d" % port, "http://127.0.0.1:%d" % port),
                             ("localhost:%d" % port, "http://localhost:%d" % port),
                             ("127.0.0.1:%d" % port, "http://localhost:%d" % port)):
            with self.subTest(host=host, origin=origin):
                headers = {"Origin": origin} if origin else {}
                response = self.orvane.ipc("get_snapshot", host=host, headers=headers)
                self.assertEqual(response.status, 200, response)
                response = self.orvane.request("GET", "/platform/state", host=host,
                                               headers=headers)
                self.assertEqual(response.status, 200, response)

    def test_assets_need_the_right_host_but_no_token(self):
        port = self.orvane.port
        response = self.orvane.request("GET", "/", token=False)
        self.assertEqual(response.status, 200, response)
        self.assertTrue(response.header("Content-Type").startswith("text/html"), response)
        policy = response.header("Content-Security-Policy") or ""
        self.assertTrue(policy.startswith("default-src 'self'; style-src 'self' 'unsafe-inline';"
                                          " img-src 'self' asset: data:; connect-src 'self';"
                                          " script-src 'self'"), policy)
        page = response.text
        self.assertIn("window.__ORVANE_DESKTOP__ = true", page)
        self.assertNotIn(TOKEN, page)
        same = self.orvane.request("GET", "/index.html", token=False)
        self.assertEqual(same.body, response.body)
        self.assertEqual(self.orvane.request("GET", "/no-such-file.js", token=False).status,
                         404)
        self.assertForbidden(self.orvane.request("GET", "/", token=False,
                                                 host="evil.com:%d" % port))

    def test_no_answer_carries_cross_origin_headers(self):
        port = self.orvane.port
        preflight = {"Origin": "http://evil.com", "Access-Control-Request-Method": "POST",
                     "Access-Control-Request-Headers": "x-orvane-token, content-type"}
        own = {"Origin": "http://127.0.0.1:%d" % port, "Access-Control-Request-Method": "POST"}
        # Closing after each answer keeps an answer without a length from stalling this test;
        # delimiting is checked on its own below.
        preflight["Connection"] = own["Connection"] = "close"
        answers = [
            self.orvane.request("OPTIONS", "/ipc/get_snapshot", token=False, headers=preflight),
            self.orvane.request("OPTIONS", "/ipc/get_snapshot", headers=own),
            self.orvane.request("OPTIONS", "/events", token=False, headers=own),
            self.orvane.request("OPTIONS", "/", token=False, headers=own),
            self.orvane.ipc("get_snapshot", headers={"Origin": "http://127.0.0.1:%d" % port}),
            self.orvane.ipc("get_snapshot", headers={"Origin": "http://evil.com"}),
            self.orvane.ipc("nope"),
            self.orvane.ipc("get_snapshot", body="[]"),
            self.orvane.request("GET", "/platform/state"),
            self.orvane.request("GET", "/", token=False),
        ]
        for response in answers:
            with self.subTest(response=response):
                self.assertEqual([name for name in response.header_names()
                                  if name.startswith("access-control-")], [])
        self.assertEqual(read_bytes(self.focus_file), self.focus_before)


def exchange(port, request, quiet=3.0):
    """Sends one request on a kept-alive connection; returns (answer bytes, whether the server
    closed the connection)."""
    with socket.create_connection(("127.0.0.1", port), timeout=quiet) as sock:
        sock.sendall(request)
        answer = b""
        try:
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    return answer, True
                answer += chunk
        except socket.timeout:
            return answer, False


def delimited(answer, closed):
    """Whether a client can tell where the answer ends."""
    head, sep, body = answer.partition(b"\r\n\r\n")
    if not sep:
        return False
    lines = head.decode("latin-1").split("\r\n")[1:]
    fields = {name.strip().lower(): value.strip()
              for name, _, value in (line.partition(":") for line in lines)}
    if "content-length" in fields:
        return len(body) == int(fields["content-length"])
    if fields.get("transfer-encoding", "").lower() == "chunked":
        return body.endswith(b"0\r\n\r\n")
    return closed


class Framing(OrvaneTestCase):
    def test_every_answer_says_where_it_ends(self):
        orvane = self.start()
        port = orvane.port
        host = "Host: 127.0.0.1:%d\r\n" % port
        token = "X-Orvane-Token: %s\r\n" % TOKEN
        cases = [
            ("GET of a missing asset", "GET /missing.js HTTP/1.1\r\n" + host + "\r\n"),
            ("OPTIONS of the page", "OPTIONS / HTTP/1.1\r\n" + host + "\r\n"),
            ("DELETE of an asset", "DELETE /index.html HTTP/1.1\r\n" + host + "\r\n"),
            ("PUT of the page", "PUT / HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n"),
            ("POST to the page without a body",
             "POST / HTTP/1.1\r\n" + host + "\r\n"),
            ("OPTIONS of a command",
             "OPTIONS /ipc/get_snapshot HTTP/1.1\r\n" + host + token + "\r\n"),
            ("GET of a command", "GET /ipc/get_snapshot HTTP/1.1\r\n" + host + token + "\r\n"),
            ("a broken request line", "GET / HTTP/1.1 extra\r\n" + host + "\r\n"),
        ]
        for label, request in cases:
            with self.subTest(label):
                answer, closed = exchange(port, request.encode())
                self.assertIsNotNone(parse_status(answer), "no answer to %r" % request)
                self.assertTrue(delimited(answer, closed),
                                "the answer has no length and the connection stays open: %r"
                                % answer)
        self.assertEqual(orvane.ipc("get_snapshot").status, 200)


class Bodies(OrvaneTestCase):
    def setUp(self):
        self.orvane = self.start()

    def test_a_body_over_16_mib_is_refused_from_its_length_alone(self):
        with socket.create_connection(("127.0.0.1", self.orvane.port), timeout=15) as sock:
            head = ("POST /ipc/mutate HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Orvane-Token: %s\r\n"
                    "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                    % (self.orvane.port, TOKEN, LIMIT + 1))
            sock.sendall(head.encode())  # and never the body
            answer = read_head(sock, timeout=15)
        self.assertEqual(parse_status(answer), 413, answer[:200])
        self.assertTrue(self.orvane.alive())
        self.assertEqual(self.orvane.ipc("get_snapshot").status, 200)

    def test_a_body_of_exactly_16_mib_is_read(self):
        prefix, suffix = '{"padding":"', '"}'
        body = prefix + "a" * (LIMIT - len(prefix) - len(suffix)) + suffix
        self.assertEqual(len(body), LIMIT)
        response = self.orvane.ipc("get_snapshot", body=body)
        self.assertEqual(response.status, 200, response)
        self.assertIn("settings", response.json())

    def test_keep_alive_serves_several_requests_on_one_connection(self):
        conn = self.orvane.connection()
        self.addCleanup(conn.close)
        statuses = []
        sockets = []
        for method, path, body in (("POST", "/ipc/get_snapshot", {}),
                                   ("GET", "/platform/state", None),
                                   ("POST", "/ipc/nope", {}),
                                   ("POST", "/ipc/shell:app_version", {}),
                                   ("POST", "/ipc/get_snapshot", None),
                                   ("GET", "/", None)):
            response = self.orvane.request(method, path, body=body, connection=conn)
            statuses.append(response.status)
            sockets.append(conn.sock)
        self.assertEqual(statuses, [200, 200, 422, 200, 200, 200])
        self.assertIsNotNone(sockets[0])
        self.assertTrue(all(sock is sockets[0] for sock in sockets),
                        "the connection was not kept alive")


if __name__ == "__main__":
    unittest.main()
