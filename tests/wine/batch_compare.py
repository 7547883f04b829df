"""The batch command of VLCheck.exe under Wine against simulated modems, compared with the
Linux build's runs of the same command lines on the same scenario; the status and read
documents likewise.

A send through a port list (a GSM modem that sends, one whose send fails with a device error,
the CDMA module and a port the check does not find) and the three error documents (a port not
found, a bad destination, a wrong argument count). Each document of VLCheck.exe must be the
Linux build's, byte for byte with CR LF line ends (the Windows console's text mode), the
message times and the check's duration aside; and the simulated modems must have received the
same messages.

Each build gets its own fresh simulator and runs the command lines in the same order, so both
see the modems in the same state.
"""

import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from simharness import ModemSim, modem  # noqa: E402

SCENARIO = {"modems": [
    modem("COM3", "MG301", iccid="89860012345678901234", signal=[23, 99],
          serial="861234567890123"),
    modem("COM4", "MG301", iccid="89860012345678905678", signal=[18, 99],
          serial="861234567890456",
          faults=[{"on": "payload", "action": "cms_error", "code": 500}]),
    # Entry 1 of the phone book already holds the serial, so both builds report the same one.
    modem("COM5", "MC323", iccid="89860311112222333344", signal=[20, 99],
          phonebook=[{"index": 1, "number": "123456789012345", "type": 129, "name": "WMSN"}]),
]}
NUMBERS = "13800138000,10086"
TEXT = "Varnel短信 欢迎使用"
# (name, arguments after the program's name); the text is given as str and passed to each
# program in its own way.
RUNS = [
    ("result document", ["3,4,5,9", NUMBERS, TEXT]),
    ("status document", ["status"]),
    ("read document", ["read", "3,5"]),
    ("code 1 (port not found)", ["9", NUMBERS, TEXT]),
    ("code 2 (bad destination)", ["3", "1234", TEXT]),
    ("code 3 (argument count)", [NUMBERS]),
]
TIME = re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d")
COST = re.compile(rb'"cost_ms" : \d+')


def without_times(data):
    return COST.sub(b'"cost_ms" : <ms>', TIME.sub(b"<time>", data))


def received(sim):
    """What the modems took in: (port, destination, text) per message, times left out, port by
    port in the order each port took them (the modems are served at once, so the order across
    ports is not fixed)."""
    return sorted(((m["port"], m["to"], without_times(m["text"].encode("utf-8")))
                   for m in sim.messages()), key=lambda message: message[0])


def linux_runs(linux_build):
    os.environ["VLCHECK_MODEMSIM"] = os.path.join(linux_build, "vlcheck-modemsim")
    os.environ["VLCHECK_BIN"] = os.path.join(linux_build, "vlcheck")
    env = {"LANG": "zh_CN.GBK", "LC_ALL": "", "LC_CTYPE": ""}
    with ModemSim(SCENARIO) as sim:
        documents = [sim.run_vlcheck([a.encode("gbk") for a in args], env=env,
                                     timeout=180).stdout for _, args in RUNS]
        return documents, received(sim)


def wine_runs(prefix, build):
    exe = os.path.join(build, "VLCheck.exe")
    with ModemSim(SCENARIO) as sim:
        ports = {name: os.readlink(sim.port_path(name)) for name in sim.ports}
        prefix.map_ports(ports)
        documents = []
        for _, args in RUNS:
            # In a new prefix Wine's own services may still rewrite the serial device map a
            # while after the first programs ran; each run must see the scenario's ports.
            if prefix.serial_comm() != list(ports):
                print("batch: Wine changed the serial device map to %r; written again"
                      % prefix.serial_comm())
                prefix.map_ports(ports)
            # Wine hands the arguments to the program in its ANSI code page (936).
            documents.append(prefix.run([exe] + args, timeout=180).stdout)
        return documents, received(sim)


def run(prefix, build, linux_build):
    """Returns the names of the failed comparisons (empty when every document agrees)."""
    linux_documents, linux_messages = linux_runs(linux_build)
    wine_documents, wine_messages = wine_runs(prefix, build)
    failed = []
    # The comparison means something only when the Linux build sent through every target.
    results = json.loads(linux_documents[0].decode("gbk")).get("result", [])
    if sorted({r["code"] for r in results}) != [0, 1, 6] or len(results) != 8:
        print("batch: the Linux build's result document is not the expected one:\n%s"
              % linux_documents[0].decode("gbk", errors="replace"))
        failed.append("batch scenario")
    for (name, _), linux, wine in zip(RUNS, linux_documents, wine_documents):
        expected = without_times(linux).replace(b"\n", b"\r\n")
        if not linux.startswith(b"\n{") or without_times(wine) != expected:
            print("batch %s: the documents differ\nLinux build:\n%s\nVLCheck.exe under Wine:\n%s"
                  % (name, linux.decode("gbk", errors="replace"),
                     wine.decode("gbk", errors="replace")))
            failed.append("batch " + name)
    if wine_messages != linux_messages:
        print("batch: the modems received different messages\nLinux build: %r\nWine: %r"
              % (linux_messages, wine_messages))
        failed.append("batch messages")
    if not failed:
        print("batch: VLCheck.exe under Wine wrote the Linux build's %d documents"
              % len(RUNS))
        print(linux_documents[0].decode("gbk", errors="replace"))
    return failed
