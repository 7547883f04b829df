"""Sending from the interactive menu with the answers piped into standard input: the prompts'
retries and give-up, the automatic choice on an empty port answer, and the report lines."""

import os
import select
import subprocess
import unittest

from simharness import ModemSim, modem, vlcheck_binary

UTF8 = {"LANG": "C.UTF-8"}
NUMBERS_PROMPT = "请输入接收短信的号码: "
NUMBERS_WRONG = "您输入的号码有误，请重新输入\n"
PORTS_PROMPT = "请输入设备端口号(例:选择COM3,请输入3):"
PORTS_WRONG = "您输入的设备端口号有误，请重新输入\n"
TEXT_PROMPT = "请输入短信内容:"
GIVE_UP = "输入的错误次数过多，返回主界面\n\n\n"
GREEN = "\033[0;92m"
RED = "\033[0;91m"
NORMAL = "\033[0m"


def sent_line(port, number):
    return "端口 %s 发送到 %s 的短信发送成功\n" % (port, number)


def failed_line(port, number, reason):
    return "端口 %s 发送到 %s 的短信发送失败,失败原因: %s\n" % (port, number, reason)


class MenuSend(unittest.TestCase):
    def run_menu(self, sim, answers):
        result = sim.run_vlcheck([], stdin=answers, env=UTF8)
        self.assertEqual(result.returncode, 0)
        out = result.stdout.decode("utf-8")
        self.assertNotIn("\033[", out)  # redirected output carries no colour sequences
        return out

    def test_send_through_listed_ports(self):
        with ModemSim({"modems": [modem("COM3", "MG301")]}) as sim:
            out = self.run_menu(sim, "1" "10086 13800000000\n" "3,9\n" "hello\n" "q")
            self.assertIn("\n" + NUMBERS_PROMPT + "\n\n" + PORTS_PROMPT + "\n\n" + TEXT_PROMPT
                          + "\n", out)
            report = (sent_line("COM3", "10086") + sent_line("COM3", "13800000000")
                      + failed_line("COM9", "10086", "没有此端口")
                      + failed_line("COM9", "13800000000", "没有此端口"))
            self.assertIn(report, out)
            texts = [m["text"] for m in sim.messages("COM3")]
            self.assertEqual(texts[0], "hello")
            self.assertTrue(texts[1].startswith("hello 20"), texts)

    def test_empty_port_answer_chooses_automatically_and_empty_text_is_the_default(self):
        with ModemSim({"modems": [modem("COM3", "MG301"), modem("COM4", "M35", iccid="")]}) as sim:
            out = self.run_menu(sim, "1" "10086\n" "\n" "\n" "q")
            self.assertIn(sent_line("COM3", "10086"), out)
            self.assertNotIn("COM4 发送到", out)
            self.assertEqual([m["text"] for m in sim.messages("COM3")], [" Varnel短信为您服务 "])

    def test_three_wrong_destination_answers_return_to_the_menu(self):
        with ModemSim({"modems": [modem("COM3", "MG301")]}) as sim:
            out = self.run_menu(sim, "1" "1234\n" "abc\n" "13800000000，10086\n" "q")
            self.assertEqual(out.count(NUMBERS_PROMPT), 3)
            self.assertEqual(out.count(NUMBERS_WRONG), 3)
            self.assertIn(NUMBERS_WRONG + GIVE_UP, out)
            self.assertNotIn(PORTS_PROMPT, out)
            self.assertEqual(sim.messages(), [])

    def test_wrong_port_answers_retry_then_give_up(self):
        with ModemSim({"modems": [modem("COM3", "MG301")]}) as sim:
            out = self.run_menu(sim, "1" "10086\n" "COM3\n" "3.\n" "9\n" "q")
            self.assertEqual(out.count(PORTS_WRONG), 3)
            self.assertIn(PORTS_WRONG + GIVE_UP, out)
            self.assertNotIn(TEXT_PROMPT, out)
            self.assertEqual(sim.messages(), [])

    def test_end_of_input_at_any_prompt_quits_without_sending(self):
        # Ctrl-D at a prompt: out at once, nothing sent, no retry, no further table.
        cases = [
            ("1", NUMBERS_PROMPT),
            ("1" "10086\n", PORTS_PROMPT),
            ("1" "10086\n" "3\n", TEXT_PROMPT),
            ("1" "10086\n" "\n", TEXT_PROMPT),  # after the automatic choice too
            ("2", PORTS_PROMPT),
            ("d", PORTS_PROMPT),
        ]
        with ModemSim({"modems": [modem("COM3", "MG301")]}) as sim:
            for answers, last_prompt in cases:
                with self.subTest(answers=answers):
                    out = self.run_menu(sim, answers)
                    self.assertTrue(out.endswith(last_prompt + "\n"), out[-200:])
                    self.assertEqual(out.count("cost time"), 1)
                    self.assertNotIn(NUMBERS_WRONG, out)
                    self.assertNotIn(PORTS_WRONG, out)
            self.assertEqual(sim.messages(), [])
            self.assertFalse([c for c in sim.commands() if c.upper().startswith("AT+CMG")])

    def test_d_key_asks_for_ports_only(self):
        with ModemSim({"modems": [modem("COM3", "MG301")]}) as sim:
            out = self.run_menu(sim, "d" "x\n" "3\n" "q")
            self.assertEqual(out.count(PORTS_PROMPT), 2)
            self.assertEqual(out.count(PORTS_WRONG), 1)
            self.assertNotIn(NUMBERS_PROMPT, out)
            self.assertNotIn(TEXT_PROMPT, out)
            self.assertEqual(sim.messages(), [])


class ReportColours(unittest.TestCase):
    def run_on_terminal(self, sim, answers):
        """Runs the menu with standard output on a pseudo-terminal (so colours are written)."""
        master, slave = os.openpty()
        process = subprocess.Popen([vlcheck_binary()], stdin=subprocess.PIPE, stdout=slave,
                                   stderr=subprocess.DEVNULL, env=sim.env({"LANG": "C.UTF-8"}))
        os.close(slave)
        process.stdin.write(answers.encode("utf-8"))
        process.stdin.close()
        out = b""
        while True:
            ready, _, _ = select.select([master], [], [], 120)
            if not ready:
                process.kill()
                break
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal's other side has closed
                break
            if not chunk:
                break
            out += chunk
        process.wait(30)
        os.close(master)
        return out.decode("utf-8").replace("\r\n", "\n")

    def test_success_lines_are_green_and_failures_red(self):
        with ModemSim({"modems": [modem("COM3", "MG301")]}) as sim:
            out = self.run_on_terminal(sim, "1" "10086\n" "3,9\n" "hi\n" "q")
        green = "".join(GREEN + piece + NORMAL
                        for piece in ("端口 ", "COM3", " 发送到 ", "10086", " 的短信发送成功"))
        red = "".join(RED + piece + NORMAL for piece in (
            "端口 ", "COM9", " 发送到 ", "10086", " 的短信发送失败,失败原因: ", "没有此端口"))
        self.assertIn(green + "\n" + red + "\n", out)


if __name__ == "__main__":
    unittest.main()
