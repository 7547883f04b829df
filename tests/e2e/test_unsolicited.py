"""Modems that talk unprompted. Every module family three times in one simulator: COM1 quiet,
COM2 the same modem sending its family's unsolicited result codes ahead of every reply, right
after every final result code and while the line is idle, and COM3 the same talk with codes
that the program's table of unsolicited codes does not know, from a modem that ends its lines
with a lone CR. The status table, a batch send and a reading (menu key 2) must give the same
values for all three, and the quiet one the values the scenario holds."""

import concurrent.futures
import json
import re
import unittest

from simharness import ModemSim, modem

UTF8 = {"LANG": "C.UTF-8"}
TALK = {"idle_ms": 300}  # ahead of and after every reply too
# Codes no table of the program holds, between ones it knows; one holds a quoted "OK".
UNKNOWN_TALK = {"idle_ms": 300, "lines": ["^XLTEINFO: 4,1,\"OK\"", "+QXIND: \"csq\",31,99",
                                          "^HCSQ: \"LTE\",33,40,135,11", "*EMRDY: 1",
                                          "^NDISSTAT: 0,,,\"IPV4\""]}
PORTS = ("COM1", "COM2", "COM3")
NO_SERIAL = "无效序列号"
STAMP = "123456789012345"
ELAPSED = re.compile(r"读取短信耗时: \d+ 秒\n")

GSM_STORAGES = {
    "SM": [{"index": 3, "from": "+8613900000001", "time": "2024-06-02 09:10:11",
            "text": "SIM卡短信"}],
    "ME": [{"index": 1, "from": "10086", "coding": "7bit", "time": "2024-06-01 08:00:00",
            "text": "Balance: 25.30 OK"},
           {"index": 4, "from": "+8613700000002", "time": "2024-06-03 10:00:00",
            "text": "长" * 80, "split_ref": 5}],
}
# U+4F4B is UCS-2 bytes that read "OK".
CDMA_STORAGES = {
    "ME": [{"index": 0, "from": "13912345678", "time": "2024-01-02 03:04:05",
            "text": "中文\u4f4b结束"},
           {"index": 1, "from": "10086", "time": "2024-01-02 03:04:06", "format": 1,
            "text": "ascii OK body"}],
}

# family, speed, serial the table shows, whether a driver sends and reads through it.
FAMILIES = [
    ("MG301", 9600, "861234567890123", True),
    ("ME909S", 115200, "867654321098765", True),
    ("MC323", 115200, STAMP, True),  # the serial from phone-book entry 1 "WMSN"
    ("CLM920", 115200, "862222333344445", True),
    ("M35", 9600, "352222222222222", True),
    ("WISMOQ", 9600, NO_SERIAL, True),  # no serial query for this module
    ("Q2406B", 115200, "351111111111111", True),
    ("SIEMENS", 115200, "359999999999999", False),
    ("GENERIC", 9600, "353333333333333", False),
]
ICCID = "89860012345678901234"
# The module name each family shows in the table, with and without the talk.
MODULES = {"MG301": "HuaWeiMG301", "ME909S": "HuaWeiME909s", "MC323": "HuaWeiMC323",
           "CLM920": "CLM920_NC5", "M35": "Quectel_M35", "WISMOQ": "WISMOQ", "Q2406B": "Q2406B",
           "SIEMENS": "MC35i", "GENERIC": "20.3"}


def scenario(family, speed, serial):
    fields = {"speed": speed, "iccid": ICCID, "signal": [21, 99]}
    if family == "MC323":
        fields.update(serial="", storages=CDMA_STORAGES, phonebook=[
            {"index": 1, "number": STAMP, "type": 129, "name": "WMSN"}])
    else:
        fields.update(serial=serial if serial != NO_SERIAL else "356789012345678",
                      storages=GSM_STORAGES)
    return {"modems": [modem("COM1", family, **fields),
                       modem("COM2", family, unsolicited=TALK, **fields),
                       modem("COM3", family, unsolicited=UNKNOWN_TALK, line_end="cr",
                             **fields)]}


def table_rows(out, port):
    """Every status table row of a port in a UTF-8 output: (speed, AT, module, SIM, signal,
    serial)."""
    rows = []
    for line in out.encode("gbk").split(b"\n"):
        if line.startswith(port.encode() + b" "):
            cells = [line[a:b] for a, b in ((10, 20), (20, 35), (35, 48), (48, 73), (73, 83),
                                            (83, None))]
            rows.append(tuple(c.decode("gbk").strip() for c in cells))
    return rows


