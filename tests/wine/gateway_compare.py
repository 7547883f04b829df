"""The gateway, `VLCheck.exe serve` under Wine, against a simulated modem, beside the Linux
build's `vlcheck serve` on the same scenario.

Each build gets its own fresh simulator and database. A client posts one message through the
API (through COM3, with a Chinese text that must come back as it went in) and follows it until
it is sent, failed or unknown, or for as long as the Linux build kept it queued. The message's
end, the modems the API lists and what the simulated modem received must be the Linux
build's; where the Linux build lists a modem, the message must have reached it. The Windows
program keeps its database in %LOCALAPPDATA%\\VLCheck, the default, whose folder it makes;
stopped with Ctrl-C (SIGINT, which Wine turns into the console's Ctrl-C) it exits 0, and
started again it still has the message.
"""

import os
import re
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from gatewayharness import Gateway  # noqa: E402
from simharness import ModemSim, modem  # noqa: E402

SCENARIO = {"modems": [
    modem("COM3", "MG301", iccid="89860012345678901234", signal=[23, 99],
          serial="861234567890123"),
]}
REQUEST = {"to": "13800138000", "text": "Wine 网关 hello", "port": "COM3"}
FINAL_STATES = {"sent", "failed", "unknown"}
# Loose bounds. The Linux build is given this long to send the message (where the gateway has
# no modem workers, it keeps the message queued for good); Wine starts and checks more slowly.
LINUX_WAIT_S = 30
WINE_WAIT_S = 120
DATABASE_NAME = "vlcheck-gateway.db"


class Problem(Exception):
    pass


def follow(gateway, until, timeout):
    """Posts the message and reads it back until `until(state)` holds or the time is up.
    Returns the message and the (port, state) of each modem the API lists."""
    status, health = gateway.get_json("/v1/health")
    if status != 200 or health.get("status") != "ok":
        raise Problem("GET /v1/health answered %d %r" % (status, health))
    status, body = gateway.post_json("/v1/messages", REQUEST)
    queued = body.get("messages") or [{}]
    if status != 202 or len(queued) != 1 or queued[0].get("state") != "queued" \
            or queued[0].get("to") != REQUEST["to"]:
        raise Problem("POST /v1/messages answered %d %r" % (status, body))
    path = "/v1/messages/%d" % queued[0]["id"]
    deadline = time.monotonic() + timeout
    while True:
        status, message = gateway.get_json(path)
        if status != 200:
            raise Problem("GET %s answered %d %r" % (path, status, message))
        if until(message["state"]) or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    if (message["text"], message["to"], message["port"]) != \
            (REQUEST["text"], REQUEST["to"], REQUEST["port"]):
        raise Problem("GET %s gave back %r for %r" % (path, message, REQUEST))
    status, modems = gateway.get_json("/v1/modems")
    if status != 200:
        raise Problem("GET /v1/modems answered %d %r" % (status, modems))
    return message, [(m["com"], m["state"]) for m in modems["modems"]]


def received(sim):
    sim.sync()
    return [(m["port"], m["to"], m["text"]) for m in sim.messages()]


def linux_run(linux_build):
    os.environ["VLCHECK_MODEMSIM"] = os.path.join(linux_build, "vlcheck-modemsim")
    os.environ["VLCHECK_BIN"] = os.path.join(linux_build, "vlcheck")
    with ModemSim(SCENARIO) as sim:
        with Gateway(env={"VLCHECK_SERIAL_MAP": sim.map_dir}) as gateway:
            message, modems = follow(gateway, lambda state: state in FINAL_STATES, LINUX_WAIT_S)
        return message["state"], modems, received(sim)


def wine_run(prefix, build, linux_state):
    """The same under Wine, followed until the Linux build's end (or any end)."""
    state_dir = prefix.environment_variable("LOCALAPPDATA") + "\\VLCheck"
    unix_state_dir = prefix.unix_path(state_dir)
    shutil.rmtree(unix_state_dir, ignore_errors=True)
    with ModemSim(SCENARIO) as sim:
        ports = {name: os.readlink(sim.port_path(name)) for name in sim.ports}
        prefix.map_ports(ports)
        gateway = Gateway(program=[prefix.wine, os.path.join(build, "VLCheck.exe")],
                          env=prefix.env, db_option=False, stop_signal=signal.SIGINT,
                          ready_timeout=WINE_WAIT_S)
        with gateway:
            # "..., database PATH, gateway NAME" in the start line.
            database = re.search(r"database (.+?)(?:, gateway [^\r\n]*)?\r?$",
                                 gateway.stderr_text(), re.M).group(1).strip()
            if database != state_dir + "\\" + DATABASE_NAME:
                raise Problem("the default database is %s, not in %s" % (database, state_dir))
            message, modems = follow(
                gateway, lambda state: state == linux_state or state in FINAL_STATES,
                WINE_WAIT_S)
            code = gateway.stop()
            if code != 0 or not gateway.stderr_text().rstrip().endswith("stopped"):
                raise Problem("Ctrl-C ended VLCheck.exe serve with %r: %s"
                              % (code, gateway.stderr_text()))
            if not os.path.isfile(os.path.join(unix_state_dir, DATABASE_NAME)):
                raise Problem("no database in %s" % unix_state_dir)
            # Wine's services may have rewritten the serial device map meanwhile.
            if prefix.serial_comm() != list(ports):
                prefix.map_ports(ports)
            gateway.start()
            status, again = gateway.get_json("/v1/messages/%d" % message["id"])
            if status != 200 or (again["text"], again["created"]) != \
                    (message["text"], message["created"]):
                raise Problem("after a restart the message is %d %r, was %r"
                              % (status, again, message))
        return message["state"], modems, received(sim)


def run(prefix, build, linux_build):
    """Returns the names of the failed comparisons (empty when the builds agree)."""
    try:
        linux = linux_run(linux_build)
        state, modems, messages = linux
        expected = [(REQUEST["port"], REQUEST["to"], REQUEST["text"])]
        if modems and (state, messages) != ("sent", expected):
            raise Problem("the Linux build lists %r but its message ended %s, the modem received "
                          "%r" % (modems, state, messages))
        if not modems and (state, messages) != ("queued", []):
            raise Problem("the Linux build lists no modem but its message ended %s, the modem "
                          "received %r" % (state, messages))
        wine = wine_run(prefix, build, state)
    except (Problem, AssertionError) as problem:
        print("gateway: %s" % problem)
        return ["gateway"]
    if wine != linux:
        print("gateway: the builds differ (message state, modems, received)\n"
              "Linux build: %r\nVLCheck.exe under Wine: %r" % (linux, wine))
        return ["gateway"]
    if modems:
        print("gateway: VLCheck.exe serve sent the message as the Linux build did: %r" % (linux,))
    else:
        print("gateway: VLCheck.exe serve queued the message as the Linux build did; neither "
              "lists a modem (no modem workers in this gateway), so it stays queued")
    return []
