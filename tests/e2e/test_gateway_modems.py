"""The gateway's modem side end to end: `vlcheck serve` over simulated modems. Every accepted
message reaches exactly one modem or ends failed/unknown, also across a kill -9; a modem that
refuses is blocked and its messages go elsewhere; a modem that moves to another port keeps its
counters; daily limits; a message for a port that has no modem waits without holding up the
others; texts arrive exactly as given, 7-bit or UCS-2."""

import sqlite3
import time
import unittest

import test_send
from gatewayharness import Gateway, wait_until
from simharness import ModemSim, modem, optional_gammu

gammu = optional_gammu()  # the independent decoder's second opinion on the PDUs


def network_delay(ms):
    """Every payload's answer comes `ms` later: a modem that takes that long to send."""
    return {"on": "payload", "action": "delay", "ms": ms}


def gateway_for(sim, *args, **kwargs):
    return Gateway(args=list(args), env={"VLCHECK_SERIAL_MAP": sim.map_dir}, **kwargs)


def modems(gateway):
    status, body = gateway.get_json("/v1/modems")
    assert status == 200, body
    return {m["com"]: m for m in body["modems"]}


def wait_ready(gateway, ports, timeout=30.0):
    wait_until(lambda: all(modems(gateway).get(p, {}).get("state") == "ready" for p in ports),
               timeout, what="modems %s ready" % ports)


def post(gateway, to, text="hello", port=None):
    document = {"to": to, "text": text}
    if port:
        document["port"] = port
    status, body = gateway.post_json("/v1/messages", document)
    assert status == 202, body
    return [m["id"] for m in body["messages"]]


def messages(gateway):
    status, body = gateway.get_json("/v1/messages?limit=1000")
    assert status == 200, body
    return {m["id"]: m for m in body["messages"]}


def settled(gateway, ids):
    """The messages once none of them is queued or sending any more."""
    def check():
        found = messages(gateway)
        if all(found[i]["state"] not in ("queued", "sending") for i in ids):
            return found
        return None
    return wait_until(check, timeout=90, what="messages %s settled" % ids[:5])


class ExactlyOnce(unittest.TestCase):
    def test_every_message_reaches_one_modem_once_across_a_kill_and_a_restart(self):
        scenario = {"modems": [modem("COM%d" % n, family, faults=[network_delay(250)])
                               for n, family in ((3, "MG301"), (4, "ME909S"), (5, "M35"),
                                                 (6, "MG301"))]}
        numbers = ["1380013%04d" % n for n in range(40)]
        with ModemSim(scenario) as sim:
            gateway = gateway_for(sim)
            try:
                gateway.start()
                wait_ready(gateway, ["COM3", "COM4", "COM5", "COM6"])
                ids = post(gateway, numbers, "once each")
                wait_until(lambda: len(sim.messages()) >= 10, what="ten messages sent")
                gateway.kill()
                gateway.start()
                found = settled(gateway, ids)
            finally:
                gateway.stop()
                gateway.cleanup()
            received = [e["to"] for e in sim.messages()]

        self.assertEqual(sorted(set(received)), sorted(received), "a message was sent twice")
        by_number = {found[i]["to"]: found[i] for i in ids}
        for number, message in by_number.items():
            with self.subTest(number=number, state=message["state"]):
                self.assertIn(message["state"], ("sent", "unknown"))
                if message["state"] == "sent":
                    self.assertIn(number, received)
        # Only a message that was being sent at the kill may be unknown.
        unknown = [m for m in by_number.values() if m["state"] == "unknown"]
        self.assertLessEqual(len(unknown), 4)
        self.assertTrue(all(number in by_number for number in received))


