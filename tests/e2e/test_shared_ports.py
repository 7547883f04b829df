"""Runs that share a machine: two batch runs at once through the same port and through
different ports, a port that another VLCheck holds past the wait, and the UUCP lock files of
other programs (live and dead) and of VLCheck itself."""

import json
import os
import subprocess
import time
import unittest

from simharness import ModemSim, modem, vlcheck_binary

UTF8 = {"LANG": "C.UTF-8"}
# Each message waits this long for the modem's answer, so that runs overlap.
SLOW_PAYLOAD = [{"on": "payload", "action": "delay", "ms": 1500}]


def lock_directory():
    """The lock directory VLCheck uses, or None when it may not be written here."""
    for directory in ("/var/lock", "/run/lock"):
        if os.path.isdir(directory):
            return directory if os.access(directory, os.W_OK) else None
    return None


def lock_file(sim, port):
    """The UUCP lock file of a simulated port: LCK.. and the base name of its device."""
    return os.path.join(lock_directory(), "LCK.." + os.path.basename(
        os.path.realpath(sim.port_path(port))))


def dead_pid():
    """The id of a process that has ended."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def start(sim, args, env=None):
    environment = dict(UTF8)
    environment.update(env or {})
    return subprocess.Popen([vlcheck_binary()] + args, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=sim.env(environment))


def finish(process):
    out, _ = process.communicate(timeout=120)
    return process.returncode, json.loads(out)


def outcomes(document):
    return [(r["com"], r["number"], r["code"], r["message"]) for r in document["result"]]


def checks(sim, port):
    """How many device checks a port heard: each begins with the one AT at its speed."""
    return sim.commands(port).count("AT")


class TwoRunsAtOnce(unittest.TestCase):
    def test_same_port_and_different_ports(self):
        scenario = {"modems": [modem("COM3", "MG301", faults=SLOW_PAYLOAD),
                               modem("COM4", "MG301", faults=SLOW_PAYLOAD)]}
        cases = [
            # (ports of the first run, ports of the second run)
            ("3", "3"),
            ("3", "4"),
        ]
        with ModemSim(scenario) as sim:
            for first_ports, second_ports in cases:
                with self.subTest(first=first_ports, second=second_ports):
                    before = {p: (checks(sim, p), len(sim.messages(p))) for p in ("COM3", "COM4")}
                    first = start(sim, [first_ports, "13800138000", "a"])
                    second = start(sim, [second_ports, "13900139000", "b"])
                    code_a, doc_a = finish(first)
                    code_b, doc_b = finish(second)
                    self.assertEqual((code_a, code_b), (0, 0))
                    port_a, port_b = "COM" + first_ports, "COM" + second_ports
                    self.assertEqual(outcomes(doc_a), [(port_a, "13800138000", 0, "Succeed")])
                    self.assertEqual(outcomes(doc_b), [(port_b, "13900139000", 0, "Succeed")])
                    # No message lost, and each run checked and used only its own port.
                    for port in ("COM3", "COM4"):
                        runs = [first_ports, second_ports].count(port[3:])
                        heard, sent = before[port]
                        self.assertEqual(checks(sim, port) - heard, runs, port)
                        self.assertEqual(len(sim.messages(port)) - sent, runs, port)
            received = sorted((m["port"], m["to"], m["text"].split(" ")[0])
                              for m in sim.messages())
            self.assertEqual(received, [("COM3", "13800138000", "a"), ("COM3", "13800138000", "a"),
                                        ("COM3", "13900139000", "b"), ("COM4", "13900139000", "b")])

    def test_a_port_held_past_the_wait_is_busy(self):
        scenario = {"modems": [modem("COM3", "MG301",
                                     faults=[{"on": "payload", "action": "delay", "ms": 5000}])]}
        with ModemSim(scenario) as sim:
            holder = start(sim, ["3", "13800138000", "a"])
            sim.wait_for(lambda log: any(e.get("event") == "message" for e in log), timeout=60)
            heard = len(sim.commands("COM3"))
            began = time.monotonic()
            code, document = finish(start(sim, ["3", "13900139000", "b"],
                                          env={"VLCHECK_PORT_WAIT": "1"}))
            waited = time.monotonic() - began
            self.assertEqual((code, outcomes(document)),
                             (0, [("COM3", "13900139000", 8, "Port Busy")]))
            self.assertLess(waited, 4.5)  # gave up after its wait, before the holder let go
            self.assertEqual(len(sim.commands("COM3")), heard)  # nothing of the second run
            self.assertEqual(finish(holder)[1]["result"][0]["code"], 0)
            self.assertEqual([m["to"] for m in sim.messages()], ["13800138000"])


@unittest.skipIf(lock_directory() is None, "no lock directory that may be written")
class LockFiles(unittest.TestCase):
    def test_other_programs_locks_and_our_own(self):
        scenario = {"modems": [modem("COM3", "MG301", faults=SLOW_PAYLOAD),
                               modem("COM5", "MG301")]}
        with ModemSim(scenario) as sim:
            path = lock_file(sim, "COM5")
            try:
                # A live program's lock: the port is busy at once and never opened.
                other = "%10d\n" % os.getpid()
                with open(path, "w") as f:
                    f.write(other)
                began = time.monotonic()
                code, document = finish(start(sim, ["5", "13800138000", "x"]))
                self.assertEqual((code, outcomes(document)),
                                 (0, [("COM5", "13800138000", 8, "Port Busy")]))
                self.assertLess(time.monotonic() - began, 20)  # not waited for
                status = json.loads(sim.run_vlcheck(["status"], env=UTF8).stdout)
                com5 = [p for p in status["ports"] if p["com"] == "COM5"][0]
                self.assertEqual((com5["available"], com5["reason"]),
                                 (False, "Device or resource busy"))
                self.assertEqual(sim.commands("COM5"), [])
                with open(path) as f:
                    self.assertEqual(f.read(), other)

                # A dead program's lock is stale: removed, and the port is used.
                with open(path, "w") as f:
                    f.write("%10d\n" % dead_pid())
                code, document = finish(start(sim, ["5", "13800138000", "x"]))
                self.assertEqual(outcomes(document), [("COM5", "13800138000", 0, "Succeed")])
                self.assertFalse(os.path.exists(path))
            finally:
                if os.path.exists(path):
                    os.unlink(path)

            # VLCheck's own lock, in the ten-character form, while it holds the port.
            own = lock_file(sim, "COM3")
            run = start(sim, ["3", "13800138000", "y"])
            sim.wait_for(lambda log: any(e.get("event") == "message" and e.get("port") == "COM3"
                                         for e in log), timeout=60)
            with open(own) as f:
                self.assertEqual(f.read(), "%10d\n" % run.pid)
            self.assertEqual(finish(run)[0], 0)
            self.assertFalse(os.path.exists(own))


if __name__ == "__main__":
    unittest.main()
