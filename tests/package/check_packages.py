#!/usr/bin/env python3
"""Checks the releases that scripts/package.sh made: the Debian package holds the two programs,
their man pages and the README, declares the libraries it needs, and its `vlcheck version`
runs from the unpacked tree; its gateway service (the systemd unit, the options file, the
maintainer scripts that make its user) is as an administrator needs it; the Windows zip holds
VLCheck.exe, with the gateway and only system DLLs, and the text for Windows users.

    check_packages.py DIST      (exit code 0 when both are as they should be)
"""

import gzip
import json
import os
import re
import shlex
import shutil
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
    "./lib/systemd/system/vlcheck.service",
    "./etc/default/vlcheck",
}
UNIT = "lib/systemd/system/vlcheck.service"
DEFAULT_FILE = "etc/default/vlcheck"
DATABASE = "/var/lib/vlcheck/vlcheck-gateway.db"
# What the service must say: (section, key, the values it must have).
UNIT_SETTINGS = [
    ("Service", "User", ["vlcheck"]),
    ("Service", "SupplementaryGroups", ["dialout"]),
    ("Service", "StateDirectory", ["vlcheck"]),
    ("Service", "EnvironmentFile", ["-/etc/default/vlcheck"]),
    ("Service", "Restart", ["on-failure"]),
    ("Service", "NoNewPrivileges", ["yes"]),
    ("Service", "ProtectSystem", ["strict"]),
    ("Service", "ProtectHome", ["yes"]),
    ("Service", "PrivateDevices", ["no"]),
    ("Install", "WantedBy", ["multi-user.target"]),
]
# The Windows program may import these DLLs only (Windows has them; nothing is shipped beside).
SYSTEM_DLLS = {"advapi32.dll", "kernel32.dll", "msvcrt.dll", "ws2_32.dll"}
# The libraries linked into VLCheck.exe, by a phrase of the notice README.txt must carry.
WINDOWS_NOTICES = [
    b"Copyright (c) 2007-2010 Baptiste Lepilleur and The JsonCpp Authors",
    b"Copyright (c) 2017 yhirose",
    b"The author disclaims copyright to this source code",
    b"Copyright (c) 2011-2016 mingw-w64 project",
    b"Copyright (c) 2010 Lockless Inc.",
]
# Where the simulator's man page sends its reader for the scenario's fields.
MODEMSIM_DOC = "/usr/share/doc/vlcheck/README.modemsim.md"
PROGRAMS = {"./usr/bin/vlcheck", "./usr/bin/vlcheck-modemsim"}


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as handle:
        return re.search(r"project\(VLCheck VERSION ([0-9.]+)", handle.read()).group(1)


def dpkg_deb(*args):
    return subprocess.run(["dpkg-deb"] + list(args), capture_output=True, check=True,
                          timeout=60).stdout.decode()


def serve_refusal(program, options):
    """Why the program's `serve` refuses these options; None when it takes them. `--help` at the
    end makes it stop after reading them, before it would start."""
    result = subprocess.run([program, "serve"] + list(options) + ["--help"],
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    if result.returncode == 0:
        return None
    return "exit %d: %s" % (result.returncode, result.stderr.decode(errors="replace").strip())


def unit_settings(text):
    """{(section, key): [value, ...]} of a systemd unit, values in the order given."""
    settings = {}
    section = None
    for line in text.splitlines():
        line = line.strip()
        if not line or line[0] in "#;":
            continue
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1]
            continue
        key, _, value = line.partition("=")
        settings.setdefault((section, key.strip()), []).append(value.strip())
    return settings


