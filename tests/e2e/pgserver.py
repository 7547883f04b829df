"""A scratch PostgreSQL server for the tests and benchmarks: Debian's `postgresql` package,
`initdb` into a directory of its own and `pg_ctl` to start and stop it, with trust
authentication for its superuser "postgres". It answers on a Unix socket in that directory, and
on TCP at 127.0.0.1 on a free port when asked.

initdb refuses to run as root (CI runs as root): then the server runs as the unprivileged user
"postgres" that the package made (runuser), and the directory is made theirs (its parents must
let that user through).

    server = ScratchPostgres("/tmp/x", tcp=True)
    server.start()
    server.uri()            # postgresql://postgres@/postgres?host=/tmp/x&port=5432
    server.tcp_uri()        # postgresql://postgres@127.0.0.1:PORT/postgres
    server.stop()

As a program (the CTest fixture that the unit and end-to-end tests share):

    python3 pgserver.py start DIR     start (a server left running in DIR is stopped first)
    python3 pgserver.py stop DIR      stop, at the end, also after failed tests

Where PostgreSQL is not installed, `start` says so and exits 0, so that the tests that need it
skip; with VLCHECK_REQUIRE_POSTGRES=1 (set by scripts/test.sh) that is an error (exit 1).
"""

import glob
import os
import pwd
import shutil
import socket
import subprocess
import sys
import time

__all__ = ["ScratchPostgres", "PostgresMissing", "postgres_binaries", "server_uri_for_tests",
           "schema_uri", "require_postgres"]

SOCKET_PORT = 5432  # only names the socket file; the socket lives in the server's directory
SOCKET_PATH_LIMIT = 100  # sun_path holds 108 bytes with the terminator


class PostgresMissing(RuntimeError):
    pass


def require_postgres():
    return os.environ.get("VLCHECK_REQUIRE_POSTGRES") == "1"


def postgres_binaries():
    """The directory of initdb and pg_ctl: on PATH, else Debian's newest version."""
    found = shutil.which("initdb")
    if found and shutil.which("pg_ctl"):
        return os.path.dirname(os.path.realpath(found))
    candidates = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"),
                        key=lambda p: int(p.split("/")[4]) if p.split("/")[4].isdigit() else 0)
    if candidates:
        return os.path.dirname(candidates[-1])
    raise PostgresMissing("PostgreSQL is not installed (initdb not found; Debian: apt-get "
                          "install postgresql)")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def schema_uri(base, schema):
    """`base` with the schema as the search path of its connections."""
    return base + ("&" if "?" in base else "?") + "options=-csearch_path%3D" + schema


def server_uri_for_tests():
    """The fixture server's URI (VLCHECK_TEST_POSTGRES), or None."""
    return os.environ.get("VLCHECK_TEST_POSTGRES") or None


class ScratchPostgres:
    def __init__(self, directory, tcp=False):
        self.directory = os.path.abspath(directory)
        self.data = os.path.join(self.directory, "data")
        self.log = os.path.join(self.directory, "server.log")
        self.tcp = tcp
        self.port = None
        self.bin = None

    # --- running as the right user ------------------------------------------------------------

    def _as_owner(self):
        """The command prefix that runs a program as the server's owner."""
        if os.geteuid() != 0:
            return []
        try:
            pwd.getpwnam("postgres")
        except KeyError:
            raise PostgresMissing("running as root, and there is no user postgres to run the "
                                  "server as (initdb refuses root)")
        return ["runuser", "-u", "postgres", "--"]

    def _run(self, args, check=True, timeout=120):
        command = self._as_owner() + args
        result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError("%s failed (%d): %s%s" % (
                os.path.basename(args[0]), result.returncode,
                result.stdout.decode(errors="replace")[-2000:],
                result.stderr.decode(errors="replace")[-2000:]))
        return result

    # --- life cycle -----------------------------------------------------------------------------

    def start(self):
        self.bin = postgres_binaries()
        if len(os.path.join(self.directory, ".s.PGSQL.%d" % SOCKET_PORT)) > SOCKET_PATH_LIMIT:
            raise RuntimeError("the directory %s is too long a path for the server's socket"
                               % self.directory)
        self.stop_stale()
        if os.path.exists(self.directory):
            shutil.rmtree(self.directory)
        os.makedirs(self.directory)
        if os.geteuid() == 0:
            self._as_owner()  # fails early without the user
            owner = pwd.getpwnam("postgres")
            os.chown(self.directory, owner.pw_uid, owner.pw_gid)
        os.chmod(self.directory, 0o755)
        self._run([os.path.join(self.bin, "initdb"), "-D", self.data, "-U", "postgres",
                   "--auth=trust", "--encoding=UTF8", "--locale=C", "--no-sync"])
        self._start_server()
        return self

    def _start_server(self):
        self.port = self.port or (free_port() if self.tcp else SOCKET_PORT)
        settings = ["-k", self.directory, "-p", str(self.port),
                    "-c", "listen_addresses=%s" % ("127.0.0.1" if self.tcp else "''"),
                    "-c", "max_connections=200"]
        self._run([os.path.join(self.bin, "pg_ctl"), "-D", self.data, "-l", self.log, "-w",
                   "-t", "60", "-o", " ".join(settings), "start"])

    def restart(self):
        """Starts it again (after stop) on the same port and data."""
        self._start_server()

    def stop(self, mode="fast"):
        if self.bin is None:
            self.bin = postgres_binaries()
        if os.path.exists(os.path.join(self.data, "postmaster.pid")):
            self._run([os.path.join(self.bin, "pg_ctl"), "-D", self.data, "-m", mode, "-w",
                       "-t", "60", "stop"], check=False)

    def stop_stale(self):
        """Stops a server a former run left in the directory."""
        if os.path.exists(os.path.join(self.data, "postmaster.pid")):
            self.bin = self.bin or postgres_binaries()
            self._run([os.path.join(self.bin, "pg_ctl"), "-D", self.data, "-m", "immediate",
                       "-w", "stop"], check=False)

    def remove(self):
        self.stop()
        shutil.rmtree(self.directory, ignore_errors=True)

    # --- addresses ------------------------------------------------------------------------------

    def uri(self, database="postgres"):
        """Through the Unix socket in the server's directory."""
        return "postgresql://postgres@/%s?host=%s&port=%d" % (database, self.directory,
                                                               self.port or SOCKET_PORT)

    def tcp_uri(self, database="postgres"):
        return "postgresql://postgres@127.0.0.1:%d/%s" % (self.port, database)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.remove()
        return False


def main(argv):
    if len(argv) != 3 or argv[1] not in ("start", "stop"):
        sys.stderr.write("usage: pgserver.py start|stop DIR\n")
        return 2
    server = ScratchPostgres(argv[2])
    if argv[1] == "stop":
        try:
            server.stop()
        except PostgresMissing:
            pass
        return 0
    try:
        started = time.monotonic()
        server.start()
        print("PostgreSQL started in %.1f s: %s" % (time.monotonic() - started, server.uri()))
        return 0
    except PostgresMissing as missing:
        print("pgserver: %s; the PostgreSQL tests are skipped" % missing)
        return 1 if require_postgres() else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
