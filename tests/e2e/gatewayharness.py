"""Harness for the gateway's end-to-end tests: runs `vlcheck serve` on a free port with a
temporary database and talks HTTP to it.

    with Gateway() as gateway:
        status, body = gateway.post_json("/v1/messages", {"to": "13800138000", "text": "hi"})
        gateway.stop()            # SIGTERM; returns the exit code

Environment: VLCHECK_BIN (the program), set by CTest. The gateway sees an empty serial map
unless `env` names another (VLCHECK_SERIAL_MAP), so it never touches this machine's ports.

PostgreSQL: Gateway(postgres=URI) runs it on a schema of its own on that server (dropped at
cleanup); postgres_server() is the test server (VLCHECK_TEST_POSTGRES) or skips the test.
Gateway.rows() and Gateway.execute() reach either database with "?" placeholders.
"""

import http.client
import json
import os
import re
import signal
import sqlite3
import subprocess
import tempfile
import time
import unittest

__all__ = ["Gateway", "GatewayDidNotStart", "run_serve", "postgres_server", "Database"]

LISTENING = re.compile(r"listening on http://(\[[^\]]+\]|[^:/ ]+):(\d+)")


class GatewayDidNotStart(RuntimeError):
    pass


_schemas = [0]


def wait_until(predicate, timeout=30.0, step=0.1, what="the condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s" % what)
        time.sleep(step)


def postgres_server():
    """The test server's URI; skips the test without one (fails it where it is required)."""
    from pgserver import require_postgres, server_uri_for_tests
    uri = server_uri_for_tests()
    why = "VLCHECK_TEST_POSTGRES names no PostgreSQL server"
    if uri:
        try:
            import psycopg2
            psycopg2.connect(uri).close()
            return uri
        except Exception as error:  # no psycopg2, or no server
            why = "no PostgreSQL server to test on: %s" % error
    if require_postgres():
        raise AssertionError(why)
    raise unittest.SkipTest(why)


class Database:
    """The gateway's database from outside: a SQLite file or a schema on a PostgreSQL server."""

    def __init__(self, path=None, postgres=None):
        self.postgres = postgres
        self.schema = None
        if postgres:
            from pgserver import schema_uri
            _schemas[0] += 1
            self.schema = "gw_test_%d_%d" % (os.getpid(), _schemas[0])
            self._sql(postgres, "CREATE SCHEMA " + self.schema)
            self.location = schema_uri(postgres, self.schema)
        else:
            self.location = path

    @staticmethod
    def _sql(uri, sql, params=(), fetch=False):
        import psycopg2
        connection = psycopg2.connect(uri)
        try:
            connection.autocommit = True
            with connection.cursor() as cursor:
                cursor.execute(sql.replace("?", "%s"), params)
                if not fetch:
                    return None
                # Byte texts (BYTEA) come back as the UTF-8 texts they hold.
                return [tuple(bytes(v).decode("utf-8") if isinstance(v, memoryview) else v
                              for v in row) for row in cursor.fetchall()]
        finally:
            connection.close()

    def rows(self, sql, params=()):
        if self.postgres:
            return self._sql(self.location, sql, params, fetch=True)
        connection = sqlite3.connect(self.location)
        try:
            return connection.execute(sql, params).fetchall()
        finally:
            connection.close()

    def execute(self, sql, params=()):
        if self.postgres:
            return self._sql(self.location, sql, params)
        connection = sqlite3.connect(self.location)
        try:
            connection.execute(sql, params)
            connection.commit()
        finally:
            connection.close()

    def drop(self):
        if self.schema:
            self._sql(self.postgres, "DROP SCHEMA %s CASCADE" % self.schema)
            self.schema = None


def vlcheck_binary():
    path = os.environ.get("VLCHECK_BIN")
    if not path:
        raise RuntimeError("VLCHECK_BIN is not set (path of the built vlcheck)")
    return path


def run_serve(args, env=None, timeout=30):
    """Runs `vlcheck serve ARGS` to its end (for refusals); returns the CompletedProcess."""
    return subprocess.run([vlcheck_binary(), "serve"] + list(args), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout, env=env)


