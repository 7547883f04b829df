"""A port that starts streaming bytes without end in the middle of a send: the exchange ends
with its poll budget and the batch document has the destination's failed result. Apart from
the other send faults because it waits out a whole budget."""

import json
import time
import unittest

from simharness import ModemSim, modem

UTF8 = {"LANG": "C.UTF-8"}


class StreamingPort(unittest.TestCase):
    def test_a_port_that_streams_without_end_fails_its_send(self):
        # From the send command on, the port streams garbage and never goes quiet: the prompt
        # is never recognised, and the exchange ends with its poll budget.
        faults = [{"on": "AT+CMGS", "action": "stream"}]
        with ModemSim({"modems": [modem("COM4", "MG301", faults=faults)]}) as sim:
            started = time.monotonic()
            result = sim.run_vlcheck(["4", "10086", "hi"], env=UTF8, timeout=280)
            elapsed = time.monotonic() - started
            results = json.loads(result.stdout)["result"]
            self.assertEqual([(r["com"], r["number"], r["code"]) for r in results],
                             [("COM4", "10086", 1)])
            self.assertEqual(sim.messages("COM4"), [])
            # Loosely: 70 polls, each read cut off after a second at the latest, and the check.
            self.assertLess(elapsed, 70 * 1.2 + 60)


if __name__ == "__main__":
    unittest.main()
