"""Sending through every GSM family: the parts that reach the modem, the destination and the
text (with its time stamp) they decode to, and the modem's error answers with the retry."""

import concurrent.futures
import json
import unittest

from simharness import ModemSim, modem, optional_gammu

gammu = optional_gammu()  # without it the cross-check is left out, except under the test command

# One family per driver class that sends in PDU mode.
GSM_FAMILIES = ["MG301", "ME909S", "CLM920", "M35", "WISMOQ"]
UTF8 = {"LANG": "C.UTF-8"}


def run_batch(test, sim, args):
    out = sim.run_vlcheck(args, env=UTF8).stdout
    document = json.loads(out)
    test.assertEqual(document["code"], 0, out)
    return document.get("result", [])


def sends(sim, port):
    return [c for c in sim.commands(port) if c.upper().startswith("AT+CMGS=")]


GSM_EXTENSION = set("\f^{}\\[~]|€")


def gammu_septet_text(decoded):
    """gammu's text of a 7-bit part without the tail gammu appends: it sizes the text by the
    septet count, so each two-septet extension character leaves one stray character behind."""
    text = decoded["Text"]
    if decoded["Coding"] != "Default_No_Compression":
        return text
    septets = 0
    for end, char in enumerate(text):
        septets += 2 if char in GSM_EXTENSION else 1
        if septets >= len(text):
            return text[:end + 1]
    return text


def gammu_texts(pdus):
    """(destination, text) of raw PDUs (service centre field first) as gammu decodes them,
    concatenated parts joined."""
    texts, parts = [], {}
    for pdu in pdus:
        decoded = gammu.DecodePDU(bytes.fromhex(pdu), SMSC=True)
        udh = decoded["UDH"]
        if udh["AllParts"] <= 1:
            texts.append((decoded["Number"], gammu_septet_text(decoded)))
            continue
        key = (decoded["Number"], udh["ID8bit"])
        parts.setdefault(key, {})[udh["PartNumber"]] = gammu_septet_text(decoded)
        if len(parts[key]) == udh["AllParts"]:
            texts.append((decoded["Number"], "".join(t for _, t in sorted(parts.pop(key).items()))))
    return texts


def received_texts(sim, port, number):
    """The texts that reached the modem for one destination, parts joined."""
    texts, parts = [], {}
    for message in sim.messages(port):
        if message["to"].lstrip("+") != number.lstrip("+"):
            continue
        concat = message.get("concat")
        if not concat:
            texts.append(message["text"])
            continue
        parts.setdefault(concat["ref"], {})[concat["seq"]] = message["text"]
        if len(parts[concat["ref"]]) == concat["count"]:
            texts.append("".join(t for _, t in sorted(parts.pop(concat["ref"]).items())))
    return texts


class GsmSending(unittest.TestCase):
    """Each family on its own simulator, all at once (a message costs seconds of polling)."""

    def send_through(self, family):
        seventy = "短信" * 35
        with ModemSim({"modems": [modem("COM3", family)]}) as sim:
            first = run_batch(self, sim, ["3", "10086,13800000000", seventy])
            after_first = len(sends(sim, "COM3"))
            second = run_batch(self, sim, ["3", "10086", seventy + "A"])
            return {
                "codes": [r["code"] for r in first + second],
                "first_sends": after_first,
                "second_sends": len(sends(sim, "COM3")) - after_first,
                "to_service_number": received_texts(sim, "COM3", "10086"),
                "to_mobile": received_texts(sim, "COM3", "13800000000"),
                "time": first[1]["time"],
                "pdus": [m["pdu"] for m in sim.messages("COM3")],
            }

    def test_every_family_sends_whole_texts_in_as_many_parts_as_needed(self):
        seventy = "短信" * 35
        with concurrent.futures.ThreadPoolExecutor(len(GSM_FAMILIES)) as pool:
            outcomes = dict(zip(GSM_FAMILIES, pool.map(self.send_through, GSM_FAMILIES)))
        for family, outcome in outcomes.items():
            with self.subTest(family=family):
                self.assertEqual(outcome["codes"], [0, 0, 0])
                # 70 characters to 10086: one part. With the time stamp, or at 71: two.
                self.assertEqual(outcome["first_sends"], 1 + 2)
                self.assertEqual(outcome["second_sends"], 2)
                self.assertEqual(outcome["to_service_number"], [seventy, seventy + "A"])
                self.assertEqual(outcome["to_mobile"], [seventy + " " + outcome["time"]])
                if gammu is not None:
                    self.assertEqual(gammu_texts(outcome["pdus"]), [
                        ("10086", seventy),
                        ("13800000000", seventy + " " + outcome["time"]),
                        ("10086", seventy + "A"),
                    ])


class ModemErrors(unittest.TestCase):
    def test_error_500_once_is_retried(self):
        faults = [{"on": "payload", "action": "cms_error", "code": 500, "times": 1}]
        with ModemSim({"modems": [modem("COM3", "MG301", faults=faults)]}) as sim:
            results = run_batch(self, sim, ["3", "10086", "hi"])
            self.assertEqual([(r["code"], r["message"]) for r in results], [(0, "Succeed")])
            self.assertEqual(len(sends(sim, "COM3")), 2)

    def test_error_500_every_time_gives_up_after_three_attempts(self):
        faults = [{"on": "payload", "action": "cms_error", "code": 500}]
        with ModemSim({"modems": [modem("COM3", "MG301", faults=faults)]}) as sim:
            results = run_batch(self, sim, ["3", "10086", "hi"])
            self.assertEqual([(r["code"], r["message"]) for r in results],
                             [(1, "+CMS ERROR: 500")])
            self.assertEqual(len(sends(sim, "COM3")), 3)

    def test_error_304_is_not_retried(self):
        faults = [{"on": "payload", "action": "cms_error", "code": 304}]
        with ModemSim({"modems": [modem("COM3", "MG301", faults=faults)]}) as sim:
            results = run_batch(self, sim, ["3", "10086,10010", "hi"])
            self.assertEqual([(r["number"], r["code"], r["message"]) for r in results],
                             [("10086", 1, "+CMS ERROR: 304"), ("10010", 1, "+CMS ERROR: 304")])
            self.assertEqual(len(sends(sim, "COM3")), 2)


if __name__ == "__main__":
    unittest.main()
