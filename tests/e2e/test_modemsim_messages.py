"""The modem simulator's incoming side: messages that arrive on a schedule or through the control
channel, stored where AT+CPMS says and announced as AT+CNMI says in each family's words, a
storage that fills up, deletes, and the status reports of PDUs that ask for one (decoded with
python-gammu where it is installed); the program's read command lists what arrived."""

import json
import os
import re
import tempfile
import unittest

from simharness import ModemSim, SimClient, modem, optional_gammu, run_simulator

gammu = optional_gammu()

UTF8 = {"LANG": "C.UTF-8", "LC_ALL": "", "LC_CTYPE": ""}

# "hello" to the national number 13812345678 with a status report request (first octet 31),
# service centre +8613800100500, as python-gammu encodes it: 19 octets behind that field.
PDU_HELLO_REPORT = "0891683108100005F031000B813118325476F80000A705E8329BFD06"
PDU_HELLO = "0891683108100005F011000B813118325476F80000A705E8329BFD06"


def one(family="MG301", **fields):
    fields.setdefault("echo", False)
    return {"modems": [modem("COM3", family, **fields)]}


def send_pdu(client, pdu_hex):
    length = len(pdu_hex) // 2 - 1 - int(pdu_hex[:2], 16)
    prompt = client.exchange("AT+CMGS=%d\r" % length)
    if not prompt.endswith(b"> "):
        return prompt
    return client.exchange(pdu_hex.encode("ascii") + b"\x1a", timeout=2.0)


def listing(reply):
    """(index, stat, PDU) of each entry of an AT+CMGL or AT+CMGR reply."""
    lines = reply.decode("ascii").split("\r\n")
    entries = []
    for i, line in enumerate(lines):
        found = re.match(r"\+CMG[LR]: (?:(\d+),)?(\d),,(\d+)$", line)
        if found:
            entries.append((int(found.group(1) or 0), int(found.group(2)), lines[i + 1]))
    return entries


def events(sim, name):
    return sim.events(name, port="COM3")


def wait_events(sim, name, count, timeout=10.0):
    sim.wait_for(lambda log: len([e for e in log if e["event"] == name]) >= count, timeout)
    return events(sim, name)