def reports(out):
    """The reading report of each port, from its first line to the next port's."""
    found = {}
    starts = [m.start() for m in re.finditer(r"端口 COM\d+ 接收短信", out)]
    ends = starts[1:] + [ELAPSED.search(out).start()]
    for start, end in zip(starts, ends):
        found[out[start + 3:start + 7]] = out[start:end]
    return found


def run_family(row):
    family, speed, serial, drives = row
    with ModemSim(scenario(family, speed, serial)) as sim:
        menu = sim.run_vlcheck([], stdin="21,2,3\nq" if drives else "q", env=UTF8)
        batch = sim.run_vlcheck(["1,2,3", "10086", "hello"], env=UTF8) if drives else None
        return {
            "menu": menu.stdout.decode("utf-8", "replace"),
            "menu_code": menu.returncode,
            "batch": batch.stdout.decode("utf-8", "replace") if batch else None,
            "sent": {port: [(m["to"], m["text"], m.get("smsc")) for m in sim.messages(port)]
                     for port in PORTS},
            "talk": {port: {e["where"] for e in sim.events("unsolicited", port)}
                     for port in PORTS},
        }


class UnsolicitedCodes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with concurrent.futures.ThreadPoolExecutor(len(FAMILIES)) as pool:
            cls.outcomes = dict(zip([f[0] for f in FAMILIES], pool.map(run_family, FAMILIES)))

    def test_the_talkative_modem_did_talk(self):
        for family, _, _, _ in FAMILIES:
            with self.subTest(family=family):
                talk = self.outcomes[family]["talk"]
                self.assertEqual(talk["COM1"], set())
                self.assertLessEqual({"ahead", "after"}, talk["COM2"])
                self.assertLessEqual({"ahead", "after"}, talk["COM3"])

    def test_status_table(self):
        for family, speed, serial, _ in FAMILIES:
            with self.subTest(family=family):
                outcome = self.outcomes[family]
                self.assertEqual(outcome["menu_code"], 0)
                expected = (str(speed), "OK", MODULES[family], ICCID, "21,99", serial)
                for port in PORTS:
                    self.assertEqual(set(table_rows(outcome["menu"], port)), {expected}, port)

    def test_batch_send(self):
        for family, _, _, drives in FAMILIES:
            if not drives:
                continue
            with self.subTest(family=family):
                outcome = self.outcomes[family]
                document = json.loads(outcome["batch"])
                self.assertEqual(document["code"], 0, outcome["batch"])
                results = {r["com"]: (r["number"], r["code"], r["message"])
                           for r in document["result"]}
                self.assertEqual(results, {port: ("10086", 0, "Succeed") for port in PORTS})
                # The text and, for GSM, the service centre read from the modem in the PDU.
                sent = outcome["sent"]
                self.assertEqual(len(sent["COM1"]), 1)
                to, text, smsc = sent["COM1"][0]
                self.assertEqual((to, smsc), ("10086", None if family == "MC323"
                                              else "+8613800100500"))
                self.assertTrue(text.startswith("hello"), text)
                self.assertEqual(sent["COM2"], sent["COM1"])
                self.assertEqual(sent["COM3"], sent["COM1"])

    def test_reading(self):
        for family, _, _, drives in FAMILIES:
            if not drives:
                continue
            with self.subTest(family=family):
                found = reports(self.outcomes[family]["menu"])
                self.assertEqual(sorted(found), list(PORTS), self.outcomes[family]["menu"])
                quiet = found["COM1"]
                texts = (["中文\u4f4b结束", "ascii OK body"] if family == "MC323"
                         else ["SIM卡短信", "Balance: 25.30 OK", "长" * 80])
                self.assertTrue(quiet.startswith("端口 COM1 接收短信成功 共 %d 条短信\n"
                                                 % len(texts)), quiet)
                for text in texts:
                    self.assertIn("短信内容: %s\n" % text, quiet)
                self.assertEqual(found["COM2"], quiet.replace("COM1", "COM2", 1))
                self.assertEqual(found["COM3"], quiet.replace("COM1", "COM3", 1))


if __name__ == "__main__":
    unittest.main()
