"""Harness for end-to-end tests: runs vlcheck-modemsim with a scenario and VLCheck against it.

    with ModemSim({"modems": [modem("COM3", "MG301")]}) as sim:
        result = sim.run_vlcheck(["13812345678", "hello"])
        sim.events("message", port="COM3")
        sim.deliver("COM3", **{"from": "10086", "text": "hi"})   # a message arrives now

Environment: VLCHECK_MODEMSIM (the simulator) and VLCHECK_BIN (the program), set by CTest;
VLCHECK_REQUIRE_GAMMU=1 (set by scripts/test.sh) makes a missing python3-gammu an error.
tools/modemsim/README.md describes the scenario and the log.
"""

import json
import os
import select
import signal
import subprocess
import tempfile
import termios
import time

__all__ = ["ModemSim", "SimClient", "modem", "sim_binary", "vlcheck_binary", "run_simulator",
           "unescape_raw", "optional_gammu"]


def optional_gammu():
    """The python3-gammu module for the cross-checks, or None where it is not installed (it
    lives in Debian's python3). The test command installs it and sets VLCHECK_REQUIRE_GAMMU=1:
    there a missing module fails the tests that import it instead of skipping its checks."""
    try:
        import gammu
    except ImportError:
        if os.environ.get("VLCHECK_REQUIRE_GAMMU") == "1":
            raise
        return None
    return gammu


def sim_binary():
    path = os.environ.get("VLCHECK_MODEMSIM")
    if not path:
        raise RuntimeError("VLCHECK_MODEMSIM is not set (path of the built vlcheck-modemsim)")
    return path


def vlcheck_binary():
    path = os.environ.get("VLCHECK_BIN")
    if not path:
        raise RuntimeError("VLCHECK_BIN is not set (path of the built vlcheck)")
    return path


def modem(port, family, **fields):
    """One modem of a scenario: modem("COM3", "MG301", speed=9600, iccid="")."""
    entry = {"port": port, "family": family}
    entry.update(fields)
    return entry


