"""The modem simulator on its own: line speed, the AT dialogue of each module family, message
storage and sending (checked against python-gammu where it is installed), the scripted faults,
refused scenarios and the clean stop."""

import json
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest

from simharness import (ModemSim, SimClient, modem, optional_gammu, run_simulator, sim_binary,
                        unescape_raw)

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                      "modemsim", "README.md")

# Without python3-gammu the checks that need it are skipped, except under the test command.
gammu = optional_gammu()

# The 3GPP example PDU: "AB" to the national number 13812345678, service centre +12345678901.
PDU_AB = "07912143658709F111000B813118325476F80008AA0400410042"


def one(family="MG301", speed=115200, **fields):
    return {"modems": [modem("COM3", family, speed=speed, **fields)]}


class LineSpeedAndDialogue(unittest.TestCase):
    def test_answers_only_at_its_speed(self):
        with ModemSim({"modems": [modem("COM3", "MG301", speed=115200),
                                  modem("COM4", "ME909S", speed=9600)]}) as sim:
            for port, wrong, right in (("COM3", 9600, 115200), ("COM4", 115200, 9600)):
                with self.subTest(port=port):
                    with SimClient(sim.port_path(port), wrong) as client:
                        self.assertEqual(client.exchange(b"AT\r", timeout=0.4), b"")
                        client.set_speed(right)
                        self.assertEqual(client.exchange(b"AT\r"), b"AT\r\r\nOK\r\n")
            ignored = sim.events("ignored")
            self.assertEqual({(e["port"], e["speed"], e["expected"]) for e in ignored},
                             {("COM3", 9600, 115200), ("COM4", 115200, 9600)})

    def test_a_client_that_sets_no_speed_hears_nothing(self):
        with ModemSim(one()) as sim:
            fd = os.open(sim.port_path("COM3"), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            try:
                os.write(fd, b"AT\r")
                time.sleep(0.3)
                with self.assertRaises(BlockingIOError):
                    os.read(fd, 100)
            finally:
                os.close(fd)

    def test_identification_of_each_family(self):
        # What the device check reads: the manufacturer, model and firmware answers that pick
        # the module family, the SIM number command and the serial answer.
        table = [
            ("MG301", "AT+CGMM\r", b"MG301", "AT^ICCID?\r", b"^ICCID: "),
            ("MC323", "AT+CGMM\r", b"MC323", "AT+CCID\r", b"+CCID: "),
            ("ME909S", "AT+CGMM\r", b"ME909s-821", "AT^ICCID?\r", b"^ICCID: "),
            ("CLM920", "AT+CGMM\r", b"CLM920_NC5", "AT+CCID\r", b"+CCID: "),
            ("M35", "ATI\r", b"Quectel_M35", "AT+CCID\r", b'+CCID: "'),
            ("WISMOQ", "ATI3\r", b"WISMOQ", "AT+CCID\r", b'+CCID: "'),
            ("Q2406B", "ATI3\r", b"Q2406B", "AT+CCID\r", b'+CCID: "'),
            ("SIEMENS", "ATI\r", b"SIEMENS", "AT+CXXCID\r", b"+CXXCID: "),
        ]
        scenario = {"modems": [modem("COM%d" % (i + 1), row[0], echo=False)
                               for i, row in enumerate(table)]}
        with ModemSim(scenario) as sim:
            for i, (family, ident, marker, iccid_cmd, iccid_prefix) in enumerate(table):
                with self.subTest(family=family), \
                        SimClient(sim.port_path("COM%d" % (i + 1))) as client:
                    reply = client.exchange(ident)
                    self.assertIn(marker, reply)
                    self.assertTrue(reply.endswith(b"\r\nOK\r\n"), reply)
                    reply = client.exchange(iccid_cmd)
                    self.assertTrue(reply.startswith(b"\r\n" + iccid_prefix), reply)
                    self.assertIn(b"OK", reply)
                    self.assertIn(b"ERROR", client.exchange("AT+NOSUCH\r"))

    def test_manufacturer_spelling_decides_the_huawei_route(self):
        # Upper-case HUAWEI leads to MG301/MC323, mixed case to the ME909s-821.
        scenario = {"modems": [modem("COM1", "MG301", echo=False),
                               modem("COM2", "ME909S", echo=False)]}
        with ModemSim(scenario) as sim:
            with SimClient(sim.port_path("COM1")) as client:
                self.assertIn(b"HUAWEI", client.exchange("AT+CGMI\r"))
            with SimClient(sim.port_path("COM2")) as client:
                reply = client.exchange("AT+CGMI\r")
                self.assertIn(b"Huawei", reply)
                self.assertNotIn(b"HUAWEI", reply)

    def test_echo_errors_and_serial(self):
        with ModemSim({"modems": [modem("COM3", "MG301", serial="861234567890123"),
                                  modem("COM4", "CLM920", serial="862222333344445", iccid="")]}) \
                as sim:
            with SimClient(sim.port_path("COM3")) as client:
                self.assertEqual(client.exchange("ATE0\r"), b"ATE0\r\r\nOK\r\n")
                self.assertEqual(client.exchange("AT+CGSN\r"), b"\r\n861234567890123\r\n\r\nOK\r\n")
                self.assertEqual(client.exchange("AT+WMSN\r"), b"\r\nERROR\r\n")
            with SimClient(sim.port_path("COM4")) as client:
                client.exchange("ATE0\r")
                # No SIM: plain ERROR, then a numbered error once AT+CMEE=1 is in force.
                self.assertEqual(client.exchange("AT+CCID\r"), b"\r\nERROR\r\n")
                client.exchange("AT+CMEE=1\r")
                self.assertEqual(client.exchange("AT+CCID\r"), b"\r\n+CME ERROR: 10\r\n")
                self.assertEqual(client.exchange("AT^MODECONFIG?\r"),
                                 b"\r\n^MODECONFIG: 2\r\n\r\nOK\r\n")
                client.exchange("AT^MODECONFIG=22\r")
                self.assertIn(b"^MODECONFIG: 22\r\n", client.exchange("AT^MODECONFIG?\r"))
            self.assertEqual(sim.commands("COM3"), ["ATE0", "AT+CGSN", "AT+WMSN"])
            # The log keeps every reply byte for byte (the fuzzing corpora start from it).
            self.assertEqual(sim.dialogue("COM3"),
                             [("ATE0", b"ATE0\r\r\nOK\r\n"),
                              ("AT+CGSN", b"\r\n861234567890123\r\n\r\nOK\r\n"),
                              ("AT+WMSN", b"\r\nERROR\r\n")])
        self.assertEqual(unescape_raw("a\\r\\n\\x00\\xFF\\\\b"), b"a\r\n\x00\xff\\b")

    def test_clients_that_reopen_at_once_are_answered(self):
        # The device check closes every port and the next pass opens them again straight away.
        with ModemSim(one(echo=False, faults=[{"on": "ATI", "action": "delay", "ms": 300}])) \
                as sim:
            for attempt in range(60):
                with SimClient(sim.port_path("COM3"), 9600) as client:
                    client.write(b"AT\r")  # the speed is read when the bytes are taken in
                    self.assertEqual(client.read(0.05), b"")
                    client.set_speed(115200)
                    self.assertEqual(client.exchange("AT\r"), b"\r\nOK\r\n", attempt)
                    if attempt % 10 == 0:
                        client.write(b"ATI\r")  # its reply is due after the close
                        time.sleep(0.05)
        # A delayed reply never reaches the next client.
        with ModemSim(one(echo=False, faults=[{"on": "ATI", "action": "delay", "ms": 100}])) \
                as sim:
            with SimClient(sim.port_path("COM3")) as client:
                client.write(b"ATI\r")
                time.sleep(0.05)
            time.sleep(0.3)
            with SimClient(sim.port_path("COM3")) as client:
                self.assertEqual(client.exchange("AT\r"), b"\r\nOK\r\n")

    def test_replaced_reply_keeps_the_echo_on(self):
        with ModemSim(one(replies={"ATE0": "\r\nOK\r\n"})) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                self.assertEqual(client.exchange("ATE0\r"), b"ATE0\r\r\nOK\r\n")
                self.assertEqual(client.exchange("AT\r"), b"AT\r\r\nOK\r\n")

    def test_commands_written_back_to_back_are_answered_in_order(self):
        # The device check writes the phone book selection and the read without reading between.
        with ModemSim(one("MC323", echo=False)) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                client.write(b'AT+CPBS="ME"\rAT^CPBR=1\r')
                reply = client.read(1.0, until=b"ERROR\r\n")
                self.assertEqual(reply, b"\r\nOK\r\n\r\nERROR\r\n")


def send_pdu(client, pdu_hex, length=None):
    if length is None:
        length = len(pdu_hex) // 2 - 1 - int(pdu_hex[:2], 16)
    prompt = client.exchange("AT+CMGS=%d\r" % length)
    if not prompt.endswith(b"> "):
        return prompt
    return client.exchange(pdu_hex.encode("ascii") + b"\x1a", timeout=2.0)


class Sending(unittest.TestCase):
    def test_pdu_send_is_acknowledged_and_logged_decoded(self):
        with ModemSim(one(echo=False)) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                self.assertEqual(client.exchange("AT+CMGS=18\r"), b"\r\n> ")
                reply = client.exchange(PDU_AB.encode() + b"\x1a", timeout=2.0)
                self.assertEqual(reply, b"\r\n+CMGS: 1\r\n\r\nOK\r\n")
            message = sim.wait_for(lambda log: any(e["event"] == "message" for e in log))
            message = [e for e in message if e["event"] == "message"][0]
            self.assertEqual((message["port"], message["to"], message["text"], message["pdu"],
                              message["length"], message["smsc"]),
                             ("COM3", "13812345678", "AB", PDU_AB, 18, "+12345678901"))
            self.assertEqual(message["codec_text"], "AB")

    def test_bad_payloads_are_refused(self):
        cases = [
            ("length differs", PDU_AB, 17),
            ("not hex", "07912143658709F111000B81ZZ", 12),
            ("a DELIVER, not a SUBMIT", "0791214365870900040B813118325476F8000842601080000023"
                                        "0400410042", 24),
            ("user data shorter than announced", PDU_AB[:-4], 16),
        ]
        with ModemSim(one(echo=False)) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                for name, pdu, length in cases:
                    with self.subTest(name):
                        self.assertEqual(send_pdu(client, pdu, length), b"\r\n+CMS ERROR: 304\r\n")
                # Escape cancels a payload; the modem is back at its command line.
                client.exchange("AT+CMGS=18\r")
                self.assertEqual(client.exchange(b"0791\x1b"), b"\r\nOK\r\n")
                self.assertEqual(client.exchange("AT\r"), b"\r\nOK\r\n")
            self.assertEqual(len(sim.events("rejected")), len(cases))
            self.assertEqual(sim.events("message"), [])
            self.assertEqual(len(sim.events("cancelled")), 1)

    @unittest.skipIf(gammu is None, "python3-gammu not installed")
    def test_concatenated_parts_are_decoded_and_joined(self):
        text = "长短信" * 30 + "end"
        parts = gammu.EncodeSMS({"Class": -1, "Unicode": True, "Entries": [
            {"ID": "ConcatenatedTextLong", "Buffer": text}]})
        with ModemSim(one(echo=False)) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                for part in parts:
                    part["Number"] = "+8613812345678"
                    part["SMSC"] = {"Location": 0, "Number": "+8613800100500"}
                    reply = send_pdu(client, gammu.EncodePDU(part).hex().upper())
                    self.assertTrue(reply.endswith(b"OK\r\n"), reply)
            messages = sim.events("message")
            self.assertEqual([m["concat"]["seq"] for m in messages], [1, 2])
            self.assertEqual({m["to"] for m in messages}, {"+8613812345678"})
            self.assertEqual("".join(m["text"] for m in messages), text)
            self.assertEqual([j["text"] for j in sim.events("joined")], [text])

    def test_text_mode_send(self):
        with ModemSim(one(echo=False)) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                client.exchange("AT+CMGF=1\r")
                self.assertEqual(client.exchange('AT+CMGS="10086"\r'), b"\r\n> ")
                self.assertIn(b"+CMGS: 1", client.exchange(b"balance\x1a"))
            self.assertEqual([(m["kind"], m["to"], m["text"]) for m in sim.events("message")],
                             [("text", "10086", "balance")])

    def test_cdma_payload_ends_only_at_an_aligned_ctrl_z_unit(self):
        # U+4E1A ends in the byte 0x1A; only the code unit 0x001A ends the payload.
        with ModemSim(one("MC323", echo=False)) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                self.assertEqual(client.exchange('AT^HCMGS="13312345678"\r'), b"\r\n> ")
                client.write("业务".encode("utf-16-be"))
                self.assertEqual(client.read(0.3), b"")
                reply = client.exchange(b"\x00\x1a", until=b"^HCMGSS:1\r\n")
                self.assertEqual(reply, b"\r\n^HCMGS:1\r\n\r\nOK\r\n\r\n^HCMGSS:1\r\n")
            self.assertEqual([(m["kind"], m["to"], m["text"], m["payload"])
                              for m in sim.events("message")],
                             [("cdma", "13312345678", "业务", "4E1A52A1")])


STORED = {
    "SM": [
        {"index": 4, "status": "REC UNREAD", "from": "+8613812345678", "text": "你好 world",
         "time": "2024-05-31 17:30:05"},
        {"index": 1, "status": "REC READ", "from": "10086", "coding": "7bit",
         "text": "Balance: 25.30 ok"},
        {"index": 7, "status": "STO UNSENT", "to": "13900001111", "text": "draft"},
        {"index": 8, "status": "STO SENT", "to": "10086", "coding": "7bit", "text": "[ok] {$}"},
        {"index": 10, "from": "+8613900001111", "split_ref": 42, "order": [2, 1],
         "text": "甲" * 67 + "乙乙"},
    ],
    "ME": [{"index": 2, "from": "+8613700002222", "coding": "8bit", "text": "bytes"}],
}


def parse_listing(reply):
    lines = reply.decode("ascii").split("\r\n")
    entries = []
    for i, line in enumerate(lines):
        if line.startswith("+CMGL: "):
            index, stat, _, length = line[7:].split(",")
            entries.append((int(index), int(stat), int(length), lines[i + 1]))
    return entries


class Storage(unittest.TestCase):
    def test_listing_reading_and_index_list(self):
        with ModemSim(one(echo=False, storages=STORED)) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                client.exchange("AT+CPMS=\"SM\"\r")
                listing = client.exchange("AT+CMGL=4\r\n")
                self.assertTrue(listing.endswith(b"\r\n\r\nOK\r\n"), listing)
                entries = parse_listing(listing)
                self.assertEqual([(e[0], e[1]) for e in entries],
                                 [(1, 1), (4, 0), (7, 2), (8, 3), (10, 1), (11, 1)])
                for index, _, length, pdu in entries:
                    self.assertEqual(length, len(pdu) // 2 - 1 - int(pdu[:2], 16), index)
                # Listing marks the unread message read.
                self.assertEqual([e[0] for e in parse_listing(client.exchange("AT+CMGL=0\r\n"))],
                                 [])
                self.assertEqual(client.exchange("AT+CMGD=?\r\n"),
                                 b"\r\n+CMGD: (1,4,7,8,10,11),(0-4)\r\n\r\nOK\r\n")
                reply = client.exchange("AT+CMGR=4\r\n")
                self.assertTrue(reply.startswith(b"\r\n+CMGR: 1,,"), reply)
                self.assertEqual(reply.split(b"\r\n")[2].decode(), entries[1][3])
                self.assertEqual(client.exchange("AT+CMGR=5\r\n"), b"\r\n+CMS ERROR: 321\r\n")
                client.exchange("AT+CPMS=\"ME\"\r")
                self.assertEqual([e[0] for e in parse_listing(client.exchange("AT+CMGL=4\r\n"))],
                                 [2])
                self.assertEqual(client.exchange("AT+CPMS=\"XX\"\r"), b"\r\n+CMS ERROR: 302\r\n")

    @unittest.skipIf(gammu is None, "python3-gammu not installed")
    def test_stored_pdus_decode_with_gammu(self):
        with ModemSim(one(echo=False, storages=STORED)) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                listing = client.exchange("AT+CMGL=4\r\n")
        decoded = {e[0]: gammu.DecodePDU(bytes.fromhex(e[3])) for e in parse_listing(listing)}
        self.assertEqual((decoded[4]["Number"], decoded[4]["Text"], decoded[4]["Type"]),
                         ("+8613812345678", "你好 world", "Deliver"))
        self.assertEqual(decoded[4]["DateTime"].timetuple()[:6], (2024, 5, 31, 17, 30, 5))
        self.assertEqual((decoded[1]["Number"], decoded[1]["Text"], decoded[1]["Coding"]),
                         ("10086", "Balance: 25.30 ok", "Default_No_Compression"))
        self.assertEqual((decoded[7]["Type"], decoded[7]["Number"], decoded[7]["Text"]),
                         ("Submit", "13900001111", "draft"))
        # Escaped 7-bit characters: the user data is what gammu's own encoder writes (its
        # decoder reads past the end of escaped texts, so the encoders are compared).
        own = [e[3] for e in parse_listing(listing) if e[0] == 8][0]
        theirs = gammu.EncodeSMS({"Class": -1, "Entries": [{"ID": "Text", "Buffer": "[ok] {$}"}]})[0]
        theirs.update(Number="10086", SMSC={"Location": 0, "Number": "+8613800100500"})
        udl_and_ud = gammu.EncodePDU(theirs).hex().upper()[-2 * (1 + 11):]
        self.assertEqual(udl_and_ud[:2], "0C")
        self.assertTrue(own.endswith(udl_and_ud), (own, udl_and_ud))
        # The split message was stored part 2 first.
        self.assertEqual([(decoded[i]["UDH"]["ID8bit"], decoded[i]["UDH"]["PartNumber"],
                           decoded[i]["UDH"]["AllParts"]) for i in (10, 11)],
                         [(42, 2, 2), (42, 1, 2)])
        self.assertEqual(decoded[11]["Text"] + decoded[10]["Text"], "甲" * 67 + "乙乙")

    def test_list_end_line_and_per_index_list(self):
        scenario = one("CLM920", echo=False, list_end="SMS DONE",
                       storages={"SM": [{"index": 2, "text": "a"}, {"index": 5, "text": "b"}]})
        with ModemSim(scenario) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                listing = client.exchange("AT+CMGL=4\r\n", until=b"SMS DONE\r\n")
                self.assertNotIn(b"OK", listing)
                self.assertEqual(client.exchange("AT+CMGD=?\r\n"),
                                 b"\r\n+CMGD: (2,5),(0-4)\r\n\r\nOK\r\n")
                self.assertIn(b"+ATVER:", client.exchange("AT+ATVER=1\r"))

    def test_cdma_listing_and_reading(self):
        scenario = one("MC323", echo=False, storages={"ME": [
            {"index": 0, "status": 1, "from": "13312345678", "time": "2024-06-04 18:45:00",
             "text": "业务办理"},
            {"index": 3, "status": 0, "from": "10000", "text": "ascii", "format": 1}]})
        with ModemSim(scenario) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                client.exchange('AT+CPMS="ME"\r\n')
                self.assertEqual(client.exchange("AT^HCMGL=4\r\n"),
                                 b"\r\n^HCMGL: 0,1\r\n^HCMGL: 3,0\r\n\r\nOK\r\n")
                reply = client.exchange("AT^HCMGR=0\r\n")
                body = "业务办理".encode("utf-16-be")
                self.assertEqual(reply, b"\r\n^HCMGR:13312345678,2024,06,04,18,45,00,0,6,8,0,0,0,1"
                                        b"\r\n" + body + b"\x00\x1a\r\n\r\nOK\r\n")
                reply = client.exchange("AT^HCMGR=3\r\n")
                # Listed while unread, so read by now.
                self.assertIn(b",0,1,5,0,0,0,1\r\nascii\x00\x1a\r\n\r\nOK\r\n", reply)
                self.assertEqual(client.exchange("AT+CMGL=4\r\n"), b"\r\nERROR\r\n")


class Phonebook(unittest.TestCase):
    def test_entry_written_once_is_read_on_later_runs(self):
        with tempfile.TemporaryDirectory() as tmp:
            state = os.path.join(tmp, "state.json")
            with ModemSim(one("MC323", echo=False), state_file=state) as sim:
                with SimClient(sim.port_path("COM3")) as client:
                    self.assertEqual(client.exchange("AT+CGSN\r"), b"\r\nERROR\r\n")
                    self.assertEqual(client.exchange("AT^CPBR=1\r"), b"\r\nERROR\r\n")
                    self.assertEqual(client.exchange('AT^CPBW=1,"123456789012345",129,"WMSN"\r'),
                                     b"\r\nOK\r\n")
                self.assertEqual(len(sim.events("phonebook")), 1)
            with ModemSim(one("MC323", echo=False), state_file=state) as sim:
                with SimClient(sim.port_path("COM3")) as client:
                    self.assertEqual(client.exchange("AT^CPBR=1\r"),
                                     b'\r\n^CPBR: 1,"123456789012345",129,"WMSN"\r\n\r\nOK\r\n')


class Faults(unittest.TestCase):
    def exchanges(self, faults, commands, family="MG301", **fields):
        """Replies to commands sent one after the other on a modem with these faults."""
        with ModemSim(one(family, echo=False, faults=faults, **fields)) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                replies = [client.exchange(c, timeout=0.6) for c in commands]
            return replies, sim.events("fault")

    def test_reply_faults(self):
        csq = b"\r\n+CSQ: 23,99\r\n\r\nOK\r\n"
        table = [
            ("error after one, twice", {"on": "AT+CSQ", "action": "error", "after": 1, "times": 2},
             [csq, b"\r\nERROR\r\n", b"\r\nERROR\r\n", csq]),
            ("cme", {"on": "AT+CSQ", "action": "cme_error", "code": 13, "times": 1},
             [b"\r\n+CME ERROR: 13\r\n", csq, csq, csq]),
            ("silent", {"on": "at+csq", "action": "silent", "times": 1}, [b"", csq, csq, csq]),
            ("cut", {"on": "AT+CSQ", "action": "cut", "bytes": 9, "times": 1},
             [csq[:9], csq, csq, csq]),
            ("reply", {"on": "AT+CSQ", "action": "reply", "hex": "0D0A00FF0D0A"},
             [b"\r\n\x00\xff\r\n"] * 4),
            ("noise", {"on": "AT+CSQ", "action": "noise", "times": 1},
             [b"\r\n+CSQ: 23,99\r\n\x00\xff\xfe\x00\xff\r\nOK\r\n", csq, csq, csq]),
            ("every command", {"on": "*", "action": "error", "times": 1},
             [b"\r\nERROR\r\n", csq, csq, csq]),
        ]
        for name, fault, expected in table:
            with self.subTest(name):
                replies, faults = self.exchanges([fault], ["AT+CSQ\r"] * 4)
                self.assertEqual(replies, expected)
                self.assertEqual(len(faults), sum(r != csq for r in expected))

    def test_payload_fault_answers_the_send(self):
        faults = [{"on": "payload", "action": "cms_error", "code": 500, "times": 1}]
        with ModemSim(one(echo=False, faults=faults)) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                self.assertEqual(send_pdu(client, PDU_AB), b"\r\n+CMS ERROR: 500\r\n")
                self.assertEqual(send_pdu(client, PDU_AB), b"\r\n+CMGS: 2\r\n\r\nOK\r\n")
            # The modem took both messages; only the first answer was replaced.
            self.assertEqual(len(sim.events("message")), 2)

    def test_error_instead_of_prompt_leaves_command_mode(self):
        faults = [{"on": "AT+CMGS", "action": "cms_error", "code": 305}]
        replies, _ = self.exchanges(faults, ["AT+CMGS=18\r", "AT\r"])
        self.assertEqual(replies, [b"\r\n+CMS ERROR: 305\r\n", b"\r\nOK\r\n"])

    def test_delay_and_pause(self):
        faults = [{"on": "AT+CSQ", "action": "delay", "ms": 400},
                  {"on": "ATI", "action": "pause", "at": 10, "ms": 300}]
        with ModemSim(one(echo=False, faults=faults)) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                client.write(b"AT+CSQ\r")
                self.assertEqual(client.read(0.15), b"")
                self.assertIn(b"+CSQ: 23,99", client.read(2.0, until=b"OK\r\n"))
                client.write(b"ATI\r")
                first = client.read(1.0, quiet=0.12)
                self.assertEqual(len(first), 10)
                self.assertTrue((first + client.read(2.0, until=b"OK\r\n")).endswith(b"OK\r\n"))

    def test_pad_gives_a_reply_of_several_kilobytes(self):
        replies, _ = self.exchanges([{"on": "ATI", "action": "pad", "bytes": 6000}], ["ATI\r"])
        self.assertGreater(len(replies[0]), 6000)
        self.assertTrue(replies[0].endswith(b"\r\nOK\r\n"))
        self.assertEqual(replies[0].count(b"OK"), 1)

    def test_drop_mid_listing_then_reconnect(self):
        storages = {"SM": [{"text": "x" * 60}, {"text": "y" * 60}]}
        faults = [{"on": "AT+CMGL", "action": "drop", "bytes": 100, "reconnect_ms": 300}]
        with ModemSim(one(echo=False, storages=storages, faults=faults)) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                data = client.read(0.1)
                client.write(b"AT+CMGL=4\r\n")
                data = client.read(2.0)  # ends at the hang-up
                self.assertEqual(len(data), 100)
                with self.assertRaises(OSError):
                    for _ in range(3):
                        client.write(b"AT\r")
                        time.sleep(0.05)
            self.assertFalse(os.path.exists(sim.port_path("COM3")))  # the link dangles
            sim.wait_for(lambda log: any(e["event"] == "reconnect" for e in log))
            self.assertTrue(os.path.exists(sim.port_path("COM3")))
            with SimClient(sim.port_path("COM3")) as client:
                self.assertEqual(client.exchange("AT\r"), b"\r\nOK\r\n")
            self.assertEqual([e["event"] for e in sim.log() if e["event"] in
                              ("fault", "dropped", "reconnect")],
                             ["fault", "dropped", "reconnect"])

    def test_stream_without_end(self):
        for on, first_write, text, expected in (
                ("AT+CSQ", b"AT+CSQ\r", "garbage\x00", b"garbage\x00garbage\x00"),
                ("open", b"", None, b"\x00\xff garbage \r\n+CSQ: 99,99")):  # the default bytes
            faults = [{"on": on, "action": "stream", "times": 1}]
            if text is not None:
                faults[0]["text"] = text
            with self.subTest(on=on), ModemSim(one(echo=False, faults=faults)) as sim:
                with SimClient(sim.port_path("COM3")) as client:
                    client.write(first_write)
                    data = b""
                    while len(data) < 50000:
                        chunk = client.read(1.0, quiet=0.2)
                        self.assertTrue(chunk, "the stream stopped")
                        data += chunk
                    self.assertIn(expected, data)
                # The stream ends with the client's session; the next client may catch what was
                # still buffered, then the modem answers normally.
                with SimClient(sim.port_path("COM3")) as client:
                    client.read(0.5, quiet=0.1)
                    self.assertEqual(client.exchange("AT\r"), b"\r\nOK\r\n")

    def test_drop_in_the_middle_of_a_multipart_send(self):
        faults = [{"on": "payload", "after": 1, "action": "drop", "hangup_ms": 0}]
        with ModemSim(one(echo=False, faults=faults)) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                self.assertTrue(send_pdu(client, PDU_AB).endswith(b"OK\r\n"))
                self.assertEqual(send_pdu(client, PDU_AB), b"")
            self.assertEqual(len(sim.events("message")), 2)
            self.assertEqual(len(sim.events("dropped")), 1)
            self.assertFalse(os.path.exists(sim.port_path("COM3")))

    def test_a_dropped_line_never_leads_to_another_simulators_modem(self):
        # The system gives a freed pseudo-terminal's number to the next one it creates: a link
        # left on the old device would take a client still using this map to whichever modem
        # (maybe of another test running beside) got it.
        with ModemSim(one(faults=[{"on": "AT", "action": "drop", "hangup_ms": 0}])) as first:
            link = first.port_path("COM3")
            device = os.readlink(link)
            with SimClient(link) as client:
                client.write(b"AT\r")
                client.read(1.0)
            first.wait_for(lambda log: any(e["event"] == "dropped" for e in log))
            with ModemSim(one()) as second:
                self.assertNotEqual(os.readlink(link), device)
                self.assertNotEqual(os.path.realpath(link),
                                    os.path.realpath(second.port_path("COM3")))
                self.assertFalse(os.path.exists(link))

    def test_a_modem_moved_to_another_port_is_the_same_modem_there(self):
        scenario = {"modems": [modem("COM3", "MG301", echo=False, iccid="89860000000000000003"),
                               modem("COM4", "MG301")]}
        with ModemSim(scenario) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                self.assertEqual(client.exchange("ATE0\r"), b"\r\nOK\r\n")
                sim.move("COM3", "COM9", after_ms=300)
                self.assertEqual(client.read(2.0), b"")  # the line dropped
                self.assertFalse(os.path.lexists(sim.port_path("COM3")))
            sim.wait_for(lambda log: any(e["event"] == "reconnect" and e["port"] == "COM9"
                                         for e in log))
            with SimClient(sim.port_path("COM9")) as client:
                self.assertIn(b"89860000000000000003", client.exchange("AT^ICCID?\r"))
            self.assertEqual(sim.commands("COM9"), ["AT^ICCID?"])
            sim.move("COM9", "COM4")
            sim.move("COM9", "COM 9")
            sim.control({"port": "COM9", "move": {"to": "COM8", "in_ms": 5}})
            sim.move("COM7", "COM8")
            errors = sim.wait_for(lambda log: len([e for e in log if e.get("error")]) >= 4)
            errors = [e["error"] for e in errors if e.get("error")]
            self.assertIn("move.to: port COM4 is taken", errors[0])
            self.assertIn("move.to: not a port name", errors[1])
            self.assertIn("move: unknown field \"in_ms\"", errors[2])
            self.assertIn("no port COM7", errors[3])

    def test_busy_missing_and_silent_ports(self):
        scenario = {"modems": [modem("COM3", "MG301", busy=True),
                               modem("COM4", "MG301", missing=True),
                               modem("COM5", "MG301", silent=True)]}
        with ModemSim(scenario) as sim:
            self.assertEqual(sim.ports, ["COM3", "COM4", "COM5"])
            fd = os.open(sim.port_path("COM3"), os.O_RDWR | os.O_NOCTTY) \
                if os.geteuid() == 0 else None
            if fd is not None:  # root passes TIOCEXCL, but not the lock
                import fcntl
                with self.assertRaises(OSError):
                    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                os.close(fd)
            else:
                with self.assertRaises(OSError):
                    os.open(sim.port_path("COM3"), os.O_RDWR | os.O_NOCTTY)
            self.assertTrue(os.path.islink(sim.port_path("COM4")))
            self.assertFalse(os.path.exists(sim.port_path("COM4")))
            with SimClient(sim.port_path("COM5")) as client:
                self.assertEqual(client.exchange("AT\r", timeout=0.4), b"")
            self.assertEqual(sim.commands("COM5"), ["AT"])


def talk(*lines):
    return b"".join(b"\r\n" + line.encode() + b"\r\n" for line in lines)


LINES = ["^A:1", "^B:2", "^C:3"]


class UnsolicitedTalk(unittest.TestCase):
    def replies(self, client, commands):
        out = []
        for command in commands:
            client.write(command)
            out.append(client.read(1.0, quiet=0.2))
        return out

    def test_lines_ahead_of_and_after_replies(self):
        csq, ok = b"\r\n+CSQ: 23,99\r\n\r\nOK\r\n", b"\r\nOK\r\n"
        table = [
            ("ahead and after, in turn", {"lines": LINES}, [], [b"AT+CSQ\r", b"AT\r"],
             [talk("^A:1") + csq + talk("^B:2"), talk("^C:3") + ok + talk("^A:1")]),
            ("ahead only", {"lines": LINES, "after": False}, [], [b"AT\r", b"AT\r"],
             [talk("^A:1") + ok, talk("^B:2") + ok]),
            ("after only", {"lines": LINES, "ahead": False}, [], [b"AT\r"], [ok + talk("^A:1")]),
            ("the family's own lines", True, [], [b"AT+CSQ\r"],
             [talk('+CMTI: "SM",9') + csq + talk("^RSSI:15")]),
            ("an error is a final result code",
             {"lines": LINES}, [], [b"AT+NOSUCH\r", b"AT+CMGR=9\r"],
             [talk("^A:1") + b"\r\nERROR\r\n" + talk("^B:2"),
              talk("^C:3") + b"\r\n+CMS ERROR: 321\r\n" + talk("^A:1")]),
            ("a prompt gets a line ahead only", {"lines": LINES}, [], [b"AT+CMGS=18\r"],
             [talk("^A:1") + b"\r\n> "]),
            # Byte faults count the reply's own bytes; a silent reply brings no talk.
            ("cut, silent, pause", {"lines": LINES},
             [{"on": "AT+CSQ", "action": "cut", "bytes": 9, "times": 1},
              {"on": "ATI", "action": "silent", "times": 1},
              {"on": "AT+CGMI", "action": "pause", "at": 8, "ms": 50}],
             [b"AT+CSQ\r", b"ATI\r", b"AT+CGMI\r"],
             [talk("^A:1") + csq[:9], b"",
              talk("^B:2") + b"\r\nHUAWEI\r\n\r\nOK\r\n" + talk("^C:3")]),
        ]
        for name, unsolicited, faults, commands, expected in table:
            with self.subTest(name), \
                    ModemSim(one(echo=False, unsolicited=unsolicited, faults=faults)) as sim:
                with SimClient(sim.port_path("COM3")) as client:
                    self.assertEqual(self.replies(client, commands), expected)
                # The log names each line; the replies hold the bytes as sent.
                spoken = [(e["where"], e["text"]) for e in sim.events("unsolicited")]
                lines = [line for reply in expected for line in reply.split(b"\r\n")
                         if line.startswith((b"^A", b"^B", b"^C", b"+CMTI", b"^RSSI"))]
                self.assertEqual([t.encode() for _, t in spoken], lines)
                self.assertEqual(b"".join(raw for _, raw in sim.dialogue("COM3")),
                                 b"".join(expected))

    def test_after_goes_behind_the_last_final_code_never_into_a_body(self):
        # A CDMA body whose UCS-2 bytes read "\r\nOK\r\n"; the CDMA send confirmation after
        # its OK; a listing ended by "SMS DONE".
        body = "\u0d0a\u4f4b\u0d0a"
        cdma = one("MC323", echo=False, unsolicited={"lines": LINES},
                   storages={"SM": [{"index": 0, "from": "10086", "text": body}]})
        gsm = one("CLM920", echo=False, unsolicited={"lines": LINES}, list_end="SMS DONE",
                  storages={"SM": [{"index": 2, "text": "a"}]})
        with ModemSim(cdma) as sim, SimClient(sim.port_path("COM3")) as client:
            read, prompt = self.replies(client, [b"AT^HCMGR=0\r", b'AT^HCMGS="10086"\r'])
            self.assertTrue(read.startswith(talk("^A:1") + b"\r\n^HCMGR:10086,"), read)
            self.assertTrue(read.endswith(body.encode("utf-16-be") + b"\x00\x1a\r\n\r\nOK\r\n"
                                          + talk("^B:2")), read)
            self.assertEqual(prompt, talk("^C:3") + b"\r\n> ")
            client.write("hi".encode("utf-16-be") + b"\x00\x1a")
            self.assertEqual(client.read(1.0, quiet=0.2),
                             talk("^A:1") + b"\r\n^HCMGS:1\r\n\r\nOK\r\n" + talk("^B:2")
                             + b"\r\n^HCMGSS:1\r\n")
        with ModemSim(gsm) as sim, SimClient(sim.port_path("COM3")) as client:
            listing = self.replies(client, [b"AT+CMGL=4\r"])[0]
            self.assertTrue(listing.startswith(talk("^A:1") + b"\r\n+CMGL: 2,1,,"), listing)
            self.assertTrue(listing.endswith(b"\r\nSMS DONE\r\n" + talk("^B:2")), listing)

    def test_idle_talk_at_the_modem_speed_only_and_not_while_a_payload_is_awaited(self):
        scenario = one("GENERIC", echo=False,
                       unsolicited={"ahead": False, "after": False, "idle_ms": 150})
        cycle = [talk(line) for line in ['+CMTI: "SM",9', "RING", "+CREG: 1"]]
        with ModemSim(scenario) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                # The first idle line is due 150 ms after the open: the prompt comes first.
                client.write(b"AT+CMGS=18\r")
                self.assertEqual(client.read(1.0, until=b"> "), b"\r\n> ")
                self.assertEqual(client.read(0.5), b"")
                client.write(PDU_AB.encode() + b"\x1a")
                self.assertEqual(client.read(1.0, until=b"OK\r\n"), b"\r\n+CMGS: 1\r\n\r\nOK\r\n")
                self.assertEqual(client.read(0.3, until=b"\r\n\r\n")[:len(cycle[0])], cycle[0])
            with SimClient(sim.port_path("COM3"), 9600) as client:
                self.assertEqual(client.read(0.45), b"")  # another speed: quiet
                client.set_speed(115200)
                heard = client.read(0.8)
            lines = [b"\r\n" + line + b"\r\n" for line in heard.split(b"\r\n")[1::2]]
            self.assertEqual(b"".join(lines), heard)
            self.assertGreaterEqual(len(lines), 3, heard)  # about one line per 150 ms
            first = cycle.index(lines[0])
            self.assertEqual(lines, [cycle[(first + i) % 3] for i in range(len(lines))])
            idle = sim.events("unsolicited")
            self.assertEqual({e["where"] for e in idle}, {"idle"})
            self.assertNotIn("to", idle[0])


class ScenarioAndLifecycle(unittest.TestCase):
    def test_bad_scenarios_are_refused_with_the_problem_named(self):
        table = [
            ({"modems": [modem("COM3", "MG999")]}, "modems[0].family: unknown family \"MG999\""),
            ({"modems": [modem("COM3", "MG301", speed=14400)]}, "modems[0].speed: bad speed 14400"),
            ({"modems": [{"family": "MG301"}]}, "modems[0].port: missing"),
            ({"modems": [modem("COM3", "MG301"), modem("COM3", "M35")]}, "appears twice"),
            ({"modems": []}, "modems: must be a non-empty list"),
            ({"modems": [modem("COM3", "MG301", colour="red")]}, "modems[0].colour: unknown field"),
            ({"modems": [modem("COM3", "MG301", faults=[{"on": "AT", "action": "explode"}])]},
             "modems[0].faults[0].action: unknown action \"explode\""),
            ({"modems": [modem("COM3", "MG301", faults=[{"on": "AT", "action": "cms_error"}])]},
             "modems[0].faults[0].code: required by cms_error"),
            ({"modems": [modem("COM3", "MG301", storages={"SM": [
                {"coding": "7bit", "text": "中文"}]})]}, "storages.SM[0]: text has characters"),
            ({"modems": [modem("COM3", "MG301", storages={"SM": [
                {"text": "x" * 71}]})]}, "use split_ref"),
            ({"modems": [modem("COM3", "MG301", storages={"XX": []})]}, "storages.XX"),
            ({"modems": [modem("COM3", "MG301", unsolicited={"lines": ["A\r\nOK"]})]},
             "modems[0].unsolicited.lines[0]: must be one line"),
            ({"modems": [modem("COM3", "MG301", unsolicited={"idle_ms": 5})]},
             "modems[0].unsolicited.idle_ms: must be 0"),
            ({"modems": [modem("COM3", "MG301", unsolicited={"every": 2})]},
             "modems[0].unsolicited.every: unknown field"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "scenario.json")
            map_dir = os.path.join(tmp, "map")
            for scenario, expected in table:
                with self.subTest(expected):
                    with open(path, "w", encoding="utf-8") as f:
                        json.dump(scenario, f)
                    result = run_simulator(["--map-dir", map_dir, "--scenario", path])
                    self.assertEqual(result.returncode, 2)
                    self.assertIn(expected, result.stderr.decode())
                    self.assertEqual(result.stdout, b"")
                    self.assertFalse(os.path.exists(map_dir) and os.listdir(map_dir))
            with open(path, "w") as f:
                f.write("{\"modems\": [")
            result = run_simulator(["--map-dir", map_dir, "--scenario", path])
            self.assertEqual(result.returncode, 2)
            self.assertIn("not valid JSON", result.stderr.decode())
            for args in ([], ["--demo"], ["--map-dir", map_dir], ["--map-dir", map_dir, "--bogus"]):
                self.assertEqual(run_simulator(args).returncode, 2, args)

    def test_help_points_to_a_readme_that_names_every_field(self):
        result = run_simulator(["--help"])
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"tools/modemsim/README.md", result.stdout)
        with open(README, encoding="utf-8") as f:
            readme = f.read()
        # The first cells of the README's tables: the fields of modems and of messages.
        table_fields = set(re.findall(r"`(\w+)`", "\n".join(
            line.split("|")[1] for line in readme.splitlines() if line.startswith("| `"))))
        # An unknown field is refused with the list of the fields that are known at its place;
        # modem and message fields have a table row, the others are named in the text.
        places = [
            (modem("COM3", "MG301", bogus=1), True),
            (modem("COM3", "MG301", storages={"SM": [{"bogus": 1}]}), True),
            (modem("COM3", "MC323", storages={"ME": [{"bogus": 1}]}), False),
            (modem("COM3", "MG301", storages={"SM": [{"concat": {"bogus": 1}}]}), False),
            (modem("COM3", "MG301", faults=[{"on": "AT", "action": "error", "bogus": 1}]), False),
            (modem("COM3", "MG301", phonebook=[{"bogus": 1}]), False),
            (modem("COM3", "MG301", incoming=[{"bogus": 1}]), True),
            (modem("COM3", "MG301", status_reports={"bogus": 1}), True),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "scenario.json")
            for entry, in_table in places:
                with open(path, "w", encoding="utf-8") as f:
                    json.dump({"modems": [entry]}, f)
                result = run_simulator(["--map-dir", os.path.join(tmp, "map"), "--scenario", path])
                known = re.search(r"unknown field \(known: ([^)]*)\)", result.stderr.decode())
                self.assertIsNotNone(known, result.stderr)
                for field in known.group(1).split(", "):
                    with self.subTest(entry=entry, field=field):
                        if in_table:
                            self.assertIn(field, table_fields)
                        else:
                            self.assertRegex(readme, '[`"]%s[`"]' % field)

    def test_log_times_have_one_decimal(self):
        with ModemSim(one()) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                client.exchange("AT\r")
            sim.wait_for(lambda entries: any(e["event"] == "reply" for e in entries))
            with open(sim.log_path, encoding="utf-8") as f:
                lines = f.read().splitlines()
        self.assertGreater(len(lines), 3)
        for line in lines:
            self.assertRegex(line, r'^\{"t":\d+\.\d[,}]')

    def test_stops_cleanly_on_term_and_int(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig), tempfile.TemporaryDirectory() as tmp:
                map_dir = os.path.join(tmp, "map")
                process = subprocess.Popen([sim_binary(), "--demo", "--map-dir", map_dir],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                line = process.stdout.readline().decode()
                self.assertEqual(line, "ready map=%s ports=COM3,COM4,COM5,COM6\n" % map_dir)
                self.assertEqual(sorted(os.listdir(map_dir)), ["COM3", "COM4", "COM5", "COM6"])
                # A client holding a port open does not hold up the stop.
                client = SimClient(os.path.join(map_dir, "COM3"))
                process.send_signal(sig)
                try:
                    self.assertEqual(process.wait(10), 0)
                finally:
                    client.close()
                    process.stdout.close()
                    process.stderr.close()
                self.assertEqual(os.listdir(map_dir), [])

    def test_demo_modems_answer(self):
        with ModemSim(demo=True) as sim:
            for port, speed, marker in (("COM3", 115200, b"MG301"), ("COM4", 9600, b"ME909s-821"),
                                        ("COM5", 115200, b"MC323"), ("COM6", 115200, b"CLM920")):
                with self.subTest(port=port), SimClient(sim.port_path(port), speed) as client:
                    self.assertIn(marker, client.exchange("ATI\r"))


if __name__ == "__main__":
    unittest.main()
