"""The Google and browser stand-ins on their own, asked with urllib and plain sockets:

    cd tests/standins && python3 -m unittest test_google_standin
"""

import base64
import hashlib
import http.client
import json
import os
import secrets
import socket
import ssl
import subprocess
import tempfile
import threading
import unittest
import urllib.error
import urllib.parse
import urllib.request

from google import (BROWSER, CLIENT_ID, CLIENT_SECRET, MIB16, SCOPES, GoogleStandin,
                    browser_env, browser_records, calendar, form_encode, task, task_list,
                    timed_event, wait_for)


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


OPENER = urllib.request.build_opener(NoRedirect, urllib.request.ProxyHandler({}))


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def call(url, form=None, token=None, timeout=10):
    """(status, headers, body bytes) of a GET, or of a form POST when `form` is given."""
    data = None
    headers = {}
    if form is not None:
        data = "&".join("%s=%s" % (form_encode(k), form_encode(v)) for k, v in form).encode()
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    if token is not None:
        headers["Authorization"] = "Bearer " + token
    request = urllib.request.Request(url, data=data, headers=headers)
    try:
        with OPENER.open(request, timeout=timeout) as reply:
            return reply.status, reply.headers, reply.read()
    except urllib.error.HTTPError as e:
        with e:
            return e.code, e.headers, e.read()


def auth_query(redirect, challenge, state, changes=None):
    changes = changes or {}
    pairs = [("client_id", CLIENT_ID), ("redirect_uri", redirect), ("response_type", "code"),
             ("scope", SCOPES), ("code_challenge", challenge),
             ("code_challenge_method", "S256"), ("state", state),
             ("access_type", "offline"), ("prompt", "consent")]
    pairs = [(k, changes.get(k, v)) for k, v in pairs if changes.get(k, v) is not None]
    return "&".join("%s=%s" % (form_encode(k), form_encode(v)) for k, v in pairs)


class StandinCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="google-standin-test-")
        cls.google = GoogleStandin(cls.folder.name, tls=True, proxy=True)
        cls.base = cls.google.url

    @classmethod
    def tearDownClass(cls):
        cls.google.close()
        cls.folder.cleanup()

    def setUp(self):
        self.google.reset()
        self.since = self.google.mark()

    def requests(self, route=None, port=None):
        return self.google.requests(route, port, since=self.since)

    def last(self, route=None):
        return self.requests(route)[-1]

    def authorize(self, redirect="http://127.0.0.1:40000", changes=None):
        """A consent: (verifier, state, status, callback parameters)."""
        verifier = b64url(secrets.token_bytes(32))
        challenge = b64url(hashlib.sha256(verifier.encode()).digest())
        state = b64url(secrets.token_bytes(16))
        status, headers, _ = call(self.base + "/auth?" +
                                  auth_query(redirect, challenge, state, changes))
        params = {}
        if status == 302:
            location = headers["Location"]
            self.assertTrue(location.startswith(redirect + "?"), location)
            params = dict(urllib.parse.parse_qsl(location.split("?", 1)[1]))
        return verifier, state, status, params

    def exchange(self, code, verifier, redirect="http://127.0.0.1:40000", changes=None):
        changes = changes or {}
        form = [("code", code), ("client_id", CLIENT_ID), ("client_secret", CLIENT_SECRET),
                ("redirect_uri", redirect), ("grant_type", "authorization_code"),
                ("code_verifier", verifier)]
        form = [(k, changes.get(k, v)) for k, v in form if changes.get(k, v) is not None]
        status, _, body = call(self.base + "/token", form)
        return status, json.loads(body) if body else None

    def signed_in(self):
        verifier, _, _, params = self.authorize()
        status, reply = self.exchange(params["code"], verifier)
        self.assertEqual(status, 200, reply)
        return reply