class Gateway:
    """A running gateway. Use as a context manager, or call start() and stop()."""

    def __init__(self, args=(), db=None, listen="127.0.0.1:0", env=None, ready_timeout=30,
                 db_option=True, postgres=None, database=None, program=None,
                 stop_signal=signal.SIGTERM):
        """db_option=False starts it without --db (the default database); postgres=URI on a
        fresh schema of that server; database=a Database another gateway uses too. `program`
        is the command that runs vlcheck (default VLCHECK_BIN; ["wine", "VLCheck.exe"] under
        Wine), `stop_signal` what stop() sends (Wine turns SIGINT into the Windows Ctrl-C)."""
        self.program = list(program or [])
        self.stop_signal = stop_signal
        self.args = list(args)
        self.db_option = db_option
        self.listen = listen
        self.extra_env = dict(env or {})
        self.ready_timeout = ready_timeout
        self._tmp = tempfile.TemporaryDirectory(prefix="vlcheck-gateway-")
        self.dir = self._tmp.name
        self._own_database = database is None
        self.database = database or Database(path=db or os.path.join(self.dir, "gateway.db"),
                                             postgres=postgres)
        self.db = self.database.location
        self.process = None
        self.host = None
        self.port = None
        self._stderr = None
        self._stdout = None
        self._stderr_path = None
        self._starts = 0
        self._killed = False

    # --- life cycle -------------------------------------------------------------------------

    def env(self):
        env = dict(os.environ)
        map_dir = os.path.join(self.dir, "empty-map")
        os.makedirs(map_dir, exist_ok=True)
        env["VLCHECK_SERIAL_MAP"] = map_dir
        env.update(self.extra_env)
        return env

    def start(self):
        """Starts it (again, on the same database) and waits for its start line."""
        self._starts += 1
        self._killed = False
        self._stderr_path = os.path.join(self.dir, "stderr.%d" % self._starts)
        self._stderr = open(self._stderr_path, "wb")
        self._stdout = open(os.path.join(self.dir, "stdout.%d" % self._starts), "wb")
        command = (self.program or [vlcheck_binary()]) + ["serve", "--listen", self.listen]
        if self.db_option:
            command += ["--db", self.db]
        self.process = subprocess.Popen(command + self.args, stdin=subprocess.DEVNULL,
                                        stdout=self._stdout, stderr=self._stderr,
                                        env=self.env())
        deadline = time.monotonic() + self.ready_timeout
        while time.monotonic() < deadline:
            found = LISTENING.search(self.stderr_text())
            if found:
                self.host = found.group(1).strip("[]")
                self.port = int(found.group(2))
                return self
            if self.process.poll() is not None:
                break
            time.sleep(0.02)
        self.kill()
        raise GatewayDidNotStart("vlcheck serve did not start: exit %r, stderr %r"
                                 % (self.process.returncode, self.stderr_text()))

    def stop(self, sig=None, timeout=20):
        """Sends the signal (the stop signal by default) and waits; returns the exit code (None
        when it had to be killed)."""
        code = None
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(sig or self.stop_signal)
            try:
                code = self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.kill()
        elif self.process is not None:
            code = self.process.returncode
        self._close_pipes()
        return code

    def kill(self):
        """kill -9, at once."""
        self._killed = True
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._close_pipes()

    def _close_pipes(self):
        for stream in (self._stderr, self._stdout):
            if stream:
                stream.close()
        self._stderr = self._stdout = None

    def _read(self, name, starts):
        text = ""
        for n in starts:
            path = os.path.join(self.dir, "%s.%d" % (name, n))
            if os.path.exists(path):
                with open(path, "rb") as f:
                    text += f.read().decode("utf-8", "replace")
        return text

    def stderr_text(self):
        """Standard error of the last start."""
        return self._read("stderr", [self._starts])

    def all_output(self):
        """Standard output and standard error of every start so far."""
        starts = range(1, self._starts + 1)
        return self._read("stdout", starts) + self._read("stderr", starts)

    def cleanup(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._close_pipes()
        if self._own_database:
            self.database.drop()
        self._tmp.cleanup()

    def rows(self, sql="SELECT id, destination, message_text, port, state FROM messages "
                       "ORDER BY id", params=()):
        return self.database.rows(sql, params)

    def execute(self, sql, params=()):
        self.database.execute(sql, params)

    def __enter__(self):
        return self.start()

    def __exit__(self, exc_type, exc, tb):
        killed = self._killed
        code = self.stop()
        stderr = self.stderr_text()
        self.cleanup()
        # A gateway that crashed or did not stop cleanly (a sanitizer report included) fails
        # the test that used it, unless the test killed it.
        if exc_type is None and not killed and code != 0:
            raise AssertionError("vlcheck serve ended with %r: %s" % (code, stderr[-3000:]))
        return False

    # --- HTTP -------------------------------------------------------------------------------

    def connection(self, timeout=30):
        return http.client.HTTPConnection(self.host, self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None):
        """(status, headers dict, body bytes) of one request on a connection of its own."""
        connection = self.connection()
        try:
            if isinstance(body, str):
                body = body.encode("utf-8")
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def get_json(self, path, headers=None):
        status, _, body = self.request("GET", path, headers=headers)
        return status, json.loads(body)

    def post_json(self, path, document, headers=None):
        status, _, body = self.request("POST", path, json.dumps(document), headers)
        return status, json.loads(body)
