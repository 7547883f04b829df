"""Hostile modems while stored messages are read (menu key 2): the line dropped in the middle
of a listing, a listing of several kilobytes of filler and NUL and 0xFF bytes inside it. Each
device gets its report line, a failed one in red with the reason, and the others are read."""

import unittest

from simharness import ModemSim, modem

UTF8 = {"LANG": "C.UTF-8"}
STORED = {"ME": [{"from": "10086", "text": "kept"}]}


class ReadFaults(unittest.TestCase):
    def test_each_device_gets_its_report(self):
        scenario = {"modems": [
            modem("COM3", "MG301", storages=STORED,
                  faults=[{"on": "AT+CMGL", "action": "drop", "bytes": 60}]),
            modem("COM4", "MG301", storages=STORED,
                  faults=[{"on": "AT+CMGL", "action": "pad", "bytes": 6000}]),
            modem("COM5", "MG301", storages=STORED,
                  faults=[{"on": "AT+CMGL", "action": "noise"}]),
        ]}
        with ModemSim(scenario) as sim:
            result = sim.run_vlcheck([], stdin="23,4,5\nq", env=UTF8, timeout=250)
            self.assertEqual(result.returncode, 0)
            out = result.stdout.decode("utf-8", "replace")
            self.assertEqual(len(sim.events("dropped", port="COM3")), 1)
            self.assertRegex(out, "端口 COM3 接收短信失败\t 失败原因: Code:\\d+ ")
            for port in ("COM4", "COM5"):
                self.assertIn("端口 %s 接收短信成功" % port, out)
                self.assertIn("短信内容: kept", out.split("端口 %s" % port)[1])


if __name__ == "__main__":
    unittest.main()