def check_unit(tree, program, problems):
    with open(os.path.join(tree, UNIT), encoding="utf-8") as handle:
        text = handle.read()
    settings = unit_settings(text)
    for section, key, wanted in UNIT_SETTINGS:
        words = " ".join(settings.get((section, key), [])).split()
        if not set(wanted) <= set(words):
            problems.append("the unit's %s= is %r, not %r" % (key, words, wanted))
    # No setting names a device or a device policy: the dialout group opens the serial ports.
    for key in ("DevicePolicy", "DeviceAllow", "ProtectClock"):
        if ("Service", key) in settings:
            problems.append("the unit sets %s=, which keeps serial ports closed" % key)
    start = shlex.split(" ".join(settings.get(("Service", "ExecStart"), [])))
    if (start[:2] != ["/usr/bin/vlcheck", "serve"] or start[-1:] != ["$VLCHECK_OPTIONS"]
            or "--db %s" % DATABASE not in " ".join(start)):
        problems.append("the unit's ExecStart is %r" % start)
    else:
        refusal = serve_refusal(program, start[2:-1])
        if refusal:
            problems.append("vlcheck serve refuses the unit's options: %s" % refusal)
    # systemd's own reading of the unit, with the unpacked program in place of /usr/bin's.
    analyze = shutil.which("systemd-analyze")
    if not analyze:
        print("package check: no systemd-analyze here; the unit is not verified by systemd")
        return
    with tempfile.TemporaryDirectory() as units:
        copy = os.path.join(units, "vlcheck.service")
        with open(copy, "w", encoding="utf-8") as handle:
            handle.write(text.replace("/usr/bin/vlcheck", program))
        result = subprocess.run([analyze, "verify", "--man=no", copy], capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=60)
        # It reports unknown keys and bad values on standard error, yet exits 0.
        if result.returncode != 0 or result.stderr.strip():
            problems.append("systemd-analyze verify: exit %d: %s" % (
                result.returncode, result.stderr.decode(errors="replace").strip()))


def check_default_file(tree, program, problems):
    path = os.path.join(tree, DEFAULT_FILE)
    with open(path, encoding="utf-8") as handle:
        lines = handle.read().splitlines()
    # As installed, it changes nothing: the program's defaults hold.
    options = subprocess.run(["sh", "-c", '. "$1"; printf %s "${VLCHECK_OPTIONS-unset}"', "sh",
                              path], capture_output=True, timeout=30).stdout.decode()
    if options != "":
        problems.append("%s sets VLCHECK_OPTIONS to %r" % (DEFAULT_FILE, options))
    # Every option and value it shows, and every commented example, is one the program takes.
    shown = []
    for line in lines:
        option = re.match(r"#\s+(--[a-z-]+)(?: (\S+))?", line)
        if option:
            shown.append([word for word in option.groups() if word])
        example = re.match(r"#VLCHECK_OPTIONS=(.*)", line)
        if example:
            # The shell's value, which systemd splits into words at blanks ($VLCHECK_OPTIONS).
            shown.append(" ".join(shlex.split(example.group(1))).split())
    if not any(len(words) > 2 for words in shown):
        problems.append("%s has no commented example of VLCHECK_OPTIONS" % DEFAULT_FILE)
    for words in shown:
        refusal = serve_refusal(program, words)
        if refusal:
            problems.append("%s shows %r, which vlcheck serve refuses: %s"
                            % (DEFAULT_FILE, " ".join(words), refusal))
    # And it shows every option but the database's, which the unit gives.
    usage = subprocess.run([program, "serve", "--help"], capture_output=True, timeout=30)
    named = set(re.findall(r"--[a-z-]+", "\n".join(lines)))
    for option in re.findall(r"^  (--[a-z-]+)", usage.stdout.decode(), re.M):
        if option != "--db" and option not in named:
            problems.append("%s does not show %s" % (DEFAULT_FILE, option))


