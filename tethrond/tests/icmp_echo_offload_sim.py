#!/usr/bin/python3
"""Stand-in for a switch that offloads ICMP echo sessions.

As the local switch (no session on the command line) it consumes APPL_DB
"ICMP_ECHO_SESSION_TABLE" as a producer-state consumer does, runs every
session it holds on the interface named by the session's port and
publishes each session's state in STATE_DB:

  NORMAL  sends echo requests (session cookie, the session GUID, identifier
          0) from the session's addresses every tx_interval and watches the
          echo replies carrying that GUID;
  RX      watches echo replies carrying the session GUID (the peer's).

A session is "Up" once a reply came and "Down" after rx_interval without
one; its state entry is removed when the session is deleted.

  icmp_echo_offload_sim.py --port IF --pop-script LUA
  icmp_echo_offload_sim.py --port IF --guid G[,G...] --src-ip A --dst-ip A \\
      --src-mac M --dst-mac M [--tx-interval MS]

The second form plays the peer ToR's hardware: one NORMAL session, no
database; with several GUIDs each request carries the next one in turn.
The database layout file is taken from VOBS_DB_CONFIG; LUA is the common
switch-state library's consumer-state pop script, so that the table is read
exactly as the switch's consumer reads it.
"""

import argparse
import json
import os
import select
import signal
import socket
import struct
import sys
import time

ETH_P_ALL = 0x0003
PACKET_OUTGOING = 4
SESSION_COOKIE = bytes([0x58, 0x76, 0x7E, 0x7A])
TABLE = "ICMP_ECHO_SESSION_TABLE"

stopping = False


def on_signal(_signum, _frame):
    global stopping
    stopping = True


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (~total) & 0xFFFF


def mac_bytes(text):
    return bytes(int(b, 16) for b in text.split(":"))


def guid_field(guid_text):
    return b"\0\0\0\0" + struct.pack("!I", int(guid_text, 16))


def echo_request(src_mac, dst_mac, src_ip, dst_ip, guid_text, seq):
    payload = SESSION_COOKIE + b"\0\0\0\0" + guid_field(guid_text) + b"\0" * 8 + b"\xff\0\0"
    icmp = struct.pack("!BBHHH", 8, 0, 0, 0, seq & 0xFFFF) + payload
    icmp = icmp[:2] + struct.pack("!H", checksum(icmp)) + icmp[4:]
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(icmp), 0, 0, 64, 1, 0,
                     socket.inet_aton(src_ip), socket.inet_aton(dst_ip))
    ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
    return mac_bytes(dst_mac) + mac_bytes(src_mac) + b"\x08\x00" + ip + icmp


def reply_guid(frame):
    """GUID text of an echo reply with the session cookie, or None."""
    if len(frame) < 66 or frame[12:14] != b"\x08\x00" or frame[14] != 0x45 or frame[23] != 1:
        return None
    if frame[34] != 0 or frame[42:46] != SESSION_COOKIE:
        return None
    return "0x%08x" % struct.unpack("!I", frame[54:58])[0]


def raw_socket(ifname):
    sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    sock.bind((ifname, 0))
    sock.setblocking(False)
    return sock


def received(sock):
    """Frames that came in since the last call (not our own sends)."""
    frames = []
    while True:
        try:
            data, address = sock.recvfrom(9100)
        except BlockingIOError:
            return frames
        if address[2] != PACKET_OUTGOING:
            frames.append(data)


def run_peer(args):
    guids = args.guid.split(",")
    sock = raw_socket(args.port)
    seq = 0
    while not stopping:
        sock.send(echo_request(args.src_mac, args.dst_mac, args.src_ip, args.dst_ip, guids[seq % len(guids)], seq))
        seq += 1
        time.sleep(args.tx_interval / 1000.0)
        received(sock)
    return 0


def redis_client(db_name):
    import redis

    with open(os.environ["VOBS_DB_CONFIG"]) as f:
        layout = json.load(f)
    db = layout["DATABASES"][db_name]
    instance = layout["INSTANCES"][db["instance"]]
    client = redis.Redis(unix_socket_path=instance["unix_socket_path"], db=db["id"], decode_responses=True)
    return client, db["separator"]


class Session:
    def __init__(self, key):
        # default:<port>:<guid>:<type>
        self.key = key
        parts = key.split(":", 3)
        self.port, self.guid, self.type = parts[1], parts[2], parts[3]
        self.fields = {}
        self.created = time.monotonic()
        self.last_reply = None
        self.state = None
        self.next_tx = 0.0
        self.seq = 0

    def interval(self, name, default):
        try:
            return int(self.fields.get(name, default)) / 1000.0
        except ValueError:
            return default / 1000.0


def run_switch(args):
    appl, appl_sep = redis_client("APPL_DB")
    state_db, state_sep = redis_client("STATE_DB")
    with open(args.pop_script) as f:
        pop = appl.register_script(f.read())
    sock = raw_socket(args.port)
    sessions = {}
    # Sessions already in the table: a restarted switch runs them again.
    prefix = TABLE + appl_sep
    for table_key in appl.keys(prefix + "*"):
        key = table_key[len(prefix):]
        if key.count(":") >= 3:
            session = sessions[key] = Session(key)
            session.fields.update(appl.hgetall(table_key))

    def state_key(session):
        return state_sep.join([TABLE] + session.key.split(":", 3))

    def publish(session, state):
        if session.state != state:
            session.state = state
            state_db.hset(state_key(session), "state", state)

    next_poll = 0.0
    while not stopping:
        now = time.monotonic()
        if now >= next_poll:
            next_poll = now + 0.005
            popped, _left = pop(keys=[TABLE + "_KEY_SET", TABLE + "_DEL_SET"],
                                args=[128, "_" + TABLE + appl_sep, TABLE + appl_sep])
            for key, op, fv in popped:
                if op == "DEL":
                    session = sessions.pop(key, None)
                    if session is not None:
                        state_db.delete(state_key(session))
                    continue
                if key.count(":") < 3:
                    continue
                session = sessions.get(key)
                if session is None:
                    session = sessions[key] = Session(key)
                session.fields.update(dict(zip(fv[0::2], fv[1::2])))

        for frame in received(sock):
            guid = reply_guid(frame)
            for session in sessions.values():
                if guid == session.guid and session.port == args.port:
                    session.last_reply = now
                    publish(session, "Up")

        wake = now + 0.005
        for session in sessions.values():
            if session.port != args.port:
                continue
            if session.type == "NORMAL" and now >= session.next_tx:
                f = session.fields
                try:
                    sock.send(echo_request(f["src_mac"], f["dst_mac"], f["src_ip"], f["dst_ip"], session.guid,
                                           session.seq))
                except (KeyError, ValueError, OSError) as error:
                    print("session %s: %s" % (session.key, error), file=sys.stderr)
                session.seq += 1
                session.next_tx = now + session.interval("tx_interval", 100)
            seen = session.last_reply if session.last_reply is not None else session.created
            if now - seen > session.interval("rx_interval", 300):
                publish(session, "Down")
            if session.type == "NORMAL":
                wake = min(wake, session.next_tx)
        select.select([sock], [], [], max(0.0, wake - time.monotonic()))
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", required=True)
    parser.add_argument("--pop-script")
    parser.add_argument("--guid")
    parser.add_argument("--src-ip")
    parser.add_argument("--dst-ip")
    parser.add_argument("--src-mac")
    parser.add_argument("--dst-mac")
    parser.add_argument("--tx-interval", type=int, default=100)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    if args.guid:
        return run_peer(args)
    return run_switch(args)


if __name__ == "__main__":
    sys.exit(main())
