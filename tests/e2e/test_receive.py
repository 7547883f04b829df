"""Reading stored messages from the interactive menu (key 2) through simulated GSM modems: the
report and listing layout, the storages in their order, every coding, long messages joined,
the per-index reading of the CLM920, failed reads, and that nothing is ever deleted."""

import re
import unittest

from simharness import ModemSim, modem

UTF8 = {"LANG": "C.UTF-8"}
RULE = "-" * 50 + "\n"
ELAPSED = re.compile(r"读取短信耗时: (\d+) 秒\n")


def listing(messages):
    """The listing of (number, time, text) triples, closing rule included."""
    out = ""
    for n, (number, time, text) in enumerate(messages, 1):
        out += RULE + " 第 %d 条短信\n发送号码: %s\n发送时间: %s\n短信内容: %s\n" % (
            n, number, time, text)
    return out + RULE


def report(port, sim_messages, device_messages):
    """The green report of a device whose two reads succeeded."""
    total = len(sim_messages) + len(device_messages)
    return ("端口 %s 接收短信成功 共 %d 条短信\n" % (port, total)
            + "SIM卡中的短信共 %d 条\n" % len(sim_messages) + listing(sim_messages)
            + "设备中的短信共 %d 条\n" % len(device_messages) + listing(device_messages))


def part(index, ref, count, seq, text, **fields):
    entry = {"index": index, "concat": {"ref": ref, "count": count, "seq": seq}, "text": text}
    entry.update(fields)
    return entry


def read_from_menu(test, sim, ports, rounds=1):
    result = sim.run_vlcheck([], stdin=("2" + ports + "\n") * rounds + "q", env=UTF8)
    test.assertEqual(result.returncode, 0)
    out = result.stdout.decode("utf-8")
    test.assertEqual(len(ELAPSED.findall(out)), rounds, out)
    return out


def deleting_commands(sim):
    return [c for c in sim.commands() if re.match(r"(?i)AT\+CMGD=\s*\d", c)]


class ReceiveFlow(unittest.TestCase):
    def test_storages_codings_long_messages_and_per_index_reading(self):
        scenario = {"modems": [
            # Two messages in the device, one on the SIM, in all three codings.
            modem("COM3", "MG301", storages={
                "ME": [{"from": "+8613812345678", "time": "2024-05-31 17:30:05", "text": "你好"},
                       {"from": "10086", "time": "2024-06-01 08:00:00", "coding": "7bit",
                        "text": "hello [7bit] {x}"}],
                "SM": [{"from": "+8613900000000", "time": "2024-06-02 09:10:11",
                        "coding": "8bit", "text": "8bit data"}]}),
            # Three parts stored as 3, 1, 2 (the last part from another number, later), a
            # second long message with another reference, and a single message, which is
            # listed first; the listing's first PDU line arrives late.
            modem("COM4", "M35", storages={
                "ME": [part(1, 7, 3, 3, "三", **{"from": "+8613700000003",
                                                "time": "2024-05-31 18:00:00"}),
                       part(2, 7, 3, 1, "一"), part(3, 7, 3, 2, "二"),
                       part(4, 9, 2, 2, "CD"), part(5, 9, 2, 1, "AB"),
                       {"index": 6, "text": "a\x1b[2Jb\rc\nd"}]},
                  faults=[{"on": "AT+CMGL", "action": "pause", "at": 30, "ms": 400}]),
            # Reads each index of its "(1,2,3)" list on its own.
            modem("COM6", "CLM920", storages={
                "SM": [{"from": "+8613600000001", "text": "one"},
                       {"from": "+8613600000002", "text": "two", "coding": "7bit"},
                       {"from": "+8613600000003", "text": "three"}]}),
        ]}
        with ModemSim(scenario) as sim:
            out = read_from_menu(self, sim, "3,4,6")
            self.assertIn(report("COM3",
                                 [("8613900000000", "24-06-02 09:10:11", "8bit data")],
                                 [("8613812345678", "24-05-31 17:30:05", "你好"),
                                  ("10086", "24-06-01 08:00:00", "hello [7bit] {x}")]), out)
            # A message's control characters cannot steer the terminal; line ends stay.
            self.assertIn(report("COM4", [],
                                 [("8613812345678", "24-05-31 17:30:05", "a?[2Jb?c\nd"),
                                  ("8613700000003", "24-05-31 18:00:00", "一二三"),
                                  ("8613812345678", "24-05-31 17:30:05", "ABCD")]), out)
            self.assertIn(report("COM6",
                                 [("8613600000001", "24-05-31 17:30:05", "one"),
                                  ("8613600000002", "24-05-31 17:30:05", "two"),
                                  ("8613600000003", "24-05-31 17:30:05", "three")], []), out)
            # Each device's report follows the one before it.
            self.assertLess(out.index("端口 COM3"), out.index("端口 COM4"))
            self.assertLess(out.index("端口 COM4"), out.index("端口 COM6"))

            clm = sim.commands("COM6")
            reads = [c for c in clm if c.upper().startswith("AT+CMGR=")]
            self.assertEqual(reads, ["AT+CMGR=1", "AT+CMGR=2", "AT+CMGR=3"])
            self.assertNotIn("AT+CMGL=4", clm)
            self.assertEqual(deleting_commands(sim), [])

    def test_reading_twice_lists_the_same_messages_and_deletes_nothing(self):
        scenario = {"modems": [modem("COM3", "MG301", storages={
            "ME": [{"status": "REC UNREAD", "text": "new one"}],
            "SM": [{"text": "x" * 150, "split_ref": 3, "order": [2, 3, 1]}]})]}
        with ModemSim(scenario) as sim:
            out = read_from_menu(self, sim, "3", rounds=2)
            expected = report("COM3", [("8613812345678", "24-05-31 17:30:05", "x" * 150)],
                              [("8613812345678", "24-05-31 17:30:05", "new one")])
            self.assertEqual(out.count(expected), 2, out)
            self.assertEqual(deleting_commands(sim), [])

    def test_failed_reads(self):
        scenario = {"modems": [
            # The SIM listing fails: only the device's messages are reported, never the
            # device's list a second time as the SIM's.
            modem("COM3", "MG301", storages={"ME": [{"text": "kept"}, {"text": "also"}]},
                  faults=[{"on": "AT+CMGL", "action": "cms_error", "code": 321, "after": 1}]),
            # Both listings fail: the modem's own answer is the reason.
            modem("COM4", "MG301", storages={"ME": [{"text": "lost"}]},
                  faults=[{"on": "AT+CMGL", "action": "cms_error", "code": 321}]),
        ]}
        with ModemSim(scenario) as sim:
            out = read_from_menu(self, sim, "3,4,9")
            self.assertIn("端口 COM3 接收短信成功 共 2 条短信\n设备中的短信共 2 条\n"
                          + listing([("8613812345678", "24-05-31 17:30:05", "kept"),
                                     ("8613812345678", "24-05-31 17:30:05", "also")])
                          + "端口 COM4 接收短信失败\t 失败原因: +CMS ERROR: 321\n"
                          + "端口 COM9 接收短信失败\t 失败原因: 没有此端口\n", out)
            self.assertNotIn("SIM卡中的短信", out)
            self.assertEqual(sim.commands("COM9"), [])


if __name__ == "__main__":
    unittest.main()
