"""Text from a modem never steers the terminal: the check keeps no control character in a value
(the table and the status document show the rest of it), and a send's failure reason reaches the
console with its control characters as "?"."""

import json
import unittest

from simharness import ModemSim, modem

UTF8 = {"LANG": "C.UTF-8"}
# A SIM card number with a clear-screen sequence and a bell in it, and a modem whose refusal
# of a message sets the window title.
ICCID = "8986\x1b[2J0012345678901\x07"
REFUSAL = "\r\n+CMS ERROR: \x1b]0;owned\x07500\r\n"
SCENARIO = {"modems": [modem("COM3", "MG301", iccid=ICCID,
                             faults=[{"on": "payload", "action": "reply", "text": REFUSAL}])]}


class TerminalText(unittest.TestCase):
    def test_table_and_report_lines_show_modem_text_safely(self):
        with ModemSim(SCENARIO) as sim:
            result = sim.run_vlcheck([], stdin="1" "10086\n" "3\n" "hi\n" "q", env=UTF8)
            self.assertEqual(result.returncode, 0)
            out = result.stdout.decode("utf-8")
            # Output to a pipe carries no colour sequences either: any escape is the modem's.
            self.assertFalse(any(ord(c) < 0x20 and c not in "\n\t" for c in out), repr(out))
            self.assertIn("8986[2J0012345678901 ", out)
            self.assertIn("的短信发送失败,失败原因: +CMS ERROR: ?]0;owned?500\n", out)

            status = json.loads(sim.run_vlcheck(["status"], env=UTF8).stdout)
            self.assertEqual(status["ports"][0]["iccid"], "8986[2J0012345678901")


if __name__ == "__main__":
    unittest.main()
