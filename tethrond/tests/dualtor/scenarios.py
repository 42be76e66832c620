"""The dual-ToR scenarios: what an operator reads in both ToRs' databases
while heartbeats, cables and configuration change. Every wait polls the
databases against a generous deadline; a daemon or stand-in that ends
early fails the run with its log."""

import datetime
import json
import os
import shutil
import signal
import sys
import time
import traceback

from dualtor import LOOPBACK2, VLAN_MAC, INTERVAL_MS, MUX_WAIT_MS, NEGATIVE_COUNT, PORTS, SIDES, Failure, boost_time

# Generous: two daemons, two servers, six Python stand-ins and ten
# namespaces share a possibly loaded CI machine.
DEADLINE_S = 20.0
# Allowance for process scheduling on top of a bound in probe intervals.
SCHEDULING_MS = 150


def other(side):
    return "peer" if side == "tor" else "tor"


class Scenarios:
    def __init__(self, pair):
        self.pair = pair
        self.expected_running = set()

    # Health of the processes.
    def check_processes(self):
        for name in sorted(self.expected_running):
            proc = self.pair.procs.get(name)
            if proc is not None and proc.poll() is not None:
                raise Failure("%s ended early with status %s" % (name, proc.returncode))

    def await_true(self, what, predicate, deadline_s=DEADLINE_S):
        end = time.monotonic() + deadline_s
        while True:
            self.check_processes()
            value = predicate()
            if value:
                return value
            if time.monotonic() > end:
                raise Failure("timed out after %.0f s waiting for %s" % (deadline_s, what))
            time.sleep(0.01)

    def expect(self, condition, what):
        if not condition:
            raise Failure(what)

    def state(self, side, port):
        return self.pair.hget(side, "STATE_DB", "MUX_CABLE_TABLE|" + port, "state")

    def health(self, side, port):
        return self.pair.hget(side, "STATE_DB", "MUX_TETHRON_TABLE|" + port, "state")

    def cause(self, side, port):
        return self.pair.hget(side, "STATE_DB", "MUX_SWITCH_CAUSE|" + port, "cause")

    def requested(self, side, port):
        # The last request the agent consumed from the producer table.
        return self.pair.hget(side, "APPL_DB", "MUX_CABLE_TABLE:" + port, "state")

    def all_healthy(self):
        return all(self.health(s, p) == "healthy" for s in SIDES for p in PORTS)

    def active_side(self):
        for side in SIDES:
            if self.state(side, "Ethernet0") == "active" and self.state(other(side), "Ethernet0") == "standby":
                return side
        return None

    def settled(self):
        side = self.active_side()
        return side if side and self.all_healthy() else None

    def await_settled(self):
        """The active side of a settled pair. A scenario waits for it: on a
        loaded machine a few late replies can make a port unhealthy for a
        moment after the last scenario saw the pair settled."""
        return self.await_true("a settled pair", self.settled)

    def command_sent(self, capture, command, what):
        """Waits for a capture started with start_capture to see command."""
        try:
            out, _ = capture.communicate(timeout=DEADLINE_S + 5)
        finally:
            if capture.poll() is None:
                capture.kill()
                capture.wait()
        seen = json.loads(out)
        self.expect(seen["commands"].get(str(command), 0) > 0, "%s not on the wire: %s" % (what, seen))

    def capture(self, name, ifname, ms=600):
        out = self.pair.nsexec_capture(name, ifname, ms)
        return json.loads(out)

    # Scenarios.
    def start(self):
        self.expected_running = {"tethrond-tor", "tethrond-peer", "simcable-tor", "simcable-peer", "offload-tor",
                                 "offload-peer"}
        active = self.await_true("a settled pair", self.settled)
        self.expect(active == "tor", "Ethernet0 is active on %s, the cable started on tor" % active)
        for side in SIDES:
            for port in ("Ethernet4", "Ethernet8"):
                self.expect(self.state(side, port) == "active", "%s %s is %s" % (side, port, self.state(side, port)))
        for side in SIDES:
            self.await_records(side)

    def await_records(self, side):
        """side's own records: Ethernet8's sessions with their states as the
        switch publishes them, and the loss counts after
        interval_pck_loss_count_update intervals."""
        def sessions():
            keys = self.pair.cli(side, "APPL_DB", "KEYS", "ICMP_ECHO_SESSION_TABLE:default:Ethernet8:*").split()
            return sorted(k.rsplit(":", 1)[1] for k in keys) == ["NORMAL", "RX"] and keys
        keys = self.await_true("%s's NORMAL and RX sessions of Ethernet8" % side, sessions)
        for key in keys:
            _table, _vrf, port, guid, kind = key.split(":")
            state_key = "ICMP_ECHO_SESSION_TABLE|default|%s|%s|%s" % (port, guid, kind)
            self.await_true("state of %s on %s" % (key, side),
                            lambda: self.pair.hget(side, "STATE_DB", state_key, "state") == "Up")
        for port in ("Ethernet0", "Ethernet4"):
            def counts():
                stats = self.pair.hgetall(side, "STATE_DB", "LINK_PROBE_STATS|" + port)
                return "pck_loss_count" in stats and "pck_expected_count" in stats
            self.await_true("packet-loss counts of %s on %s" % (port, side), counts)

    def heartbeat_loss(self):
        active = self.await_settled()
        standby = other(active)
        daemon = self.pair.procs["tethrond-" + active]
        frozen_at = datetime.datetime.now(datetime.timezone.utc)
        daemon.send_signal(signal.SIGSTOP)
        try:
            self.await_true("%s requesting active" % standby, lambda: self.requested(standby, "Ethernet0") == "active")
            self.expect(self.cause(standby, "Ethernet0") == "Peer_Heartbeat_Missing",
                        "switch cause %s" % self.cause(standby, "Ethernet0"))
            metrics_key = "MUX_METRICS_TABLE|Ethernet0"
            metrics = self.await_true("the switchover's end", lambda: (
                lambda m: m if "tethrond_switch_active_end" in m else None)(
                    self.pair.hgetall(standby, "STATE_DB", metrics_key)))
            started = boost_time(metrics["tethrond_switch_active_start"])
            ended = boost_time(metrics["tethrond_switch_active_end"])
            after_ms = (started - frozen_at).total_seconds() * 1000
            self.expect(after_ms >= 2 * INTERVAL_MS,
                        "switch started %.0f ms after the freeze, before two probe intervals" % after_ms)
            self.expect(after_ms <= (NEGATIVE_COUNT + 2) * INTERVAL_MS + SCHEDULING_MS,
                        "switch started %.0f ms after the freeze" % after_ms)
            self.expect(ended >= started and (ended - started).total_seconds() * 1000 < MUX_WAIT_MS / 8,
                        "switchover took %s" % (ended - started))
            self.expect(self.state(standby, "Ethernet0") == "active", "cable did not report active")

            def last_prober_event():
                stats = self.pair.hgetall(standby, "STATE_DB", "LINK_PROBE_STATS|Ethernet0")
                events = {k: boost_time(v) for k, v in stats.items() if k.startswith("link_prober_")}
                return max(events, key=events.get) if events else None
            self.await_true("link_prober_active_start last on %s" % standby,
                            lambda: last_prober_event() == "link_prober_active_start")
            # The server now gets the new ToR's heartbeats and answers them.
            # Not within one fixed window: on a loaded machine late replies
            # can make the new ToR's prober Unknown, and an active ToR then
            # suspends its heartbeats for a while.
            self.await_true("the server answering %s's heartbeats" % standby,
                            lambda: (lambda s: s["requests"] > 0 and s["replies"] > 0)(
                                self.capture("srv0", "eth0")))
        finally:
            daemon.send_signal(signal.SIGCONT)
        self.await_true("the pair settled with %s active" % standby, lambda: self.settled() == standby)
        self.expect(self.state(active, "Ethernet0") == "standby", "the woken ToR is not standby")

    def configured_standby(self):
        active = self.await_settled()
        standby = other(active)
        # The configured ToR's frames enter its side of the cable.
        capture = self.pair.start_capture("c0", active, int(DEADLINE_S * 1000), 1)
        self.pair.cli(active, "CONFIG_DB", "HSET", "MUX_CABLE|Ethernet0", "state", "standby")
        self.command_sent(capture, 1, "the switch-active command")
        self.await_true("%s taking the MUX" % standby, lambda: self.active_side() == standby)
        self.await_true("cause on %s" % standby,
                        lambda: self.cause(standby, "Ethernet0") == "Tlv_Switch_Active_Command")
        self.await_true("cause on %s" % active, lambda: self.cause(active, "Ethernet0") == "Config_Mux_Mode")
        self.expect(self.state(active, "Ethernet0") == "standby", "the configured ToR is not standby")
        self.pair.cli(active, "CONFIG_DB", "HSET", "MUX_CABLE|Ethernet0", "state", "auto")
        self.await_true("the pair settled after the mode went back to auto", lambda: self.settled() == standby)

    def link_down(self):
        active = self.await_settled()
        standby = other(active)

        def set_link(state):
            def change(cables):
                cables["Ethernet0"]["link"][active] = state
            self.pair.edit_cables(change)
            self.pair.nsexec("c0", "ip", "link", "set", active, state)
        set_link("down")
        self.await_true("oper_status down on %s" % active, lambda: self.pair.hget(
            active, "APPL_DB", "PORT_TABLE:Ethernet0", "oper_status") == "down")
        self.await_true("link_status_peer down on %s" % standby, lambda: self.pair.hget(
            standby, "STATE_DB", "MUX_CABLE_INFO|Ethernet0", "link_status_peer") == "down")
        self.await_true("Link_Down on %s" % active, lambda: self.cause(active, "Ethernet0") == "Link_Down")
        self.await_true("%s taking over" % standby, lambda: self.active_side() == standby)
        set_link("up")
        self.await_true("the pair settled after the link came back", lambda: self.settled() == standby)

    def active_active(self):
        capture = self.pair.start_capture("c4", "tor", int(DEADLINE_S * 1000), 2)
        self.pair.cut_path("Ethernet4", "peer")
        self.await_true("tor asking the peer's forwarding state to standby", lambda: self.pair.hget(
            "tor", "APPL_DB", "HW_FORWARDING_STATE_PEER:Ethernet4", "state") == "standby")
        self.await_true("the peer requesting standby", lambda: self.requested("peer", "Ethernet4") == "standby")
        self.await_true("the cable reporting the peer standby to tor", lambda: self.pair.hget(
            "tor", "STATE_DB", "HW_MUX_CABLE_TABLE_PEER|Ethernet4", "state") == "standby")
        self.command_sent(capture, 2, "tor's MUX probe command")
        self.expect(self.health("tor", "Ethernet4") == "healthy", "tor unhealthy with its own path intact")
        self.pair.restore_path("Ethernet4")
        self.await_true("both active again", lambda: all(self.state(s, "Ethernet4") == "active" for s in SIDES))
        self.await_true("both healthy again", lambda: all(self.health(s, "Ethernet4") == "healthy" for s in SIDES))

    def server_mac_change(self):
        new_mac = "02:00:5e:00:0a:0b"
        active = self.await_settled()
        causes = {s: self.pair.hgetall(s, "STATE_DB", "MUX_SWITCH_CAUSE|Ethernet0") for s in SIDES}
        # The heartbeats are lost from the server's change until the active
        # ToR has learnt the new address, which takes as long as the load on
        # the machine makes it. Meanwhile far more missed heartbeats are
        # allowed before a switchover, so that only the change itself could
        # move the MUX.
        self.set_negative_count(30)
        self.pair.nsexec("srv0", "ip", "link", "set", "eth0", "address", new_mac)
        # A new link address flushes the server's neighbours, the static one too.
        self.pair.nsexec("srv0", "ip", "neigh", "replace", LOOPBACK2, "lladdr", VLAN_MAC, "dev", "eth0", "nud",
                         "permanent")
        for side in SIDES:
            self.pair.nsexec(side, "ip", "neigh", "replace", "192.0.2.10", "lladdr", new_mac, "dev", "Ethernet0",
                             "nud", "permanent")
        self.await_true("heartbeats to the new MAC", lambda: new_mac in self.capture("c0", "srv", 300)["dst_macs"])
        seen = self.capture("c0", "srv", 500)
        self.expect(set(seen["dst_macs"]) == {new_mac}, "heartbeat destinations %s" % seen["dst_macs"])
        self.expect(self.active_side() == active, "the MAC change moved the MUX")
        for side in SIDES:
            self.expect(self.pair.hgetall(side, "STATE_DB", "MUX_SWITCH_CAUSE|Ethernet0") == causes[side],
                        "a switchover on %s" % side)
        self.set_negative_count(NEGATIVE_COUNT)

    def set_negative_count(self, count):
        """Sets negative_signal_count on both ToRs and waits until both
        daemons have taken it."""
        taken = "f: negative_signal_count, v: %d" % count
        before = {side: self.pair.daemon_log(side).count(taken) for side in SIDES}
        for side in SIDES:
            self.pair.cli(side, "CONFIG_DB", "HSET", "MUX_TETHRON|LINK_PROBER", "negative_signal_count", str(count))
        for side in SIDES:
            self.await_true("negative_signal_count %d on %s" % (count, side),
                            lambda: self.pair.daemon_log(side).count(taken) > before[side])

    def restart(self):
        old_guid = self.normal_guid("tor")
        for side in SIDES:
            self.expected_running.discard("tethrond-" + side)
        stopping_at = time.monotonic()
        for side in SIDES:
            self.pair.procs["tethrond-" + side].send_signal(signal.SIGTERM)
        for side in SIDES:
            proc = self.pair.procs["tethrond-" + side]
            status = proc.wait(timeout=10)
            self.expect(status == 0, "tethrond of %s exited with %s" % (side, status))
        self.expect(time.monotonic() - stopping_at < 5, "stopping took %.1f s" % (time.monotonic() - stopping_at))
        self.pair.start_daemon("tor")
        self.pair.start_daemon("peer")
        self.expected_running |= {"tethrond-tor", "tethrond-peer"}

        def one_new_session():
            keys = self.pair.cli("tor", "APPL_DB", "KEYS", "ICMP_ECHO_SESSION_TABLE:default:Ethernet8:*:NORMAL")
            keys = keys.split()
            return keys if len(keys) == 1 and keys[0].split(":")[3] != old_guid else None
        self.await_true("exactly one NORMAL session of Ethernet8 with a new GUID", one_new_session)
        self.await_true("a settled pair after the restart", self.settled)
        # The earlier run's session state was still published when the new
        # daemon subscribed; it was refused, not handed to the prober.
        refused = "state Up of a session not requested here: default|Ethernet8|%s|NORMAL" % old_guid
        self.await_true("the earlier run's state refused", lambda: refused in self.pair.daemon_log("tor"))

    # Reachability and the daemons' life, as a supervisor sees it.
    def running(self, side):
        proc = self.pair.procs.get("tethrond-" + side)
        return proc is not None and proc.poll() is None

    def reachable(self):
        """Every server is reached through a ToR whose daemon runs and reports
        the port active: for Ethernet0 the ToR the cable points at."""
        with open(self.pair.cables_path) as f:
            cables = json.load(f)
        for port, cable in cables.items():
            through = [s for s in SIDES if self.running(s) and self.state(s, port) == "active" and
                       cable["link"][s] == "up" and (cable["type"] != "active-standby" or cable["mux"] == s)]
            if not through:
                return False
        return True

    def server_answering(self):
        """The server of Ethernet0 gets heartbeats from the ToR the cable
        points at, and answers them."""
        return (lambda seen: seen["requests"] > 0 and seen["replies"] > 0)(self.capture("srv0", "eth0"))

    def stop_daemon(self, side, sig=signal.SIGTERM):
        self.expected_running.discard("tethrond-" + side)
        proc = self.pair.procs["tethrond-" + side]
        proc.send_signal(sig)
        status = proc.wait(timeout=10)
        self.expect(status == (0 if sig == signal.SIGTERM else -sig), "tethrond of %s exited with %s" % (side, status))

    def start_daemon(self, side, options=()):
        self.pair.start_daemon(side, options)
        self.expected_running.add("tethrond-" + side)

    def set_mode(self, side, mode):
        """Sets Ethernet0's configured mode on side; waits until the daemon has
        taken it."""
        taken = "Ethernet0: Mux port config: %s" % mode
        before = self.pair.daemon_log(side).count(taken)
        self.pair.cli(side, "CONFIG_DB", "HSET", "MUX_CABLE|Ethernet0", "state", mode)
        self.await_true("mode %s taken on %s" % (mode, side),
                        lambda: self.pair.daemon_log(side).count(taken) > before)

    def causes(self, side):
        return self.pair.hgetall(side, "STATE_DB", "MUX_SWITCH_CAUSE|Ethernet0")

    # Scenarios an operator runs into.
    def modes(self):
        """Manual mode on the standby ToR: a frozen active ToR is not taken
        over. Active mode (set from auto) takes the MUX; auto again keeps it."""
        active = self.await_settled()
        standby = other(active)
        self.set_mode(standby, "manual")
        before = self.causes(standby)
        daemon = self.pair.procs["tethrond-" + active]
        daemon.send_signal(signal.SIGSTOP)
        try:
            # Far past the time a switchover in auto takes.
            time.sleep(3 * (NEGATIVE_COUNT + 2) * INTERVAL_MS / 1000.0 + 0.3)
            self.expect(self.causes(standby) == before, "manual mode switched: %s" % self.causes(standby))
            self.expect(self.state(standby, "Ethernet0") == "standby", "the manual ToR took the MUX")
        finally:
            daemon.send_signal(signal.SIGCONT)
        self.await_true("the pair settled with %s active" % active, lambda: self.settled() == active)
        # From auto: a switch is judged by the mode configured before.
        self.set_mode(standby, "auto")
        self.set_mode(standby, "active")
        self.await_true("%s taking the MUX in mode active" % standby, lambda: self.active_side() == standby)
        self.expect(self.cause(standby, "Ethernet0") == "Config_Mux_Mode", "cause %s" % self.cause(standby,
                                                                                                   "Ethernet0"))
        self.set_mode(standby, "auto")
        self.await_true("the pair settled in auto", lambda: self.settled() == standby)
        self.await_true("the servers reachable", self.reachable)

    def traffic_shift(self):
        """Traffic shift on the active ToR: every port of it goes standby, the
        peer serves them all; shift off: active-active ports come back."""
        active = self.await_settled()
        standby = other(active)
        self.pair.cli(active, "CONFIG_DB", "HSET", "BGP_DEVICE_GLOBAL|STATE", "tsa_enabled", "true")
        self.await_true("%s taking the MUX" % standby, lambda: self.active_side() == standby)
        for port in ("Ethernet4", "Ethernet8"):
            self.await_true("%s standby on the shifted %s" % (port, active),
                            lambda: self.state(active, port) == "standby" and self.state(standby, port) == "active")
        self.await_true("the servers reachable through %s" % standby, self.reachable)
        self.pair.cli(active, "CONFIG_DB", "HSET", "BGP_DEVICE_GLOBAL|STATE", "tsa_enabled", "false")
        self.await_true("the pair settled after the shift", lambda: self.settled() == standby)
        self.expect(all(self.state(s, p) == "active" for s in SIDES for p in ("Ethernet4", "Ethernet8")),
                    "active-active ports not back to active")

    def mux_error(self):
        """The standby ToR's cable daemon reports an error of the MUX on its
        own: the port is probed again until the answer puts it back; the MUX
        never moves."""
        active = self.await_settled()
        standby = other(active)
        before = self.causes(active)
        retried = "Ethernet0: MUX reports an error, probing it again"
        seen = self.pair.daemon_log(standby).count(retried)
        self.pair.cli(standby, "STATE_DB", "HSET", "MUX_CABLE_TABLE|Ethernet0", "state", "error")
        self.await_true("%s probing the MUX again" % standby,
                        lambda: self.pair.daemon_log(standby).count(retried) > seen)
        self.await_true("the pair settled after the MUX error", lambda: self.settled() == active)
        self.expect(self.causes(active) == before, "the active ToR switched: %s" % self.causes(active))

    def peer_killed(self):
        """SIGKILL leaves the daemon no time to clean up: started again, it
        deletes the sessions of the earlier run itself."""
        side = "peer"
        old_guid = self.normal_guid(side)
        self.expect(old_guid is not None, "no NORMAL session on %s" % side)
        self.stop_daemon(side, signal.SIGKILL)
        self.await_true("the servers reachable while %s is down" % side, self.reachable)
        self.start_daemon(side)

        def one_new_session():
            keys = self.pair.cli(side, "APPL_DB", "KEYS", "ICMP_ECHO_SESSION_TABLE:default:Ethernet8:*:NORMAL")
            keys = keys.split()
            return keys if len(keys) == 1 and keys[0].split(":")[3] != old_guid else None
        self.await_true("exactly one NORMAL session of Ethernet8 with a new GUID on %s" % side, one_new_session)
        self.await_settled()
        self.await_records(side)

    def default_route(self):
        """Both ToRs started again with no default route ever reported: with
        -d off the route plays no part; with -d on the ports are unhealthy
        but keep their heartbeats, until the route is reported. A route
        reported missing on one ToR with -d on moves its ports to the other."""
        shutdown_lines = ("shutdown ICMP heartbeat probing", "Shutdown ICMP Probing")
        for options in (("-d",), ()):
            for side in SIDES:
                self.stop_daemon(side)
                self.pair.cli(side, "STATE_DB", "DEL", "ROUTE_TABLE|0.0.0.0/0")
            for side in SIDES:
                self.start_daemon(side, options)
            if options:
                self.await_true("unhealthy ports with no route reported", lambda: all(
                    self.health(s, p) == "unhealthy" for s in SIDES for p in PORTS))
                self.await_true("the servers reachable with no route reported", self.reachable)
                for side in SIDES:
                    self.pair.cli(side, "STATE_DB", "HSET", "ROUTE_TABLE|0.0.0.0/0", "state", "ok")
                active = self.await_settled()
                standby = other(active)
                self.pair.cli(active, "STATE_DB", "HSET", "ROUTE_TABLE|0.0.0.0/0", "state", "na")
                self.await_true("%s taking the MUX from the ToR without a route" % standby,
                                lambda: self.active_side() == standby)
                self.await_true("the ToR without a route shutting its heartbeats down", lambda: any(
                    line in self.pair.daemon_log(active) for line in shutdown_lines))
                self.await_true("the servers reachable through %s" % standby, self.reachable)
                self.pair.cli(active, "STATE_DB", "HSET", "ROUTE_TABLE|0.0.0.0/0", "state", "ok")
                self.await_true("the pair settled with the route back", lambda: self.settled() == standby)
            else:
                self.await_settled()
                for side in SIDES:
                    log = self.pair.daemon_log(side)
                    self.expect(not any(line in log for line in shutdown_lines),
                                "%s shut heartbeats down with -d off" % side)
                for side in SIDES:
                    self.pair.cli(side, "STATE_DB", "HSET", "ROUTE_TABLE|0.0.0.0/0", "state", "ok")
        for side in SIDES:
            self.await_records(side)

    def redis_restart(self):
        """The Redis of the active ToR restarts, with its data and then empty.
        The daemon exits saying so; the peer serves the servers meanwhile.
        Started again as a supervisor would (the configuration loaded again
        into an empty database, the cable daemon and the switch's sessions
        first), it re-reads its tables, writes its own records again and
        joins the peer without taking the MUX back."""
        for keep in (True, False):
            victim = self.await_settled()
            survivor = other(victim)
            helpers = ["simcable-" + victim, "offload-" + victim]
            self.expected_running.difference_update(helpers + ["tethrond-" + victim])
            victim_causes = self.causes(victim)
            self.pair.restart_redis(victim, keep)
            status = self.pair.procs["tethrond-" + victim].wait(timeout=10)
            self.expect(status == 1, "tethrond of %s exited with %s after its Redis restarted" % (victim, status))
            exit_log = (self.pair.dir / ("tethrond-%s.log" % victim)).read_text(errors="replace")
            self.expect("lost Redis (" in exit_log and "restart tethrond" in exit_log,
                        "the exit line does not say what was lost: %s" % exit_log[-300:])
            self.await_true("%s serving Ethernet0 while %s is down" % (survivor, victim),
                            lambda: self.state(survivor, "Ethernet0") == "active" and self.reachable())
            self.await_true("the server answering %s's heartbeats" % survivor, self.server_answering)
            survivor_causes = self.causes(survivor)
            for name in helpers:
                proc = self.pair.procs.pop(name)
                if proc.poll() is None:
                    proc.terminate()
                    proc.wait(timeout=10)
            if not keep:
                # Only the configuration: the peer's cable daemon may already
                # have reported to the new server.
                self.expect(self.pair.cli(victim, "CONFIG_DB", "DBSIZE") == "0", "the restarted Redis is not empty")
                self.pair.seed(victim)
            self.pair.start_offload(victim)
            self.pair.start_simcable(victim)
            self.expected_running.update(helpers)
            self.await_true("%s's cable daemon reporting standby" % victim,
                            lambda: self.state(victim, "Ethernet0") == "standby")
            self.start_daemon(victim)
            self.await_true("the pair settled with %s active" % survivor, lambda: self.settled() == survivor)
            self.await_records(victim)
            self.expect(self.causes(survivor) == survivor_causes, "a second switchover: %s" % self.causes(survivor))
            if not keep:
                # Its request, gone with the data, matches the cable again.
                self.await_true("%s requesting standby again" % victim,
                                lambda: self.requested(victim, "Ethernet0") == "standby")
            self.expect(self.causes(victim) == (victim_causes if keep else {}),
                        "%s switched after its restart: %s" % (victim, self.causes(victim)))
            self.expect(self.reachable(), "a server unreachable after the restart")

    def normal_guid(self, side):
        keys = self.pair.cli(side, "APPL_DB", "KEYS", "ICMP_ECHO_SESSION_TABLE:default:Ethernet8:*:NORMAL").split()
        return keys[0].split(":")[3] if len(keys) == 1 else None


