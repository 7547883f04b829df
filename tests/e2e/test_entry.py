"""Entry point: mode choice from the arguments, help and version texts, the argument-count
document, the console code page taken from the locale, and the exit code."""

import os
import pty
import re
import select
import signal
import subprocess
import tempfile
import termios
import time
import unittest

HELP_LINES = [
    '1. 执行Varnel检测工具  执行VLCheck.exe ',
    '2. 查看帮助信息  执行VLCheck.exe help 可以输出本帮助信息 ',
    '3. 通过所有串口设备发送短信 执行 VLCheck.exe[空格]手机号1,手机号2...[空格]"短信内容 "',
    '4. 通过指定串口设备发送短信 执行 VLCheck.exe[空格]串口号1,串口号2...[空格]手机号1,手机号2，...[空格]"短信内容 "',
    '注意: 如果短信内容中有空格，需要用双引号(")括起来，短信内容中的双引号(")需要转义为\\" ',
    '例1: 通过端口COM3给1830000000发送内容为 "Varnel短信 欢迎使用" 的短信则输入',
    '命令1: VLCheck.exe 3 18300000000 "Varnel短信 欢迎使用"',
    '例2: 通过端口COM3,COM4 给1830000000,18500000000 发送内容为 "Varnel短信 欢迎使用" 的短信则输入',
    '命令2: VLCheck.exe 3,4 18300000000,18500000000 "Varnel短信 欢迎使用"',
    # The nine lines stay as they were; each command that came after them adds one line.
    '查看设备状态(JSON文档)  执行 VLCheck.exe status',
    '读取设备中的短信(JSON文档)  执行 VLCheck.exe read 串口号1,串口号2...',
    '运行短信网关(HTTP接口, 消息队列)  执行 VLCheck.exe serve [选项], 选项见 VLCheck.exe serve --help',
]

ARGUMENT_COUNT_DOCUMENT = (b'\n{\n   "code" : 3,\n   "message" : "param count error",\n'
                           b'   "result" : []\n}\n\n')


