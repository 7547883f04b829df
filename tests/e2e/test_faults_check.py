"""Hostile modems during the device check: the line dropped in the middle of the
identification, a port that streams bytes without end from the moment it is opened, a modem
that answers every command after 30 seconds, a reply of several kilobytes and NUL and 0xFF
bytes inside a reply. Every port keeps its row in the status table, the batch document keeps
one result per port, and a sound modem among them is served as usual."""

import json
import re
import time
import unittest

from simharness import ModemSim, modem

UTF8 = {"LANG": "C.UTF-8"}
FAULTY = {
    3: [{"on": "AT+CGMM", "action": "drop"}],
    4: [{"on": "open", "action": "stream"}],
    5: [{"on": "*", "action": "delay", "ms": 30000}],
    6: [{"on": "ATI", "action": "pad", "bytes": 8000}],
    7: [{"on": "AT+CSQ", "action": "noise"}],
}
SOUND = 8


def scenario():
    modems = [modem("COM%d" % port, "MG301", faults=faults) for port, faults in FAULTY.items()]
    modems.append(modem("COM%d" % SOUND, "MG301", iccid="89860012345678901234"))
    return {"modems": modems}


class CheckFaults(unittest.TestCase):
    def test_every_port_keeps_its_record(self):
        ports = sorted(list(FAULTY) + [SOUND])
        with ModemSim(scenario()) as sim:
            started = time.monotonic()
            menu = sim.run_vlcheck([], stdin="q", env=UTF8, timeout=120)
            self.assertEqual(menu.returncode, 0)
            out = menu.stdout.decode("utf-8", "replace")
            rows = {int(m.group(1)): m.group(0) for m in
                    re.finditer(r"^COM(\d+) .*$", out, re.MULTILINE)}
            self.assertEqual(sorted(rows), ports, out)
            self.assertIn("89860012345678901234", rows[SOUND])
            self.assertEqual(len(sim.events("dropped", port="COM3")), 1)

            batch = sim.run_vlcheck([",".join(map(str, ports)), "10086", "hi"], env=UTF8,
                                    timeout=200)
            results = json.loads(batch.stdout)["result"]
            self.assertEqual(sorted(r["com"] for r in results),
                             sorted("COM%d" % port for port in ports))
            codes = {result["com"]: result["code"] for result in results}
            self.assertEqual(codes["COM%d" % SOUND], 0)
            # A faulty device is not served, and the result says why (its check record: no
            # SIM card, not answering, ...). Noise in the signal reply alone may pass.
            for port in (3, 4, 5, 6):
                self.assertNotEqual(codes["COM%d" % port], 0, results)
            for result in results:
                self.assertTrue(result["message"], result)
            self.assertEqual(len(sim.messages("COM%d" % SOUND)), 1)
            self.assertLess(time.monotonic() - started, 280)


if __name__ == "__main__":
    unittest.main()
