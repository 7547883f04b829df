#!/usr/bin/env python3
"""Checks the releases that scripts/package.sh made: the Debian package holds the two programs,
their man pages and the README, declares the libraries it needs, and its `vlcheck version`
runs from the unpacked tree; the Windows zip holds VLCheck.exe and the text for Windows users.

    check_packages.py DIST      (exit code 0 when both are as they should be)
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DEB_FILES = {
    "./usr/bin/vlcheck",
    "./usr/bin/vlcheck-modemsim",
    "./usr/share/man/man1/vlcheck.1.gz",
    "./usr/share/man/man1/vlcheck-modemsim.1.gz",
    "./usr/share/doc/vlcheck/README.md",
    "./usr/share/doc/vlcheck/README.modemsim.md",
    "./usr/share/doc/vlcheck/copyright",
}
# Where the simulator's man page sends its reader for the scenario's fields.
MODEMSIM_DOC = "/usr/share/doc/vlcheck/README.modemsim.md"
PROGRAMS = {"./usr/bin/vlcheck", "./usr/bin/vlcheck-modemsim"}


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as handle:
        return re.search(r"project\(VLCheck VERSION ([0-9.]+)", handle.read()).group(1)


def dpkg_deb(*args):
    return subprocess.run(["dpkg-deb"] + list(args), capture_output=True, check=True,
                          timeout=60).stdout.decode()


def check_deb(path, version, problems):
    # "-rwxr-xr-x root/root 123456 2024-06-01 01:30 ./usr/bin/vlcheck"
    files = {}
    for line in dpkg_deb("-c", path).splitlines():
        fields = line.split(None, 5)
        if len(fields) == 6 and fields[0].startswith("-"):
            files[fields[5]] = fields[0]
    if set(files) != DEB_FILES:
        problems.append("the .deb holds %s, not %s" % (sorted(files), sorted(DEB_FILES)))
    for program in PROGRAMS & set(files):
        if files[program] != "-rwxr-xr-x":
            problems.append("%s has mode %s" % (program, files[program]))
    depends = dpkg_deb("-f", path, "Depends")
    for library in ("libjsoncpp", "libstdc++6", "libc6"):
        if library not in depends:
            problems.append("the .deb does not declare %s: Depends: %s" % (library, depends))
    if dpkg_deb("-f", path, "Version").strip() != version:
        problems.append("the .deb's version is not %s" % version)

    with tempfile.TemporaryDirectory() as tree:
        dpkg_deb("-x", path, tree)
        with gzip.open(os.path.join(tree, "usr/share/man/man1/vlcheck-modemsim.1.gz")) as page:
            if MODEMSIM_DOC.encode() not in page.read():
                problems.append("the simulator's man page does not name %s" % MODEMSIM_DOC)
        with open(os.path.join(tree, "usr/share/doc/vlcheck/copyright"), "rb") as copyright:
            if not copyright.read().startswith(
                    b"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"):
                problems.append("the copyright file is not in the Debian copyright format")
        result = subprocess.run([os.path.join(tree, "usr", "bin", "vlcheck"), "version"],
                                env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        out = result.stdout.decode("utf-8", errors="replace")
        if result.returncode != 0 or not out.startswith("\n%s版本 编译时间 " % version):
            problems.append("the packaged vlcheck version printed %r (exit %d)"
                            % (out, result.returncode))


def check_zip(path, version, problems):
    folder = "VLCheck-%s-win64/" % version
    with zipfile.ZipFile(path) as archive:
        names = {n for n in archive.namelist() if not n.endswith("/")}
        expected = {folder + "VLCheck.exe", folder + "README.txt"}
        if names != expected:
            problems.append("the zip holds %s, not %s" % (sorted(names), sorted(expected)))
            return
        if not archive.read(folder + "VLCheck.exe").startswith(b"MZ"):
            problems.append("VLCheck.exe in the zip is not a Windows program")
        text = archive.read(folder + "README.txt")
        if b"chcp 936" not in text or b"\n" in text.replace(b"\r\n", b""):
            problems.append("README.txt does not name code page 936 or has bare LF line ends")
        # Wine users learn how to map COM ports; the jsoncpp linked into the exe has its notice.
        for needed in (b"dosdevices", b"HKLM\\Hardware\\DeviceMap\\SerialComm",
                       b"Permission is hereby granted"):
            if needed not in text:
                problems.append("README.txt does not hold %r" % needed)


def main():
    dist = sys.argv[1] if len(sys.argv) > 1 else "dist"
    version = project_version()
    problems = []
    deb = os.path.join(dist, "vlcheck_%s_%s.deb" % (version, subprocess.run(
        ["dpkg", "--print-architecture"], capture_output=True, check=True).stdout.decode().strip()))
    zip_path = os.path.join(dist, "VLCheck-%s-win64.zip" % version)
    for path, check in ((deb, check_deb), (zip_path, check_zip)):
        if os.path.isfile(path):
            check(path, version, problems)
        else:
            problems.append("%s is missing" % path)
    for problem in problems:
        print("package check: " + problem)
    print("package check: %s" % ("failed" if problems else "the .deb and the zip are complete"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
