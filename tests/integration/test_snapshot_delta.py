"""Snapshot answers as patches, on the real binary: a client that holds versions rebuilds, after
every operation, exactly the answer a client without the header gets (deep-equal, same member
order); ids the shell does not hold get the full answer."""

import json
import os
import unittest

from orvane_process import OrvaneTestCase, local_today, read_bytes

BASE = "X-Orvane-Snapshot-Base"
ID = "X-Orvane-Snapshot"
DELTA = "X-Orvane-Delta"


def apply(base, patch):
    """The patch format: "k" the keys in order (else the base's), "v" replaced or added values,
    "p" patches of the base's members; an empty patch is the base itself."""
    if not isinstance(base, dict) or not isinstance(patch, dict):
        raise AssertionError("a patch of something that is no object: %r" % (patch,))
    if not patch:
        return base
    if set(patch) - {"k", "v", "p"}:
        raise AssertionError("unknown patch members: %r" % sorted(patch))
    keys = patch.get("k", list(base))
    values, patches = patch.get("v", {}), patch.get("p", {})
    if set(values) - set(keys) or set(patches) - set(keys):
        raise AssertionError("a replacement for a key the result does not keep")
    out = {}
    for key in keys:
        if key in values:
            out[key] = values[key]
        elif key not in base:
            raise AssertionError("key %r neither in the base nor replaced" % key)
        elif key in patches:
            out[key] = apply(base[key], patches[key])
        else:
            out[key] = base[key]
    return out


def text(value):
    """Equal texts: deep-equal values with their members in the same order."""
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


class Client:
    """A client that holds the last snapshot it was given and names it on every request."""

    def __init__(self, orvane):
        self.orvane = orvane
        self.id = None
        self.snapshot = None
        self.last_patch = None

    def ask(self, command, args=None):
        response = self.orvane.ipc(command, args, headers={BASE: self.id or "none"})
        if response.status != 200:
            raise AssertionError("%s answered %r" % (command, response))
        body = json.loads(response.body)
        delta = response.header(DELTA)
        self.last_patch = None
        if delta == "root":
            self.last_patch = body
            answer = apply(self.snapshot, body)
        elif delta == "snapshot":
            self.last_patch = body["snapshot"]
            answer = dict(body, snapshot=apply(self.snapshot, body["snapshot"]))
        else:
            if delta is not None:
                raise AssertionError("unknown delta kind %r" % delta)
            answer = body
        self.id = response.header(ID)
        if not self.id:
            raise AssertionError("%s named no version: %r" % (command, response))
        self.snapshot = answer["snapshot"] if command == "mutate" else answer
        return response, answer


class SnapshotDeltaTestCase(OrvaneTestCase):
    def setUp(self):
        self.orvane = self.start()
        self.folder = self.orvane.sandbox.dev_data

    def full(self):
        response = self.orvane.ipc("get_snapshot")
        self.assertEqual(response.status, 200, response)
        self.assertIsNone(response.header(ID))
        return json.loads(response.body)

    def assertSameAnswer(self, rebuilt, full, message=""):
        self.assertEqual(rebuilt, full, message)
        self.assertEqual(text(rebuilt), text(full), message)

    def first_task(self):
        return self.full()["settings"]["habits"]["tasks"][0]

    def tick(self, date, done=True):
        return {"operation": {"kind": "set_task", "date": date, "task": self.first_task(),
                              "done": done}}


