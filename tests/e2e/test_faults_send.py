"""Hostile modems during a batch send: the line dropped between two parts of a long message, a
reply of several kilobytes and NUL and 0xFF bytes inside replies (a streaming port is in
test_faults_stream.py). Each fault ends in a result the caller can act on, within the polling
budgets, and the document keeps one result per target and destination."""

import json
import time
import unittest

from simharness import ModemSim, modem

UTF8 = {"LANG": "C.UTF-8"}
NUMBERS = ["10086", "10010"]
LONG_TEXT = "hostile modem " * 6  # two parts


def results_by_target(test, out):
    document = json.loads(out)
    test.assertEqual(document["code"], 0)
    results = {}
    for result in document["result"]:
        key = (result["com"], result["number"])
        test.assertNotIn(key, results, "one result per target and destination")
        results[key] = result
    return results


class SendFaults(unittest.TestCase):
    def test_every_fault_ends_in_a_result_for_every_destination(self):
        scenario = {"modems": [
            # The first part is answered, then the line goes: the second part never is.
            modem("COM3", "MG301", faults=[{"on": "payload", "after": 1, "action": "drop"}]),
            # Eight kilobytes of filler in front of the service centre's reply.
            modem("COM5", "MG301", faults=[{"on": "AT+CSCA", "action": "pad", "bytes": 8000}]),
            # NUL and 0xFF inside the service centre's reply, the prompt and the send result.
            modem("COM6", "MG301", faults=[{"on": "AT+CSCA", "action": "noise"},
                                           {"on": "AT+CMGS", "action": "noise"},
                                           {"on": "payload", "action": "noise"}]),
        ]}
        with ModemSim(scenario) as sim:
            started = time.monotonic()
            result = sim.run_vlcheck(["3,5,6", ",".join(NUMBERS), LONG_TEXT], env=UTF8,
                                     timeout=280)
            elapsed = time.monotonic() - started
            results = results_by_target(self, result.stdout)
            self.assertEqual(sorted(results), sorted(
                ("COM%d" % port, number) for port in (3, 5, 6) for number in NUMBERS))

            # The dropped line: the second part went out and its answer never came, so the
            # message may have been sent; the next destination's port cannot be opened any
            # more, and its result gives the port's error.
            failed = [results[("COM3", number)] for number in NUMBERS]
            self.assertEqual([r["code"] for r in failed], [1, 1], failed)
            self.assertEqual(failed[0]["message"],
                             "No answer from the modem; the message may have been sent")
            self.assertTrue(failed[1]["message"].startswith("Code:"), failed)
            self.assertEqual(len(sim.events("dropped", port="COM3")), 1)
            # A long reply and bytes of noise do not keep the messages from going out.
            for port in ("COM5", "COM6"):
                for number in NUMBERS:
                    self.assertEqual(results[(port, number)]["code"], 0,
                                     (port, number))
                self.assertEqual(len(sim.events("joined", port=port)), len(NUMBERS), port)
            # Loosely: nothing waited out a whole payload budget on a dead line.
            self.assertLess(elapsed, 240)


    def test_a_message_whose_answer_never_came_may_have_been_sent(self):
        # The modem takes the payload and hangs up: the message may be on its way. The batch
        # document says so in English, the menu's red line in the console's Chinese.
        dropped = [{"on": "payload", "action": "drop"}]
        with ModemSim({"modems": [modem("COM3", "MG301", faults=dropped)]}) as sim:
            results = results_by_target(
                self, sim.run_vlcheck(["3", "10086", "hi"], env=UTF8).stdout)
            self.assertEqual(results[("COM3", "10086")]["code"], 1)
            self.assertEqual(results[("COM3", "10086")]["message"],
                             "No answer from the modem; the message may have been sent")
            self.assertEqual(len(sim.messages("COM3")), 1)
        with ModemSim({"modems": [modem("COM3", "MG301", faults=dropped)]}) as sim:
            out = sim.run_vlcheck([], stdin="1" "10086\n" "3\n" "hi\n" "q", env=UTF8)
            self.assertIn("端口 COM3 发送到 10086 的短信发送失败,失败原因: 设备无应答,短信可能已发送\n",
                          out.stdout.decode("utf-8"))


if __name__ == "__main__":
    unittest.main()
