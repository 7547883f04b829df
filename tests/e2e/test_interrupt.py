"""A batch run interrupted in the middle (SIGINT, SIGTERM): the message in progress is finished,
the document lists every result so far and marks the rest "Not Sent", the simulator agrees with
it, and the exit code is 130 or 143."""

import json
import signal
import subprocess
import unittest

from simharness import ModemSim, modem, vlcheck_binary

NUMBERS = ["1380000%04d" % n for n in range(1, 13)]


class InterruptedBatch(unittest.TestCase):
    def test_document_lists_what_went_out(self):
        scenario = {"modems": [modem("COM3", "MG301", faults=[
            {"on": "payload", "action": "delay", "ms": 400}])]}
        for sent_signal, exit_code in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            with self.subTest(signal=sent_signal), ModemSim(scenario) as sim:
                run = subprocess.Popen([vlcheck_binary(), "3", ",".join(NUMBERS), "hi"],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, env=sim.env())
                sim.wait_for(lambda log: len([e for e in log if e.get("event") == "message"])
                             >= 3, timeout=60)
                run.send_signal(sent_signal)
                out, _ = run.communicate(timeout=120)
                self.assertEqual(run.returncode, exit_code)

                document = json.loads(out)
                self.assertEqual((document["code"], document["message"]), (0, "param is ok"))
                results = document["result"]
                self.assertEqual([r["number"] for r in results], NUMBERS)
                codes = [r["code"] for r in results]
                sent = codes.count(0)
                # Sent ones first, every one after them not sent; none cut half-way.
                self.assertEqual(codes, [0] * sent + [9] * (len(NUMBERS) - sent))
                self.assertTrue(3 <= sent < len(NUMBERS), codes)
                self.assertEqual({r["message"] for r in results[sent:]}, {"Not Sent"})
                self.assertEqual([m["to"] for m in sim.messages("COM3")], NUMBERS[:sent])


if __name__ == "__main__":
    unittest.main()
