#!/usr/bin/env python3
"""Runs the Windows tests under Wine: the Win32 platform layer and CComPortBase on COM ports
mapped to pseudo-terminals, then (when the Linux build's programs are given) a device check
of VLCheck.exe against simulated modems, compared with the Linux build's.

    run_wine_tests.py --build build-win32 [--linux-build build]

Exit code 0 when every test passed.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from pty_peer import PtyPort  # noqa: E402
from wineprefix import WinePrefix  # noqa: E402

UNIT_TESTS = ["wine_platform_test.exe", "wine_serial_test.exe"]


def run_unit_tests(prefix, build):
    peer = PtyPort(answers=True)
    silent = PtyPort(answers=False)
    failed = []
    try:
        prefix.map_ports({"COM5": peer.path, "COM6": silent.path})
        env = {"VLCHECK_WINE_PEER_PORT": "COM5", "VLCHECK_WINE_SILENT_PORT": "COM6",
               "VLCHECK_WINE_LISTED_PORTS": "COM5,COM6"}
        for name in UNIT_TESTS:
            exe = os.path.join(build, "wine", name)
            started = time.monotonic()
            result = prefix.run([exe], env=env, timeout=300)
            output = result.stdout.decode("utf-8", errors="replace")
            sys.stdout.write(output)
            sys.stdout.write(result.stderr.decode("utf-8", errors="replace"))
            print("%s: exit %d in %.1f s" % (name, result.returncode, time.monotonic() - started))
            if result.returncode != 0 or "[  PASSED  ]" not in output:
                failed.append(name)
    finally:
        peer.close()
        silent.close()
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the cross-build directory")
    parser.add_argument("--linux-build", help="the Linux build directory (device check test)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    prefix = WinePrefix(os.path.join(build, "wineprefix"))
    prefix.start()
    failed = []
    try:
        failed += run_unit_tests(prefix, build)
        if args.linux_build:
            import device_check_compare  # noqa: E402
            failed += device_check_compare.run(prefix, build, os.path.abspath(args.linux_build))
    finally:
        prefix.stop()
    if failed:
        print("Wine tests failed: %s" % ", ".join(failed))
        return 1
    print("Wine tests passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
