"""Batch send command through simulated modems: the argument forms, the error documents byte
for byte, the listed and automatic choice of devices, and the result document."""

import json
import os
import re
import subprocess
import tempfile
import unittest

from simharness import ModemSim, modem, vlcheck_binary


def error_document(code, message):
    return ('\n{\n   "code" : %d,\n   "message" : "%s",\n   "result" : []\n}\n\n'
            % (code, message)).encode("ascii")


PORT_ERROR = error_document(1, "com port error")
NUMBER_ERROR = error_document(2, "phone number error")
ARGUMENT_ERROR = error_document(3, "param count error")
DEFAULT_TEXT = " Varnel短信为您服务 "
TIME_PATTERN = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")


def result_document(test, out):
    """Parses the result document and checks the layout around it."""
    test.assertTrue(out.startswith(b"\n{\n   \"code\" : 0,\n   \"message\" : \"param is ok\""),
                    out[:200])
    test.assertTrue(out.endswith(b"}\n\n"), out[-40:])
    document = json.loads(out)
    test.assertEqual(document["code"], 0)
    return document.get("result", [])


def summary(results):
    return [(r["com"], r["number"], r["code"], r["message"]) for r in results]


class ErrorDocuments(unittest.TestCase):
    def test_wrong_argument_count_runs_no_check(self):
        with ModemSim({"modems": [modem("COM3", "MG301")]}) as sim:
            for args in (["13800000000"], ["3", "13800000000", "text", "more"]):
                with self.subTest(args=args):
                    result = sim.run_vlcheck(args)
                    self.assertEqual(result.stdout, ARGUMENT_ERROR)
                    self.assertEqual(result.returncode, 0)
            self.assertEqual(sim.commands(), [])  # no device check ran

    def test_list_errors_and_which_ports_were_probed(self):
        # (args, document, probed): a destination error comes after the check of the listed
        # ports; a port list that names no port is refused before any port is opened; a list
        # of which the machine has no port names each of them, and COM3 is never opened.
        cases = [
            (["1234,13800000000", "text"], NUMBER_ERROR, True),
            (["3", "13800000000,+", "text"], NUMBER_ERROR, True),
            (["3", "138-0000-0000", "text"], NUMBER_ERROR, True),
            # Nothing but digits, "+", and separators reaches a modem.
            (["3", "13800000000\r\nAT+CMGD=1,4\r\n", "text"], NUMBER_ERROR, True),
            (["COM3", "13800000000", "text"], PORT_ERROR, False),
            (["9", "13800000000", "text"], [("COM9", "13800000000", 6, "No Such Port")], False),
            (["03,9", "13800000000;10086", "text"],
             [("COM03", "13800000000", 6, "No Such Port"), ("COM03", "10086", 6, "No Such Port"),
              ("COM9", "13800000000", 6, "No Such Port"), ("COM9", "10086", 6, "No Such Port")],
             False),
        ]
        with ModemSim({"modems": [modem("COM3", "MG301")]}) as sim:
            for args, document, probed in cases:
                with self.subTest(args=args):
                    checked = len(sim.commands("COM3"))
                    result = sim.run_vlcheck(args)
                    if isinstance(document, bytes):
                        self.assertEqual(result.stdout, document)
                    else:
                        parsed = json.loads(result.stdout)
                        self.assertEqual((parsed["code"], parsed["message"]),
                                         (1, "com port error"))
                        self.assertEqual(summary(parsed["result"]), document)
                    self.assertEqual(len(sim.commands("COM3")) > checked, probed)
            commands = sim.commands("COM3")
            self.assertFalse([c for c in commands if c.upper().startswith(("AT+CMGS", "AT+CMGD"))],
                             commands)
            self.assertEqual(sim.messages(), [])

    def test_no_serial_port_at_all(self):
        # Not an empty success: the document says that there is no port.
        with tempfile.TemporaryDirectory() as empty_map:
            env = dict(os.environ, VLCHECK_SERIAL_MAP=empty_map, LANG="C.UTF-8")
            out = subprocess.run([vlcheck_binary(), "13800000000", "text"], env=env,
                                 stdin=subprocess.DEVNULL, capture_output=True,
                                 timeout=60).stdout
        self.assertEqual(out, error_document(5, "no com port found"))


class TargetChoice(unittest.TestCase):
    def test_listed_ports_report_a_port_the_check_missed(self):
        with ModemSim({"modems": [modem("COM3", "MG301")]}) as sim:
            out = sim.run_vlcheck(["3,9", "13800000000;10086", "hello"]).stdout
            results = result_document(self, out)
            self.assertEqual(summary(results), [
                ("COM3", "13800000000", 0, "Succeed"),
                ("COM3", "10086", 0, "Succeed"),
                ("COM9", "13800000000", 6, "No Such Port"),
                ("COM9", "10086", 6, "No Such Port"),
            ])
            for r in results:
                self.assertRegex(r["time"], TIME_PATTERN)
            self.assertEqual(list(results[0].keys()), ["code", "com", "message", "number", "time"])
            self.assertEqual([m["to"] for m in sim.messages("COM3")], ["13800000000", "10086"])

    def test_automatic_choice_prefers_complete_devices(self):
        scenario = {"modems": [modem("COM3", "MG301", iccid=""), modem("COM4", "M35"),
                               modem("COM5", "MG301", silent=True)]}
        with ModemSim(scenario) as sim:
            results = result_document(self, sim.run_vlcheck(["10086", "hi"]).stdout)
            self.assertEqual(summary(results), [("COM4", "10086", 0, "Succeed")])
            self.assertEqual(len(sim.messages("COM4")), 1)

    def test_automatic_choice_falls_back_to_devices_that_answer_at(self):
        scenario = {"modems": [modem("COM3", "MG301", silent=True),
                               modem("COM4", "M35", iccid="")]}
        with ModemSim(scenario) as sim:
            results = result_document(self, sim.run_vlcheck(["10086", "hi"]).stdout)
            self.assertEqual(summary(results), [("COM4", "10086", 4, "No SIM CARD In Device")])

    def test_automatic_choice_falls_back_to_every_port(self):
        scenario = {"modems": [modem("COM3", "MG301", silent=True),
                               modem("COM4", "M35", silent=True)]}
        with ModemSim(scenario) as sim:
            results = result_document(self, sim.run_vlcheck(["10086", "hi"]).stdout)
            self.assertEqual(summary(results), [("COM3", "10086", 2, "Device Not AT"),
                                                ("COM4", "10086", 2, "Device Not AT")])
            self.assertEqual(sim.messages(), [])


class MessageText(unittest.TestCase):
    def test_empty_text_sends_the_default_text(self):
        with ModemSim({"modems": [modem("COM3", "MG301")]}) as sim:
            results = result_document(self, sim.run_vlcheck(["3", "10086", ""]).stdout)
            self.assertEqual(results[0]["code"], 0)
            self.assertEqual([m["text"] for m in sim.messages("COM3")], [DEFAULT_TEXT])

    def test_text_with_quotes_and_backslashes_in_gbk(self):
        text = '他说"你好"\\ ok'
        env = {"LANG": "zh_CN.GBK"}
        with ModemSim({"modems": [modem("COM3", "MG301")]}) as sim:
            argument = ('"' + text + '"').encode("gbk")
            out = subprocess.run([vlcheck_binary(), "3", "10086", argument],
                                 env=sim.env(env), stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=120).stdout
            results = result_document(self, out)
            self.assertEqual(results[0]["code"], 0)
            self.assertEqual([m["text"] for m in sim.messages("COM3")], [text])


if __name__ == "__main__":
    unittest.main()
