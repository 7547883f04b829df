"""The gateway end to end: the real `vlcheck serve` with a temporary database on a free port,
real HTTP requests. Bad requests are refused whole with a JSON body; accepted ones are rows in
the database; the token is required off loopback and never shown; a stop is clean; a kill -9
loses no accepted message; an interrupted send is `unknown` at the next start. The requests and
the life cycle run on SQLite and on PostgreSQL (the test server, VLCHECK_TEST_POSTGRES)."""

import json
import os
import signal
import socket
import sqlite3
import stat
import tempfile
import threading
import time
import unittest

from gatewayharness import Gateway, postgres_server, run_serve

TOKEN = "t0k3n-5ecret_value"


def rows(db, sql):
    """Rows of a SQLite file."""
    connection = sqlite3.connect(db)
    try:
        return connection.execute(sql).fetchall()
    finally:
        connection.close()


def write_token(directory, mode=0o600, token=TOKEN):
    path = os.path.join(directory, "token")
    with open(path, "w") as f:
        f.write(token + "\n")
    os.chmod(path, mode)
    return path


NAME = "gw-test"


class Requests(unittest.TestCase):
    postgres = False

    @classmethod
    def setUpClass(cls):
        cls.gateway = Gateway(["--name", NAME], postgres=cls.postgres and postgres_server())
        cls.gateway.start()

    @classmethod
    def tearDownClass(cls):
        code = cls.gateway.stop()
        cls.gateway.cleanup()
        if code != 0:
            raise AssertionError("vlcheck serve ended with %r" % code)

    def queued_ids(self):
        status, body = self.gateway.get_json("/v1/messages?limit=1000")
        self.assertEqual(status, 200)
        return [m["id"] for m in body["messages"]]

    def test_bad_requests_are_refused_whole_with_a_json_error(self):
        big = json.dumps({"to": "13800138000", "text": "x" * (1024 * 1024)})
        cases = [
            # (method, path, body, status, the start of the error)
            ("POST", "/v1/messages", "{", 400, "body: not valid JSON"),
            ("POST", "/v1/messages", "[1]", 400, "body: must be a JSON object"),
            ("POST", "/v1/messages", "", 400, "body: not valid JSON"),
            ("POST", "/v1/messages", {"to": "13800138000", "text": "hi", "report": "yes"}, 400,
             "report: must be true or false"),
            ("POST", "/v1/messages", {"to": "13800138000", "text": "hi", "bcc": "b"}, 400,
             "bcc: unknown field"),
            ("POST", "/v1/messages", {"to": "13800138000", "text": "hi", "host": "a b"}, 400,
             "host: must be a gateway's name"),
            ("POST", "/v1/messages", {"to": "13800138000", "text": "hi", "host": 7}, 400,
             "host: must be a gateway's name"),
            ("POST", "/v1/messages", {"to": "13800138000", "text": ""}, 400,
             "text: must not be empty"),
            ("POST", "/v1/messages", {"to": "13800138000"}, 400, "text: missing"),
            ("POST", "/v1/messages", {"to": ["13800138000", "12ab5"], "text": "hi"}, 400,
             "to[1]: not a destination number"),
            ("POST", "/v1/messages", {"to": 13800138000, "text": "hi"}, 400, "to: must be"),
            ("POST", "/v1/messages", {"to": ["13800138000"] * 1001, "text": "hi"}, 400,
             "to: at most 1000"),
            ("POST", "/v1/messages", {"to": "13800138000", "text": "a" * (255 * 153 + 1)}, 400,
             "text: longer than 255 message parts"),
            ("POST", "/v1/messages", {"to": "13800138000", "text": "hi", "port": "3"}, 400,
             "port: must be a port name"),
            ("POST", "/v1/messages", b'{"to": "13800138000", "text": "\xff"}', 400,
             "text: must be valid UTF-8"),
            ("POST", "/v1/messages", big, 413, "body larger than"),
            ("PUT", "/v1/messages", {"to": "13800138000", "text": "hi"}, 405, "method not allowed"),
            ("DELETE", "/v1/messages/1", None, 405, "method not allowed"),
            ("POST", "/v1/health", None, 405, "method not allowed"),
            ("GET", "/v1/messages/999999", None, 404, "no such message"),
            ("GET", "/v1/messages/abc", None, 404, "no such message"),
            ("GET", "/v1/messages/-1", None, 404, "no such message"),
            ("GET", "/v1/message", None, 404, "no such path"),
            ("GET", "/", None, 404, "no such path"),
            ("GET", "/v1/messages?limit=0", None, 400, "limit: must be"),
            ("GET", "/v1/messages?state=lost", None, 400, "state: must be"),
            ("GET", "/v1/messages?after=x", None, 400, "after: must be"),
            ("GET", "/v1/messages?page=2", None, 400, "page: unknown query parameter"),
            ("GET", "/v1/inbox?wait=61", None, 400, "wait: must be"),
            ("GET", "/v1/inbox?state=sent", None, 400, "state: unknown query parameter"),
            ("GET", "/v1/inbox/999999", None, 404, "no such inbox message"),
            ("DELETE", "/v1/inbox/abc", None, 404, "no such inbox message"),
            ("POST", "/v1/inbox", None, 405, "method not allowed"),
            ("PUT", "/v1/inbox/1", None, 405, "method not allowed"),
        ]
        if not self.postgres:
            # A database file is one host's: no other host can take a message.
            cases.append(("POST", "/v1/messages", {"to": "10086", "text": "hi", "host": "gw-b"},
                          400, "host: no other host shares this gateway's database"))
        before = self.queued_ids()
        for method, path, body, status, says in cases:
            with self.subTest(method=method, path=path, says=says):
                if isinstance(body, (dict, list)):
                    body = json.dumps(body)
                got, headers, answer = self.gateway.request(method, path, body)
                self.assertEqual(got, status, answer[:200])
                self.assertTrue(headers["Content-Type"].startswith("application/json"))
                error = json.loads(answer)["error"]
                self.assertTrue(error.startswith(says), error)
                if status == 405:
                    self.assertIn("GET", headers["Allow"])
        self.assertEqual(self.queued_ids(), before)
        self.assertIn("request refused: POST /v1/messages 400 to[1]: not a destination number",
                      self.gateway.stderr_text())

    def test_accepted_requests_are_committed_rows_in_the_order_given(self):
        text = '"quoted" \u4f60\u597d \U0001F600 \u0000 end '
        status, body = self.gateway.post_json(
            "/v1/messages",
            {"to": ["13800138000", "+8613800138001", "13800138000"], "text": text,
             "port": "COM12"})
        self.assertEqual(status, 202)
        accepted = body["messages"]
        self.assertEqual([m["to"] for m in accepted],
                         ["13800138000", "+8613800138001", "13800138000"])
        self.assertEqual({m["state"] for m in accepted}, {"queued"})
        ids = [m["id"] for m in accepted]
        self.assertEqual(ids, sorted(ids))
        self.assertEqual(len(set(ids)), 3)

        stored = {row[0]: row for row in self.gateway.rows()}
        for m in accepted:
            self.assertEqual(stored[m["id"]][1:], (m["to"], text, "COM12", "queued"))

        status, single = self.gateway.post_json("/v1/messages", {"to": "10086", "text": "hi"})
        self.assertEqual(status, 202)
        single_id = single["messages"][0]["id"]
        self.assertNotIn("report", self.gateway.get_json("/v1/messages/%d" % single_id)[1])
        status, reported = self.gateway.post_json("/v1/messages",
                                                  {"to": "10086", "text": "hi", "report": True})
        self.assertEqual(status, 202)
        self.assertEqual(self.gateway.get_json(
            "/v1/messages/%d" % reported["messages"][0]["id"])[1]["report"], {"status": "pending"})

        status, message = self.gateway.get_json("/v1/messages/%d" % ids[1])
        self.assertEqual(status, 200)
        self.assertEqual(message["text"], text)
        self.assertEqual(message["to"], "+8613800138001")
        self.assertEqual(message["state"], "queued")
        self.assertEqual(message["port"], "COM12")
        self.assertEqual(message["host"], NAME)  # a port without a host is this host's port
        self.assertIsNone(message["iccid"])
        self.assertIsNone(message["sent"])
        self.assertEqual(message["attempts"], 0)
        self.assertRegex(message["created"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")

        status, page = self.gateway.get_json("/v1/messages?state=queued&after=%d&limit=2" % ids[0])
        self.assertEqual(status, 200)
        self.assertEqual([m["id"] for m in page["messages"]], ids[1:3])
        status, page = self.gateway.get_json("/v1/messages?state=sent")
        self.assertEqual(page["messages"], [])
        self.assertIn(single_id, self.queued_ids())
        self.assertIsNone(self.gateway.get_json("/v1/messages/%d" % single_id)[1]["host"])

        # A message may name its gateway's host, in any case; on a shared database any other.
        hosts = ["GW-Test"] + (["gw-b.example"] if self.postgres else [])
        for host in hosts:
            status, body = self.gateway.post_json("/v1/messages",
                                                  {"to": "10086", "text": "hi", "host": host})
            self.assertEqual(status, 202)
            _, message = self.gateway.get_json("/v1/messages/%d" % body["messages"][0]["id"])
            self.assertEqual(message["host"], host.lower())

    def test_status_endpoints(self):
        self.gateway.post_json("/v1/messages", {"to": "10086", "text": "count me"})
        queued = len(self.gateway.rows("SELECT id FROM messages WHERE state = 'queued'"))
        status, health = self.gateway.get_json("/v1/health")
        self.assertEqual(status, 200)
        self.assertEqual(health, {"status": "ok", "modems_ready": 0, "queued": queued})
        self.assertEqual(self.gateway.get_json("/v1/modems"), (200, {"modems": []}))
        status, headers, metrics = self.gateway.request("GET", "/metrics")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/plain"))
        text = metrics.decode()
        self.assertIn('vlcheck_messages{state="queued"} %d\n' % queued, text)
        self.assertIn("vlcheck_queue_depth %d\n" % queued, text)
        self.assertIn('vlcheck_modems{state="ready"} 0\n', text)

    def test_concurrent_requests_over_keep_alive_connections(self):
        results = []

        def client(n):
            connection = self.gateway.connection()
            for i in range(20):
                connection.request("POST", "/v1/messages", json.dumps(
                    {"to": ["13800138000", "13800138001"], "text": "%d/%d" % (n, i)}))
                response = connection.getresponse()
                results.append((response.status, json.loads(response.read()), "%d/%d" % (n, i)))
            connection.close()

        threads = [threading.Thread(target=client, args=(n,)) for n in range(6)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(len(results), 120)
        texts = dict(self.gateway.rows("SELECT id, message_text FROM messages"))
        for status, body, text in results:
            self.assertEqual(status, 202)
            for m in body["messages"]:
                self.assertEqual(texts[m["id"]], text)


class Tokens(unittest.TestCase):
    def test_listening_off_loopback_needs_a_token_file(self):
        for listen in ("0.0.0.0:0", "[::]:0"):
            with self.subTest(listen=listen), tempfile.TemporaryDirectory() as directory:
                result = run_serve(["--listen", listen, "--db", os.path.join(directory, "x.db")])
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"needs --token-file", result.stderr)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1)
                self.assertFalse(os.path.exists(os.path.join(directory, "x.db")))

    def test_every_request_needs_the_token_which_is_never_shown(self):
        with tempfile.TemporaryDirectory() as directory:
            token_file = write_token(directory)
            with Gateway(["--token-file", token_file, "--verbose"], listen="0.0.0.0:0") as gw:
                gw.host = "127.0.0.1"
                for headers in ({}, {"Authorization": "Bearer wrong"},
                                {"Authorization": "Basic " + TOKEN},
                                {"Authorization": "Bearer " + TOKEN + "x"}):
                    for method, path in (("GET", "/v1/health"), ("GET", "/nowhere"),
                                         ("POST", "/v1/messages")):
                        with self.subTest(headers=headers, path=path):
                            status, answer_headers, body = gw.request(
                                method, path, json.dumps({"to": "10086", "text": "x"}), headers)
                            self.assertEqual(status, 401)
                            self.assertEqual(answer_headers.get("WWW-Authenticate"), "Bearer")
                            self.assertIn("error", json.loads(body))
                            self.assertNotIn(TOKEN, body.decode())
                good = {"Authorization": "Bearer " + TOKEN}
                self.assertEqual(gw.get_json("/v1/health", good)[0], 200)
                status, _ = gw.post_json("/v1/messages", {"to": "10086", "text": "x"}, good)
                self.assertEqual(status, 202)
                self.assertEqual(rows(gw.db, "SELECT COUNT(*) FROM messages"), [(1,)])
                self.assertEqual(gw.stop(), 0)
                output = gw.all_output()
                self.assertIn("request refused: GET /v1/health 401", output)
                self.assertNotIn(TOKEN, output)
                self.assertNotIn("warning", output)

    def test_a_token_file_others_may_read_gets_a_warning(self):
        with tempfile.TemporaryDirectory() as directory:
            token_file = write_token(directory, mode=0o644)
            with Gateway(["--token-file", token_file]) as gw:
                self.assertIn("warning the token file %s may be read by other users" % token_file,
                              gw.stderr_text())
                self.assertEqual(gw.get_json("/v1/health")[0], 401)

    def test_a_bad_token_file_stops_the_start(self):
        with tempfile.TemporaryDirectory() as directory:
            for content, says in (("", b"holds no token"), ("two words", b"printable ASCII")):
                token_file = write_token(directory, token=content)
                result = run_serve(["--token-file", token_file, "--listen", "127.0.0.1:0",
                                    "--db", os.path.join(directory, "x.db")])
                self.assertEqual(result.returncode, 1)
                self.assertIn(says, result.stderr)


class RequestsOnPostgres(Requests):
    postgres = True


class LifeCycle(unittest.TestCase):
    postgres = False

    def gateway(self):
        return Gateway(["--name", NAME], postgres=self.postgres and postgres_server())

    def test_sigterm_and_sigint_stop_cleanly_with_a_keep_alive_client(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(sig=sig), self.gateway() as gateway:
                connection = gateway.connection()
                connection.request("GET", "/v1/health")
                self.assertEqual(connection.getresponse().read()[:1], b"{")
                started = time.monotonic()
                self.assertEqual(gateway.stop(sig), 0)
                self.assertLess(time.monotonic() - started, 15)
                connection.close()
                log = gateway.stderr_text()
                self.assertRegex(log, r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d info listening on "
                                      r"http://127\.0\.0\.1:\d+, database ")
                self.assertTrue(log.rstrip().endswith("info stopped"), log)

    def test_a_kill_right_after_the_answer_loses_nothing(self):
        with self.gateway() as gateway:
            accepted = []
            for n in range(5):
                status, body = gateway.post_json(
                    "/v1/messages", {"to": ["13800138000", "13800138001"], "text": "m%d" % n})
                self.assertEqual(status, 202)
                accepted += [(m["id"], "m%d" % n) for m in body["messages"]]
            gateway.kill()
            gateway.start()
            for message_id, text in accepted:
                status, message = gateway.get_json("/v1/messages/%d" % message_id)
                self.assertEqual(status, 200)
                self.assertEqual((message["state"], message["text"]), ("queued", text))

    def test_an_interrupted_send_is_unknown_at_the_next_start(self):
        with self.gateway() as gateway:
            status, body = gateway.post_json("/v1/messages",
                                             {"to": ["13800138000", "10086"], "text": "hi"})
            self.assertEqual(status, 202)
            first, second = [m["id"] for m in body["messages"]]
            self.assertEqual(gateway.stop(), 0)
            # A modem of this host had taken the first one when the gateway died.
            gateway.execute("UPDATE messages SET state = 'sending', modem_id = 1, "
                            "modem_port = 'COM3', modem_iccid = '89860012345678901234', "
                            "modem_host = ?, attempts = 1 WHERE id = ?", (NAME, first))
            gateway.start()
            self.assertIn("1 message(s) were being sent when the gateway last stopped",
                          gateway.stderr_text())
            _, message = gateway.get_json("/v1/messages/%d" % first)
            self.assertEqual(message["state"], "unknown")
            self.assertEqual(message["port"], "COM3")
            self.assertEqual(message["iccid"], "89860012345678901234")
            self.assertEqual(message["host"], NAME)
            self.assertTrue(message["error"])
            self.assertEqual(gateway.get_json("/v1/messages/%d" % second)[1]["state"], "queued")


class LifeCycleOnPostgres(LifeCycle):
    postgres = True


class Options(unittest.TestCase):
    def test_bad_options_get_one_line_and_exit_code_2(self):
        for args in (["--bogus"], ["--attempts", "0"], ["--listen", "nowhere"], ["--db"],
                     ["--quiet", "--verbose"], ["extra"], ["--name", "two words"],
                     ["--name", "-dash"]):
            with self.subTest(args=args):
                result = run_serve(args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                lines = result.stderr.decode().strip().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("vlcheck serve: "), lines)

    def test_help_lists_the_options(self):
        result = run_serve(["--help"])
        self.assertEqual(result.returncode, 0)
        for option in ("--db", "--listen", "--token-file", "--quiet", "--verbose", "--rescan",
                       "--block-after", "--block-for", "--attempts", "--daily-limit", "--name",
                       "postgresql://", "--on-receive", "--part-wait", "--keep-on-modem"):
            self.assertIn(option.encode(), result.stdout)

    def test_a_database_uri_never_carries_the_password_and_the_name_is_the_hosts(self):
        for uri in ("postgresql://gw:s3cret@127.0.0.1:9/sms",
                    "postgres://gw@127.0.0.1:9/sms?password=s3cret"):
            with self.subTest(uri=uri):
                result = run_serve(["--db", uri, "--listen", "127.0.0.1:0"])
                self.assertEqual(result.returncode, 1)
                self.assertIn(b".pgpass", result.stderr)
                self.assertNotIn(b"s3cret", result.stderr + result.stdout)
        # A server that is not there: refused at the start with libpq's reason.
        result = run_serve(["--db", "postgresql://gw@127.0.0.1:9/sms", "--listen", "127.0.0.1:0"])
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot open the database postgresql://gw@127.0.0.1:9/sms", result.stderr)
        with Gateway() as gateway:
            self.assertIn("gateway " + socket.gethostname().lower(), gateway.stderr_text())

    def test_the_default_database_is_in_the_users_state_directory(self):
        with tempfile.TemporaryDirectory() as home:
            for state, expected in ((None, os.path.join(home, ".local/state/vlcheck")),
                                    (os.path.join(home, "xdg"), os.path.join(home, "xdg/vlcheck"))):
                with self.subTest(state=state):
                    env = {"HOME": home, "XDG_STATE_HOME": state or ""}
                    with Gateway(env=env, db_option=False) as gateway:
                        path = os.path.join(expected, "vlcheck-gateway.db")
                        self.assertIn("database " + path, gateway.stderr_text())
                        self.assertEqual(gateway.post_json("/v1/messages", {
                            "to": "10086", "text": "x"})[0], 202)
                        self.assertEqual(rows(path, "SELECT COUNT(*) FROM messages"), [(1,)])
                        self.assertEqual(stat.S_IMODE(os.stat(expected).st_mode), 0o700)


if __name__ == "__main__":
    unittest.main()
