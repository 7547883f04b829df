"""The gateway's inbox end to end, with rows put in its database from outside (as another
gateway on the same database would): pages, one row, deletion, long polling (a row stored
meanwhile answers it, a wait that ends answers empty, the places for waiting requests are
bounded, a stop answers every wait at once), and the on-receive command: run once per row
with the row's JSON on its standard input, its failures retried at the next starts and
given up after four runs, a run cut short by a stop run again."""

import json
import os
import sqlite3
import sys
import tempfile
import threading
import time
import unittest

from gatewayharness import Gateway

RECEIVED_MS = 1717176605000  # 2024-06-01 01:30:05 at UTC+8


def add_inbox_row(db, text, sender="+8613812345678", parts=1, complete=True, command=False):
    """A row as the gateway stores one; with command, its pending run of the on-receive
    command. Returns its id."""
    connection = sqlite3.connect(db, timeout=10)
    try:
        cursor = connection.execute(
            "INSERT INTO inbox (modem_id, port, iccid, sender, message_text, sc_time, "
            "received_ms, parts, complete) VALUES (1, 'COM3', '89860012345678901234', ?, ?, "
            "'2024-05-31 17:30:05', ?, ?, ?)",
            (sender, text, RECEIVED_MS, parts, 1 if complete else 0))
        row_id = cursor.lastrowid
        if command:
            connection.execute(
                "INSERT INTO receive_commands (inbox_id, state) VALUES (?, 'pending')", (row_id,))
        connection.commit()
        return row_id
    finally:
        connection.close()


class Poll(threading.Thread):
    """One GET of the inbox on a thread of its own: its status, body and duration."""

    def __init__(self, gateway, query):
        super().__init__()
        self.gateway = gateway
        self.query = query
        self.status = self.body = self.seconds = None

    def run(self):
        started = time.monotonic()
        self.status, self.body = self.gateway.get_json("/v1/inbox?" + self.query)
        self.seconds = time.monotonic() - started


class Inbox(unittest.TestCase):
    def test_pages_rows_and_deletion(self):
        with Gateway() as gateway:
            ids = [add_inbox_row(gateway.db, "message %d" % n) for n in range(5)]
            ids.append(add_inbox_row(gateway.db, "\u4f60\u597d \U0001F600", sender="10086",
                                     parts=2, complete=False))
            status, page = gateway.get_json("/v1/inbox?after=%d&limit=2" % ids[1])
            self.assertEqual(status, 200)
            self.assertEqual([m["id"] for m in page["messages"]], ids[2:4])
            self.assertEqual([m["id"] for m in gateway.get_json("/v1/inbox")[1]["messages"]], ids)

            status, row = gateway.get_json("/v1/inbox/%d" % ids[5])
            self.assertEqual(status, 200)
            # No modem row 1 in this database: the host of the modem is not known.
            self.assertEqual(row, {"id": ids[5], "host": "", "com": "COM3", "iccid": "89860012345678901234",
                                   "from": "10086", "text": "\u4f60\u597d \U0001F600",
                                   "time": "2024-05-31 17:30:05",
                                   "received": "2024-06-01 01:30:05", "parts": 2,
                                   "complete": False})

            status, _, body = gateway.request("DELETE", "/v1/inbox/%d" % ids[0])
            self.assertEqual((status, json.loads(body)), (200, {"id": ids[0], "deleted": True}))
            self.assertEqual(gateway.get_json("/v1/inbox/%d" % ids[0])[0], 404)
            self.assertEqual(gateway.request("DELETE", "/v1/inbox/%d" % ids[0])[0], 404)
            self.assertEqual([m["id"] for m in gateway.get_json("/v1/inbox")[1]["messages"]],
                             ids[1:])

    def test_a_long_poll_answers_when_a_row_is_stored(self):
        with Gateway() as gateway:
            first = add_inbox_row(gateway.db, "before")
            # Rows there already: answered at once, whatever the wait.
            quick = Poll(gateway, "wait=30")
            quick.start()
            quick.join()
            self.assertEqual([m["id"] for m in quick.body["messages"]], [first])
            self.assertLess(quick.seconds, 5)

            waiting = Poll(gateway, "after=%d&wait=30" % first)
            waiting.start()
            time.sleep(0.5)
            self.assertTrue(waiting.is_alive())
            stored = add_inbox_row(gateway.db, "later")
            waiting.join(20)
            self.assertFalse(waiting.is_alive())
            self.assertEqual(waiting.status, 200)
            self.assertEqual([m["text"] for m in waiting.body["messages"]], ["later"])
            self.assertEqual(waiting.body["messages"][0]["id"], stored)
            self.assertLess(waiting.seconds, 10)

            empty = Poll(gateway, "after=%d&wait=2" % stored)
            empty.start()
            empty.join(30)
            self.assertEqual((empty.status, empty.body), (200, {"messages": []}))
            self.assertGreaterEqual(empty.seconds, 1.9)

    def test_waiting_requests_are_bounded_and_a_stop_answers_them(self):
        with Gateway() as gateway:
            polls = [Poll(gateway, "wait=60") for _ in range(8)]
            for poll in polls:
                poll.start()
            # Every one holds its place (a loaded machine may take a while to get them there).
            deadline = time.monotonic() + 30
            while ("vlcheck_inbox_waiting 8\n" not in gateway.request("GET", "/metrics")[2]
                   .decode() and time.monotonic() < deadline):
                time.sleep(0.05)
            self.assertTrue(all(poll.is_alive() for poll in polls))
            # Every place taken: the next request answers at once, and so does any other.
            extra = Poll(gateway, "wait=60")
            extra.start()
            extra.join(10)
            self.assertEqual((extra.status, extra.body), (200, {"messages": []}))
            self.assertLess(extra.seconds, 5)
            self.assertEqual(gateway.get_json("/v1/health")[0], 200)

            started = time.monotonic()
            self.assertEqual(gateway.stop(), 0)
            self.assertLess(time.monotonic() - started, 10)
            for poll in polls:
                poll.join(10)
                self.assertEqual((poll.status, poll.body), (200, {"messages": []}))