class Arrivals(unittest.TestCase):
    def test_each_family_announces_as_its_notice_settings_say(self):
        hello = {"from": "+8613812345678", "text": "hello", "coding": "7bit"}
        cdma = {"from": "13312345678", "text": "你好", "time": "2024-06-04 18:45:00"}
        table = [
            ("GSM, stored and announced", "MG301", [2, 1, 0, 0, 0], hello,
             b'\r\n+CMTI: "SM",1\r\n', True),
            ("Quectel starts announcing", "M35", None, hello, b'\r\n+CMTI: "SM",1\r\n', True),
            ("store only: nothing on the line", "ME909S", [2, 0, 0, 0, 0], hello, b"", True),
            ("routed to the line, not stored", "CLM920", [2, 2, 0, 0, 0], hello,
             b"\r\n+CMT: ,25\r\n0891683108100005F0040D91683118325476F80000"
             b"4250137103502305E8329BFD06\r\n", False),
            ("the MC323's own notice", "MC323", None, cdma, b'\r\n+CMTI:"ME",0\r\n', True),
            ("the MC323 routes to the line", "MC323", [1, 2, 0, 0, 0], cdma,
             b"\r\n^HCMT:13312345678,2024,06,04,18,45,00,0,6,4,0,0,0,0\r\n"
             + "你好".encode("utf-16-be") + b"\x00\x1a\r\n", False),
        ]
        for name, family, cnmi, message, notice, stored in table:
            fields = {} if cnmi is None else {"cnmi": cnmi}
            with self.subTest(name), ModemSim(one(family, **fields)) as sim:
                with SimClient(sim.port_path("COM3")) as client:
                    client.exchange("AT\r")  # the simulator knows the client is there
                    sim.deliver("COM3", **message)
                    wait_events(sim, "incoming", 1)
                    heard = client.read(1.0, quiet=0.3) if notice else client.read(0.3)
                    self.assertEqual(heard, notice)
                    if family == "MC323":
                        client.exchange('AT+CPMS="ME"\r')
                        self.assertEqual(b"^HCMGL: 0,0" in client.exchange("AT^HCMGL=4\r"),
                                         stored)
                    else:
                        self.assertEqual(len(listing(client.exchange("AT+CMGL=4\r"))),
                                         1 if stored else 0)
                arrival, = events(sim, "incoming")
                self.assertEqual(arrival["routed"], "stored" if stored else "direct")
                self.assertEqual(arrival["text"], message["text"])

    def test_mode_zero_keeps_notices_until_a_mode_that_sends_them(self):
        incoming = [{"at_ms": 50, "from": "10086", "text": "one"},
                    {"at_ms": 100, "from": "10086", "text": "two"}]
        for bfr, after_ok in ((0, b'\r\n+CMTI: "SM",1\r\n\r\n+CMTI: "SM",2\r\n'), (1, b"")):
            with self.subTest(bfr=bfr), \
                    ModemSim(one(cnmi=[0, 1, 0, 0, 0], incoming=incoming)) as sim:
                with SimClient(sim.port_path("COM3")) as client:
                    self.assertEqual(client.read(0.5), b"")
                    reply = client.exchange("AT+CNMI=2,1,0,0,%d\r" % bfr)
                    reply += client.read(0.5, quiet=0.2)
                    self.assertEqual(reply, b"\r\nOK\r\n" + after_ok)
                self.assertEqual(len(events(sim, "incoming")), 2)

    def test_notices_wait_for_the_line_and_are_lost_when_nobody_listens(self):
        # The first message arrives while a send payload is awaited, the second while no client
        # has the port open: both are stored, only the first is heard, after the send's answer.
        scenario = one(cnmi=[2, 1, 0, 0, 0], incoming=[{"at_ms": 300, "text": "during"}])
        with ModemSim(scenario) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                self.assertEqual(client.exchange("AT+CMGS=19\r"), b"\r\n> ")
                wait_events(sim, "incoming", 1)
                self.assertEqual(client.read(0.3), b"")
                reply = client.exchange(PDU_HELLO.encode() + b"\x1a")
                reply += client.read(0.5, quiet=0.2)
                self.assertEqual(reply, b'\r\n+CMGS: 1\r\n\r\nOK\r\n\r\n+CMTI: "SM",1\r\n')
            sim.deliver("COM3", **{"from": "10086", "text": "unheard"})
            wait_events(sim, "notice", 2)
            with SimClient(sim.port_path("COM3")) as client:
                self.assertEqual(client.read(0.4), b"")
                self.assertEqual([e[0] for e in listing(client.exchange("AT+CMGL=4\r"))], [1, 2])
            self.assertEqual([(e["text"], e["heard"]) for e in events(sim, "notice")],
                             [('+CMTI: "SM",1', True), ('+CMTI: "SM",2', False)])

    def test_long_messages_arrive_out_of_order_and_the_read_command_joins_them(self):
        long_7bit = "".join("part %02d of a long 7-bit text; " % i for i in range(8))
        long_ucs2 = "长短信" * 50
        scenario = {"modems": [modem("COM3", "MG301", cnmi=[2, 1, 0, 0, 0], incoming=[
            {"at_ms": 0, "from": "+8613812345678", "text": long_7bit, "coding": "7bit",
             "split_ref": 7, "order": [2, 1], "gap_ms": 400},
            {"at_ms": 100, "from": "10086", "text": long_ucs2, "split_ref": 8,
             "order": [3, 1, 2], "gap_ms": 150},
            {"at_ms": 200, "from": "13900001111", "text": "single", "coding": "7bit"}])]}
        with ModemSim(scenario) as sim:
            arrivals = wait_events(sim, "incoming", 6)
            self.assertEqual([(e["from"], e.get("concat", {}).get("seq")) for e in arrivals],
                             [("+8613812345678", 2), ("10086", 3), ("13900001111", None),
                              ("10086", 1), ("+8613812345678", 1), ("10086", 2)])
            self.assertEqual([e["index"] for e in arrivals], [1, 2, 3, 4, 5, 6])
            result = sim.run_vlcheck(["read", "3"], env=UTF8)
        self.assertEqual(result.returncode, 0)
        doc = json.loads(result.stdout.decode("utf-8"))
        storages = {s["storage"]: s["messages"] for s in doc["ports"][0]["storages"]}
        self.assertEqual(storages["ME"], [])
        self.assertEqual(sorted((m["number"], m["text"], m["parts"]) for m in storages["SM"]),
                         [("+8613812345678", long_7bit, 2), ("10086", long_ucs2, 3),
                          ("13900001111", "single", 1)])

    def test_control_channel_delivers_now_and_names_what_it_refuses(self):
        with ModemSim(one(cnmi=[2, 1, 0, 0, 0])) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                sim.deliver("COM3", **{"from": "10086", "text": "now", "coding": "7bit"})
                self.assertEqual(client.read(2.0, until=b"\r\n+CMTI: \"SM\",1\r\n"),
                                 b'\r\n+CMTI: "SM",1\r\n')
                sim.deliver("COM9", text="x")
                sim.deliver("COM3", text="中文", coding="7bit")
                sim.deliver("COM3", text="x", index=4)
                with open(sim.control_path, "w") as control:
                    control.write("not json\n")
                wait_events(sim, "control", 5)
            controls = [e for e in sim.events("control")]
            self.assertEqual(controls[0].get("accepted"), True)
            errors = [e["error"] for e in controls[1:]]
            self.assertIn("no port COM9", errors[0])
            self.assertIn("text has characters outside the GSM 7-bit alphabet", errors[1])
            self.assertIn("incoming.index: unknown field", errors[2])
            self.assertIn("not a JSON object", errors[3])
            self.assertEqual(len(events(sim, "incoming")), 1)


