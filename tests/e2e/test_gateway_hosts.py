"""Gateways of several hosts on one PostgreSQL database, end to end: a database restarted under
a running gateway (503 while it is away, everything accepted still there after), a gateway
restarted that recovers only its own sends, and one killed whose lease runs out (another turns
its `sending` message into `unknown` and shows its modems as `gone`, and leaves its queued
messages). Three gateways with simulated modems of their own: the load shared with every
message sent once, one killed in the middle of its sends, the database restarted under them."""

import os
import signal
import tempfile
import time
import unittest

from gatewayharness import Database, Gateway, postgres_server
from gatewaypool import GatewayPool, wait_until
from pgserver import PostgresMissing, ScratchPostgres, require_postgres

LEASE_S = 6.0  # LEASE_MS in gateway/lease_keeper.h


def wait_for(predicate, timeout, step=0.2):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def on_own_server(test, run):
    """Runs run(server) on a scratch server of the test's own (it is stopped and restarted),
    reached through TCP."""
    with tempfile.TemporaryDirectory(prefix="vlcheck-pg-") as directory:
        os.chmod(directory, 0o755)  # the server may run as the user postgres
        server = ScratchPostgres(os.path.join(directory, "pg"), tcp=True)
        try:
            server.start()
        except PostgresMissing as missing:
            if require_postgres():
                raise
            test.skipTest(str(missing))
        try:
            run(server)
        finally:
            server.remove()


class DatabaseRestart(unittest.TestCase):
    def test_a_restarted_database_answers_503_meanwhile_and_keeps_everything_accepted(self):
        on_own_server(self, self.run_restart)

    def run_restart(self, server):
        with Gateway(["--name", "gw-a"], db=server.tcp_uri()) as gateway:
            accepted = []
            for n in range(3):
                status, body = gateway.post_json("/v1/messages", {"to": "10086", "text": "m%d" % n})
                self.assertEqual(status, 202)
                accepted.append(body["messages"][0]["id"])

            server.stop()
            status, body = gateway.post_json("/v1/messages", {"to": "10086", "text": "lost?"})
            self.assertEqual(status, 503)
            self.assertIn("error", body)
            status, health = gateway.get_json("/v1/health")
            self.assertEqual(status, 503)
            self.assertEqual(health["status"], "database unavailable")
            self.assertEqual(gateway.get_json("/v1/messages/%d" % accepted[0])[0], 503)
            time.sleep(3)  # past a lease renewal, which finds it away

            server.restart()
            answered = wait_for(lambda: gateway.post_json(
                "/v1/messages", {"to": "10086", "text": "after"})[0] == 202, timeout=20)
            self.assertTrue(answered, gateway.stderr_text()[-2000:])
            self.assertEqual(gateway.get_json("/v1/health")[0], 200)
            for message_id, n in zip(accepted, range(3)):
                status, message = gateway.get_json("/v1/messages/%d" % message_id)
                self.assertEqual((status, message["text"], message["state"]),
                                 (200, "m%d" % n, "queued"))
            log = gateway.stderr_text()
            self.assertIn("the database is out of reach", log)
            self.assertTrue(wait_for(lambda: "the database is back" in gateway.stderr_text(), 10))