class Refusals(unittest.TestCase):
    def test_a_modem_that_refuses_is_blocked_and_its_messages_go_elsewhere(self):
        refusing = {"on": "payload", "action": "cms_error", "code": 304}
        scenario = {"modems": [modem("COM3", "MG301", faults=[refusing]),
                               modem("COM4", "ME909S")]}
        with ModemSim(scenario) as sim:
            with gateway_for(sim, "--block-after", "2", "--block-for", "3") as gateway:
                wait_ready(gateway, ["COM3", "COM4"])
                ids = post(gateway, ["1380000%04d" % n for n in range(6)])
                found = settled(gateway, ids)
                self.assertEqual({found[i]["state"] for i in ids}, {"sent"})
                self.assertEqual({found[i]["port"] for i in ids}, {"COM4"})
                refused = [found[i] for i in ids if found[i]["attempts"] == 2]
                self.assertEqual(len(refused), 2)  # then COM3 was blocked
                com3 = modems(gateway)["COM3"]
                self.assertEqual((com3["state"], com3["failed_in_a_row"]), ("blocked", 2))
                self.assertEqual(len(sim.messages("COM4")), 6)

                # The block ends; the modem is tried again, refuses, and is blocked at once.
                wait_until(lambda: modems(gateway)["COM3"]["state"] == "ready", timeout=10,
                           what="COM3 back")
                [again] = post(gateway, "13900000000")
                found = settled(gateway, [again])
                self.assertEqual((found[again]["state"], found[again]["port"]), ("sent", "COM4"))
                self.assertEqual(found[again]["attempts"], 2)
                self.assertEqual(modems(gateway)["COM3"]["state"], "blocked")
                log = gateway.stderr_text()
                self.assertIn("COM3 modem blocked until", log)
                self.assertIn("COM3 modem back", log)

    def test_a_message_every_modem_refuses_fails_with_the_last_error(self):
        scenario = {"modems": [modem("COM%d" % n, "MG301",
                                     faults=[{"on": "payload", "action": "cms_error",
                                              "code": 300 + n}]) for n in (3, 4)]}
        with ModemSim(scenario) as sim:
            with gateway_for(sim, "--attempts", "2") as gateway:
                wait_ready(gateway, ["COM3", "COM4"])
                [any_port, named] = post(gateway, "13800000001") + post(
                    gateway, "13800000002", port="COM4")
                found = settled(gateway, [any_port, named])
                self.assertEqual(found[any_port]["state"], "failed")
                self.assertEqual(found[any_port]["attempts"], 2)
                self.assertIn("+CMS ERROR: 30", found[any_port]["error"])
                # A message for one port is never tried elsewhere.
                self.assertEqual(found[named]["state"], "failed")
                self.assertEqual(found[named]["attempts"], 1)
                self.assertEqual(found[named]["error"], "+CMS ERROR: 304")


    def test_a_line_dropped_after_the_payload_leaves_the_message_unknown_and_the_modem_gone(
            self):
        scenario = {"modems": [modem("COM3", "MG301", faults=[{"on": "payload",
                                                               "action": "drop"}]),
                               modem("COM4", "ME909S")]}
        with ModemSim(scenario) as sim:
            with gateway_for(sim) as gateway:
                wait_ready(gateway, ["COM3", "COM4"])
                [dropped] = post(gateway, "13800000001")
                found = settled(gateway, [dropped])
                self.assertEqual((found[dropped]["state"], found[dropped]["port"]),
                                 ("unknown", "COM3"))
                self.assertIn("it may have been sent", found[dropped]["error"])
                wait_until(lambda: modems(gateway)["COM3"]["state"] == "gone", timeout=5,
                           what="COM3 gone")
                [later] = post(gateway, "13800000002")
                found = settled(gateway, [later])
                self.assertEqual(found[later]["port"], "COM4")
                # Never sent again by itself.
                self.assertEqual(messages(gateway)[dropped]["attempts"], 1)
                self.assertEqual([e["to"] for e in sim.messages("COM4")], ["13800000002"])


class Stopping(unittest.TestCase):
    def test_sigterm_lets_the_message_in_progress_finish_and_leaves_the_rest_queued(self):
        scenario = {"modems": [modem("COM3", "MG301", faults=[network_delay(1500)])]}
        with ModemSim(scenario) as sim:
            with gateway_for(sim) as gateway:
                wait_ready(gateway, ["COM3"])
                first, second = post(gateway, ["13800000001", "13800000002"])
                wait_until(lambda: sim.messages("COM3"), what="the first payload out")
                self.assertEqual(gateway.stop(), 0)
                states = dict(sqlite3.connect(gateway.db).execute(
                    "SELECT id, state FROM messages").fetchall())
                self.assertEqual(states, {first: "sent", second: "queued"})
                self.assertIn("COM3 message %d sent" % first, gateway.stderr_text())


