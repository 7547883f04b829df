"""A modem that never answers the send command's prompt: the send gives up once its budget,
70 polls of 100 ms, has passed on the clock."""

import json
import time
import unittest

from simharness import ModemSim, modem


class PromptNeverComes(unittest.TestCase):
    def test_send_fails_within_the_poll_budget(self):
        faults = [{"on": "AT+CMGS", "action": "silent"}]
        with ModemSim({"modems": [modem("COM3", "MG301", faults=faults)]}) as sim:
            started = time.monotonic()
            out = sim.run_vlcheck(["3", "10086", "hi"], env={"LANG": "C.UTF-8"}).stdout
            elapsed = time.monotonic() - started
            results = json.loads(out)["result"]
            self.assertEqual([(r["code"], r["message"]) for r in results], [(1, "设备不AT")])
            sends = [c for c in sim.commands("COM3") if c.upper().startswith("AT+CMGS=")]
            self.assertEqual(len(sends), 1)
            self.assertEqual(sim.events("message"), [])
            # The prompt's budget is 7 s of time, however long each silent read takes; the
            # device check and the other exchanges come on top.
            self.assertGreaterEqual(elapsed, 7.0)
            self.assertLess(elapsed, 7.0 + 30)


if __name__ == "__main__":
    unittest.main()