def run_maintainer_script(control, script, args, root, state):
    """Runs one of the package's maintainer scripts as dpkg would, with DPKG_ROOT at `root` and
    adduser, getent and systemctl played by fake_system.py on `state`; returns its exit code
    and standard error, and updates `state`."""
    stubs = os.path.join(root, "stubs")
    if not os.path.isdir(stubs):
        os.makedirs(stubs)
        fake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_system.py")
        for command in ("adduser", "getent", "systemctl"):
            with open(os.path.join(stubs, command), "w", encoding="utf-8") as handle:
                handle.write('#!/bin/sh\nexec %s %s %s "$@"\n' % (sys.executable, fake, command))
            os.chmod(os.path.join(stubs, command), 0o755)
        # The only other command the scripts may run; anything else is "not found".
        os.symlink(shutil.which("rm"), os.path.join(stubs, "rm"))
    state_path = os.path.join(root, "state.json")
    with open(state_path, "w", encoding="utf-8") as handle:
        json.dump(state, handle)
    result = subprocess.run(["/bin/sh", os.path.join(control, script)] + list(args),
                            env={"PATH": stubs, "DPKG_ROOT": root,
                                 "FAKE_SYSTEM_STATE": state_path},
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    with open(state_path, encoding="utf-8") as handle:
        state.clear()
        state.update(json.load(handle))
    return result.returncode, result.stderr.decode(errors="replace")


def check_maintainer_scripts(path, problems):
    """Installs, upgrades, removes and purges on a stand-in system where systemd runs, with an
    enabled service and a database from an earlier run."""
    enabled = "etc/systemd/system/multi-user.target.wants/vlcheck.service"
    database = DATABASE.lstrip("/")
    # (what happens, the scripts with their arguments, users and groups before, what must hold)
    cases = [
        ("a first installation", [("postinst", ["configure"])], [], ["user", "not started"]),
        ("an installation run twice", [("postinst", ["configure"]), ("postinst", ["configure"])],
         [], ["user", "not started"]),
        ("an upgrade", [("prerm", ["upgrade", "1.8"]), ("postinst", ["configure", "1.6"])],
         ["user"], ["user", "not started", "restarted", "not stopped"]),
        ("an installation over a group left behind", [("postinst", ["configure"])], ["group"],
         ["user", "not started"]),
        ("a removal", [("prerm", ["remove"]), ("postrm", ["remove"])], ["user"],
         ["user", "stopped", "database kept", "enabled kept"]),
        ("a purge", [("prerm", ["remove"]), ("postrm", ["remove"]), ("postrm", ["purge"])],
         ["user"], ["user", "stopped", "database kept", "enabled forgotten"]),
    ]
    with tempfile.TemporaryDirectory() as control:
        dpkg_deb("-e", path, control)
        for what, steps, before, wanted in cases:
            with tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, "run/systemd/system"))
                for made in (enabled, database):
                    os.makedirs(os.path.dirname(os.path.join(root, made)), exist_ok=True)
                    open(os.path.join(root, made), "w").close()
                state = {"users": {}, "groups": ["dialout"], "systemctl": []}
                if "user" in before:
                    state["users"]["vlcheck"] = {"system": True, "group": "vlcheck",
                                                 "groups": ["dialout"], "home": "/var/lib/vlcheck"}
                if before:
                    state["groups"].append("vlcheck")
                failed = False
                for script, args in steps:
                    code, stderr = run_maintainer_script(control, script, args, root, state)
                    if code != 0 or stderr:
                        problems.append("%s: %s %s: exit %d: %s" % (what, script, " ".join(args),
                                                                   code, stderr.strip()))
                        failed = True
                if failed:
                    continue
                verbs = [next((a for a in call if not a.startswith("-")), "")
                         for call in state["systemctl"]]
                user = state["users"].get("vlcheck", {})
                facts = {
                    "user": user.get("system") and user.get("group") == "vlcheck"
                    and "dialout" in user.get("groups", []),
                    "not started": not {"enable", "start", "restart"} & set(verbs),
                    "restarted": "try-restart" in verbs,
                    "stopped": "stop" in verbs,
                    "not stopped": "stop" not in verbs,
                    "database kept": os.path.exists(os.path.join(root, database)),
                    "enabled kept": os.path.exists(os.path.join(root, enabled)),
                    "enabled forgotten": not os.path.exists(os.path.join(root, enabled)),
                }
                for fact in wanted:
                    if not facts[fact]:
                        problems.append("%s: not %s (users %s, systemctl %s)" % (
                            what, fact, state["users"], state["systemctl"]))


