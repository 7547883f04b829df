#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets under fuzz/corpus/<target>/ from real dialogues
with the simulator (build/vlcheck-modemsim; run scripts/build.sh build first).

Usage: python3 fuzz/make_seeds.py
Seeds follow the targets' input layout: control bytes, then replies joined by FE FE.
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
os.environ.setdefault("VLCHECK_MODEMSIM", os.path.join(ROOT, "build", "vlcheck-modemsim"))
from simharness import ModemSim, SimClient, modem  # noqa: E402

SEP = b"\xfe\xfe"
FAMILIES = ["MG301", "MC323", "ME909S", "CLM920", "M35", "WISMOQ", "Q2406B", "SIEMENS", "GENERIC"]
# The module kind each family is checked as (the probe target's byte 0 picks KINDS[n]).
KIND_OF = {"MG301": 1, "SIEMENS": 2, "MC323": 3, "WISMOQ": 4, "Q2406B": 5, "ME909S": 6,
           "CLM920": 7, "M35": 8, "GENERIC": 0}
IDENTIFY = ["ATI\r", "AT+CGMI\r", "AT+CGMM\r", "ATI3\r", "ATI\r"]
QUERIES = ["AT+CGSN\r", "AT+WMSN\r", "AT+CPBS=\"ME\"\r", "AT^CPBR=1\r", "AT^ICCID?\r",
           "AT+CCID\r", "AT+CXXCID\r", "AT+CSQ\r", "AT+COPS?\r", "AT^MODECONFIG?\r"]
DRIVER = ["AT\r", "ATI\r", "AT+CSCA?\r", "AT+CMGF=0\r", "AT+CPMS=\"SM\"\r", "AT+CPMS=\"ME\"\r",
          "AT^HSMSSS=0,0,6,0\r", "AT+ATVER=1\r", "AT+CSQ\r", "AT+CCID\r", "AT^ICCID?\r",
          "AT+CGSN\r", "AT+CMGD=?\r"]
# The GSM message-list dialogue, and the CDMA one.
LISTING = ["AT+CMGL=4\r", "AT+CMGR=1\r", "AT+CMGR=2\r", "AT+CMGR=3\r"]
CDMA_LISTING = ["AT+CPMS=\"ME\",\"ME\",\"ME\"\r", "AT^HCMGL=4\r", "AT^HCMGR=0\r", "AT^HCMGR=1\r"]
# Driver selectors (byte 0 % 7 + 1 is the device type): QV70_B 2 is 1, QC61_UP 7 is 6.
DRIVER_SELECTORS = {"CLM920": 1, "MC323": 6}


def scenario():
    modems = []
    for number, family in enumerate(FAMILIES):
        fields = {"storages": {
            "SM": [{"status": "REC UNREAD", "from": "10086", "text": "ab" * 90, "split_ref": 7,
                    "coding": "7bit"},
                   {"status": 1, "from": "+8613812345678", "text": "你好，世界"}],
            "ME": [{"status": 3, "to": "13912345678", "text": "stored", "coding": "8bit"}]}}
        if family == "MC323":
            fields = {"storages": {"ME": [{"from": "13812345678", "text": "你好"},
                                          {"from": "10086", "text": "plain", "format": 1}]},
                      "phonebook": [{"index": 1, "number": "123456789012345", "name": "WMSN"}]}
        modems.append(modem("COM%d" % (3 + number), family, echo=False, **fields))
    return {"modems": modems}


