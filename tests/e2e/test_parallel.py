"""Many modems at once: a batch, a menu send and a reading use every chosen modem at the same
time, yet report in list order with each result's own code; a port named twice is opened by one
target after the other."""

import json
import unittest

from simharness import ModemSim, modem

UTF8 = {"LANG": "C.UTF-8"}
NETWORK_DELAY = {"on": "payload", "action": "delay", "ms": 1000}


def sessions(sim, port):
    """(opened, closed) log times of each time the program had the port open, in order; a
    session may also end with the line dropped."""
    spans, opened = [], None
    for entry in sim.events(port=port):
        if entry["event"] == "open":
            opened = entry["t"]
        elif entry["event"] in ("close", "dropped") and opened is not None:
            spans.append((opened, entry["t"]))
            opened = None
    return spans


def run(test, sim, args=(), stdin=""):
    """VLCheck's output; a sanitizer report (which changes the exit code) fails the test."""
    result = sim.run_vlcheck(list(args), stdin=stdin, env=UTF8)
    test.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace")[-3000:])
    return result.stdout.decode("utf-8")


def assert_at_once(test, sim, ports):
    """The last session of every port (the one after the device check) overlapped all others."""
    last = {port: sessions(sim, port)[-1] for port in ports}
    test.assertLess(max(s[0] for s in last.values()), min(s[1] for s in last.values()), last)


class ParallelSend(unittest.TestCase):
    def test_every_result_in_list_order_with_its_own_code(self):
        scenario = {"modems": [
            modem("COM3", "MG301", faults=[NETWORK_DELAY]),
            modem("COM4", "MG301", faults=[{"on": "payload", "action": "cms_error",
                                            "code": 304}]),
            # The first message is confirmed, then the line goes during the second.
            modem("COM5", "MG301", faults=[{"on": "payload", "after": 1, "action": "drop"}]),
            modem("COM6", "M35", faults=[NETWORK_DELAY]),
        ]}
        with ModemSim(scenario) as sim:
            out = run(self, sim, ["3,4,5,6", "10086,10010", "hi"])
            results = json.loads(out)["result"]
            self.assertEqual([(r["com"], r["number"], r["code"]) for r in results], [
                ("COM3", "10086", 0), ("COM3", "10010", 0),
                ("COM4", "10086", 1), ("COM4", "10010", 1),
                ("COM5", "10086", 0), ("COM5", "10010", 1),
                ("COM6", "10086", 0), ("COM6", "10010", 0),
            ])
            self.assertEqual([r["message"] for r in results[2:4]], ["+CMS ERROR: 304"] * 2)
            self.assertNotIn(results[5]["message"], ("", "+CMS ERROR: 304"))
            self.assertEqual(len(sim.events("dropped", port="COM5")), 1)
            for port, count in (("COM3", 2), ("COM6", 2)):
                self.assertEqual(len(sim.messages(port)), count, port)
            assert_at_once(self, sim, ["COM3", "COM4", "COM5", "COM6"])

    def test_same_port_named_twice_is_served_twice_one_after_the_other(self):
        with ModemSim({"modems": [modem("COM3", "MG301", faults=[NETWORK_DELAY])]}) as sim:
            out = run(self, sim, ["3,3", "10086", "hi"])
            results = json.loads(out)["result"]
            self.assertEqual([(r["com"], r["code"]) for r in results], [("COM3", 0)] * 2)
            self.assertEqual(len(sim.messages("COM3")), 2)
            check, first, second = sessions(sim, "COM3")
            self.assertLessEqual(first[1], second[0])

    def test_menu_lines_follow_the_list_although_a_later_modem_is_done_first(self):
        scenario = {"modems": [modem("COM3", "MG301", faults=[NETWORK_DELAY]),
                               modem("COM4", "MG301")]}
        with ModemSim(scenario) as sim:
            out = run(self, sim, stdin="1" "10086,10010\n" "3,4,9\n" "hi\n" "q")
            lines = "".join("端口 %s 发送到 %s 的短信发送成功\n" % (port, number)
                            for port in ("COM3", "COM4") for number in ("10086", "10010"))
            lines += "".join("端口 COM9 发送到 %s 的短信发送失败,失败原因: 设备未插卡\n" % number
                             for number in ("10086", "10010"))
            self.assertIn(lines, out)
            assert_at_once(self, sim, ["COM3", "COM4"])


class ParallelRead(unittest.TestCase):
    def test_devices_are_read_at_once_and_reported_in_list_order(self):
        scenario = {"modems": [
            modem("COM3", "MG301", storages={"ME": [{"text": "slow"}]},
                  faults=[{"on": "AT+CMGL", "action": "delay", "ms": 1500}]),
            modem("COM4", "MG301", storages={"ME": [{"text": "fast"}]}),
        ]}
        with ModemSim(scenario) as sim:
            out = run(self, sim, stdin="2" "3,4\n" "q")
            slow = out.index("端口 COM3 接收短信成功 共 1 条短信\n")
            fast = out.index("端口 COM4 接收短信成功 共 1 条短信\n")
            self.assertLess(slow, out.index("短信内容: slow\n"))
            self.assertLess(out.index("短信内容: slow\n"), fast)
            self.assertLess(fast, out.index("短信内容: fast\n"))
            assert_at_once(self, sim, ["COM3", "COM4"])


if __name__ == "__main__":
    unittest.main()
