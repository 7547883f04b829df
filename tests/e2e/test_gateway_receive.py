"""The gateway receives end to end: `vlcheck serve` over simulated modems that deliver messages.
Every message is stored once and only then deleted from its modem, whatever arrives when
(while the gateway sends, while it is down, across a kill -9 between the commit and the
delete, into a full storage); long messages are joined across a restart; --keep-on-modem
stores each message once and deletes nothing; delivery reports are asked for and matched."""

import os
import signal
import sys
import tempfile
import unittest

from gatewayharness import Gateway
from simharness import ModemSim, modem
from test_gateway_modems import network_delay, post, wait_ready, wait_until

SENDER = "+8613912345678"


def gateway_for(sim, *args, env=None, **kwargs):
    environment = {"VLCHECK_SERIAL_MAP": sim.map_dir}
    environment.update(env or {})
    return Gateway(args=list(args), env=environment, **kwargs)


def inbox(gateway):
    status, body = gateway.get_json("/v1/inbox?limit=1000")
    assert status == 200, body
    return body["messages"]


def wait_inbox(gateway, count, timeout=30.0):
    return wait_until(lambda: len(inbox(gateway)) >= count and inbox(gateway), timeout,
                      what="%d inbox rows" % count)


def deleted(sim, port="COM3"):
    return [(e["storage"], e["index"]) for e in sim.events("deleted", port=port)]


