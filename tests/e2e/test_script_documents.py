"""The status and read commands through simulated modems: the device check and the stored
messages as JSON documents, their layout, their fields, and the port error document."""

import json
import re
import unittest

from simharness import ModemSim, modem

UTF8 = {"LANG": "C.UTF-8", "LC_ALL": "", "LC_CTYPE": ""}
PORT_ERROR = b'\n{\n   "code" : 1,\n   "message" : "com port error",\n   "result" : []\n}\n\n'
TIME_PATTERN = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")

# The document's first lines and the first port object, as the styled writer lays them out;
# the duration and the time vary from run to run.
STATUS_HEAD = """
{
   "code" : 0,
   "cost_ms" : COST,
   "message" : "param is ok",
   "ports" : [
      {
         "at" : true,
         "available" : true,
         "baud" : "9600",
         "ber" : 99,
         "com" : "COM2",
         "iccid" : "89860012345678901234",
         "module" : "HuaWeiMG301",
         "operator" : "0,0,\\"CHINA MOBILE\\",0",
         "rssi" : 23,
         "serial" : "861234567890123"
      },
"""


def document(test, result):
    """The parsed document of a run, after the checks every document shares."""
    test.assertEqual(result.returncode, 0)
    out = result.stdout
    test.assertTrue(out.startswith(b"\n{\n"), out[:80])
    test.assertTrue(out.endswith(b"}\n\n"), out[-80:])
    out.decode("ascii")  # everything outside ASCII is escaped
    return json.loads(out)


class StatusDocument(unittest.TestCase):
    def test_answering_silent_busy_and_missing_ports(self):
        scenario = {"modems": [
            modem("COM2", "MG301", speed=9600, iccid="89860012345678901234", signal=[23, 99],
                  serial="861234567890123"),
            # Sends its SIM card number in quotes: tidied away as in the table.
            modem("COM3", "WISMOQ", speed=115200, iccid="89860300000000000005",
                  signal=[20, 1], operator='0,0,"中国移动"'),
            modem("COM4", "MG301", silent=True),
            modem("COM5", "MG301", busy=True),
            modem("COM6", "MG301", missing=True),
        ]}
        with ModemSim(scenario) as sim:
            result = sim.run_vlcheck(["status"], env=UTF8)
        doc = document(self, result)

        cost = re.search(rb'"cost_ms" : (\d+),', result.stdout)
        self.assertIsNotNone(cost)
        head = STATUS_HEAD.replace("COST", cost.group(1).decode()).encode("ascii")
        self.assertEqual(result.stdout[:len(head)], head)

        self.assertEqual(doc["code"], 0)
        self.assertEqual(doc["message"], "param is ok")
        # The check's wall time: the silent port alone costs two reads of about 755 ms.
        self.assertGreater(doc["cost_ms"], 1300)
        self.assertRegex(doc["time"], TIME_PATTERN)
        ports = doc["ports"]
        self.assertEqual([p["com"] for p in ports], ["COM2", "COM3", "COM4", "COM5", "COM6"])
        self.assertEqual(ports[1], {
            "com": "COM3", "available": True, "baud": "115200", "at": True,
            "module": "WISMOQ", "iccid": "89860300000000000005", "rssi": 20, "ber": 1,
            "serial": "", "operator": '0,0,"中国移动"'})
        self.assertEqual(ports[2], {
            "com": "COM4", "available": True, "baud": "115200", "at": False, "module": "",
            "iccid": "", "rssi": 99, "ber": 99, "serial": "", "operator": ""})
        for port, reason in ((ports[3], "Device or resource busy"),
                             (ports[4], "No such file or directory")):
            with self.subTest(com=port["com"]):
                self.assertEqual(port, {
                    "com": port["com"], "available": False, "reason": reason, "baud": "",
                    "at": False, "module": "", "iccid": "", "rssi": 99, "ber": 99,
                    "serial": "", "operator": ""})


def part(index, ref, count, seq, text):
    return {"index": index, "concat": {"ref": ref, "count": count, "seq": seq}, "text": text,
            "from": "+8613700000003", "time": "2024-05-31 18:00:00"}


class ReadDocument(unittest.TestCase):
    def test_storages_joined_parts_and_failed_ports(self):
        scenario = {"modems": [
            modem("COM3", "MG301", storages={
                "ME": [{"from": "10086", "time": "2024-06-01 08:00:00", "coding": "7bit",
                        "text": "hello [7bit] {x}"},
                       {"from": "+8613812345678", "time": "2024-05-31 17:30:05",
                        "text": "你好\r\n\"quoted\""}],
                "SM": [part(1, 7, 3, 3, "三"), part(2, 7, 3, 1, "一"), part(3, 7, 3, 2, "二")]}),
            # Both listings fail: the modem's own answer is the reason.
            modem("COM4", "MG301", storages={"ME": [{"text": "lost"}]},
                  faults=[{"on": "AT+CMGL", "action": "cms_error", "code": 321}]),
        ]}
        with ModemSim(scenario) as sim:
            doc = document(self, sim.run_vlcheck(["read", "3,4;9"], env=UTF8))
            self.assertEqual(sim.commands("COM9"), [])
            deleting = [c for c in sim.commands() if re.match(r"(?i)AT\+CMGD=\s*\d", c)]
            self.assertEqual(deleting, [])

        self.assertEqual((doc["code"], doc["message"]), (0, "param is ok"))
        com3, com4, com9 = doc["ports"]
        self.assertEqual((com3["com"], com3["code"], com3["message"]), ("COM3", 0, "Succeed"))
        self.assertEqual(com3["storages"], [
            # International senders keep their "+"; times carry the whole year.
            {"storage": "SM", "messages": [
                {"number": "+8613700000003", "time": "2024-05-31 18:00:00", "text": "一二三",
                 "parts": 3}]},
            {"storage": "ME", "messages": [
                {"number": "10086", "time": "2024-06-01 08:00:00", "text": "hello [7bit] {x}",
                 "parts": 1},
                {"number": "+8613812345678", "time": "2024-05-31 17:30:05",
                 "text": "你好\r\n\"quoted\"", "parts": 1}]},
        ])
        self.assertEqual(com4, {"com": "COM4", "code": 1, "message": "+CMS ERROR: 321",
                                "storages": []})
        # A port the check did not find is no such port, as in the menu.
        self.assertEqual(com9, {"com": "COM9", "code": 6, "message": "No Such Port",
                                "storages": []})

    def test_bad_port_list_gets_the_port_error_document(self):
        with ModemSim({"modems": [modem("COM3", "MG301")]}) as sim:
            # Not a list of port numbers: refused before any port is probed.
            for ports in ("COM3", "", ",", "3,x"):
                with self.subTest(ports=ports):
                    result = sim.run_vlcheck(["read", ports], env=UTF8)
                    self.assertEqual((result.stdout, result.returncode), (PORT_ERROR, 0))
            self.assertEqual(sim.commands(), [])
            # A list of which the check found no port; the port it does not name is never
            # opened.
            result = sim.run_vlcheck(["read", "9"], env=UTF8)
            self.assertEqual((result.stdout, result.returncode), (PORT_ERROR, 0))
            self.assertEqual(sim.commands("COM3"), [])


if __name__ == "__main__":
    unittest.main()