class SignIn(StandinCase):
    def test_consent_then_exchange_checks_the_verifier_against_the_challenge(self):
        verifier, state, status, params = self.authorize()
        self.assertEqual(status, 302)
        self.assertEqual(params["state"], state)
        self.assertEqual(params["scope"], SCOPES)
        self.assertEqual(self.last("auth")["problems"], [])

        status, reply = self.exchange(params["code"], verifier)
        self.assertEqual(status, 200, reply)
        self.assertEqual(reply["expires_in"], 3599)
        self.assertEqual(reply["scope"], SCOPES)
        self.assertTrue(reply["access_token"].startswith("ya29."))
        self.assertTrue(reply["refresh_token"].startswith("1//"))
        logged = self.last("exchange")
        self.assertEqual([k for k, _ in logged["form"]],
                         ["code", "client_id", "client_secret", "redirect_uri", "grant_type",
                          "code_verifier"])
        self.assertEqual(logged["problems"], [])
        # A code is good once.
        status, reply = self.exchange(params["code"], verifier)
        self.assertEqual((status, reply["error"]), (400, "invalid_grant"))

    def test_exchange_refusals(self):
        other = b64url(secrets.token_bytes(32))
        cases = [
            ({"code_verifier": other}, 400, "invalid_grant", "Invalid code verifier."),
            ({"code_verifier": None}, 400, "invalid_request", None),
            ({"client_secret": "wrong"}, 401, "invalid_client", "Unauthorized"),
            ({"client_id": "x.apps.googleusercontent.com"}, 401, "invalid_client", None),
            ({"redirect_uri": "http://127.0.0.1:40001"}, 400, "redirect_uri_mismatch", None),
            ({"code": "4/0Anever"}, 400, "invalid_grant", "Malformed auth code."),
        ]
        for changes, status, error, description in cases:
            with self.subTest(changes=changes):
                verifier, _, _, params = self.authorize()
                got, reply = self.exchange(params["code"], verifier, changes=changes)
                self.assertEqual((got, reply["error"]), (status, error))
                if description:
                    self.assertEqual(reply["error_description"], description)
                self.assertNotIn("access_token", reply)

    def test_authorization_query_is_checked(self):
        cases = [
            {"code_challenge_method": "plain"},
            {"prompt": None},
            {"access_type": "online"},
            {"scope": "https://www.googleapis.com/auth/calendar.readonly"},
            {"client_id": "someone-else.apps.googleusercontent.com"},
            {"code_challenge": "short"},
            {"state": None},
        ]
        for changes in cases:
            with self.subTest(changes=changes):
                _, _, status, _ = self.authorize(changes=changes)
                self.assertEqual(status, 400)
                self.assertTrue(self.last("auth")["problems"])
        for redirect in ("http://127.0.0.1:40000/", "http://localhost:40000"):
            with self.subTest(redirect=redirect):
                verifier = b64url(secrets.token_bytes(32))
                query = auth_query(redirect, b64url(hashlib.sha256(verifier.encode()).digest()),
                                   b64url(secrets.token_bytes(16)))
                self.assertEqual(call(self.base + "/auth?" + query)[0], 400)
        # The query's own encoding: ":" and "/" left as they are.
        query = auth_query("http://127.0.0.1:40000", "a" * 43, "b" * 22).replace("%3A", ":")
        self.assertEqual(call(self.base + "/auth?" + query)[0], 400)
        self.assertIn("query not written in form encoding", self.last("auth")["problems"])

    def test_another_client_and_leniency(self):
        self.google.client("555-other.apps.googleusercontent.com", "other-secret")
        self.assertEqual(self.authorize()[2], 400)
        self.google.strict(False)
        verifier, _, status, params = self.authorize()
        self.assertEqual(status, 302)
        self.assertIn("client_id is %r" % CLIENT_ID, self.last("auth")["problems"])
        # Lenient about the query, never about the client.
        status, reply = self.exchange(params["code"], verifier)
        self.assertEqual((status, reply["error"]), (401, "invalid_client"))

    def test_consent_modes(self):
        cases = [
            ({"mode": "deny"}, {"error": "access_denied"}, True),
            ({"mode": "error", "value": "server_error"}, {"error": "server_error"}, True),
            ({"mode": "no_code"}, {}, True),
            ({"mode": "no_state"}, {}, False),
            ({"mode": "wrong_state"}, {}, None),
        ]
        for rule, expected, state_kept in cases:
            with self.subTest(rule=rule):
                self.google.mode("auth", **rule)
                _, state, status, params = self.authorize()
                self.assertEqual(status, 302)
                for key, value in expected.items():
                    self.assertEqual(params[key], value)
                self.assertEqual("code" in params, rule["mode"] in ("no_state", "wrong_state"))
                if state_kept is None:
                    self.assertNotEqual(params["state"], state)
                    self.assertEqual(len(params["state"]), len(state))
                else:
                    self.assertEqual(params.get("state") == state, state_kept)
                self.google.mode("auth", "grant")

    def test_refresh_and_revoke(self):
        signed = self.signed_in()
        refresh = [("client_id", CLIENT_ID), ("client_secret", CLIENT_SECRET),
                   ("refresh_token", signed["refresh_token"]), ("grant_type", "refresh_token")]
        status, _, body = call(self.base + "/token", refresh)
        reply = json.loads(body)
        self.assertEqual(status, 200)
        self.assertNotIn("refresh_token", reply)
        self.assertNotEqual(reply["access_token"], signed["access_token"])
        self.assertEqual(self.last("refresh")["problems"], [])
        # Refreshes that rotate hand out a new refresh token, which a client must ignore.
        self.google.token(rotate=True)
        self.assertIn("refresh_token", json.loads(call(self.base + "/token", refresh)[2]))

        status, _, body = call(self.base + "/revoke", [("token", signed["refresh_token"])])
        self.assertEqual((status, body), (200, b"{}"))
        self.assertTrue(self.last("revoke")["revoked"])
        status, _, body = call(self.base + "/token", refresh)
        self.assertEqual((status, json.loads(body)["error"]), (400, "invalid_grant"))
        status, _, _ = call(self.base + "/calendar/v3/users/me/calendarList?minAccessRole="
                            "reader&maxResults=250", token=reply["access_token"])
        self.assertEqual(status, 401)
        status, _, body = call(self.base + "/revoke", [("token", signed["refresh_token"])])
        self.assertEqual((status, json.loads(body)["error"]), (400, "invalid_token"))

    def test_token_reply_shape(self):
        cases = [
            ({"expires_in": None}, lambda r: "expires_in" not in r),
            ({"expires_in": 3599.5}, lambda r: r["expires_in"] == 3599.5),
            ({"refresh_token": False}, lambda r: "refresh_token" not in r and "access_token" in r),
            ({"scope": None}, lambda r: "scope" not in r),
            ({"access_token": False}, lambda r: "access_token" not in r),
            ({"extra": {"id_token": 5}}, lambda r: r["id_token"] == 5),
        ]
        for shape, check in cases:
            with self.subTest(shape=shape):
                self.google.reset()
                self.google.token(**shape)
                self.assertTrue(check(self.signed_in()))


