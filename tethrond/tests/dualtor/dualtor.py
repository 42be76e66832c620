#!/usr/bin/python3
"""A dual-ToR pair in network namespaces: two tethrond daemons, each with
its own redis-server, serving one server and two SoCs through simulated
cables that switch traffic in the kernel.

  dualtor.py up     [--dir D] [--tethrond BIN]   builds the pair, prints how to look at it
  dualtor.py status [--dir D]                    prints both ToRs' tables
  dualtor.py down   [--dir D]                    removes everything, also after a failed run
  dualtor.py test   [--dir D] --tethrond BIN     builds the pair, runs the scenarios, removes it

Namespaces (names start with a prefix made from D):
  tor, peer     one daemon each, with the ports Ethernet0, Ethernet4, Ethernet8;
                Ethernet8's hardware sessions are run by the offload simulator
  c0, c4, c8    one cable per port, switching with ingress mirred filters
  srv0          the server of Ethernet0 (192.0.2.10)
  soc4, soc8    the SoCs of the active-active ports (192.0.2.20, 192.0.2.30)
Outside the namespaces: the two redis-servers (UNIX sockets in D) and the
two simcable.py stand-ins for each ToR's orchestration agent and cable
daemons. D/state.json records what runs, so that down finds it.
"""

import argparse
import datetime
import hashlib
import json
import os
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

# The scenarios are imported from the source tree, which stays clean.
sys.dont_write_bytecode = True

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[2]
PYTHON = "/usr/bin/python3"
REDIS_FIXTURE = ROOT / "testing" / "redis-fixture.sh"
WITH_TMPFS = ROOT / "testing" / "with-tmpfs.sh"
POP_SCRIPT = ROOT / "platform-shims" / "vobs" / "lua" / "consumer_state_table_pops.lua"
OFFLOAD_SIM = ROOT / "tethrond" / "tests" / "icmp_echo_offload_sim.py"
SIMCABLE = HERE / "simcable.py"

SIDES = ("tor", "peer")
TOR_MACS = {"tor": "02:00:5e:00:01:01", "peer": "02:00:5e:00:01:02"}
VLAN_MAC = "02:00:5e:00:10:00"
LOOPBACK2 = "198.51.100.1"
SERVER_IP = "192.0.2.10"
SERVER_MAC = "02:00:5e:00:0a:0a"
# Port: cable type, the far end's namespace, address and MAC (an
# active-active SoC carries the port's well-known MAC).
PORTS = {
    "Ethernet0": ("active-standby", "srv0", SERVER_IP, SERVER_MAC),
    "Ethernet4": ("active-active", "soc4", "192.0.2.20", "04:27:28:7a:00:04"),
    "Ethernet8": ("active-active", "soc8", "192.0.2.30", "04:27:28:7a:00:08"),
}
CABLE_NS = {"Ethernet0": "c0", "Ethernet4": "c4", "Ethernet8": "c8"}
INTERVAL_MS = 100
NEGATIVE_COUNT = 3
MUX_WAIT_MS = 38400


def default_dir():
    return os.path.join(os.environ.get("TMPDIR", "/tmp"), "zuvex-dualtor")


