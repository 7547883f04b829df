"""The device check of VLCheck.exe under Wine against simulated modems, compared with the
Linux build's check of the same scenario: the status tables must hold the same records.

Each run gets a simulator of its own, fresh, so both see the modems in the same state. Under
Wine the simulator's pseudo-terminals become COM ports (dosdevices links and the serial device
map), and the port held by another program is held by another Windows program as well (as
root, Wine opens a line that a Linux program holds with TIOCEXCL; a Windows program's hold is
what a Windows machine would see).
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from simharness import ModemSim, modem  # noqa: E402

# Two module families (GSM at 9600, CDMA at 115200), a silent port, a port held by another
# program and a port whose device is gone.
SCENARIO = {"modems": [
    modem("COM3", "MG301", speed=9600, iccid="89860012345678901234", signal=[23, 99],
          serial="861234567890123"),
    modem("COM4", "MC323", speed=115200, iccid="89860311112222333344", signal=[20, 99]),
    modem("COM5", "MG301", speed=115200, silent=True),
    modem("COM6", "ME909S", speed=115200, busy=True),
    modem("COM7", "MG301", missing=True),
]}
HELD_PORT = "COM6"
TITLE = "Varnel短信设备检测 V1.7 ".encode("gbk")


def status_table(output):
    """The table's lines (GBK bytes), from the rule under the title to the line before the
    elapsed time; the title (a time stamp) and the elapsed time differ from run to run."""
    lines = output.replace(b"\r\n", b"\n").split(b"\n")
    start = next((i for i, line in enumerate(lines) if TITLE in line), None)
    if start is None:
        return None
    table = []
    for line in lines[start + 1:]:
        if b"cost time" in line:
            return table
        table.append(line)
    return None


def linux_check(linux_build):
    os.environ["VLCHECK_MODEMSIM"] = os.path.join(linux_build, "vlcheck-modemsim")
    os.environ["VLCHECK_BIN"] = os.path.join(linux_build, "vlcheck")
    with ModemSim(SCENARIO) as sim:
        result = sim.run_vlcheck(stdin=b"q", timeout=120,
                                 env={"LANG": "zh_CN.GBK", "LC_ALL": "", "LC_CTYPE": ""})
    return result.stdout


def wine_check(prefix, build):
    with ModemSim(SCENARIO) as sim:
        prefix.map_ports({name: os.readlink(sim.port_path(name)) for name in sim.ports})
        flag = os.path.join(sim.dir, "held")
        holder = subprocess.Popen(
            [prefix.wine, os.path.join(build, "wine", "wine_hold_port.exe"),
             "\\\\.\\" + HELD_PORT, "Z:" + flag.replace("/", "\\")],
            env=prefix.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 60
            while not os.path.exists(flag):
                if holder.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("the holder could not take %s" % HELD_PORT)
                time.sleep(0.1)
            # The holder holds the port through VLCheck's own layer, so VLCheck.exe takes it
            # for another VLCheck and would wait for it; the table is the same without the wait.
            result = prefix.run([os.path.join(build, "VLCheck.exe")], stdin=b"q", timeout=120,
                                env={"VLCHECK_PORT_WAIT": "0"})
        finally:
            holder.stdin.close()
            try:
                holder.wait(timeout=30)
            except subprocess.TimeoutExpired:
                holder.kill()
                holder.wait()
    return result.stdout


def run(prefix, build, linux_build):
    """Returns the names of the failed checks (empty when the tables agree)."""
    linux = status_table(linux_check(linux_build))
    wine_output = wine_check(prefix, build)
    wine = status_table(wine_output)
    print("Device check, Linux build:")
    print(b"\n".join(linux or [b"(no table)"]).decode("gbk", errors="replace"))
    if linux is None or wine is None or wine != linux:
        print("Device check, VLCheck.exe under Wine:")
        print(b"\n".join(wine or [wine_output]).decode("gbk", errors="replace"))
        print("device check: the tables differ")
        return ["device check"]
    print("device check: VLCheck.exe under Wine found the same records")
    return []
