#!/usr/bin/env python3
"""A stand-in for Google's sign-in, token, revocation, Calendar and Tasks services on loopback:

    python3 google_standin.py --log LOG [--tls] [--proxy]

One HTTP server on 127.0.0.1, port 0, plays the five services under path prefixes, so the five
addresses can point at it: /auth (the consent page), /token, /revoke, /calendar/v3 and
/tasks/v1. It checks what a native client with PKCE must send (the authorization query, the
token forms, the verifier against the challenge it saw, bearer tokens it issued, the listing
queries and page tokens) and records every request as a JSON line in LOG, with a list of
"problems" found; while strict (the default) a request with problems is refused as Google
would refuse it.

Prints "ready http://127.0.0.1:PORT" once serving; with --tls the next line is
"tls https://127.0.0.1:PORT CERT", a second port with a self-signed certificate (CERT is its
PEM file, made by openssl at start); with --proxy the next line is "proxy http://127.0.0.1:PORT",
a plain HTTP proxy that records each request (a non-loopback address arrives as CONNECT) and
refuses it with 403.

Commands, one JSON object a line on standard input (each answered with one line: "ok", a JSON
object for "state", or "error: why"), or POSTed to /_control (answered with JSON):

  {"cmd": "mode", "route": R, "mode": M, "times": N, "match": TEXT, ...}   how R answers
  {"cmd": "data", "calendars": [...], "events": {ID: [...]}, "tasklists": [...],
   "tasks": {ID: [...]}}                      replaces the parts given (Google's JSON entries)
  {"cmd": "token", "expires_in": N|null, "scope": S|null, "refresh_token": bool,
   "access_token": bool, "rotate": bool, "extra": {...}}   the shape of successful token replies
  {"cmd": "paging", "listing": L, "page_size": N | "pages": N, "id": ID}   page splits
  {"cmd": "client", "client_id": ..., "client_secret": ...}   the client that is accepted
  {"cmd": "strict", "on": bool}
  {"cmd": "expire_access"}   every access token issued so far answers 401 from now on
  {"cmd": "revoke_all"}      every grant is revoked (refresh answers invalid_grant)
  {"cmd": "release"}         silent and stalled requests end (their connections close)
  {"cmd": "reset"}           client, data, modes, paging, token shape and strictness back
                             to the defaults (issued codes and tokens stay)
  {"cmd": "state"}           the codes, refresh tokens and access tokens issued so far

Routes: "auth", "exchange" (authorization_code grant), "refresh" (refresh_token grant),
"token" (both grants), "revoke", "calendarList", "events", "lists", "tasks", "api" (the four
listings), "all". A rule for a route also covers requests of its narrower routes; the newest
matching rule wins; "times" makes a rule wear off after N uses; "match" limits it to requests
whose path and query contain TEXT. Mode "ok" removes the rules of that route.

Modes for "auth": "grant" (302 to the redirect URI with state, code and scope), "deny"
(error=access_denied), "error" (error=VALUE, "value" given), "no_code", "no_state",
"wrong_state". Reply modes for any route: "ok", "invalid_grant", "invalid_client",
"error_object" (403, {"error": {"message": ...}}), "error_string" (400, {"error": "..."}),
"description_number" (400, "error_description" 5), "unauthorized" (401 as the APIs answer),
"html_500", "empty_200", "not_json_200", "status" ("status", optional "body"), "raw"
("status", "body", "content_type", "headers"), "redirect" (302 elsewhere), "hangup" (closed
without a reply), "silence" (the request is read and never answered), "stall" (status line,
headers and half the body, then nothing), "cut" (the whole length announced, half sent, closed),
"oversized" / "oversized_chunked" / "oversized_close" (16 MiB + 1 with a length, chunked, or
ended by closing), "exact_16mib" / "exact_16mib_chunked" / "exact_16mib_close" (exactly 16 MiB:
the normal reply padded with spaces), "sized" ("bytes", "framing": "length", "chunked" or
"close"), and for listings "ninth_page" (the listing split into nine pages).

Listings return every entry they hold, split into pages of the request's maxResults (or as
"paging" says); the time and due bounds are checked for form and recorded, not applied. Ends
when its standard input closes.
"""

import argparse
import base64
import hashlib
import http.server
import json
import os
import re
import secrets
import shutil
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

MIB16 = 16 * 1024 * 1024
CALENDAR_SCOPE = "https://www.googleapis.com/auth/calendar.readonly"
TASKS_SCOPE = "https://www.googleapis.com/auth/tasks.readonly"
SCOPES = CALENDAR_SCOPE + " " + TASKS_SCOPE
CLIENT_ID = "1234567890-standin.apps.googleusercontent.com"
CLIENT_SECRET = "GOCSPX-standin-secret"

