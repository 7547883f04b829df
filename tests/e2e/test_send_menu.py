"""Sending from the interactive menu with the answers piped into standard input: the prompts'
retries and give-up, the automatic choice on an empty port answer, and the report lines."""

import unittest

from simharness import ModemSim, modem

UTF8 = {"LANG": "C.UTF-8"}
NUMBERS_PROMPT = "请输入接收短信的号码: "
NUMBERS_WRONG = "您输入的号码有误，请重新输入\n"
PORTS_PROMPT = "请输入设备端口号(例:选择COM3,请输入3):"
PORTS_WRONG = "您输入的设备端口号有误，请重新输入\n"
TEXT_PROMPT = "请输入短信内容:"
GIVE_UP = "输入的错误次数过多，返回主界面\n\n\n"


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
                      + failed_line("COM9", "10086", "设备未插卡")
                      + failed_line("COM9", "13800000000", "设备未插卡"))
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

    def test_d_key_asks_for_ports_only(self):
        with ModemSim({"modems": [modem("COM3", "MG301")]}) as sim:
            out = self.run_menu(sim, "d" "x\n" "3\n" "q")
            self.assertEqual(out.count(PORTS_PROMPT), 2)
            self.assertEqual(out.count(PORTS_WRONG), 1)
            self.assertNotIn(NUMBERS_PROMPT, out)
            self.assertNotIn(TEXT_PROMPT, out)
            self.assertEqual(sim.messages(), [])


if __name__ == "__main__":
    unittest.main()
