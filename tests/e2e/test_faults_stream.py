"""A port that starts streaming bytes without end when a send begins, while the modem still
answers its commands in between: no read ever comes back empty, yet every exchange ends,
the message goes out and the batch document has the destination's result."""

import json
import time
import unittest

from simharness import ModemSim, modem

UTF8 = {"LANG": "C.UTF-8"}


class StreamingPort(unittest.TestCase):
    def test_a_send_through_a_port_that_never_goes_quiet(self):
        # From the service centre query of the send on, the port streams NUL, 0xFF and text
        # lines and never goes quiet; the answers to the send's commands come in between.
        faults = [{"on": "AT+CSCA", "action": "stream", "hex": "6C696E65206E6F69736500FF0D0A"}]
        with ModemSim({"modems": [modem("COM4", "MG301", faults=faults)]}) as sim:
            started = time.monotonic()
            result = sim.run_vlcheck(["4", "10086", "hi"], env=UTF8, timeout=280)
            elapsed = time.monotonic() - started
            results = json.loads(result.stdout)["result"]
            self.assertEqual([(r["com"], r["number"], r["code"]) for r in results],
                             [("COM4", "10086", 0)])
            self.assertEqual([m["to"] for m in sim.messages("COM4")], ["10086"])
            # Loosely: well inside one exchange's budget of 70 polls of a second at most.
            self.assertLess(elapsed, 70 * 1.2)


if __name__ == "__main__":
    unittest.main()