def pe_imports(data):
    """The DLL names a PE32+ program imports, from its import directory."""
    def u16(at):
        return int.from_bytes(data[at:at + 2], "little")

    def u32(at):
        return int.from_bytes(data[at:at + 4], "little")

    pe = u32(0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    sections, optional_size = u16(pe + 6), u16(pe + 20)
    optional = pe + 24
    if u16(optional) != 0x20B:
        return None
    imports_rva = u32(optional + 112 + 8)  # data directory 1
    table = optional + optional_size

    def offset(rva):
        for n in range(sections):
            header = table + 40 * n
            start, size, raw = u32(header + 12), max(u32(header + 8), u32(header + 16)), \
                u32(header + 20)
            if start <= rva < start + size:
                return rva - start + raw
        return None

    names = []
    at = offset(imports_rva)
    while at is not None and any(data[at:at + 20]):
        name_at = offset(u32(at + 12))
        names.append(data[name_at:data.index(b"\0", name_at)].decode("ascii").lower())
        at += 20
    return names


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
    for library in ("libjsoncpp", "libsqlite3", "libcpp-httplib", "libstdc++6", "libc6",
                    "adduser"):
        if library not in depends:
            problems.append("the .deb does not declare %s: Depends: %s" % (library, depends))
    if dpkg_deb("-f", path, "Version").strip() != version:
        problems.append("the .deb's version is not %s" % version)
    with tempfile.TemporaryDirectory() as control:
        dpkg_deb("-e", path, control)
        with open(os.path.join(control, "conffiles"), encoding="utf-8") as handle:
            if handle.read().split() != ["/" + DEFAULT_FILE]:
                problems.append("the .deb's conffiles are not /%s alone" % DEFAULT_FILE)
    check_maintainer_scripts(path, problems)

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
        program = os.path.join(tree, "usr", "bin", "vlcheck")
        check_unit(tree, program, problems)
        check_default_file(tree, program, problems)


def check_zip(path, version, problems):
    folder = "VLCheck-%s-win64/" % version
    with zipfile.ZipFile(path) as archive:
        names = {n for n in archive.namelist() if not n.endswith("/")}
        expected = {folder + "VLCheck.exe", folder + "README.txt"}
        if names != expected:
            problems.append("the zip holds %s, not %s" % (sorted(names), sorted(expected)))
            return
        exe = archive.read(folder + "VLCheck.exe")
        imports = pe_imports(exe) if exe.startswith(b"MZ") else None
        if imports is None:
            problems.append("VLCheck.exe in the zip is not a 64-bit Windows program")
        elif not set(imports) <= SYSTEM_DLLS:
            problems.append("VLCheck.exe imports %s, beyond the system's %s"
                            % (sorted(set(imports) - SYSTEM_DLLS), sorted(SYSTEM_DLLS)))
        if b"Usage: vlcheck serve" not in exe:
            problems.append("VLCheck.exe has no gateway (vlcheck serve)")
        text = archive.read(folder + "README.txt")
        if b"chcp 936" not in text or b"\n" in text.replace(b"\r\n", b""):
            problems.append("README.txt does not name code page 936 or has bare LF line ends")
        # Wine users learn how to map COM ports and how the gateway runs; every library linked
        # into the exe has its notice.
        for needed in [b"dosdevices", b"HKLM\\Hardware\\DeviceMap\\SerialComm",
                       b"VLCheck.exe serve"] + WINDOWS_NOTICES:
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