AUTH_KEYS = ["client_id", "redirect_uri", "response_type", "scope", "code_challenge",
             "code_challenge_method", "state", "access_type", "prompt"]
EXCHANGE_KEYS = ["code", "client_id", "client_secret", "redirect_uri", "grant_type",
                 "code_verifier"]
REFRESH_KEYS = ["client_id", "client_secret", "refresh_token", "grant_type"]

# The parent of each narrower route: a rule for the parent covers the child.
PARENT = {"exchange": "token", "refresh": "token", "token": "all", "revoke": "all",
          "auth": "all", "calendarList": "api", "events": "api", "lists": "api",
          "tasks": "api", "api": "all", "unknown": "all", "all": None}
LISTINGS = ("calendarList", "events", "lists", "tasks")

UTC_SECOND = r"\d{4}-\d\d-\d\dT\d\d%3A\d\d%3A\d\dZ"
DUE_BOUND = r"\d{4}-\d\d-\d\dT00%3A00%3A00\.000Z"
# What each listing's query must be, before an optional pageToken.
QUERIES = {
    "calendarList": re.compile(r"minAccessRole=reader&maxResults=250"),
    "lists": re.compile(r"maxResults=100"),
    "events": re.compile(r"singleEvents=true&orderBy=startTime&maxResults=250"
                         r"&timeMin=%s&timeMax=%s" % (UTC_SECOND, UTC_SECOND)),
    "tasks": re.compile(r"showCompleted=false&showHidden=false&maxResults=100"
                        r"&dueMin=%s&dueMax=%s" % (DUE_BOUND, DUE_BOUND)),
}
KINDS = {"calendarList": "calendar#calendarList", "events": "calendar#events",
         "lists": "tasks#taskLists", "tasks": "tasks#tasks"}


def form_encode(text):
    """application/x-www-form-urlencoded, byte by byte, as the client must write it."""
    out = []
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char.isascii() and (char.isalnum() or char in "*-._"):
            out.append(char)
        elif byte == 0x20:
            out.append("+")
        else:
            out.append("%%%02X" % byte)
    return "".join(out)


def form_pairs(text):
    return urllib.parse.parse_qsl(text, keep_blank_values=True, errors="replace")