class FullStorage(unittest.TestCase):
    def test_a_full_storage_holds_messages_back_until_a_delete(self):
        # Two messages fill the storage before a client comes; the third is held back.
        incoming = [{"from": "10086", "text": "m%d" % i} for i in range(2)]
        table = [("MG301", b'\r\n^SMMEMFULL:"SM"\r\n'), ("SIEMENS", b"\r\n^SMGO: 2\r\n"),
                 ("GENERIC", b"")]
        for family, full_notice in table:
            scenario = one(family, capacity=2, cnmi=[2, 1, 0, 0, 1], incoming=incoming)
            with self.subTest(family), ModemSim(scenario) as sim:
                wait_events(sim, "incoming", 2)
                with SimClient(sim.port_path("COM3")) as client:
                    self.assertIn(b"+CPMS: 2,2,2,2,2,2", client.exchange('AT+CPMS="SM"\r'))
                    sim.deliver("COM3", **{"from": "10086", "text": "m2"})
                    wait_events(sim, "held", 1)
                    self.assertEqual(client.read(0.5, quiet=0.2), full_notice)
                    # A write finds no room either.
                    self.assertEqual(client.exchange("AT+CMGW=19\r"), b"\r\n> ")
                    self.assertEqual(client.exchange(PDU_HELLO.encode() + b"\x1a"),
                                     b"\r\n+CMS ERROR: 322\r\n")
                    reply = client.exchange("AT+CMGD=1\r") + client.read(0.5, quiet=0.2)
                    self.assertEqual(reply, b'\r\nOK\r\n\r\n+CMTI: "SM",1\r\n')
                    self.assertEqual(len(listing(client.exchange("AT+CMGL=4\r"))), 2)
                self.assertEqual([(e["index"], e["text"], e.get("held", False))
                                  for e in events(sim, "incoming")],
                                 [(1, "m0", False), (2, "m1", False), (1, "m2", True)])
                self.assertEqual([e["text"] for e in events(sim, "held")], ["m2"])
                self.assertEqual([(e["storage"], e["index"]) for e in events(sim, "deleted")],
                                 [("SM", 1)])

    def test_three_storages_and_the_receiving_one(self):
        with ModemSim(one(cnmi=[2, 1, 0, 0, 0])) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                self.assertEqual(client.exchange("AT+CPMS=?\r"),
                                 b'\r\n+CPMS: ("ME","SM","SR"),("ME","SM"),("ME","SM")\r\n\r\nOK\r\n')
                self.assertEqual(client.exchange('AT+CPMS="SM","SM","ME"\r'),
                                 b"\r\n+CPMS: 0,50,0,50,0,50\r\n\r\nOK\r\n")
                sim.deliver("COM3", text="into ME")
                self.assertEqual(client.read(2.0, until=b"\r\n+CMTI: \"ME\",1\r\n"),
                                 b'\r\n+CMTI: "ME",1\r\n')
                self.assertEqual(client.exchange("AT+CPMS?\r"),
                                 b'\r\n+CPMS: "SM",0,50,"SM",0,50,"ME",1,50\r\n\r\nOK\r\n')
                self.assertEqual(client.exchange('AT+CPMS="SM","SR"\r'), b"\r\n+CMS ERROR: 302\r\n")
                self.assertEqual(client.exchange('AT+CPMS="ME"\r'),
                                 b"\r\n+CPMS: 1,50,0,50,1,50\r\n\r\nOK\r\n")
                self.assertEqual(client.exchange("AT+CMGD=1\r"), b"\r\nOK\r\n")
                self.assertEqual(client.exchange("AT+CMGD=1\r"), b"\r\n+CMS ERROR: 321\r\n")


