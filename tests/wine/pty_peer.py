"""Far ends of pseudo-terminals that Wine maps as COM ports, for the Windows tests.

A peer port answers commands that end in CR:

    LINE?        "SPEED <bps> FORMAT <data bits><N|E|O><stop bits>\\r\\n", as the client set
                 the line (read from the slave's termios at the moment the command arrives)
    SEND <n>     n bytes 0, 1, 2, ... 255, 0, 1, ... in one write (NUL bytes included)
    SPLIT <ms>   "ABC", a pause of <ms> milliseconds, then "DEF"

A silent port never answers. Both keep the slave side open, so the line stays up between the
client's opens and the settings the client made stay on it.
"""

import os
import pty
import select
import termios
import threading
import time
import tty

_SPEEDS = {getattr(termios, "B%d" % bps): bps
           for bps in (1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400)}


def line_settings(fd):
    """'SPEED 9600 FORMAT 8N1' for the line settings of a terminal."""
    _, _, cflag, _, _, ospeed, _ = termios.tcgetattr(fd)
    data_bits = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}[
        cflag & termios.CSIZE]
    parity = "N"
    if cflag & termios.PARENB:
        parity = "O" if cflag & termios.PARODD else "E"
    stop_bits = 2 if cflag & termios.CSTOPB else 1
    return "SPEED %d FORMAT %d%s%d" % (_SPEEDS.get(ospeed, 0), data_bits, parity, stop_bits)


class PtyPort:
    """One pseudo-terminal; `path` is its slave side, the device a COM port links to."""

    def __init__(self, answers=True):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.answers = answers
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def close(self):
        self._stop.set()
        self._thread.join(timeout=5)
        os.close(self.master)
        os.close(self.slave)

    def _serve(self):
        pending = b""
        while not self._stop.is_set():
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not self.answers:
                continue
            pending += chunk
            while b"\r" in pending:
                command, pending = pending.split(b"\r", 1)
                self._answer(command.decode("latin-1").strip())

    def _write(self, data):
        while data:
            written = os.write(self.master, data)
            data = data[written:]

    def _answer(self, command):
        word, _, argument = command.partition(" ")
        if word == "LINE?":
            self._write((line_settings(self.slave) + "\r\n").encode())
        elif word == "SEND":
            self._write(bytes(i % 256 for i in range(int(argument))))
        elif word == "SPLIT":
            self._write(b"ABC")
            time.sleep(int(argument) / 1000.0)
            self._write(b"DEF")