class Leases(unittest.TestCase):
    def test_a_dead_gateways_sends_become_unknown_and_its_queue_stays(self):
        database = Database(postgres=postgres_server())
        try:
            self.run_leases(database)
        finally:
            database.drop()

    def sending(self, database, gateway, text, host):
        """Queues a message and makes it `sending` by a modem of `host`, as a worker would."""
        status, body = gateway.post_json("/v1/messages", {"to": "10086", "text": text})
        self.assertEqual(status, 202)
        message_id = body["messages"][0]["id"]
        database.execute("UPDATE messages SET state = 'sending', modem_id = 1, modem_port = "
                         "'COM3', modem_host = ?, attempts = 1 WHERE id = ?", (host, message_id))
        return message_id

    def run_leases(self, database):
        with Gateway(["--name", "gw-a"], database=database) as a, \
                Gateway(["--name", "gw-b"], database=database) as b:
            database.execute("INSERT INTO modems (identity, host, imei, port, state) "
                             "VALUES ('imei:1', 'gw-a', '1', 'COM3', 'ready')")
            # gw-a starts again: only its own send becomes unknown, gw-b's goes on.
            own = self.sending(database, a, "a's", "gw-a")
            others = self.sending(database, a, "b's", "gw-b")
            a.kill()
            a.start()
            self.assertEqual(b.get_json("/v1/messages/%d" % own)[1]["state"], "unknown")
            self.assertEqual(b.get_json("/v1/messages/%d" % others)[1]["state"], "sending")

            # Any gateway takes a request for any host.
            status, body = b.post_json("/v1/messages",
                                       {"to": "10086", "text": "for a", "host": "gw-a"})
            self.assertEqual(status, 202)
            for_a = body["messages"][0]["id"]
            status, body = b.post_json("/v1/messages", {"to": "10086", "text": "for anyone"})
            for_anyone = body["messages"][0]["id"]
            in_flight = self.sending(database, b, "in flight", "gw-a")

            a.kill()
            killed = time.monotonic()
            unknown = wait_for(lambda: b.get_json("/v1/messages/%d" % in_flight)[1]["state"]
                               == "unknown", timeout=4 * LEASE_S)
            taken_after = time.monotonic() - killed
            self.assertTrue(unknown, b.stderr_text()[-2000:])
            print("a killed gateway's message became unknown after %.1f s (lease %.0f s)"
                  % (taken_after, LEASE_S))
            _, message = b.get_json("/v1/messages/%d" % in_flight)
            self.assertIn("lease", message["error"])
            self.assertEqual(message["host"], "gw-a")
            self.assertEqual(b.get_json("/v1/messages/%d" % for_a)[1]["state"], "queued")
            self.assertEqual(b.get_json("/v1/messages/%d" % for_anyone)[1]["state"], "queued")
            self.assertEqual(b.get_json("/v1/messages/%d" % others)[1]["state"], "sending")
            _, modems = b.get_json("/v1/modems")
            self.assertEqual([(m["host"], m["com"], m["state"]) for m in modems["modems"]],
                             [("gw-a", "COM3", "gone")])
            self.assertIn("gateway gw-a stopped renewing its lease: 1 message(s)",
                          b.stderr_text())


