"""The CDMA driver (MC323) through the simulator: reading with "^HCMGL:" and "AT^HCMGR=", and
sending raw UCS-2 in parts marked "(k/n)", in batch mode."""

import json
import re
import unittest

from simharness import ModemSim, modem

UTF8 = {"LANG": "C.UTF-8"}
GBK = {"LANG": "zh_CN.GBK", "LC_ALL": "", "LC_CTYPE": ""}
RULE = "-" * 50 + "\n"


def listing(messages):
    out = ""
    for n, (number, time, text) in enumerate(messages, 1):
        out += RULE + " 第 %d 条短信\n发送号码: %s\n发送时间: %s\n短信内容: %s\n" % (
            n, number, time, text)
    return out + RULE


def batch_results(test, sim, args):
    result = sim.run_vlcheck(args, env=UTF8)
    test.assertEqual(result.returncode, 0)
    document = json.loads(result.stdout)
    test.assertEqual(document["code"], 0)
    return document["result"]


class CdmaReading(unittest.TestCase):
    def test_listing_and_reading_each_message_in_gbk(self):
        # U+4F4B is UCS-2 bytes that read as "OK"; the long text takes 200 bytes in GBK, more
        # than one short message of the code page.
        long_text = "长" * 100
        scenario = {"modems": [modem("COM5", "MC323", storages={"ME": [
            {"index": 0, "from": "13912345678", "time": "2024-01-02 03:04:05",
             "text": "中文短信\u4f4b结束"},
            {"index": 1, "from": "10086", "time": "2024-01-02 03:04:06", "format": 1,
             "text": "ascii body"},
            {"index": 2, "from": "13900000000", "time": "2024-12-31 23:59:59", "text": long_text},
        ]})]}
        with ModemSim(scenario) as sim:
            result = sim.run_vlcheck([], stdin="25\nq", env=GBK)
            out = result.stdout.decode("gbk")
            self.assertIn("端口 COM5 接收短信成功 共 3 条短信\nSIM卡中的短信共 0 条\n" + RULE
                          + "设备中的短信共 3 条\n"
                          + listing([("13912345678", "2024-01-02 03:04:05", "中文短信\u4f4b结束"),
                                     ("10086", "2024-01-02 03:04:06", "ascii body"),
                                     ("13900000000", "2024-12-31 23:59:59", long_text)]), out)
            self.assertNotIn("\x1a", out)
            commands = sim.commands("COM5")
            reading = commands[commands.index('AT+CPMS="ME"'):]
            self.assertEqual(reading[:8], ['AT+CPMS="ME"', "AT^HSMSSS=0,0,6,0", "AT",
                                           "AT^HCMGL=4", "AT^HCMGR=0", "AT^HCMGR=1",
                                           "AT^HCMGR=2", 'AT+CPMS="SM"'])


    def test_a_body_without_its_closing_ends_at_its_ok_and_the_reading_goes_on(self):
        # The module answers the read of index 1 with a body that lacks its closing 0x00 0x1A.
        unclosed = ("\r\n^HCMGR:10086,2024,01,02,03,04,06,0,1,4,0,0,0,1\r\nbody\r\n\r\nOK\r\n")
        scenario = {"modems": [modem("COM5", "MC323", replies={"AT^HCMGR=1": unclosed},
                                     storages={"ME": [
            {"index": 0, "from": "13912345678", "time": "2024-01-02 03:04:05", "text": "first"},
            {"index": 1, "from": "10086", "time": "2024-01-02 03:04:06", "text": "unused"},
            {"index": 2, "from": "13900000000", "time": "2024-12-31 23:59:59", "text": "third"},
        ]})]}
        with ModemSim(scenario) as sim:
            out = sim.run_vlcheck([], stdin="25\nq", env=UTF8).stdout.decode("utf-8")
            self.assertIn("设备中的短信共 3 条\n"
                          + listing([("13912345678", "2024-01-02 03:04:05", "first"),
                                     ("10086", "2024-01-02 03:04:06", "body"),
                                     ("13900000000", "2024-12-31 23:59:59", "third")]), out)
            # The next read follows at once, not after the 10 s a read may take.
            log = sim.events(port="COM5")
            answered = [e["t"] for e in log if e["event"] == "reply" and e["to"] == "AT^HCMGR=1"]
            asked = [e["t"] for e in log
                     if e["event"] == "command" and e["text"] == "AT^HCMGR=2"]
            self.assertEqual(len(answered), 1)
            self.assertLess(asked[0] - answered[0], 5000)


class CdmaSending(unittest.TestCase):
    def test_long_text_goes_out_in_marked_parts_and_is_joined_back(self):
        text = "短" * 100
        with ModemSim({"modems": [modem("COM5", "MC323")]}) as sim:
            results = batch_results(self, sim, ["5", "13812345678", text])
            self.assertEqual([(r["com"], r["code"]) for r in results], [("COM5", 0)])
            sent = sim.messages("COM5")
            self.assertEqual([m["kind"] for m in sent], ["cdma", "cdma"])
            self.assertTrue(sent[0]["text"].endswith("(1/2)"), sent[0]["text"])
            self.assertTrue(sent[1]["text"].endswith("(2/2)"), sent[1]["text"])
            for message in sent:
                self.assertLessEqual(len(bytes.fromhex(message["payload"])), 138)
            joined = sim.events("joined", "COM5")
            self.assertEqual([j["text"] for j in joined], [text + " " + results[0]["time"]])
            commands = sim.commands("COM5")
            self.assertEqual(commands.count('AT^HCMGS="13812345678"'), 2)
            self.assertNotIn("AT+CSCA?", commands)

    def test_a_refused_send_fails_and_is_not_repeated(self):
        refused = {"on": "payload", "action": "reply",
                   "text": "\r\n^HCMGS:9\r\n\r\nOK\r\n\r\n^HCMGSF:9\r\n"}
        with ModemSim({"modems": [modem("COM5", "MC323", faults=[refused])]}) as sim:
            results = batch_results(self, sim, ["5", "13812345678", "hello"])
            self.assertEqual([(r["code"], r["message"]) for r in results], [(1, "^HCMGSF:9")])
            self.assertEqual(len(sim.messages("COM5")), 1)


if __name__ == "__main__":
    unittest.main()
