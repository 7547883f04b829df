"""The dialogue trace: with VLCHECK_TRACE naming a file, every write and read of every port is
appended there, time-stamped and escaped; the program's own output stays as it is."""

import json
import os
import re
import tempfile
import unittest

from simharness import ModemSim, modem

RECORD = re.compile(r"^(\d+) (\S+) (write|read) (.*)$")


class DialogueTrace(unittest.TestCase):
    def test_batch_send_is_traced_per_port(self):
        scenario = {"modems": [modem("COM3", "MG301", iccid="89860012345678901234",
                                     serial="861234567890123"),
                               modem("COM4", "MG301", silent=True)]}
        with ModemSim(scenario) as sim, tempfile.TemporaryDirectory() as scratch:
            trace = os.path.join(scratch, "trace.log")
            plain = sim.run_vlcheck(["3,4", "10086", "hi"], env={"LANG": "C.UTF-8"}).stdout
            traced = sim.run_vlcheck(["3,4", "10086", "hi"],
                                     env={"LANG": "C.UTF-8", "VLCHECK_TRACE": trace}).stdout
            # The document is the same with and without the trace (its time aside).
            strip_time = lambda out: [{k: v for k, v in r.items() if k != "time"}
                                      for r in json.loads(out)["result"]]
            self.assertEqual(strip_time(traced), strip_time(plain))

            with open(trace, encoding="ascii") as f:
                records = [RECORD.match(line.rstrip("\n")) for line in f]
            self.assertTrue(records and all(records), "every line is one record")
            stamps = [int(r.group(1)) for r in records]
            self.assertEqual(stamps, sorted(stamps))
            seen = {(r.group(2), r.group(3), r.group(4)) for r in records}
            self.assertIn(("COM3", "write", "AT\\r"), seen)
            self.assertIn(("COM4", "write", "AT\\r"), seen)
            self.assertIn(("COM3", "read", "\\r\\nOK\\r\\n"), seen)
            # The payload's closing Ctrl-Z is escaped, so no raw control byte reaches the file.
            self.assertTrue(any(p == "COM3" and d == "write" and b.endswith("\\x1A")
                                for p, d, b in seen))
            self.assertFalse(any(p == "COM4" and d == "read" for p, d, b in seen))

    def test_a_file_that_cannot_be_opened_is_named_once(self):
        scenario = {"modems": [modem("COM3", "MG301"), modem("COM4", "M35")]}
        with ModemSim(scenario) as sim, tempfile.TemporaryDirectory() as scratch:
            trace = os.path.join(scratch, "no such folder", "trace.log")
            plain = sim.run_vlcheck(["3,4", "10086", "hi"], env={"LANG": "C.UTF-8"})
            traced = sim.run_vlcheck(["3,4", "10086", "hi"],
                                     env={"LANG": "C.UTF-8", "VLCHECK_TRACE": trace})
            # One line however many ports and records, and the run is the run without a trace.
            self.assertEqual(traced.stderr.decode("utf-8"),
                             "vlcheck: the dialogue trace file VLCHECK_TRACE=%s cannot be "
                             "opened: No such file or directory\n" % trace)
            self.assertEqual([(r["com"], r["code"]) for r in json.loads(traced.stdout)["result"]],
                             [(r["com"], r["code"]) for r in json.loads(plain.stdout)["result"]])
            self.assertEqual(len(sim.messages()), 4)


if __name__ == "__main__":
    unittest.main()