HOOK = r"""
import json, os, sys, time
out = sys.argv[1]
message = json.loads(sys.stdin.read())
with open(os.path.join(out, "runs"), "a") as runs:
    runs.write("%d %s\n" % (message["id"], message["text"]))
if message["text"] == "sleep":
    time.sleep(60)
if message["text"] in ("fail", "sleep"):
    sys.exit(3)
with open(os.path.join(out, "%d.json" % message["id"]), "w") as f:
    json.dump(message, f)
"""


class OnReceive(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory(prefix="vlcheck-hook-")
        self.out = self.directory.name
        self.hook = os.path.join(self.out, "hook.py")
        with open(self.hook, "w") as f:
            f.write(HOOK)

    def tearDown(self):
        self.directory.cleanup()

    def runs(self):
        path = os.path.join(self.out, "runs")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()

    def wait_for_runs(self, count, timeout=20):
        deadline = time.monotonic() + timeout
        while len(self.runs()) < count and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.runs()

    def gateway(self):
        # Blanks in the words, grouped by quotes: the hook and its directory arrive whole.
        return Gateway(["--on-receive", '"%s" "%s" \'%s\'' % (sys.executable, self.hook,
                                                              self.out)])

    def test_once_per_row_and_failures_retried_at_the_next_starts(self):
        gateway = self.gateway()
        try:
            gateway.start()
            gateway.stop()
            ok = add_inbox_row(gateway.db, "\u4f60\u597d", command=True)
            failing = add_inbox_row(gateway.db, "fail", command=True)
            add_inbox_row(gateway.db, "no command")
            for start in range(1, 5):
                gateway.start()
                runs = self.wait_for_runs(start + 1)
                time.sleep(0.3)  # nothing else runs
                self.assertEqual(self.runs(), runs)
                self.assertEqual(gateway.stop(), 0)
                log = gateway.stderr_text()
                if start < 4:
                    self.assertIn("warning the on-receive command for inbox message %d failed "
                                  "(exit code 3) on run %d of 4; it runs again at the next start"
                                  % (failing, start), log)
                else:
                    self.assertIn("error the on-receive command for inbox message %d failed "
                                  "(exit code 3) on its last run of 4; given up" % failing, log)
            self.assertEqual(self.runs(), ["%d \u4f60\u597d" % ok] + ["%d fail" % failing] * 4)
            # Its standard input was the row as the API shows it; a fifth start runs nothing.
            gateway.start()
            shown = gateway.get_json("/v1/inbox/%d" % ok)[1]
            time.sleep(0.3)
            self.assertEqual(gateway.stop(), 0)
            with open(os.path.join(self.out, "%d.json" % ok)) as f:
                self.assertEqual(json.load(f), shown)
            self.assertEqual(len(self.runs()), 5)
        finally:
            gateway.cleanup()

    def test_a_run_cut_short_by_the_stop_runs_again(self):
        gateway = self.gateway()
        try:
            gateway.start()
            gateway.stop()
            sleeper = add_inbox_row(gateway.db, "sleep", command=True)
            gateway.start()
            self.wait_for_runs(1)
            started = time.monotonic()
            self.assertEqual(gateway.stop(), 0)
            self.assertLess(time.monotonic() - started, 10)
            self.assertIn("inbox message %d failed (killed at the stop) on run 1 of 4" % sleeper,
                          gateway.stderr_text())
            gateway.start()
            self.assertEqual(len(self.wait_for_runs(2)), 2)
            self.assertEqual(gateway.stop(), 0)
        finally:
            gateway.cleanup()


if __name__ == "__main__":
    unittest.main()
