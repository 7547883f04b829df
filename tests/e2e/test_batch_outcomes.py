"""What a batch run reports in the cases a new user met first: message texts with double quotes
inside, ports that are missing, silent, busy or dangling, and a serial map directory that does
not exist. One simulator; every row is one run of vlcheck."""

import json
import re
import unittest

from simharness import ModemSim, modem

DEFAULT_TEXT = " Varnel短信为您服务 "
EMPTY_RESULT = b'\n{\n   "code" : 0,\n   "message" : "param is ok"\n}\n\n'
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


# args, then what the row expects: "texts" (the texts COM3 received, without the time stamp),
# "results" ((port, code, message) per message), "stdout" (the whole of it), "stderr" (a
# pattern; without it standard error must stay empty), "stdin" (answers for the menu).
ROWS = [
    # A text is sent whole; only a pair of quotes around all of it goes.
    dict(args=send_text('say "hi" now'), texts=['say "hi" now']),
    dict(args=send_text('"hello"'), texts=["hello"]),
    dict(args=send_text('"hi"'), texts=["hi"]),
    dict(args=send_text('a "lone quote'), texts=['a "lone quote']),
    dict(args=send_text('x"abc"y'), texts=['x"abc"y']),
    dict(args=send_text('""'), texts=[DEFAULT_TEXT]),
    # Missing and unusable ports are told apart from a missing SIM card.
    dict(args=["3,4,8,9,10,13", "13800000000", "to some"],
         results=[("COM3", 0, "Succeed"), ("COM4", 2, "Device Not AT"),
                  ("COM8", 2, "Device Not AT"), ("COM9", 2, "Device Not AT"),
                  ("COM10", 4, "No SIM CARD In Device"), ("COM13", 6, "No Such Port")]),
    # A map directory that does not exist is said once on standard error, in batch mode and
    # through several checks of the menu; standard output stays as it is without ports.
    dict(args=["13800000000", "hi"], map="/nonexistent/map", stdout=EMPTY_RESULT, stderr=NO_MAP),
    dict(args=[], stdin=b"\n\nq", map="/nonexistent/map", stderr=NO_MAP),
]


class BatchOutcomes(unittest.TestCase):
    def test_texts_codes_and_map_errors(self):
        with ModemSim(SCENARIO) as sim:
            for row in ROWS:
                with self.subTest(args=row["args"], map=row.get("map")):
                    sent_before = len(sim.messages("COM3"))
                    env = {"VLCHECK_SERIAL_MAP": row["map"]} if "map" in row else None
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
                    if "texts" in row:
                        time = document["result"][0]["time"]
                        self.assertEqual([r["code"] for r in document["result"]], [0])
                        self.assertEqual([m["text"] for m in sim.messages("COM3")[sent_before:]],
                                         [text + " " + time for text in row["texts"]])
                    if "results" in row:
                        self.assertEqual([(r["com"], r["code"], r["message"])
                                          for r in document["result"]], row["results"])


if __name__ == "__main__":
    unittest.main()