def run(argv, check=True, capture=False, env=None):
    result = subprocess.run([str(a) for a in argv], check=False, env=env, text=True,
                            stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    if check and result.returncode != 0:
        raise RuntimeError("%s: exit %d: %s" % (" ".join(str(a) for a in argv), result.returncode,
                                                result.stderr.strip()))
    return result.stdout if capture else result.returncode


def boost_time(text):
    """A record's time stamp ("2026-Dec-19 12:05:03.123456", UTC)."""
    return datetime.datetime.strptime(text, "%Y-%b-%d %H:%M:%S.%f").replace(tzinfo=datetime.timezone.utc)


class Failure(Exception):
    pass


class Pair:
    def __init__(self, directory, tethrond=None):
        self.dir = Path(directory).resolve()
        self.tethrond = tethrond
        self.prefix = "zdt" + hashlib.sha1(str(self.dir).encode()).hexdigest()[:6]
        self.state_path = self.dir / "state.json"
        self.cables_path = self.dir / "cables.json"
        self.procs = {}  # name -> Popen, for the processes this run started

    # Names and paths.
    def ns(self, name):
        return "%s-%s" % (self.prefix, name)

    def redis_dir(self, side):
        return self.dir / ("redis-" + side)

    def layout(self, side):
        return self.redis_dir(side) / "database_config.json"

    def socket_path(self, side):
        return self.redis_dir(side) / "redis.sock"

    # State file: what down has to stop.
    def load_state(self):
        try:
            with open(self.state_path) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {"pids": {}}

    def save_state(self, state):
        tmp = self.state_path.with_suffix(".tmp")
        with open(tmp, "w") as f:
            json.dump(state, f, indent=1)
        os.replace(tmp, self.state_path)

    def record_pid(self, name, pid, marker):
        """marker: a text the process's command line holds, so that down
        never stops a process that took over a recorded pid."""
        state = self.load_state()
        state["pids"][name] = [pid, str(marker)]
        self.save_state(state)

    # Databases.
    def cli(self, side, db, *args):
        ids = {"APPL_DB": 0, "CONFIG_DB": 4, "STATE_DB": 6}
        out = run(["redis-cli", "-s", self.socket_path(side), "-n", ids[db], "--raw"] + list(args), capture=True)
        return out.rstrip("\n")

    def hget(self, side, db, key, field):
        return self.cli(side, db, "HGET", key, field)

    def hgetall(self, side, db, key):
        out = self.cli(side, db, "HGETALL", key)
        items = out.split("\n") if out else []
        return dict(zip(items[0::2], items[1::2]))

    # Set-up.
    def up(self):
        self.down(quiet=True)
        self.dir.mkdir(parents=True, exist_ok=True)
        self.save_state({"pids": {}, "prefix": self.prefix})
        for side in SIDES:
            run(["bash", REDIS_FIXTURE, "start", self.redis_dir(side)])
            self.record_pid("redis-" + side, int((self.redis_dir(side) / "redis.pid").read_text()),
                            self.socket_path(side))
            self.seed(side)
        self.build_network()
        self.write_cables()
        for side in SIDES:
            self.start_offload(side)
            self.start_simcable(side)
        for side in SIDES:
            self.start_daemon(side)

    def seed(self, side):
        config = [
            ["DEVICE_METADATA|localhost", "mac", TOR_MACS[side]],
            ["VLAN|Vlan1000", "mac", VLAN_MAC],
            ["LOOPBACK_INTERFACE|Loopback2|%s/32" % LOOPBACK2, "NULL", "NULL"],
            ["MUX_TETHRON|LINK_PROBER", "interval_v4", str(INTERVAL_MS), "negative_signal_count",
             str(NEGATIVE_COUNT), "interval_pck_loss_count_update", "50"],
            ["MUX_CABLE|Ethernet0", "cable_type", "active-standby", "server_ipv4", SERVER_IP + "/32", "state",
             "auto"],
            ["MUX_CABLE|Ethernet4", "cable_type", "active-active", "soc_ipv4", PORTS["Ethernet4"][2] + "/32",
             "prober_type", "software", "state", "auto"],
            ["MUX_CABLE|Ethernet8", "cable_type", "active-active", "soc_ipv4", PORTS["Ethernet8"][2] + "/32",
             "prober_type", "hardware", "state", "auto"],
        ]
        for entry in config:
            self.cli(side, "CONFIG_DB", "HSET", *entry)
        self.cli(side, "STATE_DB", "HSET", "ROUTE_TABLE|0.0.0.0/0", "state", "ok")
        self.cli(side, "STATE_DB", "HSET", "SWITCH_CAPABILITY|switch", "ICMP_OFFLOAD_CAPABLE", "true")

    def nsexec(self, name, *argv, check=True):
        return run(["ip", "netns", "exec", self.ns(name)] + list(argv), check=check)

    def nsexec_capture(self, name, ifname, ms):
        """What capture sees on ifname in the namespace, as JSON text."""
        return run(["ip", "netns", "exec", self.ns(name), PYTHON, Path(__file__).resolve(), "capture", "--if",
                    ifname, "--ms", str(ms)], capture=True)

    def start_capture(self, name, ifname, ms, command):
        """A capture running beside the scenario, from when its socket is
        bound; its JSON follows on stdout."""
        proc = subprocess.Popen(["ip", "netns", "exec", self.ns(name), PYTHON, str(Path(__file__).resolve()),
                                 "capture", "--if", ifname, "--ms", str(ms), "--command", str(command)],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if proc.stdout.readline().strip() != "ready":
            proc.kill()
            proc.wait()
            raise RuntimeError("capture on %s in %s did not start" % (ifname, name))
        return proc

    def build_network(self):
        names = list(SIDES) + list(CABLE_NS.values()) + [p[1] for p in PORTS.values()]
        for name in names:
            run(["ip", "netns", "add", self.ns(name)])
            self.nsexec(name, "ip", "link", "set", "lo", "up")
        for port, (cable_type, far, address, mac) in PORTS.items():
            cable = CABLE_NS[port]
            for side in SIDES:
                self.veth(side, port, cable, side)
            self.veth(far, "eth0", cable, "srv")
            self.nsexec(far, "ip", "link", "set", "eth0", "down")
            self.nsexec(far, "ip", "link", "set", "eth0", "address", mac)
            self.nsexec(far, "ip", "addr", "add", address + "/24", "dev", "eth0")
            self.nsexec(far, "ip", "link", "set", "eth0", "up")
            # The far end answers heartbeats with its kernel, back to Loopback2
            # at the shared VLAN MAC, which both ToR sides get.
            self.nsexec(far, "ip", "route", "add", LOOPBACK2 + "/32", "dev", "eth0")
            self.nsexec(far, "ip", "neigh", "replace", LOOPBACK2, "lladdr", VLAN_MAC, "dev", "eth0", "nud",
                        "permanent")
            self.nsexec(far, "sysctl", "-qw", "net.ipv4.conf.all.rp_filter=0", "net.ipv4.conf.eth0.rp_filter=0")
            self.nsexec(cable, "tc", "qdisc", "add", "dev", "srv", "ingress")
            self.nsexec(cable, "tc", "filter", "add", "dev", "srv", "parent", "ffff:", "protocol", "all", "u32",
                        "match", "u32", "0", "0", "action", "mirred", "egress", "mirror", "dev", "tor", "pipe",
                        "action", "mirred", "egress", "redirect", "dev", "peer")
            if cable_type == "active-active":
                for side in SIDES:
                    self.to_soc(port, side)
        # The MUX of Ethernet0 starts on tor.
        self.point_mux("tor")
        for side in SIDES:
            self.nsexec(side, "ip", "neigh", "replace", SERVER_IP, "lladdr", SERVER_MAC, "dev", "Ethernet0", "nud",
                        "permanent")

    def veth(self, ns_a, if_a, ns_b, if_b):
        tmp_a, tmp_b = "zdta%d" % os.getpid(), "zdtb%d" % os.getpid()
        run(["ip", "link", "add", tmp_a, "type", "veth", "peer", "name", tmp_b])
        run(["ip", "link", "set", tmp_a, "netns", self.ns(ns_a), "name", if_a])
        run(["ip", "link", "set", tmp_b, "netns", self.ns(ns_b), "name", if_b])
        self.nsexec(ns_a, "ip", "link", "set", if_a, "up")
        self.nsexec(ns_b, "ip", "link", "set", if_b, "up")

    def to_soc(self, port, side):
        cable = CABLE_NS[port]
        self.nsexec(cable, "tc", "qdisc", "add", "dev", side, "ingress")
        self.nsexec(cable, "tc", "filter", "add", "dev", side, "parent", "ffff:", "protocol", "all", "u32", "match",
                    "u32", "0", "0", "action", "mirred", "egress", "redirect", "dev", "srv")

    def cut_path(self, port, side):
        """side's frames no longer reach the SoC; the SoC's frames still
        reach both sides. So side misses only its own replies, never the
        other side's heartbeats: it cannot take the other side for the
        broken one, and the other side's path stays whole throughout."""
        self.nsexec(CABLE_NS[port], "tc", "qdisc", "del", "dev", side, "ingress")

    def restore_path(self, port):
        cable = CABLE_NS[port]
        for dev in ("srv",) + SIDES:
            self.nsexec(cable, "tc", "qdisc", "del", "dev", dev, "ingress", check=False)
        self.nsexec(cable, "tc", "qdisc", "add", "dev", "srv", "ingress")
        self.nsexec(cable, "tc", "filter", "add", "dev", "srv", "parent", "ffff:", "protocol", "all", "u32", "match",
                    "u32", "0", "0", "action", "mirred", "egress", "mirror", "dev", "tor", "pipe", "action", "mirred",
                    "egress", "redirect", "dev", "peer")
        for side in SIDES:
            self.to_soc(port, side)

    def point_mux(self, side):
        cable = CABLE_NS["Ethernet0"]
        for s in SIDES:
            self.nsexec(cable, "tc", "qdisc", "del", "dev", s, "ingress", check=False)
        self.nsexec(cable, "tc", "qdisc", "add", "dev", side, "ingress")
        self.nsexec(cable, "tc", "filter", "add", "dev", side, "parent", "ffff:", "protocol", "all", "u32", "match",
                    "u32", "0", "0", "action", "mirred", "egress", "redirect", "dev", "srv")

    def write_cables(self):
        cables = {}
        for port, (cable_type, _far, _address, _mac) in PORTS.items():
            cable = {"type": cable_type, "ns": self.ns(CABLE_NS[port]), "link": {s: "up" for s in SIDES}}
            if cable_type == "active-standby":
                cable["mux"] = "tor"
            else:
                cable["fwd"] = {s: "active" for s in SIDES}
            cables[port] = cable
        with open(self.cables_path, "w") as f:
            json.dump(cables, f, indent=1, sort_keys=True)

    def edit_cables(self, change):
        import fcntl
        with open(str(self.cables_path) + ".lock", "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            with open(self.cables_path) as f:
                cables = json.load(f)
            change(cables)
            tmp = str(self.cables_path) + ".tmp"
            with open(tmp, "w") as f:
                json.dump(cables, f, indent=1, sort_keys=True)
            os.replace(tmp, self.cables_path)

    def spawn(self, name, argv, marker, env_side=None):
        env = dict(os.environ)
        if env_side is not None:
            env["VOBS_DB_CONFIG"] = str(self.layout(env_side))
        out = open(self.dir / (name + ".log"), "w")
        proc = subprocess.Popen([str(a) for a in argv], stdout=out, stderr=subprocess.STDOUT, env=env,
                                stdin=subprocess.DEVNULL, start_new_session=True)
        out.close()
        self.procs[name] = proc
        self.record_pid(name, proc.pid, marker)
        return proc

    def start_offload(self, side):
        self.spawn("offload-" + side, ["ip", "netns", "exec", self.ns(side), PYTHON, OFFLOAD_SIM, "--port",
                                       "Ethernet8", "--pop-script", POP_SCRIPT], OFFLOAD_SIM, env_side=side)

    def start_simcable(self, side):
        other = "peer" if side == "tor" else "tor"
        self.spawn("simcable-" + side, [PYTHON, SIMCABLE, "--side", side, "--other-side", other,
                                        "--other-db-config", self.layout(other), "--cables", self.cables_path,
                                        "--pop-script", POP_SCRIPT], SIMCABLE, env_side=side)

    def start_daemon(self, side, options=()):
        # The extra log goes to a tmpfs of the daemon's own mount namespace.
        return self.spawn("tethrond-" + side, ["ip", "netns", "exec", self.ns(side), WITH_TMPFS, "/var/log/mux",
                                               "--", self.tethrond, "-e", "-v", "debug"] + list(options),
                          self.tethrond, env_side=side)

    def restart_redis(self, side, keep):
        """Kills side's redis-server and starts it again on the same socket,
        with the data of a SAVE just before when keep, else empty."""
        dump = self.redis_dir(side) / "dump.rdb"
        if keep:
            self.cli(side, "CONFIG_DB", "SAVE")
        elif dump.exists():
            dump.unlink()
        run(["bash", REDIS_FIXTURE, "restart", self.redis_dir(side)])
        self.record_pid("redis-" + side, int((self.redis_dir(side) / "redis.pid").read_text()),
                        self.socket_path(side))

    def daemon_log(self, side):
        proc = self.procs.get("tethrond-" + side)
        pid = proc.pid if proc else self.load_state()["pids"].get("tethrond-" + side, [None])[0]
        try:
            with open("/proc/%d/root/var/log/mux/tethrond.log" % pid, errors="replace") as f:
                return f.read()
        except (OSError, TypeError):
            return ""

    # Tear-down.
    def down(self, quiet=False):
        state = self.load_state()
        pids = state.get("pids", {})
        # Daemons and stand-ins first, the servers they talk to last.
        order = sorted(pids, key=lambda n: (n.startswith("redis-"), n))
        for name in order:
            pid, marker = pids[name]
            if name.startswith("redis-"):
                run(["bash", REDIS_FIXTURE, "stop", self.redis_dir(name[len("redis-"):])], check=False)
            stop_pid(pid, marker, self.procs.get(name))
        for proc in self.procs.values():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.procs.clear()
        for name in os.listdir("/run/netns") if os.path.isdir("/run/netns") else []:
            if name.startswith(self.prefix + "-"):
                run(["ip", "netns", "del", name], check=False)
        if self.dir.is_dir():
            for side in SIDES:
                run(["rm", "-rf", self.redis_dir(side)], check=False)
            for path in self.dir.iterdir():
                if path.is_file() and (path.suffix in (".json", ".lock", ".tmp") or path.name.endswith(".lock")):
                    path.unlink()
        if not quiet:
            print("removed the pair of %s" % self.dir)

    # Looking at it.
    def commands(self):
        lines = []
        for side in SIDES:
            sock = self.socket_path(side)
            lines.append("# %s" % side)
            lines.append("redis-cli -s %s -n 6 --raw KEYS 'MUX_*'" % sock)
            for port in PORTS:
                lines.append("redis-cli -s %s -n 6 HGETALL 'MUX_CABLE_TABLE|%s'" % (sock, port))
                lines.append("redis-cli -s %s -n 6 HGETALL 'MUX_TETHRON_TABLE|%s'" % (sock, port))
            lines.append("redis-cli -s %s -n 0 --raw KEYS 'ICMP_ECHO_SESSION_TABLE:*'" % sock)
        return "\n".join(lines)

    def status(self):
        for side in SIDES:
            print("== %s" % side)
            for port in PORTS:
                state = self.hget(side, "STATE_DB", "MUX_CABLE_TABLE|" + port, "state")
                health = self.hget(side, "STATE_DB", "MUX_TETHRON_TABLE|" + port, "state")
                cause = self.hget(side, "STATE_DB", "MUX_SWITCH_CAUSE|" + port, "cause")
                print("%-10s state %-8s health %-10s last cause %s" % (port, state, health, cause))
                for table in ("MUX_METRICS_TABLE", "LINK_PROBE_STATS"):
                    fields = self.hgetall(side, "STATE_DB", "%s|%s" % (table, port))
                    for field in sorted(fields):
                        print("    %s %s: %s" % (table, field, fields[field]))


def holds(pid, marker):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return marker.encode() in f.read()
    except OSError:
        return False


def stop_pid(pid, marker, proc=None):
    if not isinstance(pid, int) or pid <= 0:
        return
    if proc is None and not holds(pid, marker):
        return
    try:
        os.kill(pid, signal.SIGCONT)
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        if proc is not None:
            if proc.poll() is not None:
                return
        else:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
        time.sleep(0.02)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        return
    if proc is not None:
        proc.wait()


# Frames seen in a namespace, for the traffic checks.
def capture(args):
    sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0003))
    sock.bind((args.ifname, 0))
    sock.settimeout(0.05)
    if args.command is not None:
        # The caller goes on once the socket is bound.
        print("ready", flush=True)
    end = time.monotonic() + args.ms / 1000.0
    seen = {"requests": 0, "replies": 0, "dst_macs": {}, "commands": {}}
    while True:
        # Past the end, what the kernel queued while this process waited
        # for a CPU is still read, without waiting for more.
        left = end - time.monotonic()
        sock.settimeout(min(0.05, left) if left > 0 else 0.0)
        try:
            frame = sock.recv(2048)
        except (socket.timeout, BlockingIOError):
            if left > 0:
                continue
            break
        if len(frame) < 34 or frame[12:14] != b"\x08\x00" or frame[23] != 1:
            continue
        ihl = (frame[14] & 0x0F) * 4
        icmp_type = frame[14 + ihl]
        # Either direction: a server sees requests come in and replies go
        # out, a cable's server side the other way round.
        if icmp_type == 8:
            seen["requests"] += 1
            mac = ":".join("%02x" % b for b in frame[0:6])
            seen["dst_macs"][mac] = seen["dst_macs"].get(mac, 0) + 1
            # A command TLV (type 5) right after the 24-byte payload header.
            tlv = 14 + ihl + 8 + 24
            if len(frame) > tlv + 3 and frame[tlv] == 5:
                command = str(frame[tlv + 3])
                seen["commands"][command] = seen["commands"].get(command, 0) + 1
                if args.command is not None and int(command) == args.command:
                    break
        elif icmp_type == 0:
            seen["replies"] += 1
    print(json.dumps(seen))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="action", required=True)
    for name in ("up", "status", "down", "test"):
        p = sub.add_parser(name)
        p.add_argument("--dir", default=default_dir())
        if name in ("up", "test"):
            p.add_argument("--tethrond", required=(name == "test"), default=str(ROOT / "build" / "tethrond" /
                                                                                "tethrond"))
        if name == "test":
            p.add_argument("--deadline", type=int, default=200, help="seconds the whole run may take")
    p = sub.add_parser("capture")
    p.add_argument("--if", dest="ifname", required=True)
    p.add_argument("--ms", type=int, default=500)
    p.add_argument("--command", type=int, help="stop at the first heartbeat carrying this command")
    args = parser.parse_args()
    if args.action == "capture":
        return capture(args)
    if os.geteuid() != 0:
        print("dualtor.py: needs root (network namespaces)", file=sys.stderr)
        return 2
    pair = Pair(args.dir, getattr(args, "tethrond", None))
    if args.action == "up":
        try:
            pair.up()
        except Exception:
            pair.down(quiet=True)
            raise
        print("The pair runs; its databases:")
        print(pair.commands())
        print("Remove it with: %s down --dir %s" % (sys.argv[0], pair.dir))
        return 0
    if args.action == "status":
        pair.status()
        return 0
    if args.action == "down":
        pair.down()
        return 0
    from scenarios import run_scenarios
    return run_scenarios(pair, overall_s=args.deadline)


if __name__ == "__main__":
    sys.exit(main())