class Ports(unittest.TestCase):
    def test_a_modem_back_under_another_port_keeps_its_counters_and_takes_that_ports_messages(
            self):
        scenario = {"modems": [modem("COM3", "MG301"), modem("COM4", "ME909S")]}
        with ModemSim(scenario) as sim:
            with gateway_for(sim, "--rescan", "1") as gateway:
                wait_ready(gateway, ["COM3", "COM4"])
                # A message for a port no modem is on waits and holds up nothing.
                [waiting] = post(gateway, "13800000009", port="COM9")
                sent = post(gateway, ["1380000000%d" % n for n in range(3)], port="COM3")
                sent += post(gateway, "13800000004")
                found = settled(gateway, sent)
                self.assertEqual({found[i]["state"] for i in sent}, {"sent"})
                self.assertEqual(messages(gateway)[waiting]["state"], "queued")
                before = modems(gateway)["COM3"]
                self.assertEqual(before["sent_today"], 3)

                # Unplugged, and back in another socket: the message for COM9 goes out there,
                # and the modem's row counts on.
                sim.move("COM3", "COM9", after_ms=1500)
                wait_until(lambda: modems(gateway)["COM3"]["state"] == "gone", timeout=5,
                           what="the idle worker noticing its port is gone")
                found = settled(gateway, [waiting])
                self.assertEqual((found[waiting]["state"], found[waiting]["port"]),
                                 ("sent", "COM9"))
                self.assertEqual([e["to"] for e in sim.messages("COM9")], ["13800000009"])
                after = modems(gateway)
                self.assertNotIn("COM3", after)
                self.assertEqual(after["COM9"]["imei"], before["imei"])
                self.assertEqual(after["COM9"]["sent_today"], 4)

    def test_ports_without_a_usable_modem_get_rows_and_are_checked_again(self):
        scenario = {"modems": [modem("COM3", "MG301", silent=True),
                               modem("COM4", "MG301", iccid="")]}
        with ModemSim(scenario) as sim:
            with gateway_for(sim, "--rescan", "1") as gateway:
                wait_until(lambda: {p: m["state"] for p, m in modems(gateway).items()} ==
                           {"COM3": "not_modem", "COM4": "no_sim"}, what="the port rows")
                # The silent port is probed again at every rescan.
                wait_until(lambda: len([e for e in sim.events("open", "COM3")]) >= 2,
                           what="a rescan of COM3")


class DailyLimit(unittest.TestCase):
    def test_a_card_at_its_daily_limit_sends_no_more_that_day(self):
        scenario = {"modems": [modem("COM3", "MG301"), modem("COM4", "ME909S")]}
        with ModemSim(scenario) as sim:
            with gateway_for(sim, "--daily-limit", "2") as gateway:
                wait_ready(gateway, ["COM3", "COM4"])
                ids = post(gateway, ["1380000%04d" % n for n in range(6)])
                wait_until(lambda: [m["state"] for m in messages(gateway).values()].count(
                    "sent") == 4, what="four messages sent")
                time.sleep(1.0)  # nothing more goes out
                found = messages(gateway)
                self.assertEqual(sorted(found[i]["state"] for i in ids),
                                 ["queued"] * 2 + ["sent"] * 4)
                self.assertEqual(len(sim.messages("COM3")), 2)
                self.assertEqual(len(sim.messages("COM4")), 2)
                self.assertEqual({m["state"] for m in modems(gateway).values()}, {"blocked"})
                self.assertIn("daily limit of 2 messages", gateway.stderr_text())


class Texts(unittest.TestCase):
    def test_texts_arrive_exactly_as_given_in_7_bit_or_ucs_2(self):
        seven_bit = 'Hello @£$¥ [x] {y} ~^|\\ €"q"'
        long_seven_bit = "A" * 150 + "€" * 10  # 170 septets: two parts
        ucs2 = "你好，世界 \U0001F642 ok"
        long_ucs2 = "中" * 66 + "\U0001F642" + "文" * 10  # two parts, the pair kept whole
        cases = [(seven_bit, 0, 1), (long_seven_bit, 0, 2), (ucs2, 8, 1), (long_ucs2, 8, 2)]
        scenario = {"modems": [modem("COM4", "ME909S"), modem("COM5", "MC323")]}
        with ModemSim(scenario) as sim:
            with gateway_for(sim) as gateway:
                wait_ready(gateway, ["COM4", "COM5"])
                ids = []
                for n, (text, _, _) in enumerate(cases):
                    ids += post(gateway, "1380000000%d" % n, text, port="COM4")
                    ids += post(gateway, "1390000000%d" % n, text, port="COM5")
                found = settled(gateway, ids)
                self.assertEqual({found[i]["state"] for i in ids}, {"sent"})
            gsm = sim.messages("COM4")
            joined = {e["to"]: e["text"] for e in sim.events("joined")}
            for n, (text, dcs, parts) in enumerate(cases):
                with self.subTest(text=text):
                    number = "1380000000%d" % n
                    pieces = [e for e in gsm if e["to"] == number]
                    self.assertEqual(len(pieces), parts)
                    self.assertEqual({e["dcs"] for e in pieces}, {dcs})
                    got = joined[number] if parts > 1 else pieces[0]["text"]
                    self.assertEqual(got, text)
                    if parts == 1:
                        self.assertEqual(pieces[0]["codec_text"], text)
                    if gammu is not None:
                        self.assertEqual(test_send.gammu_texts([e["pdu"] for e in pieces]),
                                         [(number, text)])
                    # The CDMA module's own format carries the same text.
                    number = "1390000000%d" % n
                    cdma = [e for e in sim.messages("COM5") if e["to"] == number]
                    got = joined[number] if len(cdma) > 1 else cdma[0]["text"]
                    self.assertEqual(got, text)
