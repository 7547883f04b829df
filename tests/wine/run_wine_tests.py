#!/usr/bin/env python3
"""Runs the Windows tests under Wine: the Win32 platform layer and CComPortBase on COM ports
mapped to pseudo-terminals, then (when the Linux build's programs are given) a device check
of VLCheck.exe against simulated modems, its batch documents and a message through its
gateway (VLCheck.exe serve), compared with the Linux build's.

    run_wine_tests.py --build build-win32 [--linux-build build]

Exit code 0 when every test passed.
"""

import argparse
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from pty_peer import PtyPort  # noqa: E402
from wineprefix import WinePrefix  # noqa: E402

UNIT_TESTS = ["wine_platform_test.exe", "wine_serial_test.exe"]


def gtest_counts(output):
    """(passed, failed) from a GoogleTest program's summary."""
    passed = re.search(r"^\[  PASSED  \] (\d+) test", output, re.M)
    failed = re.search(r"^\[  FAILED  \] (\d+) test", output, re.M)
    return (int(passed.group(1)) if passed else 0, int(failed.group(1)) if failed else 0)


def run_unit_tests(prefix, build, counts):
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
            passed, failed_tests = gtest_counts(output)
            counts[0] += passed
            counts[1] += failed_tests
            if result.returncode != 0 or "[  PASSED  ]" not in output:
                failed.append(name)
                if failed_tests == 0:
                    counts[1] += 1
    finally:
        peer.close()
        silent.close()
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the cross-build directory")
    parser.add_argument("--linux-build",
                        help="the Linux build directory (device check and batch comparisons)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    prefix = WinePrefix(os.path.join(build, "wineprefix"))
    prefix.start()
    failed = []
    counts = [0, 0]
    try:
        failed += run_unit_tests(prefix, build, counts)
        if args.linux_build:
            import batch_compare  # noqa: E402
            import device_check_compare  # noqa: E402
            import gateway_compare  # noqa: E402
            for compare in (device_check_compare, batch_compare, gateway_compare):
                compare_failed = compare.run(prefix, build, os.path.abspath(args.linux_build))
                failed += compare_failed
                counts[1 if compare_failed else 0] += 1
    finally:
        prefix.stop()
    if failed:
        print("Failed under Wine: %s" % ", ".join(failed))
    print("wine: %d passed, %d failed" % (counts[0], counts[1]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
