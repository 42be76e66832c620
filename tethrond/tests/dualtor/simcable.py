#!/usr/bin/python3
"""Stand-in for one ToR's orchestration agent and cable daemons.

It speaks the databases' own layout, in this ToR's Redis (VOBS_DB_CONFIG)
and, where the cable's change is the other ToR's news, in the other ToR's
(--other-db-config):

  APPL_DB "MUX_CABLE_TABLE", consumed as a producer-state consumer: on an
      active-standby cable "active" points the MUX at this ToR and
      "standby" at the other one (moving the kernel filter of the cable
      namespace); on an active-active cable it sets this ToR's forwarding
      state. The result goes to STATE_DB "MUX_CABLE_TABLE" "state" of both
      ToRs as each sees it, and to "HW_MUX_CABLE_TABLE_PEER" of the other.
  APPL_DB "MUX_CABLE_COMMAND_TABLE" / "FORWARDING_STATE_COMMAND" "probe":
      answered in "MUX_CABLE_RESPONSE_TABLE" "response" /
      "FORWARDING_STATE_RESPONSE" "response" and "response_peer".
  APPL_DB "HW_FORWARDING_STATE_PEER": applied to the other ToR's
      forwarding state.
  APPL_DB "PORT_TABLE" "oper_status" and STATE_DB "MUX_CABLE_INFO"
      "link_status_peer": the cable's link states, from the cable file.

The cable file (--cables, JSON, shared by both stand-ins and the harness,
changed under an flock of FILE.lock) holds each port's cable: its type,
namespace, the side the MUX points at, the forwarding and link states.
Entries that cannot be parsed are logged and skipped.

  simcable.py --side tor --other-side peer --other-db-config PATH \\
      --cables FILE --pop-script LUA
"""

import argparse
import contextlib
import fcntl
import json
import os
import signal
import subprocess
import sys
import time

import redis

stopping = False


def on_signal(_signum, _frame):
    global stopping
    stopping = True


def log(text):
    print("simcable: %s" % text, file=sys.stderr, flush=True)


class Databases:
    """Clients of one ToR's APPL_DB and STATE_DB, from its layout file.
    The other ToR's (tolerant) may be restarting: a write it cannot take
    is logged and dropped, as that ToR's own cable daemon reports the cable
    again when it starts."""

    def __init__(self, layout_path, tolerant=False):
        self.tolerant = tolerant
        with open(layout_path) as f:
            layout = json.load(f)
        self.clients = {}
        self.separators = {}
        self.ids = {}
        for name in ("APPL_DB", "STATE_DB"):
            db = layout["DATABASES"][name]
            instance = layout["INSTANCES"][db["instance"]]
            self.clients[name] = redis.Redis(unix_socket_path=instance["unix_socket_path"], db=db["id"],
                                             decode_responses=True)
            self.separators[name] = db["separator"]
            self.ids[name] = db["id"]

    def key(self, db, table, name):
        return table + self.separators[db] + name

    def hset(self, db, table, name, field, value):
        try:
            self.clients[db].hset(self.key(db, table, name), field, value)
        except redis.exceptions.ConnectionError as error:
            if not self.tolerant:
                raise
            log("the other ToR's %s is unreachable, dropping %s %s %s: %s" % (db, table, name, field, error))


