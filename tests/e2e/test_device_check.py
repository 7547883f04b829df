"""Device check and status table through simulated modems: the table byte for byte in GBK and
aligned in UTF-8, the order of the rows, the placeholders, the dialogue each module family
receives, and the keys of the menu loop."""

import re
import unittest

from simharness import ModemSim, modem

TITLE = "Varnel短信设备检测 V1.7 "
HEADER = [("端口号", 10), ("波特率", 10), ("AT标识", 15), ("模块型号", 13), ("SMS卡号", 25),
          ("信号强度", 10)]
RULE = 98
SERIAL_HEADER = "设备序列号"
MENU_LINE = "回车键刷新 1发送短信 2接收短信 q退出"
PORTS_PROMPT = "请输入设备端口号(例:选择COM3,请输入3):"

# Modems of several families at both speeds, a silent one, a missing device, a port held by
# another program, a SIM-less module and a port whose name has no COM. Listed out of order.
# The GENERIC module wraps its SIM card number in quotes and blanks three deep: the table's
# tidying takes three passes to reach the digits.
SCENARIO = {"modems": [
    modem("COM10", "MC323", speed=115200, iccid="89860311112222333344", signal=[20, 99]),
    modem("COM2", "MG301", speed=9600, iccid="89860012345678901234", signal=[23, 99],
          serial="861234567890123"),
    modem("COM3", "ME909S", speed=115200, iccid="89860198765432109876", signal=[18, 99],
          serial="867654321098765"),
    modem("COM4", "CLM920", speed=115200, iccid="89860455556666777788", signal=[99, 99],
          serial="862222333344445", mode_config=22),
    modem("COM5", "WISMOQ", speed=9600, iccid="89860300000000000005", signal=[20, 99],
          serial="356789012345678"),
    modem("COM6", "MG301", speed=115200, silent=True),
    modem("COM7", "MG301", missing=True),
    modem("COM8", "MG301", busy=True),
    modem("COM9", "SIEMENS", speed=115200, iccid="", serial="359999999999999"),
    modem("COM11", "Q2406B", speed=9600, iccid="89860311000000000011", signal=[12, 0],
          serial="351111111111111"),
    modem("COM12", "M35", speed=9600, iccid="89860312000000000012", signal=[31, 99],
          serial="352222222222222"),
    modem("CNCA0", "GENERIC", speed=9600, iccid='" " "89860100000000000001" " " ', signal=[15, 99],
          serial="353333333333333"),
]}

NO_SIM, NO_SIGNAL, NO_SERIAL = "未读卡", "无信号", "无效序列号"
UNAVAILABLE, NOT_AT, UNKNOWN = "端口不可用", "不AT", "unknow"


def expected_rows(mc323_serial):
    """(port, speed, AT column, module, SIM, signal, serial) in table order. Every family that
    answers has its module name; the GENERIC module's firmware label ends at its line end."""
    return [
        ("CNCA0", "9600", "OK", "20.3", "89860100000000000001", "15,99", "353333333333333"),
        ("COM2", "9600", "OK", "HuaWeiMG301", "89860012345678901234", "23,99",
         "861234567890123"),
        ("COM3", "115200", "OK", "HuaWeiME909s", "89860198765432109876", "18,99",
         "867654321098765"),
        ("COM4", "115200", "OK", "CLM920_NC5", "89860455556666777788", "99,99",
         "862222333344445"),
        # WISMOQ: the quotes around the SIM card number are tidied away; no serial query.
        ("COM5", "9600", "OK", "WISMOQ", "89860300000000000005", "20,99", NO_SERIAL),
        ("COM6", "115200", NOT_AT, UNKNOWN, NO_SIM, NO_SIGNAL, NO_SERIAL),
        ("COM7", UNKNOWN, UNAVAILABLE, UNKNOWN, NO_SIM, NO_SIGNAL, NO_SERIAL),
        ("COM8", UNKNOWN, UNAVAILABLE, UNKNOWN, NO_SIM, NO_SIGNAL, NO_SERIAL),
        ("COM9", "115200", "OK", "MC35i", NO_SIM, NO_SIGNAL, "359999999999999"),
        ("COM10", "115200", "OK", "HuaWeiMC323", "89860311112222333344", "20,99", mc323_serial),
        ("COM11", "9600", "OK", "Q2406B", "89860311000000000011", "12,0", "351111111111111"),
        ("COM12", "9600", "OK", "Quectel_M35", "89860312000000000012", "31,99",
         "352222222222222"),
    ]


def cell(text, width):
    data = text.encode("gbk")
    return data + b" " * max(0, width - len(data))