def unescape_raw(text):
    """The bytes of a log "raw" field (\\r, \\n, \\t, \\\\ and \\xNN escapes)."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"r": b"\r", "n": b"\n", "t": b"\t"}.get(n, n.encode("latin-1"))
            i += 2
            continue
        out += c.encode("latin-1")
        i += 1
    return bytes(out)


def run_simulator(args, timeout=10):
    """Runs the simulator to its end (for refused scenarios and command lines)."""
    return subprocess.run([sim_binary()] + list(args), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout)


class ModemSim:
    """A running simulator. Use as a context manager, or call start() and stop()."""

    def __init__(self, scenario=None, demo=False, extra_args=(), state_file=None,
                 ready_timeout=30):
        self.scenario = scenario
        self.demo = demo
        self.extra_args = list(extra_args)
        self.state_file = state_file
        self.ready_timeout = ready_timeout
        self.process = None
        self.ready_line = None
        self.ports = []
        self._tmp = None
        self.dir = None
        self.map_dir = None
        self.log_path = None
        self.control_path = None
        self.stderr_path = None
        self._stderr = None

    # --- life cycle -------------------------------------------------------------------------

    def start(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="vlcheck-sim-")
        self.dir = self._tmp.name
        self.map_dir = os.path.join(self.dir, "map")
        self.log_path = os.path.join(self.dir, "sim.log")
        self.control_path = os.path.join(self.dir, "control")
        self.stderr_path = os.path.join(self.dir, "sim.stderr")
        args = [sim_binary(), "--map-dir", self.map_dir, "--log", self.log_path,
                "--control", self.control_path]
        if self.scenario is not None:
            scenario_path = os.path.join(self.dir, "scenario.json")
            with open(scenario_path, "w", encoding="utf-8") as f:
                json.dump(self.scenario, f, ensure_ascii=False, indent=1)
            args += ["--scenario", scenario_path]
        if self.demo:
            args.append("--demo")
        if self.state_file:
            args += ["--state", self.state_file]
        args += self.extra_args
        self._stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=self._stderr)
        self.ready_line = self._wait_ready()
        for item in self.ready_line.split():
            if item.startswith("ports="):
                self.ports = [p for p in item[len("ports="):].split(",") if p]
        return self

    def _wait_ready(self):
        deadline = time.monotonic() + self.ready_timeout
        buffer = b""
        fd = self.process.stdout.fileno()
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.1)
            if ready:
                chunk = os.read(fd, 4096)
                if not chunk:
                    break
                buffer += chunk
                if b"\n" in buffer:
                    line = buffer.split(b"\n", 1)[0].decode("utf-8", "replace")
                    if line.startswith("ready"):
                        return line
                    break
            elif self.process.poll() is not None:
                break
        self._kill()
        raise RuntimeError("simulator did not get ready: stdout=%r stderr=%r"
                           % (buffer, self.stderr_text()))

    def stop(self, timeout=10):
        """SIGTERM, wait; returns the exit code (None when it had to be killed)."""
        code = None
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                code = self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self._kill()
        elif self.process is not None:
            code = self.process.returncode
        if self.process is not None and self.process.stdout:
            self.process.stdout.close()
        if self._stderr:
            self._stderr.close()
            self._stderr = None
        return code

    def cleanup(self):
        if self._tmp is not None:
            self._tmp.cleanup()
            self._tmp = None

    def _kill(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self.start()

    def __exit__(self, exc_type, exc, tb):
        code = self.stop()
        stderr = self.stderr_text()
        self.cleanup()
        # A simulator that crashed (a sanitizer report included) fails the test that used it.
        if exc_type is None and code != 0:
            raise AssertionError("vlcheck-modemsim ended with %r: %s" % (code, stderr[-3000:]))
        return False

    # --- what the tests use ---------------------------------------------------------------

    def port_path(self, name):
        """The map link of a port (open it like a device)."""
        return os.path.join(self.map_dir, name)

    def env(self, extra=None):
        env = dict(os.environ)
        env["VLCHECK_SERIAL_MAP"] = self.map_dir
        env.setdefault("LANG", "C.UTF-8")
        if extra:
            env.update(extra)
        return env

    def run_vlcheck(self, args=(), stdin=b"", timeout=120, env=None):
        """Runs VLCheck with the map; returns a CompletedProcess with bytes stdout/stderr once
        the simulator has logged everything the run did (see sync)."""
        if isinstance(stdin, str):
            stdin = stdin.encode("utf-8")
        self._require_running()
        result = subprocess.run([vlcheck_binary()] + list(args), input=stdin,
                                capture_output=True, timeout=timeout, env=self.env(env))
        self.sync()
        return result

    def sync(self, timeout=30.0):
        """Waits until the simulator has handled every open and close of its ports made so far.
        It learns of them asynchronously (inotify): right after a client has ended, the log may
        not yet hold the end of its session. SIGUSR1 asks for a "sync" entry, written once the
        simulator has handled all that came before the signal."""
        self._require_running()
        count = self._sync_count()
        self.process.send_signal(signal.SIGUSR1)
        deadline = time.monotonic() + timeout
        while self._sync_count() <= count:
            self._require_running()
            if time.monotonic() > deadline:
                raise AssertionError("the simulator did not answer SIGUSR1 in %.0f s" % timeout)
            time.sleep(0.005)

    def _sync_count(self):
        # Counted in the raw log: a quote inside a logged text is escaped, so only the
        # simulator's own "sync" entries hold this.
        try:
            with open(self.log_path, "rb") as f:
                return f.read().count(b'"event":"sync"')
        except FileNotFoundError:
            return 0

    def _require_running(self):
        # A simulator that has ended leaves the tests talking to nothing, or through links
        # that lead elsewhere: that must fail as what it is.
        if self.process is None or self.process.poll() is not None:
            raise AssertionError("vlcheck-modemsim is not running (exit code %r): %s"
                                 % (self.process and self.process.returncode,
                                    self.stderr_text()[-3000:]))

    def deliver(self, port, **message):
        """Makes a message arrive at a modem now (or `at_ms` from now), through the control
        channel: deliver("COM3", **{"from": "10086", "text": "hi"}). Returns at once; the log's
        "incoming" (or "held") events tell when it has arrived."""
        self.control({"port": port, "incoming": message})

    def move(self, port, to, after_ms=0):
        """Unplugs the modem on `port` now and plugs it back in `after_ms` later as port `to`,
        through the control channel. Returns at once; the log's "reconnect" event (with the
        new port name) tells when it is back."""
        self.control({"port": port, "move": {"to": to, "after_ms": after_ms}})

    def control(self, command):
        """Writes one command line (a JSON object) to the control channel."""
        line = json.dumps(command, ensure_ascii=False) + "\n"
        data = line.encode("utf-8")
        if len(data) > 4096:
            raise ValueError("a control line longer than 4096 bytes may mix with another's")
        fd = os.open(self.control_path, os.O_WRONLY)
        try:
            os.write(fd, data)
        finally:
            os.close(fd)

    def log(self):
        """Every log entry so far, in order."""
        entries = []
        try:
            with open(self.log_path, "r", encoding="utf-8") as f:
                for line in f:
                    line = line.strip()
                    if line:
                        entries.append(json.loads(line))
        except FileNotFoundError:
            pass
        return entries

    def events(self, event=None, port=None):
        return [e for e in self.log()
                if (event is None or e.get("event") == event)
                and (port is None or e.get("port") == port)]

    def commands(self, port=None):
        """The command texts received, in order (line ends removed)."""
        return [e["text"] for e in self.events("command", port)]

    def messages(self, port=None):
        return self.events("message", port)

    def dialogue(self, port=None):
        """(what it answered, reply bytes) pairs in order: the command text, or "payload"."""
        return [(e["to"], unescape_raw(e["raw"])) for e in self.events("reply", port)]

    def wait_for(self, predicate, timeout=10.0):
        """Polls the log until predicate(entries) is true; returns the entries."""
        deadline = time.monotonic() + timeout
        while True:
            entries = self.log()
            if predicate(entries):
                return entries
            if time.monotonic() > deadline:
                raise AssertionError("log condition not met in %.1f s; log: %r"
                                     % (timeout, entries[-20:]))
            time.sleep(0.05)

    def stderr_text(self):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except (FileNotFoundError, TypeError):
            return ""


_SPEEDS = {1200: termios.B1200, 2400: termios.B2400, 4800: termios.B4800,
           9600: termios.B9600, 19200: termios.B19200, 38400: termios.B38400,
           57600: termios.B57600, 115200: termios.B115200, 230400: termios.B230400}


class SimClient:
    """A bare serial client on a simulated port (raw mode, given speed), without pyserial."""

    def __init__(self, path, speed=115200):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.set_speed(speed)

    def set_speed(self, speed):
        attrs = termios.tcgetattr(self.fd)
        attrs[0] = 0                                   # iflag: raw
        attrs[1] = 0                                   # oflag
        attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
        attrs[3] = 0                                   # lflag: no echo, not canonical
        attrs[4] = attrs[5] = _SPEEDS[speed]
        attrs[6][termios.VMIN] = 0
        attrs[6][termios.VTIME] = 0
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def write(self, data):
        view = memoryview(data)
        while view:
            try:
                written = os.write(self.fd, view)
                view = view[written:]
            except BlockingIOError:
                select.select([], [self.fd], [], 1.0)

    def read(self, timeout=1.0, until=None, quiet=None):
        """Reads until `until` (bytes) is in the data, the line is quiet for `quiet` seconds
        after some data, `timeout` passes, or the line ends. Returns the bytes."""
        data = b""
        deadline = time.monotonic() + timeout
        while True:
            now = time.monotonic()
            wait = deadline - now
            if quiet is not None and data:
                wait = min(wait, quiet)
            if wait <= 0:
                return data
            ready, _, _ = select.select([self.fd], [], [], wait)
            if not ready:
                if quiet is not None and data:
                    return data
                continue
            try:
                chunk = os.read(self.fd, 4096)
            except BlockingIOError:
                continue
            except OSError:
                return data
            if not chunk:
                return data
            data += chunk
            if until is not None and until in data:
                return data

    def exchange(self, command, timeout=3.0, until=None):
        """Writes a command and reads its reply (up to "OK\\r\\n" / "ERROR\\r\\n" / until)."""
        # The time-out only bounds a reply that never ends: a loaded machine can take a while.
        if isinstance(command, str):
            command = command.encode("latin-1")
        self.write(command)
        if until is not None:
            return self.read(timeout, until=until)
        data = b""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            data += self.read(max(0.0, deadline - time.monotonic()), quiet=0.05)
            if data.endswith(b"OK\r\n") or data.endswith(b"ERROR\r\n") or \
                    b"ERROR:" in data and data.endswith(b"\r\n") or data.endswith(b"> "):
                return data
        return data

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