class RebuiltAnswers(SnapshotDeltaTestCase):
    def test_every_operation_rebuilds_the_full_answer(self):
        client = Client(self.orvane)
        response, answer = client.ask("get_snapshot")
        self.assertIsNone(response.header(DELTA))
        self.assertSameAnswer(answer, self.full())

        # Reloads that change nothing: the empty patch, the version kept.
        held = client.id
        for _ in range(2):
            response, answer = client.ask("get_snapshot")
            self.assertEqual(response.body, b"{}")
            self.assertEqual(response.header(DELTA), "root")
            self.assertEqual(client.id, held)

        # A tick sends its day, not the log (of a few weeks, ticked by another client).
        for day in range(1, 22):
            self.assertEqual(self.orvane.mutate(self.tick("2024-01-%02d" % day)["operation"]).status,
                             200)
        client.ask("get_snapshot")
        today = local_today()
        response, answer = client.ask("mutate", self.tick(today))
        self.assertEqual(response.header(DELTA), "snapshot")
        self.assertEqual(list(client.last_patch), ["p"])
        self.assertEqual(list(client.last_patch["p"]), ["dailyLog"])
        self.assertEqual(client.last_patch["p"]["dailyLog"]["v"],
                         {today: answer["snapshot"]["dailyLog"][today]})
        self.assertSameAnswer(answer["snapshot"], self.full(), "after a tick")
        for _ in range(2):  # the reloads its announcements cause
            before = client.snapshot
            response, answer = client.ask("get_snapshot")
            full = self.full()
            self.assertSameAnswer(answer, full, "a reload after a tick")
            if text(full) == text(before):
                self.assertEqual(response.body, b"{}")

        preferences = dict(self.full()["preferences"], themeMode="day")
        response, answer = client.ask("set_preferences", {"preferences": preferences})
        self.assertEqual(response.header(DELTA), "root")
        self.assertEqual(client.last_patch, {"p": {"preferences": {"v": {"themeMode": "day"}}}})
        self.assertSameAnswer(answer, self.full(), "after set_preferences")

        # An edit from outside, seen by the next snapshot.
        log_id = self.full()["settings"]["habits"]["logId"]
        path = os.path.join(self.folder, "daily-log-%s.json" % log_id)
        with open(path, "w", encoding="utf-8") as f:
            f.write('{\n  "2024-02-03": [\n    "%s"\n  ]\n}' % self.first_task())
        response, answer = client.ask("get_snapshot")
        self.assertEqual(response.header(DELTA), "root")
        self.assertIn("2024-02-03", answer["dailyLog"])
        self.assertSameAnswer(answer, self.full(), "after an outside edit")

        # A conflict copy appears, and goes.
        copy = os.path.join(self.folder, "focus-timer 2.json")
        data = read_bytes(os.path.join(self.folder, "focus-timer.json"))
        with open(copy, "wb") as f:
            f.write(data if data is not None else b'{"state":null,"days":{},"sessions":{}}')
        response, answer = client.ask("get_snapshot")
        self.assertIn({"file": "focus-timer 2.json", "canonical": "focus-timer.json"},
                      answer["conflicts"])
        self.assertSameAnswer(answer, self.full(), "with a conflict copy")
        response, answer = client.ask("resolve_conflict",
                                      {"file": "focus-timer 2.json", "action": "discard"})
        self.assertEqual(response.header(DELTA), "root")
        self.assertEqual(answer["conflicts"], [])
        self.assertSameAnswer(answer, self.full(), "after resolving the conflict")

        # And the untick.
        response, answer = client.ask("mutate", self.tick(today, done=False))
        self.assertSameAnswer(answer["snapshot"], self.full(), "after an untick")

    def test_two_clients_holding_different_versions(self):
        a, b = Client(self.orvane), Client(self.orvane)
        a.ask("get_snapshot")
        self.assertEqual(self.orvane.mutate(self.tick("2024-05-01")["operation"]).status, 200)
        b.ask("get_snapshot")
        self.assertNotEqual(a.id, b.id)
        self.assertEqual(self.orvane.mutate(self.tick("2024-05-02")["operation"]).status, 200)
        full = self.full()
        for client in (a, b):
            response, answer = client.ask("get_snapshot")
            self.assertEqual(response.header(DELTA), "root")
            self.assertSameAnswer(answer, full)
        self.assertEqual(a.id, b.id)


class UnknownIds(SnapshotDeltaTestCase):
    def assertFull(self, base):
        response = self.orvane.ipc("get_snapshot", headers={BASE: base})
        self.assertEqual(response.status, 200, response)
        self.assertIsNone(response.header(DELTA), base)
        self.assertRegex(response.header(ID) or "", r"^[0-9a-f]{16}-[1-9][0-9]*$")
        self.assertSameAnswer(json.loads(response.body), self.full(), base)
        return response.header(ID)

    def test_unknown_malformed_and_evicted_ids_get_the_full_answer(self):
        first = Client(self.orvane)
        first.ask("get_snapshot")
        run = first.id.split("-")[0]
        for day in range(1, 10):  # more versions than the shell keeps
            Client(self.orvane).ask("mutate", self.tick("2024-06-%02d" % day))
        for base in ["none", "garbage", run + "-0", run + "-01", run + "-999", run,
                     "0000000000000000-1", "\u00e9", first.id]:
            with self.subTest(base=base):
                self.assertFull(base)

    def test_a_client_of_a_previous_run_gets_the_full_answer(self):
        client = Client(self.orvane)
        client.ask("get_snapshot")
        old_id = client.id
        self.assertEqual(self.orvane.stop(), 0)
        self.orvane = self.start(sandbox=self.orvane.sandbox)
        new_id = self.assertFull(old_id)
        self.assertNotEqual(new_id.split("-")[0], old_id.split("-")[0])

    def test_without_the_header_nothing_changes(self):
        plain = self.orvane.ipc("get_snapshot")
        versioned = self.orvane.ipc("get_snapshot", headers={BASE: "none"})
        self.assertEqual(plain.body, versioned.body)
        names = sorted(plain.header_names())
        self.assertNotIn(ID.lower(), names)
        self.assertNotIn(DELTA.lower(), names)
        self.assertEqual(sorted(names + [ID.lower()]), sorted(versioned.header_names()))
        # Other commands take no notice of it.
        for command in ("away_status", "shell:app_version"):
            with self.subTest(command=command):
                response = self.orvane.ipc(command, headers={BASE: "none"})
                self.assertEqual(response.status, 200, response)
                self.assertIsNone(response.header(ID))


if __name__ == "__main__":
    unittest.main()