class ThreeGateways(unittest.TestCase):
    """Three gateways with two simulated modems each; gw-3's network is slow, so that it is
    caught in the middle of its sends when it is killed."""

    def test_shared_load_a_killed_gateway_and_a_restarted_database(self):
        on_own_server(self, self.run_three)

    def run_three(self, server):
        database = Database(postgres=server.tcp_uri())
        with GatewayPool(database, hosts=3, modems=2, delay_ms=[300, 300, 2000]) as pool:
            pool.wait_ready()
            self.shared(pool)
            self.killed(pool)
            self.restarted(pool, server)
            self.paused(pool)

    def assert_sent_once(self, pool, found, ids):
        """No number reached two modems, and each message shows the host whose modem sent it."""
        received = pool.received()
        every = [number for numbers in received.values() for number in numbers]
        self.assertEqual(len(every), len(set(every)), "a message was sent twice")
        sender = {number: host for host, numbers in received.items() for number in numbers}
        for i in ids:
            if found[i]["state"] == "sent":
                self.assertEqual(sender.get(found[i]["to"]), found[i]["host"], found[i])
        return received

    def shared(self, pool):
        numbers = ["1390000%04d" % n for n in range(30)]
        ids = pool.post(0, numbers, "shared")
        named = pool.post(1, ["13900009999"], "for gw-3's COM4", host="gw-3",
                          port="COM4")
        found = pool.settled(ids + named)
        self.assertEqual({found[i]["state"] for i in ids + named}, {"sent"})
        received = self.assert_sent_once(pool, found, ids + named)
        self.assertEqual((found[named[0]]["host"], found[named[0]]["port"]), ("gw-3", "COM4"))
        for host, sent in received.items():
            self.assertGreaterEqual(len(sent), 2, "%s sent too little: %r" % (host, received))

    def killed(self, pool):
        numbers = ["1390001%04d" % n for n in range(30)]
        ids = pool.post(0, numbers, "one killed")
        wait_until(lambda: any(m["state"] == "sending" and m["host"] == "gw-3"
                               for m in pool.messages().values()),
                   timeout=30, step=0.05, what="gw-3 sending")
        pool.gateways[2].kill()
        killed = time.monotonic()
        found = pool.settled(ids, timeout=60)
        print("gw-3 killed: every message settled %.1f s later (lease %.0f s)"
              % (time.monotonic() - killed, LEASE_S))
        unknown = [found[i] for i in ids if found[i]["state"] == "unknown"]
        self.assertTrue(1 <= len(unknown) <= 2, unknown)
        self.assertEqual({m["host"] for m in unknown}, {"gw-3"})
        self.assertEqual({found[i]["state"] for i in ids} - {"unknown"}, {"sent"})
        self.assert_sent_once(pool, found, ids)
        modems = pool.modems()
        self.assertEqual({modems[("gw-3", port)]["state"] for port in pool.ports}, {"gone"})
        self.assertIn("gateway gw-3 stopped renewing its lease", pool.gateways[0].stderr_text()
                      + pool.gateways[1].stderr_text())

    def restarted(self, pool, server):
        numbers = ["1390002%04d" % n for n in range(16)]
        ids = pool.post(1, numbers, "database restarted")
        wait_until(lambda: any(m["state"] == "sending" for m in pool.messages().values()),
                   timeout=30, step=0.05, what="a message sending")
        server.stop()
        status, body = pool.gateways[0].post_json("/v1/messages", {"to": "10086", "text": "x"})
        self.assertEqual((status, "error" in body), (503, True))
        time.sleep(1.5)  # the exchanges in progress end meanwhile
        server.restart()
        wait_until(lambda: pool.gateways[0].get_json("/v1/health")[0] == 200, timeout=30,
                   what="gw-1 back")
        found = pool.settled(ids, timeout=60)
        # The exchanges that ended while the database was away were recorded after it.
        self.assertEqual({found[i]["state"] for i in ids}, {"sent"})
        received = self.assert_sent_once(pool, found, ids)
        self.assertEqual(sorted(n for sent in received.values() for n in sent
                                if n in numbers), sorted(numbers))

    def paused(self, pool):
        """gw-2 frozen past its lease (as if its network were lost) while one modem sends and
        the other is idle: gw-1 makes the message unknown and shows both modems gone; gw-2,
        back, finds its lease lapsed, shows both modems ready again and sends."""
        gw2 = pool.gateways[1]
        frozen = pool.post(0, ["13900030000"], "frozen", host="gw-2", port="COM3")
        wait_until(lambda: pool.messages()[frozen[0]]["state"] == "sending", timeout=30,
                   step=0.05, what="gw-2 sending")
        gw2.process.send_signal(signal.SIGSTOP)
        try:
            wait_until(lambda: pool.messages()[frozen[0]]["state"] == "unknown", timeout=30,
                       what="gw-2's message unknown")
            self.assertEqual({pool.modems()[("gw-2", p)]["state"] for p in pool.ports},
                             {"gone"})
        finally:
            gw2.process.send_signal(signal.SIGCONT)
        pool.wait_ready(hosts=[1], timeout=30)
        after = pool.post(0, ["13900030001"], "after", host="gw-2")
        self.assertEqual(pool.settled(after)[after[0]]["state"], "sent")
        self.assertEqual(pool.messages()[frozen[0]]["state"], "unknown")
        self.assertIn("13900030001", pool.received()["gw-2"])
        self.assertIn("this gateway's lease had run out", gw2.stderr_text())


if __name__ == "__main__":
    unittest.main()