def write(target, name, data):
    folder = os.path.join(ROOT, "fuzz", "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as seed:
        seed.write(data)


# Status reports as modules give them: a published +CDS line without the service centre field
# (25 octets announced), the same behind one, and one for each group of TP-ST.
STATUS_REPORTS = [
    ("published", 0x04 | 0x02, "06000B910221815716F2709021510121807090215101718000"),
    ("published_sc", 0x02, "0891683108100005F0" "06000B910221815716F2709021510121807090215101718000"),
] + [("status_%02x" % st, 0x02, "0891683108100005F0" "06%02X0D91683118325476F8"
      "4260106150022342601061507223%02X" % (mr, st))
     for mr, st in ((5, 0x00), (6, 0x20), (7, 0x46), (8, 0x65))]


def write_status_report_seeds():
    for name, control, line in STATUS_REPORTS:
        for code_page in (0, 1):
            # Bit 1 of the control byte: the payload is octets to be written as hex.
            payload = bytes.fromhex(line) if control & 0x02 else line.encode("ascii")
            write("fuzz_status_report", "%s_%d" % (name, code_page),
                  bytes([control | code_page]) + payload)
        # The line as text, as it stands.
        write("fuzz_status_report", name + "_text", bytes([control & ~0x02]) + line.encode())


def main():
    with ModemSim(scenario()) as sim:
        for number, family in enumerate(FAMILIES):
            port = "COM%d" % (3 + number)
            with SimClient(sim.port_path(port)) as client:
                ask = lambda command: client.exchange(command, timeout=2.0)  # noqa: E731
                probe = [ask(c) for c in IDENTIFY + QUERIES]
                write("fuzz_probe_replies", family.lower(),
                      bytes([KIND_OF[family]]) + SEP.join(probe))
                selector = DRIVER_SELECTORS.get(family, number % 7)
                for command in DRIVER:
                    reply = ask(command)
                    name = "%s_%s" % (family.lower(),
                                      "".join(ch for ch in command if ch.isalnum()).lower())
                    # The reply whole, and cut in three polls.
                    third = max(1, len(reply) // 3)
                    polls = SEP.join([reply[:third], reply[third:2 * third], reply[2 * third:]])
                    write("fuzz_driver_replies", name, bytes([selector, 3]) + polls)
                prompt = ask("AT+CMGS=18\r")
                client.write(b"\x1b")
                client.read(1.0, quiet=0.3)  # what the cancel answers
                write("fuzz_driver_replies", family.lower() + "_prompt",
                      bytes([selector, 0]) + prompt)
                dialogue = CDMA_LISTING if family == "MC323" else LISTING
                replies = [ask(c) for c in dialogue]
                if family == "MC323":
                    replies = replies[1:]  # the storage choice is no part of the listing
                for code_page in (0, 1):
                    write("fuzz_message_list", "%s_%d" % (family.lower(), code_page),
                          bytes([selector, code_page]) + SEP.join(replies))
    # Send results and module reports a live send produces.
    for name, selector, reply in [
            ("cmgs_ok", 0, b"\r\n+CMGS: 12\r\n\r\nOK\r\n"),
            ("cms_error", 0, b"\r\n+CMS ERROR: 500\r\n"),
            ("hcmgss", 6, b"\r\n^HCMGS:3\r\n\r\nOK\r\n\r\n^HCMGSS:3\r\n"),
            ("hcmgsf", 6, b"\r\n^HCMGSF:3,500\r\n"),
            ("cmgw", 1, b"\r\n+CMGW: 4\r\n\r\nOK\r\n")]:
        write("fuzz_driver_replies", name, bytes([selector, 1]) + reply)
    write_status_report_seeds()
    for name, text in [("numbers", b"13812345678,+8613912345678 10086;10010"),
                       ("ports", b"3,4 5;12"), ("quoted", b"\"hello, world\""),
                       ("one_quote", b"say \"hi there"), ("empty", b"")]:
        write("fuzz_batch_args", name, text)
    for name, text in [
            ("one", b'{"to": "13800138000", "text": "hello"}'),
            ("list_port", b'{"to": ["13800138000", "+8613912345678"],'
                          b' "text": "\\u4f60\\u597d \\ud83d\\ude00", "port": "COM3"}'),
            ("unknown_field", b'{"to": "10086", "text": "x", "report": true}'),
            ("query", b"state=queued&after=17&limit=50"),
            ("id", b"17")]:
        write("fuzz_api_requests", name, text)


if __name__ == "__main__":
    main()