class NoticeSettings(unittest.TestCase):
    def test_each_family_takes_the_values_its_manual_lists(self):
        table = [
            ("MG301", "(0-2),(0-3),(0,2),(0-2),(0,1)", "2,1,0,2,0", "3,1,0,2,0"),
            ("MC323", "(0-2),(0-2),(0),(0-2),(0,1)", "1,1,0,2,0", "1,1,2,2,0"),
            ("WISMOQ", "(0-3),(0-3),(0-3),(0,1),(0,1)", "2,1,0,1,0", "2,1,0,2,0"),
            ("SIEMENS", "(0-3),(0-3),(0,2,3),(0-2),(1)", "2,1,0,2,1", "2,1,0,2,0"),
        ]
        for family, ranges, accepted, refused in table:
            with self.subTest(family), ModemSim(one(family)) as sim, \
                    SimClient(sim.port_path("COM3")) as client:
                self.assertEqual(client.exchange("AT+CNMI=?\r"),
                                 ("\r\n+CNMI: %s\r\n\r\nOK\r\n" % ranges).encode())
                self.assertEqual(client.exchange("AT+CNMI=%s\r" % accepted), b"\r\nOK\r\n")
                self.assertEqual(client.exchange("AT+CNMI=%s\r" % refused),
                                 b"\r\n+CMS ERROR: 303\r\n")
                # A refused setting changes nothing; a value left out is kept.
                self.assertEqual(client.exchange("AT+CNMI=,0\r"), b"\r\nOK\r\n")
                expected = accepted.split(",")
                expected[1] = "0"
                self.assertEqual(client.exchange("AT+CNMI?\r"),
                                 ("\r\n+CNMI: %s\r\n\r\nOK\r\n" % ",".join(expected)).encode())