def vlcheck(args, locale="en_US.UTF-8", extra_env=None):
    """Runs the program with output redirected; returns (stdout bytes, exit code)."""
    env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_CTYPE", "LANG")}
    if locale is not None:
        env["LANG"] = locale
    env.update(extra_env or {})
    with tempfile.TemporaryDirectory() as empty_map:
        env["VLCHECK_SERIAL_MAP"] = empty_map  # no serial port at all
        result = subprocess.run([os.environ["VLCHECK_BIN"]] + list(args), env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return result.stdout, result.returncode


def expected_help(encoding):
    return "".join(line + "\n" for line in HELP_LINES).encode(encoding)


class HelpText(unittest.TestCase):
    def check_help(self, out, encoding):
        self.assertTrue(out.startswith(b"\n"), out[:40])
        banner, empty, rest = out[1:].split(b"\n", 2)
        self.assertIn(b"Varnel", banner)
        self.assertEqual(empty, b"")
        self.assertEqual(rest, expected_help(encoding))

    def test_help_in_the_locale_code_page(self):
        for locale, encoding in (("zh_CN.GBK", "gbk"), ("zh_CN.gbk", "gbk"),
                                 ("en_US.UTF-8", "utf-8"), ("C", "utf-8"), (None, "utf-8")):
            with self.subTest(locale=locale):
                out, code = vlcheck(["help"], locale)
                self.assertEqual(code, 0)
                self.check_help(out, encoding)

    def test_lc_all_wins_over_lang(self):
        out, _ = vlcheck(["help"], "en_US.UTF-8", {"LC_ALL": "zh_CN.GBK"})
        self.check_help(out, "gbk")

    def test_every_help_alias_prints_the_same_text(self):
        reference, _ = vlcheck(["help"], "zh_CN.GBK")
        for alias in ("/?", "-help", "--help", "-h", "--h"):
            with self.subTest(alias=alias):
                self.assertEqual(vlcheck([alias], "zh_CN.GBK"), (reference, 0))

    def test_redirected_output_has_no_colour_sequences(self):
        out, _ = vlcheck(["help"])
        self.assertNotIn(b"\x1b", out)

    def test_banner_is_green_on_a_terminal(self):
        master, slave = pty.openpty()
        try:
            env = dict(os.environ, LANG="en_US.UTF-8")
            env.pop("LC_ALL", None)
            proc = subprocess.Popen([os.environ["VLCHECK_BIN"], "help"], stdout=slave,
                                    stdin=subprocess.DEVNULL, env=env)
            os.close(slave)
            slave = None
            out = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the other side closed
                    break
                if not chunk:
                    break
                out += chunk
            self.assertEqual(proc.wait(timeout=30), 0)
        finally:
            os.close(master)
            if slave is not None:
                os.close(slave)
        # Green, the banner, back to normal; the usage lines are in the normal colour.
        self.assertRegex(out, rb"\x1b\[[0-9;]*92m[^\x1b]*Varnel[^\x1b]*\x1b\[0m")
        self.assertEqual(out.count(b"\x1b["), 2)


class TerminalKeys(unittest.TestCase):
    def test_interrupt_while_a_key_is_awaited_gives_the_terminal_back(self):
        master, slave = pty.openpty()
        with tempfile.TemporaryDirectory() as empty_map:
            env = dict(os.environ, LANG="en_US.UTF-8", VLCHECK_SERIAL_MAP=empty_map)
            env.pop("LC_ALL", None)
            proc = subprocess.Popen([os.environ["VLCHECK_BIN"]], stdin=slave, stdout=slave,
                                    stderr=slave, env=env, start_new_session=True)
            try:
                out = b""
                deadline = time.monotonic() + 60
                menu = "q退出".encode()
                while menu not in out and time.monotonic() < deadline:
                    if select.select([master], [], [], 0.5)[0]:
                        out += os.read(master, 4096)
                self.assertIn(menu, out)
                # The menu waits for one key: no echo, no line editing.
                while time.monotonic() < deadline:
                    if not termios.tcgetattr(slave)[3] & termios.ICANON:
                        break
                    time.sleep(0.05)
                self.assertFalse(termios.tcgetattr(slave)[3] & termios.ECHO)
                proc.send_signal(signal.SIGINT)
                self.assertEqual(proc.wait(timeout=30), -signal.SIGINT)
                lflag = termios.tcgetattr(slave)[3]
                self.assertTrue(lflag & termios.ECHO)
                self.assertTrue(lflag & termios.ICANON)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                os.close(master)
                os.close(slave)


class VersionLine(unittest.TestCase):
    def test_version_aliases(self):
        for locale, encoding in (("zh_CN.GBK", "gbk"), ("en_US.UTF-8", "utf-8")):
            pattern = re.compile(
                b"\n" + re.escape("1.7版本 编译时间 ".encode(encoding)) +
                rb"[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9]" +
                re.escape("  编译器版本".encode(encoding)) + rb"[0-9]+\n")
            for alias in ("version", "-version", "--version", "v", "-v"):
                with self.subTest(locale=locale, alias=alias):
                    out, code = vlcheck([alias], locale)
                    self.assertEqual(code, 0)
                    self.assertRegex(out, pattern)
                    self.assertTrue(pattern.fullmatch(out), out)


class ArgumentCount(unittest.TestCase):
    def test_anything_else_with_the_wrong_count_gets_the_argument_count_document(self):
        cases = [["--v"], ["Help"], ["HELP"], ["-V"], ["help "], ["13800138000"], [""],
                 ["3", "13800138000", "hi", "extra"], ["1", "2", "3", "4", "5"]]
        for args in cases:
            for locale in ("zh_CN.GBK", "en_US.UTF-8"):
                with self.subTest(args=args, locale=locale):
                    self.assertEqual(vlcheck(args, locale), (ARGUMENT_COUNT_DOCUMENT, 0))


if __name__ == "__main__":
    unittest.main()