class Listings(StandinCase):
    def setUp(self):
        super().setUp()
        self.token = self.signed_in()["access_token"]

    def listing(self, path, query, token=None, limit=20):
        """Every page, following nextPageToken: (pages, last status)."""
        pages = []
        url = self.base + path + "?" + query
        while len(pages) < limit:
            status, _, body = call(url, token=token or self.token)
            if status != 200:
                return pages, status
            page = json.loads(body)
            pages.append(page)
            if "nextPageToken" not in page:
                return pages, status
            url = self.base + path + "?" + query + "&pageToken=" + \
                form_encode(page["nextPageToken"])
        return pages, status

    EVENTS = ("singleEvents=true&orderBy=startTime&maxResults=250"
              "&timeMin=2026-12-01T00%3A00%3A00Z&timeMax=2026-12-15T00%3A00%3A00Z")
    TASKS = ("showCompleted=false&showHidden=false&maxResults=100"
             "&dueMin=2026-11-30T00%3A00%3A00.000Z&dueMax=2026-12-15T00%3A00%3A00.000Z")

    def test_paging_with_tokens_that_need_encoding(self):
        team = "team#1@group.calendar.google.com"
        events = [timed_event("e%d" % i, "Event %d" % i, "2026-12-0%dT09:00:00Z" % (i + 1))
                  for i in range(5)]
        self.google.data(events={team: events})
        self.google.paging("events", page_size=2)
        path = "/calendar/v3/calendars/%s/events" % form_encode(team)
        pages, status = self.listing(path, self.EVENTS)
        self.assertEqual(status, 200)
        self.assertEqual([len(p["items"]) for p in pages], [2, 2, 1])
        self.assertEqual([e["id"] for p in pages for e in p["items"]],
                         ["e0", "e1", "e2", "e3", "e4"])
        token = pages[0]["nextPageToken"]
        self.assertTrue(set("+/=") <= set(token), token)
        self.assertEqual([e["page"] for e in self.requests("events")], [1, 2, 3])
        self.assertEqual(self.google.problems(since=self.since), [])
        # A token sent as it is, unencoded, is refused.
        status, _, _ = call(self.base + path + "?" + self.EVENTS + "&pageToken=" + token,
                            token=self.token)
        self.assertEqual(status, 400)

    def test_ninth_page(self):
        self.google.data(tasks={"MDEyMzQ1Njc4OTAxMjM0NTY3ODk6MDow": [
            task("t%d" % i, "Task %d" % i, "2026-12-%02d" % (i + 1)) for i in range(9)]})
        self.google.mode("tasks", "ninth_page")
        pages, status = self.listing("/tasks/v1/lists/MDEyMzQ1Njc4OTAxMjM0NTY3ODk6MDow/tasks",
                                     self.TASKS)
        self.assertEqual((len(pages), status), (9, 200))
        self.assertEqual([len(p["items"]) for p in pages], [1] * 9)
        self.assertEqual(pages[0]["items"][0]["due"], "2026-12-01T00:00:00.000Z")
        # Nine pages even of fewer entries.
        self.google.paging("lists", pages=9)
        pages, _ = self.listing("/tasks/v1/users/@me/lists", "maxResults=100")
        self.assertEqual([len(p["items"]) for p in pages], [0] * 8 + [1])

    def test_listing_requests_are_checked(self):
        events = "/calendar/v3/calendars/%s/events"
        cases = [
            ("/calendar/v3/users/me/calendarList", "maxResults=250", None, 400),
            ("/calendar/v3/users/me/calendarList", "minAccessRole=reader&maxResults=250",
             "no-token", 401),
            (events % "team%231%40group.calendar.google.com", self.EVENTS, None, 200),
            (events % "team%231@group.calendar.google.com", self.EVENTS, None, 400),
            (events % "nobody%40example.com", self.EVENTS, None, 404),
            (events % "user%40example.com", self.EVENTS.replace("%3A", ":"), None, 400),
            (events % "user%40example.com",
             self.EVENTS.replace("T00%3A00%3A00Z", "T00%3A00%3A00.000Z"), None, 400),
            ("/tasks/v1/users/@me/lists", "maxResults=100", None, 200),
            ("/tasks/v1/lists/MDEyMzQ1Njc4OTAxMjM0NTY3ODk6MDow/tasks", self.TASKS, None, 200),
            ("/tasks/v1/lists/MDEyMzQ1Njc4OTAxMjM0NTY3ODk6MDow/tasks",
             self.TASKS.replace("showHidden=false&", ""), None, 400),
            ("/tasks/v1/lists/unknown/tasks", self.TASKS, None, 404),
        ]
        for path, query, token, status in cases:
            with self.subTest(path=path, query=query):
                self.assertEqual(call(self.base + path + "?" + query,
                                      token=token or self.token)[0], status)
                self.assertEqual(bool(self.last()["problems"]), status in (400, 404))

    def test_calendars_served_as_set(self):
        entries = [calendar("a@example.com", "A", primary=True),
                   calendar("b", summaryOverride="Bee"), calendar("hidden", "H", hidden=True)]
        self.google.data(calendars=entries, tasklists=[task_list("L1", "  ")])
        status, _, body = call(self.base + "/calendar/v3/users/me/calendarList?"
                               "minAccessRole=reader&maxResults=250", token=self.token)
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body)["items"], entries)
        self.assertNotIn("nextPageToken", json.loads(body))
        logged = self.last("calendarList")
        self.assertEqual((logged["authorization"], logged["bearer"], logged["token_state"]),
                         (True, self.token, "valid"))

    def test_access_tokens_refused(self):
        url = self.base + "/tasks/v1/users/@me/lists?maxResults=100"
        self.assertEqual(call(url, token=self.token)[0], 200)
        self.google.mode("api", "unauthorized", times=1)
        status, _, body = call(url, token=self.token)
        self.assertEqual((status, json.loads(body)["error"]["code"]), (401, 401))
        self.assertEqual(call(url, token=self.token)[0], 200)
        self.google.expire_access()
        self.assertEqual(call(url, token=self.token)[0], 401)
        self.assertEqual(self.last("lists")["token_state"], "revoked")
        self.assertEqual(call(url)[0], 401)
        self.assertEqual(self.last("lists")["token_state"], "missing")
        # A token that expired by its own lifetime.
        self.google.token(expires_in=0)
        self.assertEqual(call(url, token=self.signed_in()["access_token"])[0], 401)
        self.assertEqual(self.last("lists")["token_state"], "expired")