class RefusedSettings(unittest.TestCase):
    def test_message_settings_a_modem_cannot_have_are_refused(self):
        table = [
            (modem("COM3", "WISMOQ", cnmi=[2, 1, 0, 2, 0]),
             "modems[0].cnmi[3]: not in what the family accepts: (0-3),(0-3),(0-3),(0,1),(0,1)"),
            (modem("COM3", "MG301", cnmi=[2, 1, 0]), "modems[0].cnmi: must be [mode, mt"),
            (modem("COM3", "MC323", cpms=["SR"]), "modems[0].cpms[0]: must be"),
            (modem("COM3", "MG301", cpms=["SM", "SR"]), "modems[0].cpms[1]: must be"),
            (modem("COM3", "MG301", incoming=[{"index": 3}]),
             "modems[0].incoming[0].index: unknown field"),
            (modem("COM3", "MG301", incoming=[{"text": "x", "at_ms": -1}]),
             "modems[0].incoming[0].at_ms: must be from 0"),
            (modem("COM3", "MG301", status_reports={"outcomes": [300]}),
             "modems[0].status_reports.outcomes[0]: must be a TP-ST value"),
            (modem("COM3", "MG301", status_reports={"outcomes": []}),
             "modems[0].status_reports.outcomes: must be a list of 1 to 256"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "scenario.json")
            for entry, expected in table:
                with self.subTest(expected):
                    with open(path, "w", encoding="utf-8") as f:
                        json.dump({"modems": [entry]}, f)
                    result = run_simulator(["--map-dir", os.path.join(tmp, "map"),
                                            "--scenario", path])
                    self.assertEqual(result.returncode, 2)
                    self.assertIn(expected, result.stderr.decode())


class StatusReports(unittest.TestCase):
    def test_reports_come_after_the_delay_as_the_settings_route_them(self):
        # In turn per requested PDU: delivered, failed (validity expired), none at all, and a
        # temporary error before the delivery.
        scenario = one(cnmi=[2, 1, 0, 1, 0],
                       status_reports={"delay_ms": 300, "outcomes": [0, 70, None, [32, 0]]})
        with ModemSim(scenario) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                # A report that falls due during a send comes behind the send's answer.
                heard = b""
                for pdu in [PDU_HELLO_REPORT] * 4 + [PDU_HELLO]:
                    heard += send_pdu(client, pdu)
                refs = [int(r) for r in re.findall(rb"\+CMGS: (\d+)", heard)]
                while heard.count(b"+CDS:") < 4:
                    chunk = client.read(3.0, quiet=0.5)
                    self.assertTrue(chunk, heard)
                    heard += chunk
            reports = [(int(r[0]), r[1]) for r in
                       re.findall(rb"\r\n\+CDS: (\d+)\r\n([0-9A-F]+)\r\n", heard)]
            self.assertEqual(len(reports), 4, heard)
            # By reference: the withheld one is logged when its PDU is taken.
            logged = sorted(events(sim, "status_report"), key=lambda e: e["ref"])
            self.assertEqual([(e["ref"], e["routed"], e.get("status")) for e in logged],
                             [(1, "direct", 0), (2, "direct", 70), (3, "withheld", None),
                              (4, "direct", 32), (4, "direct", 0)])
            self.assertEqual([r[1].decode() for r in reports],
                             [e["pdu"] for e in logged if e["routed"] == "direct"])
            for length, pdu in reports:
                self.assertEqual(length, len(pdu) // 2 - 1 - int(pdu[:2], 16))
            if gammu is not None:
                decoded = [gammu.DecodePDU(bytes.fromhex(r[1].decode())) for r in reports]
                self.assertEqual([(d["Type"], d["MessageReference"], d["Number"],
                                   d["DeliveryStatus"], d["Text"]) for d in decoded],
                                 [("Status_Report", 1, "13812345678", 0, "Delivered"),
                                  ("Status_Report", 2, "13812345678", 70, "Failed"),
                                  ("Status_Report", 4, "13812345678", 32, "Pending"),
                                  ("Status_Report", 4, "13812345678", 0, "Delivered")])
        self.assertEqual(refs, [1, 2, 3, 4, 5])

    def test_stored_reports_are_read_from_their_storage(self):
        scenario = one(cnmi=[2, 1, 0, 2, 0], status_reports={"delay_ms": 100})
        with ModemSim(scenario) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                self.assertIn(b"+CMGS: 1", send_pdu(client, PDU_HELLO_REPORT))
                self.assertEqual(client.read(2.0, until=b'+CDSI: "SR",1\r\n'),
                                 b'\r\n+CDSI: "SR",1\r\n')
                self.assertIn(b"+CPMS: 1,50", client.exchange('AT+CPMS="SR"\r'))
                (index, stat, pdu), = listing(client.exchange("AT+CMGR=1\r"))
                self.assertEqual((stat, pdu), (0, events(sim, "status_report")[0]["pdu"]))
                self.assertEqual(client.exchange("AT+CMGD=1\r"), b"\r\nOK\r\n")
            self.assertEqual([(e["storage"], e["index"]) for e in events(sim, "deleted")],
                             [("SR", 1)])

    @unittest.skipIf(gammu is None, "python3-gammu not installed")
    def test_seven_bit_parts_with_a_report_request_are_read_by_the_program_codec(self):
        text = "".join("Line %02d: price $5 @ home; [x] {y} ~ " % i for i in range(6))
        parts = gammu.EncodeSMS({"Class": -1, "Entries": [
            {"ID": "ConcatenatedTextLong", "Buffer": text}]})
        with ModemSim(one(status_reports={"outcomes": [None]})) as sim:
            with SimClient(sim.port_path("COM3")) as client:
                for part in parts:
                    part.update(Number="+8613812345678", Type="Status_Report",
                                SMSC={"Location": 0, "Number": "+8613800100500",
                                      "Validity": "1D"})
                    self.assertIn(b"OK", send_pdu(client, gammu.EncodePDU(
                        part, Layout="Submit").hex().upper()))
            messages = sim.messages("COM3")
            joined = sim.events("joined")
        self.assertEqual(len(messages), 2)
        self.assertEqual([(m["dcs"], m["report"]) for m in messages], [(0, True), (0, True)])
        self.assertEqual("".join(m["codec_text"] for m in messages), text)
        self.assertEqual([j["text"] for j in joined], [text])


if __name__ == "__main__":
    unittest.main()
