"""The /events stream, vanished clients and many connections at once."""

import json
import socket
import struct
import threading
import unittest

from orvane_process import TOKEN, OrvaneTestCase, wait_until

START_FOCUS = {"kind": "start_timer", "timerType": "focus", "minutes": 25}


class Events(OrvaneTestCase):
    def setUp(self):
        self.orvane = self.start()

    def test_the_stream_answers_at_once_with_event_stream(self):
        events = self.orvane.events()
        self.assertEqual(events.status, 200)
        self.assertTrue(events.header("Content-Type").startswith("text/event-stream"),
                        events.headers)
        self.assertEqual([name for name, _ in events.headers
                          if name.lower().startswith("access-control-")], [])

    def test_a_mutation_is_announced_as_changed_with_null_data(self):
        events = self.orvane.events()
        mark = events.settle()
        self.assertEqual(self.orvane.mutate(START_FOCUS).status, 200)
        changed = events.wait_for("orvane://changed", since=mark)
        self.assertEqual(changed.data, "null")

    def test_status_item_changes_are_sent_with_the_status_item(self):
        events = self.orvane.events()
        mark = events.mark()
        self.assertEqual(self.orvane.mutate(START_FOCUS).status, 200)
        # Starting a timer changes the title (the time left) and rebuilds the menu.
        status = events.wait_for("platform://status", since=mark,
                                 predicate=lambda e: any(item.get("id") == "stop"
                                                         and item.get("enabled")
                                                         for item in e.payload["menu"]),
                                 timeout=15)
        self.assertEqual(list(status.payload), ["id", "title", "tooltip", "menu"])
        self.assertEqual((status.payload["id"], status.payload["tooltip"]), ("orvane", "Orvane"))
        self.assertEqual(status.data, json.dumps(status.payload, separators=(",", ":"),
                                                 ensure_ascii=False))  # compact
        # Each status event is the state's statusItem at the time: the latest one matches.
        def latest_matches():
            state = self.orvane.state()["statusItem"]
            last = events.since(0, "platform://status")[-1].payload
            return last == state
        wait_until(latest_matches, timeout=5, message="the latest status event to match state")

    def test_a_vanished_client_does_not_end_the_process(self):
        port = self.orvane.port
        # Connected and reading, then reset.
        gone = self.orvane.events()
        gone.close(abort=True)
        # Connected, never reading a byte, then reset.
        silent = socket.create_connection(("127.0.0.1", port), timeout=10)
        silent.sendall(("GET /events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Orvane-Token: %s\r\n\r\n"
                        % (port, TOKEN)).encode())
        # Half a request, then gone.
        half = socket.create_connection(("127.0.0.1", port), timeout=10)
        half.sendall(b"POST /ipc/get_snapshot HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % port)
        for sock in (silent, half):
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            sock.close()
        watcher = self.orvane.events()
        mark = watcher.mark()
        # Events now go to sockets that are gone.
        for _ in range(3):
            self.assertEqual(self.orvane.mutate(START_FOCUS).status, 200)
            self.assertEqual(self.orvane.mutate({"kind": "stop_timer"}).status, 200)
        watcher.wait_for("orvane://changed", since=mark)
        self.assertTrue(self.orvane.alive())
        self.assertEqual(self.orvane.ipc("get_snapshot").status, 200)
        self.assertEqual(self.orvane.request("GET", "/platform/state").status, 200)

    def test_a_client_that_stops_reading_holds_nobody_back(self):
        port = self.orvane.port
        stuck = socket.socket()
        # A tiny receive window so the server's side fills quickly.
        stuck.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
        stuck.connect(("127.0.0.1", port))
        self.addCleanup(stuck.close)
        stuck.sendall(("GET /events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Orvane-Token: %s\r\n\r\n"
                       % (port, TOKEN)).encode())
        reader = self.orvane.events()
        # A running timer sends a status event every second; mutations add more.
        for _ in range(20):
            self.assertEqual(self.orvane.mutate(START_FOCUS).status, 200)
            self.assertEqual(self.orvane.mutate({"kind": "stop_timer"}).status, 200)
        mark = reader.mark()
        self.assertEqual(self.orvane.mutate(START_FOCUS).status, 200)
        reader.wait_for("orvane://changed", since=mark)
        self.assertEqual(self.orvane.ipc("get_snapshot").status, 200)


class ManyConnections(OrvaneTestCase):
    def test_forty_connections_at_once_are_all_served(self):
        orvane = self.start()
        streams = [orvane.events() for _ in range(35)]
        for stream in streams:
            self.assertEqual(stream.status, 200)
        streams[0].settle(quiet=1.0)
        marks = [stream.mark() for stream in streams]
        results = []
        lock = threading.Lock()

        def ask():
            response = orvane.ipc("get_snapshot")
            with lock:
                results.append(response.status)

        askers = [threading.Thread(target=ask) for _ in range(5)]
        for asker in askers:
            asker.start()
        for asker in askers:
            asker.join(60)
        self.assertEqual(results, [200] * 5)
        # One change reaches every stream.
        self.assertEqual(orvane.mutate(START_FOCUS).status, 200)
        for stream, mark in zip(streams, marks):
            stream.wait_for("orvane://changed", since=mark, timeout=15)
        self.assertEqual(orvane.ipc("get_snapshot").status, 200)


if __name__ == "__main__":
    unittest.main()