def expected_table_lines(rows):
    """The table in GBK, from the "=" rule under the title to the menu line."""
    header = b"".join(cell(t, w) for t, w in HEADER) + SERIAL_HEADER.encode("gbk")
    lines = [b"=" * RULE, header]
    for row in rows:
        widths = [w for _, w in HEADER]
        lines.append(b"-" * RULE)
        lines.append(b"".join(cell(v, w) for v, w in zip(row, widths)) + row[-1].encode("gbk"))
    lines += [b"=" * RULE, b""]
    return lines


def title_prefix():
    title = TITLE.encode("gbk")
    return b" " * (45 - len(title)) + title + b" "


def tables_in(output_gbk):
    """Every table of an output (GBK bytes): a list of line lists, from the title on."""
    lines = output_gbk.split(b"\n")
    starts = [i for i, line in enumerate(lines) if line.startswith(title_prefix())]
    return [lines[i:i + 2 * 12 + 8] for i in starts]


def split_checks(sim, port):
    """The commands a port received, one list per check: every check of a modem that answers
    begins with the one "AT" it hears at its own speed."""
    checks = []
    for text in sim.commands(port):
        if text == "AT" or not checks:
            checks.append([])
        checks[-1].append(text)
    return checks


HANDSHAKE = ["AT", "ATE0", "AT+CMEE=1", "ATI", "AT+CGMI"]
SIGNAL = ["ATI", "AT+CSQ", "AT+COPS?"]
DIALOGUES = {
    "COM2": HANDSHAKE + ["AT+CGMM", "AT+CGSN", "AT^ICCID?"] + SIGNAL,
    "COM3": HANDSHAKE + ["AT+CGMM", "AT+CGSN", "AT^ICCID?"] + SIGNAL,
    # Mode 22 without signal (rssi 99): mode 2 is set, without reading the answer.
    "COM4": HANDSHAKE + ["AT+CGMM", "AT^MODECONFIG?", "AT+WMSN", "AT+CGSN", "AT+CCID"] + SIGNAL
    + ["AT^MODECONFIG=2"],
    "COM5": HANDSHAKE + ["ATI3", "AT+CCID"] + SIGNAL,
    # No SIM card: no signal or operator query. A module that no rule names is named by its
    # own model answer.
    "COM9": HANDSHAKE + ["ATI3", "ATI", "AT+CGMM", "AT+CGSN", "AT+CXXCID"],
    "COM11": HANDSHAKE + ["ATI3", "AT+CGSN", "AT+CCID"] + SIGNAL,
    "COM12": HANDSHAKE + ["ATI3", "ATI", "AT+CGMM", "AT+WMSN", "AT+CGSN", "AT+CCID"] + SIGNAL,
    "CNCA0": HANDSHAKE + ["ATI3", "AT+WMSN", "AT+CGSN", "AT+CCID"] + SIGNAL,
}
STAMP_WRITE = re.compile(r'^AT\^CPBW=1,"(\d{15})",129,"WMSN"$')


