"""What a batch run reports in the cases a new user met first: message texts with double quotes
inside, ports that are missing, silent, busy or dangling, an empty port argument, a text that is
not valid in the console's code page, and a serial map directory that does not exist. One
simulator; every row is one run of vlcheck, and checks what the modems received."""

import json
import re
import unittest

from simharness import ModemSim, modem

DEFAULT_TEXT = " Varnel短信为您服务 "
PORT_ERROR = b'\n{\n   "code" : 1,\n   "message" : "com port error",\n   "result" : []\n}\n\n'
NO_PORT = b'\n{\n   "code" : 5,\n   "message" : "no com port found",\n   "result" : []\n}\n\n'
GBK_TEXT = "短信".encode("gbk")  # b"\xb6\xcc\xd0\xc5": not UTF-8
NO_MAP = re.compile(rb"^vlcheck: the serial map directory VLCHECK_SERIAL_MAP=/nonexistent/map "
                    rb"does not exist\n$")

SCENARIO = {"modems": [
    modem("COM3", "MG301"),
    modem("COM4", "M35", silent=True),     # never answers AT
    modem("COM8", "MG301", busy=True),     # held open by another program
    modem("COM9", "MG301", missing=True),  # the link points nowhere
    modem("COM10", "M35", iccid=""),       # answers, but has no SIM card
]}


def send_text(text):
    """A batch send of `text` through COM3 to a number that gets the time stamp."""
    return ["3", "13800000000", text]


def text_error(code_page, offset):
    return ('\n{\n   "code" : 4,\n   "message" : "text is not valid %s at byte offset %d",\n'
            '   "result" : []\n}\n\n' % (code_page, offset)).encode("ascii")


# args, then what the row expects: "texts" (the texts COM3 received, without the time stamp;
# without it no modem may receive a message), "results" ((port, code, message) per message),
# "stdout" (the whole of it), "stderr" (a pattern; without it standard error must stay empty),
# "stdin" (answers for the menu), "env".
ROWS = [
    # A text is sent whole; only a pair of quotes around all of it goes.
    dict(args=send_text('say "hi" now'), texts=['say "hi" now']),
    dict(args=send_text('"hello"'), texts=["hello"]),
    dict(args=send_text('"hi"'), texts=["hi"]),
    dict(args=send_text('a "lone quote'), texts=['a "lone quote']),
    dict(args=send_text('x"abc"y'), texts=['x"abc"y']),
    dict(args=send_text('""'), texts=[DEFAULT_TEXT]),
    # Missing and unusable ports are told apart from a missing SIM card, and a busy port from
    # a device that does not answer AT.
    dict(args=["3,4,8,9,10,13", "13800000000", "to some"],
         results=[("COM3", 0, "Succeed"), ("COM4", 2, "Device Not AT"),
                  ("COM8", 8, "Port Busy"), ("COM9", 2, "Device Not AT"),
                  ("COM10", 4, "No SIM CARD In Device"), ("COM13", 6, "No Such Port")],
         texts=["to some"]),
    # An empty or blank port argument (a script's empty variable) is no port, not every port.
    dict(args=["", "13800000000", "x"], stdout=PORT_ERROR),
    dict(args=[" ", "13800000000", "x"], stdout=PORT_ERROR),
    dict(args=[",;", "13800000000", "x"], stdout=PORT_ERROR),
    # A text that is not valid in the console code page is refused, naming its first bad byte.
    dict(args=send_text(b"ab\xffcd"), stdout=text_error("UTF-8", 2)),
    dict(args=send_text(GBK_TEXT), stdout=text_error("UTF-8", 0)),
    dict(args=send_text("你好".encode("utf-8")[:-1]), stdout=text_error("UTF-8", 3)),
    dict(args=send_text(b"ok\x81"), env={"LANG": "zh_CN.GBK"}, stdout=text_error("CP936", 2)),
    dict(args=send_text(GBK_TEXT), env={"LANG": "zh_CN.GBK"}, texts=["短信"]),
    # No port at all, a map directory that does not exist (said once on standard error, in
    # batch mode and through several checks of the menu) or a map that is a file: not an empty
    # success.
    dict(args=["13800000000", "hi"], map="/nonexistent/map", stdout=NO_PORT, stderr=NO_MAP),
    dict(args=["13800000000", "hi"], map="/dev/null", stdout=NO_PORT, stderr=re.compile(b".")),
    dict(args=[], stdin=b"\n\nq", map="/nonexistent/map", stderr=NO_MAP),
]


class BatchOutcomes(unittest.TestCase):
    def test_texts_codes_and_map_errors(self):
        with ModemSim(SCENARIO) as sim:
            for row in ROWS:
                with self.subTest(args=row["args"], map=row.get("map"), env=row.get("env")):
                    sent_before = len(sim.messages())
                    sent_before_com3 = len(sim.messages("COM3"))
                    env = dict(row.get("env", {}))
                    if "map" in row:
                        env["VLCHECK_SERIAL_MAP"] = row["map"]
                    result = sim.run_vlcheck(row["args"], stdin=row.get("stdin", b""), env=env)
                    self.assertEqual(result.returncode, 0)
                    if "stderr" in row:
                        self.assertRegex(result.stderr, row["stderr"])
                    else:
                        self.assertEqual(result.stderr, b"")
                    if "stdout" in row:
                        self.assertEqual(result.stdout, row["stdout"])
                    if "texts" in row or "results" in row:
                        document = json.loads(result.stdout)
                    if "results" in row:
                        self.assertEqual([(r["com"], r["code"], r["message"])
                                          for r in document["result"]], row["results"])
                    received = sim.messages()[sent_before:]
                    if "texts" in row:
                        time = document["result"][0]["time"]
                        self.assertEqual([r["code"] for r in document["result"]][:1], [0])
                        self.assertEqual([m["text"] for m in sim.messages("COM3")[sent_before_com3:]],
                                         [text + " " + time for text in row["texts"]])
                        self.assertEqual(len(received), len(row["texts"]))
                    else:
                        self.assertEqual(received, [])


if __name__ == "__main__":
    unittest.main()
