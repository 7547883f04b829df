"""A private, headless Wine prefix whose COM ports are links to Unix devices.

    prefix = WinePrefix("build-win32/wineprefix")
    prefix.start()                      # creates it on first use, keeps one wineserver running
    prefix.map_ports({"COM5": "/dev/pts/7"})   # dosdevices links and the SerialComm key
    result = prefix.run(["build-win32/VLCheck.exe"], stdin=b"q")
    prefix.stop()

Wine rebuilds the serial device map (a volatile key) whenever its server starts, so the server
is kept running (wineserver -p) from start() to stop() and the map is written after it started.
"""

import os
import shutil
import subprocess
import tempfile


CHINESE_LOCALE = "zh_CN.UTF-8"


def chinese_locale_dir(parent):
    """A directory holding the zh_CN.UTF-8 locale (made with localedef when missing), for
    LOCPATH: Wine takes its ANSI code page (936) from the locale, which must exist."""
    directory = os.path.join(os.path.abspath(parent), "locale")
    if not os.path.isdir(os.path.join(directory, CHINESE_LOCALE)):
        os.makedirs(directory, exist_ok=True)
        result = subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8",
                                 os.path.join(directory, CHINESE_LOCALE)],
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        if not os.path.isdir(os.path.join(directory, CHINESE_LOCALE)):
            raise RuntimeError("localedef could not make %s: %s" % (
                CHINESE_LOCALE, result.stderr.decode(errors="replace")))
    return directory


class WinePrefix:
    """With `chinese`, programs run on a Chinese system: ANSI code page 936."""

    def __init__(self, path, chinese=True):
        self.path = os.path.abspath(path)
        self.wine = shutil.which("wine") or shutil.which("wine64")
        self.wineserver = shutil.which("wineserver")
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env.update({
            "WINEPREFIX": self.path,
            "WINEDEBUG": "-all",
            # No Mono or Gecko installers: nothing here needs them, and they would ask.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        })
        if chinese:
            env.update({"LOCPATH": chinese_locale_dir(os.path.dirname(self.path)),
                        "LC_ALL": CHINESE_LOCALE, "LANG": CHINESE_LOCALE})
        self.env = env

    def _call(self, args, timeout, stdin=b"", env=None):
        """Runs a program to its end. Its output goes through files, not pipes: Wine's service
        processes inherit the descriptors and outlive the program, so a pipe would not end."""
        full_env = dict(self.env)
        full_env.update(env or {})
        with tempfile.TemporaryFile() as given, tempfile.TemporaryFile() as out, \
                tempfile.TemporaryFile() as err:
            given.write(stdin)
            given.seek(0)
            process = subprocess.Popen(args, env=full_env, stdin=given, stdout=out, stderr=err)
            try:
                code = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(args, code, out.read(), err.read())

    def start(self):
        if not os.path.isdir(os.path.join(self.path, "drive_c")):
            self._call([self.wine, "wineboot", "-i"], timeout=300)
        # The server goes to the background and keeps the descriptors it was given: give it none
        # that anyone waits on.
        subprocess.run([self.wineserver, "-p"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        # The first program of a server starts its services, the mount manager among them,
        # which writes the serial device map; wait for that before replacing it.
        self._call([self.wine, "reg", "query", r"HKLM\Hardware\DeviceMap\SerialComm"],
                   timeout=120)

    def stop(self):
        try:
            self._call([self.wineserver, "-k"], timeout=30)
        except subprocess.TimeoutExpired:
            pass

    def map_ports(self, ports):
        """Makes `ports` ({"COM5": "/dev/pts/7"}, in registry order) the machine's only ports."""
        dosdevices = os.path.join(self.path, "dosdevices")
        for entry in os.listdir(dosdevices):
            if entry.startswith("com"):
                os.unlink(os.path.join(dosdevices, entry))
        # The key is volatile, like its parent, and stays; only its values are replaced. Wine
        # lists values in name order, so the names carry the intended order.
        lines = ["Windows Registry Editor Version 5.00", "",
                 r"[HKEY_LOCAL_MACHINE\Hardware\DeviceMap\SerialComm]"]
        for value_name, _ in self._serial_comm_values():
            lines.append('"%s"=-' % value_name.replace("\\", "\\\\"))
        for number, (name, target) in enumerate(ports.items()):
            os.symlink(target, os.path.join(dosdevices, name.lower()))
            lines.append('"\\\\Device\\\\VLSerial%03d"="%s"' % (number, name))
        reg_file = os.path.join(self.path, "serialcomm.reg")
        with open(reg_file, "w", encoding="utf-8") as handle:
            handle.write("\r\n".join(lines) + "\r\n")
        result = self._call([self.wine, "regedit", "/S", "Z:" + reg_file.replace("/", "\\")],
                            timeout=120)
        if result.returncode != 0 or self.serial_comm() != list(ports):
            raise RuntimeError("could not write the serial device map: %s" %
                               result.stderr.decode(errors="replace"))

    def _serial_comm_values(self):
        result = self._call([self.wine, "reg", "query", r"HKLM\Hardware\DeviceMap\SerialComm"],
                            timeout=120)
        values = []
        for line in result.stdout.decode(errors="replace").splitlines():
            fields = line.split()
            if len(fields) == 3 and fields[1] == "REG_SZ":
                values.append((fields[0], fields[2]))
        return values

    def serial_comm(self):
        """The port names in the serial device map, in the order Wine lists them."""
        return [name for _, name in self._serial_comm_values()]

    def environment_variable(self, name):
        """A variable of the Windows environment as this prefix's programs see it (Wine sets
        the profile's folders itself, whatever the Unix environment says)."""
        result = self._call([self.wine, "cmd", "/c", "echo", "%" + name + "%"], timeout=120)
        return result.stdout.decode(errors="replace").strip()

    def unix_path(self, windows_path):
        """The Unix path of a Windows one ("C:\\users\\x"), through the prefix's drive links."""
        drive, _, rest = windows_path.partition(":")
        return os.path.join(self.path, "dosdevices", drive.lower() + ":",
                            *[part for part in rest.split("\\") if part])

    def run(self, args, stdin=b"", timeout=300, env=None):
        """Runs a Windows program; its output comes back as bytes."""
        return self._call([self.wine] + list(args), timeout, stdin=stdin, env=env)
