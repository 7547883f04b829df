"""Progress of long work on standard error: message i of n while sending, device i of n while
reading, only when standard error is a terminal, and never on standard output."""

import json
import os
import select
import subprocess
import unittest

from simharness import ModemSim, modem, vlcheck_binary


def run_with_terminal_stderr(sim, args, answers=b""):
    """Runs vlcheck with standard error on a pseudo-terminal; returns (stdout, terminal)."""
    master, slave = os.openpty()
    process = subprocess.Popen([vlcheck_binary()] + args, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=slave,
                               env=sim.env({"LANG": "C.UTF-8"}))
    os.close(slave)
    process.stdin.write(answers)
    process.stdin.close()
    stdout = b""
    terminal = b""
    streams = [process.stdout.fileno(), master]
    while streams:
        ready, _, _ = select.select(streams, [], [], 120)
        if not ready:
            process.kill()
            break
        for fd in ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # the terminal's other side has closed
                chunk = b""
            if not chunk:
                streams.remove(fd)
            elif fd == master:
                terminal += chunk
            else:
                stdout += chunk
    process.wait(30)
    process.stdout.close()
    os.close(master)
    return stdout, terminal.decode("utf-8")


class Progress(unittest.TestCase):
    def test_messages_and_devices_counted_on_a_terminal_only(self):
        scenario = {"modems": [modem("COM3", "MG301"), modem("COM4", "M35")]}
        rows = [
            # Two devices, two destinations: four messages.
            (["3,4", "13800000000,10086", "hi"], b"",
             ["正在发送短信 %d/4" % i for i in range(1, 5)]),
            ([], b"2\nq", ["正在读取设备 1/2", "正在读取设备 2/2"]),
        ]
        with ModemSim(scenario) as sim:
            for args, answers, steps in rows:
                with self.subTest(args=args, answers=answers):
                    stdout, terminal = run_with_terminal_stderr(sim, args, answers)
                    # Each step from the line's start; the line is blanked when the work ends.
                    for step in steps:
                        self.assertIn("\r" + step + "\r", terminal)
                    self.assertTrue(terminal.endswith(" " * len(steps[-1].encode()) + "\r"),
                                    repr(terminal))
                    self.assertNotIn(b"\xe6\xad\xa3\xe5\x9c\xa8", stdout)  # "正在"
                    if args:
                        self.assertEqual(len(json.loads(stdout)["result"]), len(steps))
            # With standard error on a pipe nothing is shown there (the batch runs of
            # test_batch_outcomes check the same for sending).
            result = sim.run_vlcheck([], stdin=b"2\nq", env={"LANG": "C.UTF-8"})
            self.assertIn("接收短信成功", result.stdout.decode("utf-8"))
            self.assertEqual(result.stderr, b"")


if __name__ == "__main__":
    unittest.main()
