"""Several gateways on one database, each a `vlcheck serve` process on a host of its own with
its own simulated modems (a simulator each, so the same port names on every host, with IMEIs
and ICCIDs of their own). For the end-to-end tests and the benchmarks of several hosts.

    with GatewayPool(database, hosts=3, modems=4, delay_ms=1000) as pool:
        pool.wait_ready()
        ids = pool.post(0, ["13800138000", ...], "text")      # through the first gateway
        found = pool.settled(ids)                             # id -> message, once all are done
        pool.received()                                       # host -> numbers its modems sent

Hosts are named gw-1, gw-2, ...; pool.gateways[i] and pool.sims[i] are host i's.
"""

import time

from gatewayharness import Gateway, wait_until
from simharness import ModemSim, modem

__all__ = ["GatewayPool", "wait_until"]

FAMILIES = ("MG301", "ME909S", "M35", "CLM920")


class GatewayPool:
    def __init__(self, database, hosts=3, modems=4, delay_ms=0, gateway_args=()):
        """delay_ms: how long every host's network takes to confirm a message, or a list with
        one entry per host."""
        self.database = database
        self.names = ["gw-%d" % (n + 1) for n in range(hosts)]
        self.ports = ["COM%d" % (3 + n) for n in range(modems)]
        self.delays_ms = list(delay_ms) if isinstance(delay_ms, (list, tuple)) \
            else [delay_ms] * hosts
        self.gateway_args = list(gateway_args)
        self.sims = []
        self.gateways = []

    def scenario(self, host):
        delay = self.delays_ms[host - 1]
        faults = [{"on": "payload", "action": "delay", "ms": delay}] if delay else []
        return {"modems": [modem(port, FAMILIES[n % len(FAMILIES)],
                                 serial="86%02d%02d0000000%02d" % (host, n, n),
                                 iccid="8986%02d%02d%012d" % (host, n, n),
                                 faults=faults)
                           for n, port in enumerate(self.ports)]}

    def start(self):
        for host, name in enumerate(self.names):
            sim = ModemSim(self.scenario(host + 1)).start()
            self.sims.append(sim)
            gateway = Gateway(["--name", name] + self.gateway_args, database=self.database,
                              env={"VLCHECK_SERIAL_MAP": sim.map_dir})
            self.gateways.append(gateway)
            gateway.start()
        return self

    def cleanup(self):
        for gateway in self.gateways:
            gateway.stop()
            gateway.cleanup()
        for sim in self.sims:
            sim.stop()
            sim.cleanup()

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.cleanup()
            raise

    def __exit__(self, *exc):
        self.cleanup()
        return False

    # --- through the API ----------------------------------------------------------------------

    def modems(self, via=0):
        """(host, port) -> the modem as GET /v1/modems shows it."""
        status, body = self.gateways[via].get_json("/v1/modems")
        assert status == 200, body
        return {(m["host"], m["com"]): m for m in body["modems"]}

    def wait_ready(self, hosts=None, timeout=60.0):
        wanted = [(self.names[h], p) for h in (hosts or range(len(self.names))) for p in self.ports]
        wait_until(lambda: all(self.modems().get(key, {}).get("state") == "ready"
                               for key in wanted),
                   timeout, what="modems %s ready" % wanted)

    def post(self, via, numbers, text="hello", host=None, port=None):
        document = {"to": numbers, "text": text}
        if host:
            document["host"] = host
        if port:
            document["port"] = port
        status, body = self.gateways[via].post_json("/v1/messages", document)
        assert status == 202, body
        return [m["id"] for m in body["messages"]]

    def messages(self, via=0):
        status, body = self.gateways[via].get_json("/v1/messages?limit=1000")
        assert status == 200, body
        return {m["id"]: m for m in body["messages"]}

    def settled(self, ids, via=0, timeout=120.0):
        """The messages once none of `ids` is queued or sending any more."""
        def check():
            found = self.messages(via)
            if all(found[i]["state"] not in ("queued", "sending") for i in ids):
                return found
            return None
        return wait_until(check, timeout, step=0.2, what="messages %s settled" % ids[:5])

    # --- what the modems saw ------------------------------------------------------------------

    def received(self):
        """Host name -> the numbers its modems sent, in order."""
        return {name: [e["to"] for e in sim.messages()] for name, sim in zip(self.names, self.sims)}