class ReplyModes(StandinCase):
    URL = "/calendar/v3/users/me/calendarList?minAccessRole=reader&maxResults=250"

    def test_error_replies(self):
        cases = [
            ("token", {"mode": "invalid_grant"}, 400,
             {"error": "invalid_grant", "error_description": "Token has been expired or revoked."}),
            ("token", {"mode": "invalid_client"}, 401,
             {"error": "invalid_client", "error_description": "The OAuth client was not found."}),
            ("calendarList", {"mode": "error_object"}, 403,
             lambda v: v["error"]["message"] == "Request had insufficient authentication scopes."),
            ("revoke", {"mode": "error_string"}, 400, {"error": "invalid_request"}),
            ("token", {"mode": "description_number"}, 400,
             lambda v: v["error_description"] == 5 and isinstance(v["error"], dict)),
            ("api", {"mode": "status", "status": 418}, 418,
             {"error": "standin", "error_description": "status 418"}),
            ("token", {"mode": "status", "status": 413, "body": {"error": "big"}}, 413,
             {"error": "big"}),
            ("all", {"mode": "raw", "status": 299, "body": "x", "content_type": "text/plain"},
             299, b"x"),
            ("token", {"mode": "html_500"}, 500, lambda b: b.startswith(b"<!DOCTYPE html>")),
            ("refresh", {"mode": "empty_200"}, 200, b""),
            ("exchange", {"mode": "not_json_200"}, 200, lambda b: b.startswith(b"<html>")),
            ("revoke", {"mode": "redirect"}, 302, b""),
        ]
        targets = {"token": ("/token", [("grant_type", "refresh_token")]),
                   "refresh": ("/token", [("grant_type", "refresh_token")]),
                   "exchange": ("/token", [("grant_type", "authorization_code")]),
                   "revoke": ("/revoke", [("token", "x")]),
                   "calendarList": (self.URL, None), "api": (self.URL, None),
                   "all": ("/revoke", [("token", "x")])}
        for route, rule, status, expected in cases:
            with self.subTest(route=route, rule=rule):
                self.google.reset()
                self.google.mode(route, **rule)
                path, form = targets[route]
                got, _, body = call(self.base + path, form)
                self.assertEqual(got, status)
                if isinstance(expected, dict):
                    self.assertEqual(json.loads(body), expected)
                elif isinstance(expected, bytes):
                    self.assertEqual(body, expected)
                else:
                    value = json.loads(body) if body.startswith(b"{") else body
                    self.assertTrue(expected(value), body)
                self.assertEqual(self.last()["reply"]["mode"], rule["mode"])

    def test_rules_wear_off_match_and_clear(self):
        self.google.mode("revoke", "html_500", times=2)
        self.google.mode("revoke", "status", status=503, match="token=special")
        statuses = [call(self.base + "/revoke", [("token", t)])[0]
                    for t in ("a", "special", "b", "c")]
        # The match is on the path and query only: a form body never matches.
        self.assertEqual(statuses, [500, 500, 400, 400])
        self.google.mode("token", "status", status=503, match="?x=1")
        self.assertEqual(call(self.base + "/token?x=1", [("grant_type", "refresh_token")])[0],
                         503)
        self.google.mode("token", "ok")
        self.assertEqual(call(self.base + "/token?x=1", [("grant_type", "refresh_token")])[0],
                         400)

    def raw(self, path, timeout=10, port=None):
        """The raw reply bytes to a GET, read until the server closes or `timeout`."""
        conn = socket.create_connection(("127.0.0.1", port or urllib.parse.urlsplit(
            self.base).port), timeout=timeout)
        with conn:
            conn.sendall(b"GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % path.encode())
            reply = b""
            try:
                while True:
                    data = conn.recv(1 << 20)
                    if not data:
                        return reply, True
                    reply += data
            except socket.timeout:
                return reply, False

    def test_transport_modes(self):
        self.google.mode("calendarList", "hangup")
        self.assertEqual(self.raw(self.URL), (b"", True))

        self.google.mode("calendarList", "cut")
        reply, closed = self.raw(self.URL)
        head, body = reply.split(b"\r\n\r\n", 1)
        self.assertTrue(closed)
        self.assertIn(b"Content-Length: 4096", head)
        self.assertEqual(len(body), 2048)

        self.google.mode("calendarList", "silence")
        self.assertEqual(self.raw(self.URL, timeout=0.5), (b"", False))
        self.google.mode("calendarList", "stall")
        reply, closed = self.raw(self.URL, timeout=0.5)
        self.assertTrue(reply.startswith(b"HTTP/1.1 200 OK\r\n"))
        self.assertFalse(closed)
        self.assertEqual(self.requests("calendarList")[-1]["reply"]["mode"], "stall")

        # Held requests end on release.
        self.google.mode("calendarList", "silence")
        result = []
        thread = threading.Thread(target=lambda: result.append(self.raw(self.URL, timeout=20)))
        thread.start()
        wait_for(lambda: self.requests("calendarList")[-1]["reply"]["mode"] == "silence"
                 and len(self.requests("calendarList")) == 4)
        self.google.release()
        thread.join(20)
        self.assertEqual(result, [(b"", True)])

    def test_sized_bodies(self):
        cases = [("oversized", MIB16 + 1, "length"), ("oversized_chunked", MIB16 + 1, "chunked"),
                 ("oversized_close", MIB16 + 1, "close"), ("exact_16mib", MIB16, "length"),
                 ("exact_16mib_chunked", MIB16, "chunked"), ("exact_16mib_close", MIB16, "close")]
        for mode, size, framing in cases:
            with self.subTest(mode=mode):
                self.google.mode("token", mode)
                conn = http.client.HTTPConnection("127.0.0.1", urllib.parse.urlsplit(
                    self.base).port, timeout=10)
                conn.request("POST", "/token", "grant_type=refresh_token",
                             {"Content-Type": "application/x-www-form-urlencoded"})
                reply = conn.getresponse()
                length = reply.getheader("Content-Length")
                chunked = reply.getheader("Transfer-Encoding")
                body = reply.read()
                conn.close()
                self.assertEqual(len(body), size)
                self.assertEqual(length, str(size) if framing == "length" else None)
                self.assertEqual(chunked, "chunked" if framing == "chunked" else None)
                # The normal reply, padded: a token reply that still parses.
                self.assertIn("access_token", json.loads(body))

    def test_control_over_http(self):
        request = urllib.request.Request(self.base + "/_control",
                                         json.dumps({"cmd": "state"}).encode())
        with OPENER.open(request, timeout=10) as reply:
            self.assertIn("refresh_tokens", json.loads(reply.read()))
        request = urllib.request.Request(self.base + "/_control",
                                         json.dumps({"cmd": "nonsense"}).encode())
        self.assertEqual(call(self.base + "/_control", None)[0], 404)
        with self.assertRaises(urllib.error.HTTPError) as caught:
            OPENER.open(request, timeout=10)
        caught.exception.close()
        self.assertEqual(caught.exception.code, 400)
        with self.assertRaises(AssertionError):
            self.google.mode("events", "no-such-mode")


class Ports(StandinCase):
    def test_self_signed_tls(self):
        url = self.google.tls_url + "/tasks/v1/users/@me/lists?maxResults=100"
        with self.assertRaises(urllib.error.URLError) as caught:
            urllib.request.urlopen(url, timeout=10,
                                   context=ssl.create_default_context())
        self.assertIsInstance(caught.exception.reason, ssl.SSLCertVerificationError)
        self.assertTrue(wait_for(lambda: self.requests() and any(
            e.get("event") == "handshake_failed" for e in self.requests())))
        trusting = ssl.create_default_context(cafile=self.google.cert)
        with self.assertRaises(urllib.error.HTTPError) as caught:
            urllib.request.urlopen(url, timeout=10, context=trusting)
        caught.exception.close()
        self.assertEqual(caught.exception.code, 401)
        self.assertEqual(self.last("lists")["port"], "tls")

    def test_proxy_records_and_refuses(self):
        proxy = urllib.parse.urlsplit(self.google.proxy_url)
        conn = http.client.HTTPSConnection(proxy.hostname, proxy.port, timeout=10)
        conn.set_tunnel("oauth2.googleapis.com", 443)
        with self.assertRaises(OSError) as caught:
            conn.request("POST", "/token", "x=1")
        conn.close()
        self.assertIn("403", str(caught.exception))
        logged = [e for e in self.requests(port="proxy")][-1]
        self.assertEqual((logged["method"], logged["target"]),
                         ("CONNECT", "oauth2.googleapis.com:443"))


class Listener:
    """A loopback listener that answers each connection with a fixed page and keeps what
    arrived."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.requests = []
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                conn.settimeout(5)
                try:
                    data = conn.recv(8192)
                    self.requests.append(data.decode("utf-8", "replace").split("\r\n")[0])
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"
                                 b"Connection: close\r\n\r\nok")
                except OSError:
                    pass

    def close(self):
        self.sock.close()


class Browser(StandinCase):
    def setUp(self):
        super().setUp()
        self.listener = Listener()
        self.record = os.path.join(self.folder.name, "browser-%s.jsonl" % self.id())
        self.redirect = "http://127.0.0.1:%d" % self.listener.port
        verifier = b64url(secrets.token_bytes(32))
        self.state = b64url(secrets.token_bytes(16))
        self.address = self.base + "/auth?" + auth_query(
            self.redirect, b64url(hashlib.sha256(verifier.encode()).digest()), self.state)

    def tearDown(self):
        self.listener.close()

    def run_browser(self, mode=None, **settings):
        env = dict(os.environ, **browser_env(self.record, mode, **settings))
        env.pop("ORVANE_URL_OPENER")
        return subprocess.run([BROWSER, self.address], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30)

    def callback(self):
        line = wait_for(lambda: self.listener.requests and self.listener.requests[-1])
        self.assertTrue(line, "nothing reached the listener")
        self.assertTrue(line.startswith("GET /?") and line.endswith(" HTTP/1.1"), line)
        return dict(urllib.parse.parse_qsl(line[6:-9]))

    def test_records_and_follows_in_the_background(self):
        done = self.run_browser()
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, b"")
        start = browser_records(self.record, "start")[0]
        self.assertEqual(start["argv"][1:], [self.address])
        self.assertEqual(start["env"]["BROWSER_STANDIN_RECORD"], self.record)
        self.assertEqual(start["stdin"], "/dev/null")
        self.assertIn("0", start["fds"])
        params = self.callback()
        self.assertEqual(params["state"], self.state)
        self.assertIn("code", params)
        followed = wait_for(lambda: browser_records(self.record, "followed"))
        self.assertEqual(followed[0]["callback_status"], 200)
        self.assertTrue(followed[0]["callback_reply"].endswith("\r\n\r\nok"))
        self.assertNotEqual(followed[0]["pid"], start["pid"])

    def test_variants(self):
        cases = [
            ("stale", lambda p: p["state"] != self.state and len(p["state"]) == 22
             and "code" in p),
            ("declined", lambda p: p == {"error": "access_denied", "state": self.state}),
            ("stdout", lambda p: p["state"] == self.state),
        ]
        for mode, check in cases:
            with self.subTest(mode=mode):
                self.listener.requests.clear()
                done = self.run_browser(mode)
                self.assertEqual(done.returncode, 0)
                self.assertTrue(check(self.callback()))
                self.assertEqual(bool(done.stdout), mode == "stdout")

    def test_exit1_and_nofollow_reach_nothing(self):
        self.assertEqual(self.run_browser("exit1").returncode, 1)
        self.assertEqual(self.run_browser("nofollow").returncode, 0)
        self.assertEqual([e["event"] for e in browser_records(self.record)], ["start", "start"])
        self.assertEqual(self.listener.requests, [])
        self.assertEqual(self.requests("auth"), [])

    def test_foreground_stays_until_followed(self):
        done = self.run_browser("foreground,noise", hold=0.5)
        self.assertEqual(done.returncode, 0)
        # Everything happened before the opener exited.
        events = [e["event"] for e in browser_records(self.record)]
        self.assertEqual(events, ["start", "followed", "exit"])
        methods = [r.split(" ")[:2] for r in self.listener.requests]
        self.assertEqual([m for m, _ in methods], ["GET", "POST", "GET"])
        self.assertEqual(methods[0][1], "/favicon.ico")
        self.assertTrue(methods[1][1].startswith("/?state="))
        self.assertTrue(methods[2][1].startswith("/?state="))

    def test_a_refused_consent_page_is_recorded(self):
        self.address = self.address.replace("prompt=consent", "prompt=none")
        self.assertEqual(self.run_browser("foreground", hold=0).returncode, 0)
        failed = browser_records(self.record, "follow_failed")
        self.assertEqual(failed[0]["auth_status"], 400)
        self.assertEqual(self.listener.requests, [])


if __name__ == "__main__":
    unittest.main()