class DeviceCheckTable(unittest.TestCase):
    """One simulator, two runs of the program: the first in GBK, the second in UTF-8."""

    @classmethod
    def setUpClass(cls):
        cls.sim = ModemSim(SCENARIO).start()
        gbk = {"LANG": "zh_CN.GBK", "LC_ALL": "", "LC_CTYPE": ""}
        utf8 = {"LANG": "C.UTF-8", "LC_ALL": "", "LC_CTYPE": ""}
        cls.first = cls.sim.run_vlcheck(stdin=b"q", env=gbk)
        cls.second = cls.sim.run_vlcheck(stdin=b"q", env=utf8)
        cls.log = {p: split_checks(cls.sim, p) for p in DIALOGUES.keys() | {"COM6", "COM10"}}

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        cls.sim.cleanup()

    def stamp(self):
        writes = [STAMP_WRITE.match(c) for c in self.log["COM10"][0]]
        writes = [m.group(1) for m in writes if m]
        self.assertEqual(len(writes), 1, self.log["COM10"][0])
        return writes[0]

    def check_table(self, output_gbk, mc323_serial):
        tables = tables_in(output_gbk)
        self.assertEqual(len(tables), 1, output_gbk.decode("gbk", "replace"))
        table = tables[0]
        self.assertRegex(table[0][len(title_prefix()):].decode("ascii"),
                         r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        expected = expected_table_lines(expected_rows(mc323_serial))
        self.assertEqual(table[1:1 + len(expected)], expected)
        rest = table[1 + len(expected):]
        self.assertRegex(rest[0].decode("ascii"), r"^\tcost time \d+ ms$")
        self.assertEqual(rest[1:3], [b"", MENU_LINE.encode("gbk")])

    def test_gbk_table_byte_for_byte(self):
        self.assertEqual(self.first.returncode, 0)
        # The first check writes the MC323's serial stamp; the table cannot show it yet.
        self.check_table(self.first.stdout, NO_SERIAL)

    def test_utf8_table_aligned_and_stamp_read_back(self):
        self.assertEqual(self.second.returncode, 0)
        # Every Chinese character is two columns in both code pages: converted to GBK, the
        # UTF-8 table must be the fixed-width table byte for byte.
        self.check_table(self.second.stdout.decode("utf-8").encode("gbk"), self.stamp())

    def test_elapsed_time_is_wall_time(self):
        # A silent port costs two read windows of about 755 ms; processor time would be ~0.
        ms = int(re.search(rb"cost time (\d+) ms", self.first.stdout).group(1))
        self.assertGreater(ms, 1300)
        self.assertLess(ms, 60000)

    def test_dialogue_of_each_family(self):
        for port, commands in DIALOGUES.items():
            with self.subTest(port=port):
                self.assertEqual(self.log[port][0], commands)
                if port == "COM4":
                    # Now in mode 2, and still without signal: nothing more to change.
                    commands = commands[:-1]
                self.assertEqual(self.log[port][1], commands)

    def test_silent_port_hears_only_at(self):
        self.assertTrue(all(c == "AT" for c in self.log["COM6"][0]), self.log["COM6"])

    def test_speed_is_found_in_order(self):
        # A 9600 modem is never tried at 115200; a 115200 modem first got AT at 9600.
        ignored = {e["port"] for e in self.sim.events("ignored")}
        self.assertNotIn("COM2", ignored)
        self.assertIn("COM3", ignored)
        speeds = {e["speed"] for e in self.sim.events("command", port="COM2")}
        self.assertEqual(speeds, {9600})

    def test_mc323_phone_book_write_then_read(self):
        first, second = self.log["COM10"][0], self.log["COM10"][1]
        stamp = self.stamp()
        head = HANDSHAKE + ["AT+CGMM", "AT+CGSN", 'AT+CPBS="ME"', "AT^CPBR=1"]
        tail = ["AT+CCID"] + SIGNAL
        self.assertEqual(first, head + ['AT^CPBW=1,"%s",129,"WMSN"' % stamp] + tail)
        # The next check finds the entry: no write, signal reports switched off once.
        self.assertEqual(second, head + ["AT^RSSIREP=0"] + tail)
        books = self.sim.events("phonebook", port="COM10")
        self.assertEqual([(b["number"], b["name"]) for b in books], [(stamp, "WMSN")])


class MenuLoop(unittest.TestCase):
    """Keys piped into the menu. Each check sends the one modem (at 9600, no SIM card: a short
    dialogue) one "AT", so the simulator's log counts the checks; the output counts the
    tables."""

    @classmethod
    def setUpClass(cls):
        cls.sim = ModemSim({"modems": [modem("COM3", "MG301", speed=9600, iccid="")]})
        cls.sim.start()

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        cls.sim.cleanup()

    def run_keys(self, keys):
        before = self.sim.commands("COM3").count("AT")
        result = self.sim.run_vlcheck(stdin=keys, timeout=60)
        checks = self.sim.commands("COM3").count("AT") - before
        return result, result.stdout.count(b"cost time "), checks

    def test_keys(self):
        cases = [
            (b"q", 1, 1),      # quit at once
            (b"", 1, 1),       # end of input quits too
            (b"\nq", 2, 3),    # Enter: a check for the key, another for the redraw
            (b"xyq", 1, 1),    # keys that are not menu keys are ignored, and swallow nothing
            (b"Qzq", 1, 1),    # keys are case-sensitive: "Q" is not quit
            # Cursor and function keys are one key each: the "1" of Home's sequence is no send.
            (b"\x1b[A\x1b[1~\x1bOPq", 1, 1),
            (b"\x1b[1~\n\x1b[2~q", 2, 3),
            (b"d3\nq", 2, 2),  # the port prompt alone; nothing is sent
            (b"d", 1, 1),      # the end of input at the port prompt quits
        ]
        for keys, tables, checks in cases:
            with self.subTest(keys=keys):
                result, got_tables, got_checks = self.run_keys(keys)
                self.assertEqual(result.returncode, 0)
                self.assertEqual((got_tables, got_checks), (tables, checks))
                # The run ends where the input did: at the menu, or in the prompt it cancels.
                last = PORTS_PROMPT if keys == b"d" else MENU_LINE
                self.assertTrue(result.stdout.rstrip().endswith(last.encode("utf-8")))
                self.assertEqual(PORTS_PROMPT.encode("utf-8") in result.stdout, keys[0:1] == b"d")
        self.assertEqual(self.sim.messages(), [])


if __name__ == "__main__":
    unittest.main()