class Cables:
    """The shared cable file."""

    def __init__(self, path):
        self.path = path

    @contextlib.contextmanager
    def locked(self):
        with open(self.path + ".lock", "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            with open(self.path) as f:
                cables = json.load(f)
            before = json.dumps(cables, sort_keys=True)
            yield cables
            if json.dumps(cables, sort_keys=True) != before:
                tmp = self.path + ".tmp"
                with open(tmp, "w") as f:
                    json.dump(cables, f, indent=1, sort_keys=True)
                os.replace(tmp, self.path)

    def read(self):
        with self.locked() as cables:
            return json.loads(json.dumps(cables))


def tc(ns, args):
    subprocess.run(["ip", "netns", "exec", ns, "tc"] + args, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def point_mux(cable, side):
    """Only the selected ToR side's frames reach the server: the one
    redirect filter moves; the other side's frames end in the cable
    namespace."""
    ns = cable["ns"]
    for s in ("tor", "peer"):
        subprocess.run(["ip", "netns", "exec", ns, "tc", "qdisc", "del", "dev", s, "ingress"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    tc(ns, ["qdisc", "add", "dev", side, "ingress"])
    tc(ns, ["filter", "add", "dev", side, "parent", "ffff:", "protocol", "all", "u32", "match", "u32", "0", "0",
            "action", "mirred", "egress", "redirect", "dev", "srv"])


class SimCable:
    def __init__(self, args):
        self.side = args.side
        self.other = args.other_side
        self.own = Databases(os.environ["VOBS_DB_CONFIG"])
        self.peer = Databases(args.other_db_config, tolerant=True)
        self.dbs = {self.side: self.own, self.other: self.peer}
        self.cables = Cables(args.cables)
        with open(args.pop_script) as f:
            self.pop = self.own.clients["APPL_DB"].register_script(f.read())
        self.reported_links = {}

    # What each ToR's cable daemon reports.
    def view(self, cable, side):
        if cable["type"] == "active-standby":
            return "active" if cable["mux"] == side else "standby"
        return cable["fwd"][side]

    def other_of(self, side):
        return self.other if side == self.side else self.side

    def report_own(self, port, cable):
        """What this ToR's cable daemon shows at its start."""
        self.own.hset("STATE_DB", "MUX_CABLE_TABLE", port, "state", self.view(cable, self.side))
        if cable["type"] == "active-active":
            self.own.hset("STATE_DB", "HW_MUX_CABLE_TABLE_PEER", port, "state", self.view(cable, self.other))

    def set_state(self, port, side, state, requester):
        """Sets side's state of the cable as requester asked; each ToR
        whose view changed hears of it, and the requester always."""
        if state not in ("active", "standby"):
            log("%s: skipping state %r" % (port, state))
            return
        with self.cables.locked() as cables:
            cable = cables.get(port)
            if cable is None:
                log("%s: no such cable, skipping" % port)
                return
            if cable["type"] == "active-standby":
                target = side if state == "active" else self.other_of(side)
                changed = cable["mux"] != target
                if changed:
                    point_mux(cable, target)
                    cable["mux"] = target
            else:
                changed = cable["fwd"][side] != state
                cable["fwd"][side] = state
            snapshot = json.loads(json.dumps(cable))
        if snapshot["type"] == "active-standby":
            for s in (self.side, self.other):
                if changed or s == requester:
                    self.dbs[s].hset("STATE_DB", "MUX_CABLE_TABLE", port, "state", self.view(snapshot, s))
            return
        if changed or side == requester:
            self.dbs[side].hset("STATE_DB", "MUX_CABLE_TABLE", port, "state", state)
        if changed or side != requester:
            self.dbs[self.other_of(side)].hset("STATE_DB", "HW_MUX_CABLE_TABLE_PEER", port, "state", state)

    def report_links(self, cables):
        for port, cable in cables.items():
            own = cable["link"][self.side]
            peer = cable["link"][self.other]
            if self.reported_links.get(port) == (own, peer):
                continue
            self.reported_links[port] = (own, peer)
            self.own.hset("APPL_DB", "PORT_TABLE", port, "oper_status", own)
            self.own.hset("STATE_DB", "MUX_CABLE_INFO", port, "link_status_peer", peer)

    def answer(self, table, port):
        appl = self.own.clients["APPL_DB"]
        key = self.own.key("APPL_DB", table, port)
        fields = appl.hgetall(key)
        if table == "HW_FORWARDING_STATE_PEER":
            if "state" in fields:
                self.set_state(port, self.other, fields["state"], self.side)
            return
        # A command is consumed once answered; one nobody wrote gets nothing.
        appl.delete(key)
        if fields.get("command") != "probe":
            if fields:
                log("%s %s: skipping command %r" % (table, port, fields.get("command")))
            return
        cable = self.cables.read().get(port)
        if cable is None:
            log("%s %s: no such cable, skipping" % (table, port))
            return
        if table == "MUX_CABLE_COMMAND_TABLE":
            self.own.hset("APPL_DB", "MUX_CABLE_RESPONSE_TABLE", port, "response", self.view(cable, self.side))
        elif cable["type"] == "active-active":
            appl.hset(self.own.key("APPL_DB", "FORWARDING_STATE_RESPONSE", port),
                      mapping={"response": self.view(cable, self.side), "response_peer": self.view(cable, self.other)})
        else:
            log("%s %s: not an active-active cable, skipping" % (table, port))

    def run(self):
        appl = self.own.clients["APPL_DB"]
        sep = self.own.separators["APPL_DB"]
        watched = ("MUX_CABLE_COMMAND_TABLE", "FORWARDING_STATE_COMMAND", "HW_FORWARDING_STATE_PEER")
        pubsub = appl.pubsub(ignore_subscribe_messages=True)
        channel_prefix = "__keyspace@%d__:" % self.own.ids["APPL_DB"]
        pubsub.psubscribe(*[channel_prefix + t + sep + "*" for t in watched])
        # What the cable shows now, and commands written before the start.
        cables = self.cables.read()
        for port, cable in cables.items():
            self.report_own(port, cable)
        self.report_links(cables)
        for table in watched:
            for key in appl.keys(table + sep + "*"):
                self.answer(table, key[len(table + sep):])
        next_file = 0.0
        while not stopping:
            popped, _left = self.pop(keys=["MUX_CABLE_TABLE_KEY_SET", "MUX_CABLE_TABLE_DEL_SET"],
                                     args=[128, "_MUX_CABLE_TABLE" + sep, "MUX_CABLE_TABLE" + sep])
            for port, op, fv in popped:
                if op != "SET":
                    continue
                fields = dict(zip(fv[0::2], fv[1::2]))
                if "state" not in fields:
                    log("MUX_CABLE_TABLE %s: no state, skipping" % port)
                    continue
                self.set_state(port, self.side, fields["state"], self.side)
            message = pubsub.get_message(timeout=0.01)
            while message is not None:
                if message.get("type") == "pmessage" and message.get("data") == "hset":
                    key = message["channel"][len(channel_prefix):]
                    table, _, port = key.partition(sep)
                    if table in watched and port:
                        self.answer(table, port)
                message = pubsub.get_message(timeout=0)
            now = time.monotonic()
            if now >= next_file:
                next_file = now + 0.02
                self.report_links(self.cables.read())
        return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--side", required=True)
    parser.add_argument("--other-side", required=True)
    parser.add_argument("--other-db-config", required=True)
    parser.add_argument("--cables", required=True)
    parser.add_argument("--pop-script", required=True)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    return SimCable(args).run()


if __name__ == "__main__":
    sys.exit(main())