def challenge_of(verifier):
    digest = hashlib.sha256(verifier.encode("ascii", "replace")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def now_ms():
    return int(time.time() * 1000)


def json_bytes(value):
    return json.dumps(value).encode("utf-8")


def api_error(status, message, reason):
    """An error reply in the form the Calendar and Tasks APIs use."""
    return {"error": {"code": status, "message": message,
                      "errors": [{"message": message, "domain": "global", "reason": reason}],
                      "status": reason.upper()}}


UNAUTHORIZED = api_error(401, "Request had invalid authentication credentials. Expected OAuth "
                              "2 access token, login cookie or other valid authentication "
                              "credential.", "unauthenticated")

# The fixed error replies: status, content type, body.
FIXED = {
    "invalid_grant": (400, "application/json",
                      {"error": "invalid_grant",
                       "error_description": "Token has been expired or revoked."}),
    "invalid_client": (401, "application/json",
                       {"error": "invalid_client",
                        "error_description": "The OAuth client was not found."}),
    "error_object": (403, "application/json",
                     api_error(403, "Request had insufficient authentication scopes.",
                               "permission_denied")),
    "error_string": (400, "application/json", {"error": "invalid_request"}),
    "description_number": (400, "application/json",
                           {"error_description": 5, "error": {"message": "not this one"}}),
    "unauthorized": (401, "application/json", UNAUTHORIZED),
    "html_500": (500, "text/html; charset=UTF-8",
                 "<!DOCTYPE html><html><head><title>Error 500 (Server Error)!!1</title></head>"
                 "<body><p><b>500.</b> That’s an error.</p></body></html>"),
    "empty_200": (200, "application/json", ""),
    "not_json_200": (200, "text/html; charset=UTF-8", "<html><body>fine</body></html>"),
}
SIZED = {"oversized": (MIB16 + 1, "length"), "oversized_chunked": (MIB16 + 1, "chunked"),
         "oversized_close": (MIB16 + 1, "close"), "exact_16mib": (MIB16, "length"),
         "exact_16mib_chunked": (MIB16, "chunked"), "exact_16mib_close": (MIB16, "close")}
AUTH_MODES = ("grant", "deny", "error", "no_code", "no_state", "wrong_state")
REPLY_MODES = (set(FIXED) | set(SIZED) | {"ok", "status", "raw", "redirect", "hangup", "silence",
                                          "stall", "cut", "sized", "ninth_page"})


def default_data():
    return {
        "calendars": [
            {"kind": "calendar#calendarListEntry", "id": "user@example.com",
             "summary": "user@example.com", "primary": True, "accessRole": "owner",
             "timeZone": "UTC"},
            {"kind": "calendar#calendarListEntry", "id": "team#1@group.calendar.google.com",
             "summary": "Team", "accessRole": "reader", "timeZone": "UTC"},
        ],
        "events": {},
        "tasklists": [{"kind": "tasks#taskList", "id": "MDEyMzQ1Njc4OTAxMjM0NTY3ODk6MDow",
                       "title": "My Tasks"}],
        "tasks": {},
    }


def default_token_shape():
    return {"expires_in": 3599, "scope": SCOPES, "refresh_token": True, "access_token": True,
            "rotate": False, "extra": {}}


class Plan:
    """How one request is answered: a mode and, for modes that send a reply, its parts."""

    def __init__(self, mode="ok", status=200, body=b"", content_type="application/json",
                 headers=None, params=None):
        self.mode = mode
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.content_type = content_type
        self.headers = headers or []
        self.params = params or {}


class Google:
    """What the services know: the data, the issued codes and tokens, the rules."""

    def __init__(self, log):
        self.log_path = log
        self.lock = threading.Lock()
        self.release = threading.Event()
        self.seq = 0
        self.codes = {}
        self.refresh_tokens = {}
        self.access_tokens = {}
        self.reset()

    def reset(self):
        self.client_id = CLIENT_ID
        self.client_secret = CLIENT_SECRET
        self.data = default_data()
        self.rules = []
        self.paging = {}
        self.token_shape = default_token_shape()
        self.strict = True
        self.release.set()
        self.release = threading.Event()

    # Recording.

    def record(self, entry):
        with self.lock:
            self.seq += 1
            entry = dict(entry, seq=self.seq, time=time.time())
            with open(self.log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    # Control.

    def command(self, order):
        cmd = order.get("cmd")
        with self.lock:
            if cmd == "mode":
                route = order.get("route")
                mode = order.get("mode")
                if route not in PARENT:
                    raise ValueError("unknown route %r" % route)
                if mode not in REPLY_MODES and not (route == "auth" and mode in AUTH_MODES):
                    raise ValueError("unknown mode %r for %r" % (mode, route))
                if mode == "ok" or (route == "auth" and mode == "grant"):
                    self.rules = [r for r in self.rules if r["route"] != route]
                else:
                    rule = {k: v for k, v in order.items() if k != "cmd"}
                    self.rules.append(rule)
            elif cmd == "data":
                for part in ("calendars", "events", "tasklists", "tasks"):
                    if part in order:
                        self.data[part] = order[part]
            elif cmd == "token":
                for key in default_token_shape():
                    if key in order:
                        self.token_shape[key] = order[key]
            elif cmd == "paging":
                listing = order.get("listing")
                if listing not in LISTINGS:
                    raise ValueError("unknown listing %r" % listing)
                key = (listing, order.get("id"))
                split = {k: order[k] for k in ("page_size", "pages") if k in order}
                if split:
                    self.paging[key] = split
                else:
                    self.paging.pop(key, None)
            elif cmd == "client":
                self.client_id = order.get("client_id", self.client_id)
                self.client_secret = order.get("client_secret", self.client_secret)
            elif cmd == "strict":
                self.strict = bool(order.get("on", True))
            elif cmd == "expire_access":
                for token in self.access_tokens.values():
                    token["revoked"] = True
            elif cmd == "revoke_all":
                for token in list(self.refresh_tokens.values()) + list(
                        self.access_tokens.values()):
                    token["revoked"] = True
            elif cmd == "release":
                self.release.set()
                self.release = threading.Event()
            elif cmd == "reset":
                self.reset()
            elif cmd == "state":
                # A copy: requests go on changing the originals.
                return json.loads(json.dumps({
                    "codes": self.codes, "refresh_tokens": self.refresh_tokens,
                    "access_tokens": self.access_tokens, "requests": self.seq,
                    "client_id": self.client_id, "client_secret": self.client_secret}))
            else:
                raise ValueError("unknown command %r" % cmd)
        return "ok"

    def rule_for(self, route, target):
        """The newest rule covering `route` for this path and query, used up by one."""
        with self.lock:
            covering = set()
            r = route
            while r is not None:
                covering.add(r)
                r = PARENT[r]
            for rule in reversed(self.rules):
                if rule["route"] not in covering:
                    continue
                if rule.get("match") and rule["match"] not in target:
                    continue
                if rule.get("mode") in AUTH_MODES and route != "auth":
                    continue
                if rule.get("mode") == "ninth_page" and route not in LISTINGS:
                    continue
                if "times" in rule:
                    rule["times"] -= 1
                    if rule["times"] <= 0:
                        self.rules.remove(rule)
                return dict(rule)
        return None

    # Tokens.

    def issue(self, client_id, scope, refresh=None):
        """The reply to a granted exchange (`refresh` None) or refresh: a new access token,
        and a new refresh token for an exchange or when refreshes rotate."""
        shape = self.token_shape
        with self.lock:
            grant = refresh
            new_refresh = None
            if refresh is None or shape.get("rotate"):
                new_refresh = "1//0" + secrets.token_urlsafe(36)
                self.refresh_tokens[new_refresh] = {"client_id": client_id, "scope": scope,
                                                    "revoked": False, "issued": now_ms()}
                grant = grant or new_refresh
            access = "ya29.a0" + secrets.token_urlsafe(48)
            expires_in = shape.get("expires_in")
            number = isinstance(expires_in, (int, float)) and not isinstance(expires_in, bool)
            life = expires_in if number else 3600
            self.access_tokens[access] = {"refresh": grant, "revoked": False,
                                          "expires": now_ms() + int(life * 1000)}
        reply = {"token_type": "Bearer"}
        if shape.get("access_token", True):
            reply["access_token"] = access
        if expires_in is not None:
            reply["expires_in"] = expires_in
        if new_refresh and shape.get("refresh_token", True):
            reply["refresh_token"] = new_refresh
        if refresh is not None:
            reply["scope"] = scope
        elif shape.get("scope") is not None:
            reply["scope"] = shape["scope"]
        reply.update(shape.get("extra") or {})
        return reply

    def bearer_state(self, token):
        with self.lock:
            record = self.access_tokens.get(token)
            if record is None:
                return "unknown"
            if record["revoked"]:
                return "revoked"
            if record["expires"] <= now_ms():
                return "expired"
            return "valid"


def page_token(key, page):
    """Opaque, and written with "+", "/" and "=" so that a token sent unencoded is caught."""
    raw = base64.urlsafe_b64encode(json.dumps([key, page]).encode("utf-8")).decode("ascii")
    return "Cg+/" + raw.rstrip("=") + "=="


def read_page_token(token, key):
    if not (token.startswith("Cg+/") and token.endswith("==")):
        return None
    raw = token[4:-2]
    try:
        value = json.loads(base64.urlsafe_b64decode(raw + "=" * (-len(raw) % 4)))
    except ValueError:
        return None
    if not isinstance(value, list) or len(value) != 2 or value[0] != key:
        return None
    return value[1] if isinstance(value[1], int) else None


def split_pages(items, page_size=None, pages=None):
    if pages:
        count = len(items)
        return [items[i * count // pages:(i + 1) * count // pages] for i in range(pages)]
    page_size = max(1, page_size or 1)
    return [items[i:i + page_size] for i in range(0, len(items), page_size)] or [[]]


def make_handler(google, port_name):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "ESF"
        sys_version = ""

        def log_message(self, *args):
            pass

        def handle(self):
            if isinstance(self.request, ssl.SSLSocket):
                try:
                    self.request.settimeout(30)
                    self.request.do_handshake()
                    self.request.settimeout(None)
                except (ssl.SSLError, OSError) as e:
                    google.record({"port": port_name, "event": "handshake_failed",
                                   "error": str(e)})
                    return
            try:
                super().handle()
            except (ConnectionError, ssl.SSLError, socket.timeout):
                pass

        def do_GET(self):
            self.serve()

        do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_GET

        # Reading.

        def read_body(self):
            if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
                body = b""
                while True:
                    size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                    if size == 0:
                        while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                            pass
                        return body
                    body += self.rfile.read(size)
                    self.rfile.readline()
            length = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(length) if length > 0 else b""

        def serve(self):
            raw_path, _, query = self.path.partition("?")
            body = self.read_body()
            if raw_path == "/_control" and self.command == "POST":
                self.control(body)
                return
            entry = {"port": port_name, "method": self.command, "path": raw_path,
                     "query": query if "?" in self.path else None,
                     "params": form_pairs(query), "host": self.headers.get("Host"),
                     "user_agent": self.headers.get("User-Agent"),
                     "content_type": self.headers.get("Content-Type"),
                     "problems": []}
            authorization = self.headers.get("Authorization")
            entry["authorization"] = authorization is not None
            entry["bearer"] = (authorization[7:] if authorization
                               and authorization.startswith("Bearer ") else None)
            if body:
                entry["body"] = body.decode("utf-8", "replace")
            route, plan = self.route(raw_path, query, body, entry)
            entry["route"] = route
            entry["reply"] = {"mode": plan.mode, "status": plan.status}
            if plan.params:
                entry["reply"]["params"] = plan.params
            google.record(entry)
            self.answer(plan, route)

        def control(self, body):
            try:
                answer = google.command(json.loads(body))
                plan = Plan(body=json_bytes({"ok": True} if answer == "ok" else answer))
            except (ValueError, TypeError, AttributeError) as e:
                plan = Plan(status=400, body=json_bytes({"error": str(e)}))
            self.answer(plan, "control")

        # Deciding.

        def route(self, raw_path, query, body, entry):
            if raw_path in ("/auth", "/o/oauth2/v2/auth"):
                return "auth", self.auth(query, entry)
            if raw_path == "/token":
                form = form_pairs(body.decode("utf-8", "replace"))
                entry["form"] = form
                grant = dict(form).get("grant_type")
                entry["grant_type"] = grant
                route = {"authorization_code": "exchange",
                         "refresh_token": "refresh"}.get(grant, "token")
                return route, self.token(route, form, entry)
            if raw_path == "/revoke":
                form = form_pairs(body.decode("utf-8", "replace"))
                entry["form"] = form
                return "revoke", self.revoke(form, entry)
            listing = self.listing_of(raw_path, entry)
            if listing is not None:
                return listing[0], self.listing(listing, query, entry)
            entry["problems"].append("no such path")
            rule = google.rule_for("unknown", self.path)
            if rule:
                return "unknown", self.reply_plan(rule, lambda: b"{}")
            return "unknown", Plan("not_found", 404, json_bytes(
                api_error(404, "Not Found", "notFound")))

        def listing_of(self, raw_path, entry):
            """(listing, id) for a path of the two APIs, or None."""
            if raw_path == "/calendar/v3/users/me/calendarList":
                return ("calendarList", None)
            if raw_path == "/tasks/v1/users/@me/lists":
                return ("lists", None)
            m = re.fullmatch(r"/calendar/v3/calendars/([^/]+)/events", raw_path)
            if m:
                return ("events", self.find_id(m.group(1), google.data["calendars"],
                                              google.data["events"], entry))
            m = re.fullmatch(r"/tasks/v1/lists/([^/]+)/tasks", raw_path)
            if m:
                return ("tasks", self.find_id(m.group(1), google.data["tasklists"],
                                             google.data["tasks"], entry))
            return None

        @staticmethod
        def find_id(segment, entries, items, entry):
            ids = [e.get("id") for e in entries if isinstance(e, dict)] + list(items)
            for ident in ids:
                if isinstance(ident, str) and form_encode(ident) == segment:
                    return ident
            decoded = urllib.parse.unquote(segment)
            if decoded in ids:
                entry["problems"].append("id not form-encoded: %r" % segment)
                return decoded
            entry["problems"].append("unknown id %r" % decoded)
            return decoded

        def auth(self, query, entry):
            pairs = form_pairs(query)
            values = dict(reversed(pairs))
            problems = entry["problems"]
            if [k for k, _ in pairs] != AUTH_KEYS:
                problems.append("query keys %r" % [k for k, _ in pairs])
            if "&".join("%s=%s" % (form_encode(k), form_encode(v)) for k, v in pairs) != query:
                problems.append("query not written in form encoding")
            expected = {"client_id": google.client_id, "response_type": "code",
                        "scope": SCOPES, "code_challenge_method": "S256",
                        "access_type": "offline", "prompt": "consent"}
            for key, value in expected.items():
                if values.get(key) != value:
                    problems.append("%s is %r" % (key, values.get(key)))
            redirect = values.get("redirect_uri", "")
            if not re.fullmatch(r"http://127\.0\.0\.1:[1-9]\d{0,4}", redirect):
                problems.append("redirect_uri is %r" % redirect)
            if not re.fullmatch(r"[A-Za-z0-9_-]{43}", values.get("code_challenge", "")):
                problems.append("code_challenge is %r" % values.get("code_challenge"))
            if not re.fullmatch(r"[A-Za-z0-9_-]{22}", values.get("state", "")):
                problems.append("state is %r" % values.get("state"))
            rule = google.rule_for("auth", self.path)
            mode = rule["mode"] if rule else "grant"
            if mode not in AUTH_MODES:
                return self.reply_plan(rule, lambda: b"")
            if problems and google.strict:
                return Plan("refused", 400, "<html><body><p>Error 400: invalid_request</p><p>%s"
                            "</p></body></html>" % "; ".join(problems), "text/html")
            state = values.get("state", "")
            if mode == "wrong_state":
                state = state[:-1] + ("A" if state[-1:] != "A" else "B")
            answer = []
            if mode in ("deny", "error"):
                answer = [("error", "access_denied" if mode == "deny"
                           else str(rule.get("value", "server_error"))), ("state", state)]
            else:
                if mode != "no_state":
                    answer.append(("state", state))
                if mode != "no_code":
                    code = "4/0A" + secrets.token_urlsafe(40)
                    with google.lock:
                        google.codes[code] = {
                            "client_id": values.get("client_id"), "redirect_uri": redirect,
                            "challenge": values.get("code_challenge"),
                            "scope": values.get("scope"), "used": False}
                    answer.append(("code", code))
                answer.append(("scope", SCOPES))
            location = redirect + "?" + "&".join("%s=%s" % (k, form_encode(v))
                                                 for k, v in answer)
            return Plan(mode, 302, "<HTML><BODY>Moved</BODY></HTML>", "text/html",
                        [("Location", location)])

        def token(self, route, form, entry):
            rule = google.rule_for(route, self.path)
            if rule:
                return self.reply_plan(rule, lambda: json_bytes(
                    google.issue(google.client_id, SCOPES)))
            problems = entry["problems"]
            if entry["content_type"] != "application/x-www-form-urlencoded":
                problems.append("content type %r" % entry["content_type"])
            if entry["authorization"]:
                problems.append("an Authorization header on the token endpoint")
            keys = [k for k, _ in form]
            values = dict(reversed(form))
            if route == "token":
                return self.refuse(400, "unsupported_grant_type",
                                   "Invalid grant_type: %s" % values.get("grant_type"))
            wanted = EXCHANGE_KEYS if route == "exchange" else REFRESH_KEYS
            if keys != wanted:
                problems.append("form keys %r" % keys)
            if problems and google.strict:
                return self.refuse(400, "invalid_request", "; ".join(problems))
            if values.get("client_id") != google.client_id:
                return self.refuse(401, "invalid_client", "The OAuth client was not found.")
            if values.get("client_secret") != google.client_secret:
                return self.refuse(401, "invalid_client", "Unauthorized")
            if route == "exchange":
                with google.lock:
                    code = google.codes.get(values.get("code"))
                    fresh = code is not None and not code["used"]
                    if fresh:
                        code["used"] = True
                if not fresh:
                    problems.append("unknown or used code")
                    return self.refuse(400, "invalid_grant", "Malformed auth code.")
                if code["client_id"] != values["client_id"]:
                    problems.append("code issued to another client")
                    return self.refuse(400, "invalid_grant", "Unauthorized")
                if code["redirect_uri"] != values.get("redirect_uri"):
                    problems.append("redirect_uri differs from the authorization request")
                    return self.refuse(400, "redirect_uri_mismatch", "Bad Request")
                verifier = values.get("code_verifier")
                if verifier is None:
                    problems.append("no code_verifier")
                    return self.refuse(400, "invalid_request", "code_verifier is missing.")
                if not re.fullmatch(r"[A-Za-z0-9_.~-]{43,128}", verifier) or \
                        challenge_of(verifier) != code["challenge"]:
                    problems.append("verifier does not match the challenge")
                    return self.refuse(400, "invalid_grant", "Invalid code verifier.")
                return Plan(body=json_bytes(google.issue(values["client_id"], code["scope"])))
            with google.lock:
                refresh = google.refresh_tokens.get(values.get("refresh_token"))
                live = refresh is not None and not refresh["revoked"] and \
                    refresh["client_id"] == values["client_id"]
            if not live:
                problems.append("unknown or revoked refresh token")
                return self.refuse(400, "invalid_grant", "Token has been expired or revoked.")
            return Plan(body=json_bytes(google.issue(values["client_id"], refresh["scope"],
                                                     refresh=values["refresh_token"])))

        def revoke(self, form, entry):
            rule = google.rule_for("revoke", self.path)
            if rule:
                return self.reply_plan(rule, lambda: b"")
            if [k for k, _ in form] != ["token"]:
                entry["problems"].append("form keys %r" % [k for k, _ in form])
            if entry["content_type"] != "application/x-www-form-urlencoded":
                entry["problems"].append("content type %r" % entry["content_type"])
            token = dict(form).get("token")
            with google.lock:
                grant = token if token in google.refresh_tokens else \
                    google.access_tokens.get(token, {}).get("refresh")
                known = grant in google.refresh_tokens and \
                    not google.refresh_tokens[grant]["revoked"]
                if known:
                    google.refresh_tokens[grant]["revoked"] = True
                    for record in google.access_tokens.values():
                        if record["refresh"] == grant:
                            record["revoked"] = True
            entry["revoked"] = known
            if not known:
                return self.refuse(400, "invalid_token", "Token expired or revoked")
            return Plan(body=b"{}")

        def listing(self, listing, query, entry):
            kind, ident = listing
            rule = google.rule_for(kind, self.path)
            if rule and rule["mode"] != "ninth_page":
                return self.reply_plan(rule, lambda: self.page_body(kind, ident, query, entry,
                                                                    None)[1])
            entry["token_state"] = (google.bearer_state(entry["bearer"])
                                    if entry["bearer"] else "missing")
            if entry["token_state"] != "valid":
                return Plan("unauthorized", 401, json_bytes(UNAUTHORIZED))
            status, body = self.page_body(kind, ident, query, entry, rule)
            if entry["problems"] and google.strict and status == 200:
                status, body = 400, json_bytes(api_error(
                    400, "Invalid request: " + "; ".join(entry["problems"]), "invalid"))
            return Plan("ninth_page" if rule else "ok", status, body)

        def page_body(self, kind, ident, query, entry, rule):
            """The status and body of the page `query` asks for."""
            m = re.fullmatch(r"(.*?)(?:&pageToken=([^&]*))?", query)
            base, token = m.group(1), m.group(2)
            if not QUERIES[kind].fullmatch(base):
                entry["problems"].append("query %r" % base)
            if kind == "calendarList":
                items = google.data["calendars"]
            elif kind == "lists":
                items = google.data["tasklists"]
            else:
                store = google.data["events" if kind == "events" else "tasks"]
                known = [e.get("id") for e in google.data[
                    "calendars" if kind == "events" else "tasklists"] if isinstance(e, dict)]
                if ident not in known and ident not in store:
                    return 404, json_bytes(api_error(404, "Not Found", "notFound"))
                items = store.get(ident, [])
            key = "%s:%s" % (kind, ident or "")
            page = 0
            if token is not None:
                decoded = urllib.parse.unquote_plus(token)
                if form_encode(decoded) != token:
                    entry["problems"].append("page token not form-encoded: %r" % token)
                page = read_page_token(decoded, key)
                if page is None:
                    entry["problems"].append("page token %r" % token)
                    return 400, json_bytes(api_error(400, "Invalid page token value",
                                                     "invalid"))
            entry["page"] = page + 1
            split = dict(google.paging.get((kind, None), {}))
            split.update(google.paging.get((kind, ident), {}))
            if rule is not None:
                split = {"pages": 9}
            if not split:
                limit = dict(form_pairs(base)).get("maxResults", "")
                split = {"page_size": int(limit) if limit.isdigit() else 100}
            pages = split_pages(items, split.get("page_size"), split.get("pages"))
            reply = {"kind": KINDS[kind], "etag": "\"p%d\"" % (page + 1)}
            if kind == "events":
                summary = next((c.get("summary") for c in google.data["calendars"]
                                if isinstance(c, dict) and c.get("id") == ident), ident)
                reply.update({"summary": summary, "timeZone": "UTC", "accessRole": "reader"})
            reply["items"] = pages[page] if page < len(pages) else []
            if page + 1 < len(pages):
                reply["nextPageToken"] = page_token(key, page + 1)
            return 200, json_bytes(reply)

        def refuse(self, status, error, description):
            return Plan(error, status, json_bytes({"error": error,
                                                   "error_description": description}))

        def reply_plan(self, rule, normal):
            """The plan for a reply mode; `normal` gives the body the route would send."""
            mode = rule["mode"]
            if mode in FIXED:
                status, content_type, body = FIXED[mode]
                return Plan(mode, status, body if isinstance(body, str) else json_bytes(body),
                            content_type)
            if mode == "status":
                status = int(rule.get("status", 500))
                body = rule.get("body", {"error": "standin",
                                         "error_description": "status %d" % status})
                return Plan(mode, status, body if isinstance(body, str) else json_bytes(body))
            if mode == "raw":
                body = rule.get("body", "")
                return Plan(mode, int(rule.get("status", 200)),
                            body if isinstance(body, str) else json_bytes(body),
                            rule.get("content_type", "application/json"),
                            [tuple(h) for h in rule.get("headers", [])])
            if mode == "redirect":
                return Plan(mode, 302, b"", "text/html",
                            [("Location", rule.get("location", "https://example.invalid/"))])
            if mode in ("hangup", "silence"):
                return Plan(mode, None)
            if mode in SIZED or mode == "sized":
                size, framing = SIZED.get(mode) or (int(rule.get("bytes", MIB16)),
                                                    rule.get("framing", "length"))
                body = normal()
                body += b" " * max(0, size - len(body))
                return Plan(mode, 200, body, params={"bytes": len(body), "framing": framing})
            if mode in ("cut", "stall"):
                body = normal()
                body += b" " * max(0, 4096 - len(body))
                return Plan(mode, 200, body)
            return Plan(mode, 200, normal())

        # Answering.

        def answer(self, plan, route):
            self.close_connection = True
            if plan.mode == "hangup":
                return
            if plan.mode == "silence":
                release = google.release
                release.wait()
                return
            self.send_response(plan.status)
            self.send_header("Content-Type", plan.content_type)
            for name, value in plan.headers:
                self.send_header(name, value)
            framing = plan.params.get("framing", "length")
            if framing == "chunked":
                self.send_header("Transfer-Encoding", "chunked")
            elif framing == "length":
                self.send_header("Content-Length", str(len(plan.body)))
            self.send_header("Connection", "close")
            self.end_headers()
            body = plan.body
            try:
                if plan.mode in ("cut", "stall"):
                    self.wfile.write(body[:len(body) // 2])
                    self.wfile.flush()
                    if plan.mode == "stall":
                        google.release.wait()
                    return
                if self.command == "HEAD":
                    return
                view = memoryview(body)
                step = 1 << 16
                for start in range(0, len(body), step):
                    chunk = view[start:start + step]
                    if framing == "chunked":
                        self.wfile.write(b"%x\r\n" % len(chunk) + bytes(chunk) + b"\r\n")
                    else:
                        self.wfile.write(chunk)
                if framing == "chunked":
                    self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
            except OSError:
                pass

    return Handler


class ProxyHandler(socketserver.StreamRequestHandler):
    """Records the request line and headers, then refuses."""

    google = None

    def handle(self):
        self.request.settimeout(10)
        try:
            line = self.rfile.readline(8192).decode("latin-1").rstrip("\r\n")
            headers = {}
            while True:
                header = self.rfile.readline(8192)
                if header in (b"\r\n", b"\n", b""):
                    break
                name, _, value = header.decode("latin-1").partition(":")
                headers[name.strip()] = value.strip()
        except OSError:
            return
        parts = line.split()
        self.google.record({"port": "proxy", "method": parts[0] if parts else "",
                            "target": parts[1] if len(parts) > 1 else "",
                            "host": headers.get("Host"),
                            "user_agent": headers.get("User-Agent")})
        try:
            self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n"
                             b"Connection: close\r\n\r\n")
        except OSError:
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


def self_signed(folder):
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return cert, key


def serve(server):
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--proxy", action="store_true")
    args = parser.parse_args()

    google = Google(args.log)
    servers = [serve(Server(("127.0.0.1", 0), make_handler(google, "http")))]
    lines = ["ready http://127.0.0.1:%d" % servers[0].server_address[1]]
    folder = None
    if args.tls:
        folder = tempfile.mkdtemp(prefix="google-standin-")
        cert, key = self_signed(folder)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        tls = Server(("127.0.0.1", 0), make_handler(google, "tls"), bind_and_activate=True)
        tls.socket = context.wrap_socket(tls.socket, server_side=True,
                                         do_handshake_on_connect=False)
        servers.append(serve(tls))
        lines.append("tls https://127.0.0.1:%d %s" % (tls.server_address[1], cert))
    if args.proxy:
        handler = type("Proxy", (ProxyHandler,), {"google": google})
        proxy = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
        proxy.daemon_threads = True
        servers.append(serve(proxy))
        lines.append("proxy http://127.0.0.1:%d" % proxy.server_address[1])
    print("\n".join(lines), flush=True)

    try:
        for line in sys.stdin:
            if not line.strip():
                continue
            try:
                answer = google.command(json.loads(line))
                print(answer if answer == "ok" else json.dumps(answer), flush=True)
            except (ValueError, TypeError, AttributeError) as e:
                print("error: %s" % e, flush=True)
    except KeyboardInterrupt:
        pass
    google.release.set()
    for server in servers:
        server.shutdown()
        server.server_close()
    if folder:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