def read_file(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def part(seq, text, ref=7, count=3, **fields):
    message = {"from": SENDER, "text": text, "coding": "7bit",
               "concat": {"ref": ref, "count": count, "seq": seq}}
    message.update(fields)
    return message


class Receiving(unittest.TestCase):
    def test_stored_once_then_deleted_whenever_it_arrives(self):
        # One waits from before the start; one arrives while the gateway is idle, one while it
        # sends (the payload's answer takes a second). The on-receive command sees each once.
        scenario = {"modems": [modem("COM3", "MG301", speed=9600,
                                     storages={"SM": [{"from": "10086", "text": "before"}]},
                                     faults=[network_delay(1500)])]}
        with tempfile.TemporaryDirectory(prefix="vlcheck-receive-") as out, \
                ModemSim(scenario) as sim:
            hook = "%s -c \"import sys; open(sys.argv[1], 'a').write(sys.stdin.read())\" '%s'" % (
                sys.executable, os.path.join(out, "runs"))
            with gateway_for(sim, "--on-receive", hook) as gateway:
                wait_ready(gateway, ["COM3"])
                wait_inbox(gateway, 1)
                sim.deliver("COM3", **{"from": SENDER, "text": "\u4f60\u597d idle"})
                wait_inbox(gateway, 2)
                sent = post(gateway, "10010", "going out")[0]
                wait_until(lambda: sim.events("message", port="COM3"), what="the send")
                sim.deliver("COM3", **{"from": SENDER, "text": "during the send"})
                rows = wait_inbox(gateway, 3)
                wait_until(lambda: gateway.get_json("/v1/messages/%d" % sent)[1]["state"] ==
                           "sent", what="the message sent")
                wait_until(lambda: len(deleted(sim)) == 3, what="three deletes")
                wait_until(lambda: read_file(os.path.join(out, "runs")).count("\n") == 3,
                           what="three runs of the command")
            self.assertEqual([(r["from"], r["text"], r["parts"], r["complete"], r["com"])
                              for r in rows],
                             [("10086", "before", 1, True, "COM3"),
                              (SENDER, "\u4f60\u597d idle", 1, True, "COM3"),
                              (SENDER, "during the send", 1, True, "COM3")])
            self.assertEqual(rows[0]["time"], "2024-05-31 17:30:05")
            self.assertEqual(len(deleted(sim)), 3)
            self.assertEqual(read_file(os.path.join(out, "runs")).count("\"text\""), 3)

    def test_a_long_poll_wakes_on_a_received_message(self):
        scenario = {"modems": [modem("COM3", "MG301", speed=9600)]}
        with ModemSim(scenario) as sim, gateway_for(sim) as gateway:
            wait_ready(gateway, ["COM3"])
            sim.deliver("COM3", at_ms=500, **{"from": SENDER, "text": "wake up"})
            status, body = gateway.get_json("/v1/inbox?wait=30")
            self.assertEqual(status, 200)
            self.assertEqual([m["text"] for m in body["messages"]], ["wake up"])

    def test_three_parts_out_of_order_across_a_restart(self):
        scenario = {"modems": [modem("COM3", "MG301", speed=9600)]}
        with ModemSim(scenario) as sim:
            gateway = gateway_for(sim)
            try:
                gateway.start()
                wait_ready(gateway, ["COM3"])
                sim.deliver("COM3", **part(3, "three"))
                sim.deliver("COM3", **part(1, "one "))
                wait_until(lambda: len(deleted(sim)) == 2, what="two parts taken")
                self.assertEqual(inbox(gateway), [])  # the parts wait for the rest
                self.assertEqual(gateway.stop(), 0)
                sim.deliver("COM3", **part(2, "two "))  # waits on the modem
                wait_until(lambda: sim.events("incoming", port="COM3")[2:], what="part 2")
                gateway.start()
                rows = wait_inbox(gateway, 1)
                self.assertEqual([(r["text"], r["parts"], r["complete"]) for r in rows],
                                 [("one two three", 3, True)])
                wait_until(lambda: len(deleted(sim)) == 3, what="part 2 deleted")
            finally:
                gateway.stop()
                gateway.cleanup()

    def test_incomplete_after_the_part_wait_and_a_late_part_on_its_own(self):
        scenario = {"modems": [modem("COM3", "MG301", speed=9600)]}
        with ModemSim(scenario) as sim, gateway_for(sim, "--part-wait", "1") as gateway:
            wait_ready(gateway, ["COM3"])
            sim.deliver("COM3", **part(1, "one ", ref=9))
            rows = wait_inbox(gateway, 1)
            self.assertEqual([(r["text"], r["parts"], r["complete"]) for r in rows],
                             [("one ", 1, False)])
            sim.deliver("COM3", **part(2, "two", ref=9))
            rows = wait_inbox(gateway, 2)
            self.assertEqual([(r["text"], r["complete"]) for r in rows[1:]], [("two", False)])

    def test_a_kill_between_the_commit_and_the_delete(self):
        scenario = {"modems": [modem("COM3", "MG301", speed=9600)]}
        with ModemSim(scenario) as sim:
            gateway = gateway_for(sim, env={"VLCHECK_TEST_DELETE_DELAY_MS": "30000"})
            try:
                gateway.start()
                wait_ready(gateway, ["COM3"])
                sim.deliver("COM3", **{"from": SENDER, "text": "once"})
                wait_inbox(gateway, 1)
                gateway.kill()
                self.assertEqual(deleted(sim), [])  # still on the modem
                del gateway.extra_env["VLCHECK_TEST_DELETE_DELAY_MS"]
                gateway.start()
                wait_until(lambda: deleted(sim), what="the delete after the restart")
                self.assertEqual([r["text"] for r in inbox(gateway)], ["once"])
            finally:
                gateway.stop()
                gateway.cleanup()

    def test_a_full_storage_is_emptied(self):
        # Three fill the storage before the start; four more are held back by the modem and
        # arrive as the gateway makes room.
        stored = [{"from": SENDER, "text": "stored %d" % i} for i in range(3)]
        scenario = {"modems": [modem("COM3", "MG301", speed=9600, capacity=3,
                                     storages={"SM": stored})]}
        with ModemSim(scenario) as sim:
            for i in range(4):
                sim.deliver("COM3", **{"from": SENDER, "text": "held %d" % i})
            wait_until(lambda: len(sim.events("held", port="COM3")) == 4, what="four held")
            with gateway_for(sim) as gateway:
                rows = wait_inbox(gateway, 7)
                wait_until(lambda: len(deleted(sim)) == 7, what="seven deletes")
            self.assertEqual(sorted(r["text"] for r in rows),
                             sorted(["stored %d" % i for i in range(3)] +
                                    ["held %d" % i for i in range(4)]))

    def test_keep_on_modem_stores_each_once_and_deletes_nothing(self):
        scenario = {"modems": [modem("COM3", "MG301", speed=9600,
                                     storages={"SM": [{"from": "10086", "text": "kept"}]})]}
        with ModemSim(scenario) as sim:
            gateway = gateway_for(sim, "--keep-on-modem")
            try:
                gateway.start()
                wait_inbox(gateway, 1)
                sim.deliver("COM3", **{"from": SENDER, "text": "also kept"})
                wait_inbox(gateway, 2)
                self.assertEqual(gateway.stop(), 0)
                gateway.start()  # reads both again
                wait_ready(gateway, ["COM3"])
                sim.deliver("COM3", **{"from": SENDER, "text": "third"})
                rows = wait_inbox(gateway, 3)
                self.assertEqual([r["text"] for r in rows], ["kept", "also kept", "third"])
                self.assertEqual(deleted(sim), [])
            finally:
                gateway.stop()
                gateway.cleanup()


    def test_the_cdma_module_receives(self):
        # The MC323 announces with +CMTI:"ME",<index> and is read with AT^HCMGR: one message
        # waits from before the start, one arrives while the gateway runs.
        scenario = {"modems": [modem("COM3", "MC323", speed=9600,
                                     storages={"ME": [{"from": "10086", "text": "before",
                                                       "format": 1}]})]}
        with ModemSim(scenario) as sim, gateway_for(sim) as gateway:
            wait_ready(gateway, ["COM3"])
            wait_inbox(gateway, 1)
            sim.deliver("COM3", **{"from": SENDER, "text": "\u4f60\u597d running"})
            wait_inbox(gateway, 2)
            wait_until(lambda: len(deleted(sim)) == 2, what="two deletes")
            rows = inbox(gateway)
            self.assertEqual([(r["from"], r["text"], r["parts"], r["complete"], r["com"])
                              for r in rows],
                             [("10086", "before", 1, True, "COM3"),
                              (SENDER, "\u4f60\u597d running", 1, True, "COM3")])
            # Both were taken from index 0 of the module's memory, which is empty again.
            self.assertEqual(deleted(sim), [("ME", 0), ("ME", 0)])

    def test_a_message_whose_notice_was_lost_is_found_by_the_sweep(self):
        scenario = {"modems": [modem("COM3", "MG301", speed=9600)]}
        with ModemSim(scenario) as sim, \
                gateway_for(sim, env={"VLCHECK_TEST_SWEEP_MS": "500"}) as gateway:
            wait_ready(gateway, ["COM3"])
            # Only after the reading at start, so that only a later look finds it.
            wait_until(lambda: "AT+CMGL=4" in sim.commands("COM3"), what="the start's listing")
            sim.deliver("COM3", silent=True, **{"from": SENDER, "text": "unannounced"})
            rows = wait_inbox(gateway, 1)
            wait_until(lambda: deleted(sim), what="the delete")
            self.assertEqual([r["text"] for r in rows], ["unannounced"])
            self.assertEqual([e.get("silent") for e in sim.events("incoming", port="COM3")],
                             [True])
            self.assertEqual(sim.events("notice", port="COM3"), [])


class DeliveryReports(unittest.TestCase):
    def test_delivered_failed_and_never_coming(self):
        scenario = {"modems": [modem("COM3", "MG301", speed=9600,
                                     status_reports={"delay_ms": 300,
                                                     "outcomes": [0, 64, None]})]}
        with ModemSim(scenario) as sim, gateway_for(sim) as gateway:
            wait_ready(gateway, ["COM3"])
            ids = []
            for to in ("13800138001", "13800138002", "13800138003"):
                status, body = gateway.post_json("/v1/messages",
                                                 {"to": to, "text": "hi", "report": True})
                self.assertEqual(status, 202, body)
                ids.append(body["messages"][0]["id"])
            plain = post(gateway, "13800138004", "no report")[0]

            def report(message_id):
                return gateway.get_json("/v1/messages/%d" % message_id)[1].get("report")

            wait_until(lambda: report(ids[0])["status"] == "delivered" and
                       report(ids[1])["status"] == "failed", what="two reports")
            wait_until(lambda: gateway.get_json("/v1/messages/%d" % plain)[1]["state"] == "sent",
                       what="the plain message sent")
            self.assertEqual(report(ids[0])["code"], 0)
            self.assertEqual(report(ids[1])["code"], 64)
            self.assertRegex(report(ids[0])["time"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
            self.assertEqual(report(ids[2]), {"status": "pending"})
            self.assertIsNone(report(plain))
            # Only the messages that asked for a report asked the network for one.
            self.assertEqual([m.get("report", False) for m in sim.events("message", port="COM3")],
                             [True, True, True, False])
            # The reports kept in the modem's report storage were deleted once read.
            wait_until(lambda: len(deleted(sim)) == 2, what="two reports deleted")
            self.assertEqual({s for s, _ in deleted(sim)}, {"SR"})


if __name__ == "__main__":
    unittest.main()