class Aborted(Exception):
    pass


def run_scenarios(pair, overall_s):
    def abort(signum, _frame):
        raise Aborted("signal %d" % signum if signum != signal.SIGALRM else "the run took over %d s" % overall_s)
    # Whatever ends the run, the finally below removes the pair.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGALRM):
        signal.signal(sig, abort)
    signal.alarm(overall_s)
    scenarios = Scenarios(pair)
    steps = [scenarios.start, scenarios.heartbeat_loss, scenarios.configured_standby, scenarios.modes,
             scenarios.traffic_shift, scenarios.mux_error, scenarios.link_down, scenarios.active_active,
             scenarios.server_mac_change, scenarios.restart, scenarios.peer_killed, scenarios.default_route,
             scenarios.redis_restart]
    status = 0
    began = time.monotonic()
    try:
        pair.up()
        for step in steps:
            at = time.monotonic()
            step()
            print("ok %s (%.1f s)" % (step.__name__, time.monotonic() - at), flush=True)
    except Exception as error:
        status = 1
        print("FAILED: %s" % error, file=sys.stderr)
        if not isinstance(error, Failure):
            traceback.print_exc()
        dump(pair)
    finally:
        signal.alarm(0)
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        pair.down(quiet=True)
        left = leftovers(pair)
        if left:
            print("FAILED: left behind: %s" % left, file=sys.stderr)
            status = 1
    if status == 0:
        shutil.rmtree(pair.dir, ignore_errors=True)
    print("%s in %.1f s" % ("passed" if status == 0 else "failed", time.monotonic() - began))
    return status


def dump(pair):
    try:
        pair.status()
    except Exception as error:
        print("(no status: %s)" % error, file=sys.stderr)
    for side in SIDES:
        full = pair.daemon_log(side)
        # Kept beside the run's other logs: the daemon's own goes with its
        # mount namespace.
        (pair.dir / ("tethrond-%s.extra.log" % side)).write_text(full)
        # The prober's own lines, one per heartbeat, would hide the rest.
        log = [line for line in full.splitlines() if " link_prober/" not in line]
        print("---- extra log of tethrond on %s, prober debug lines left out (last 80 lines)" % side,
              file=sys.stderr)
        print("\n".join(log[-80:]), file=sys.stderr)
    for path in sorted(pair.dir.glob("*.log")):
        print("---- %s (last 40 lines)" % path.name, file=sys.stderr)
        print("\n".join(path.read_text(errors="replace").splitlines()[-40:]), file=sys.stderr)


def leftovers(pair):
    left = [n for n in (os.listdir("/run/netns") if os.path.isdir("/run/netns") else []) if
            n.startswith(pair.prefix + "-")]
    for name, proc in pair.procs.items():
        if proc.poll() is None:
            left.append(name)
    return left
