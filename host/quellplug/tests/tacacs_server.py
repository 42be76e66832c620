#!/usr/bin/python3
"""TACACS+ authorisation server for the plug-in's tests.

Speaks the published TACACS+ wire format (12-byte header, MD5-pad body
obfuscation, authorisation REQUEST/REPLY). Each request is decided by a rule
table; fault modes make it misbehave the ways a broken or hostile server
could. Every connection and every decoded request is appended to a JSON
lines log.

  tacacs_server.py --listen ADDR --port N --key KEY --rules FILE --log FILE
                   [--mode MODE]

Rules file: JSON list of {"user": NAME|"*", "cmd": PATH|"*",
"args": REGEX (full match against the cmd-args joined by spaces),
"status": N, "reply_args": [...]}; the first match decides, no match gives
FAIL (0x10).
"""

import argparse
import hashlib
import json
import re
import socket
import struct
import sys

HEADER = struct.Struct("!BBBBII")
VERSION = 0xC0
TYPE_AUTHOR = 0x02
FLAG_UNENCRYPTED = 0x01
STATUS_FAIL = 0x10

MODES = (
    "normal",
    "wrong-key",      # obfuscates with another key than the client's
    "silent",         # reads the request, never answers
    "close",          # closes each connection at once
    "truncated",      # header and half the body, then closes
    "wrong-seq",      # reply with seq 4
    "wrong-session",  # reply with another session id
    "bad-lengths",    # server_msg length beyond the body
    "bad-version",    # reply version 0xC1
    "bad-type",       # reply type authentication
    "unencrypted",    # reply marked unencrypted although a key is set
    "oversize",       # reply body of 70000 bytes
)


def pad(session_id, key, version, seq, length):
    out = b""
    prev = b""
    while len(out) < length:
        prev = hashlib.md5(struct.pack("!I", session_id) + key + bytes([version, seq]) + prev).digest()
        out += prev
    return out[:length]


def crypt(body, session_id, key, version, seq):
    if not key:
        return body
    p = pad(session_id, key, version, seq, len(body))
    return bytes(a ^ b for a, b in zip(body, p))


def text(b):
    return b.decode("utf-8", errors="replace")


def decode_request(body):
    """Returns the request fields, or None when the lengths do not fit."""
    if len(body) < 8:
        return None
    meth, priv, atype, svc, ulen, plen, rlen, argc = body[:8]
    pos = 8 + argc
    if pos > len(body):
        return None
    arglens = list(body[8:pos])
    fields = []
    for n in (ulen, plen, rlen):
        fields.append(body[pos:pos + n])
        pos += n
    args = []
    for n in arglens:
        args.append(body[pos:pos + n])
        pos += n
    if pos != len(body):
        return None
    return {
        "authen_method": meth, "priv_lvl": priv, "authen_type": atype, "authen_service": svc,
        "user": text(fields[0]), "user_hex": fields[0].hex(),
        "port": text(fields[1]), "rem_addr": text(fields[2]),
        "args": [text(a) for a in args], "args_hex": [a.hex() for a in args],
    }


def decide(rules, req):
    attrs = {}
    cmd_args = []
    for a in req["args"]:
        name, _, value = a.partition("=")
        if name == "cmd-arg":
            cmd_args.append(value)
        else:
            attrs.setdefault(name, value)
    joined = " ".join(cmd_args)
    for i, r in enumerate(rules):
        if r.get("user", "*") not in ("*", req["user"]):
            continue
        if r.get("cmd", "*") not in ("*", attrs.get("cmd")):
            continue
        if not re.fullmatch(r.get("args", ".*"), joined, re.S):
            continue
        return r["status"], "rule %d" % i, r.get("reply_args", [])
    return STATUS_FAIL, "no rule", []


def reply_body(status, msg, args):
    msg = msg.encode()
    args = [a.encode() for a in args]
    return (struct.pack("!BBHH", status, len(args), len(msg), 0) + bytes(len(a) for a in args) + msg +
            b"".join(args))


class Server:
    def __init__(self, opts):
        self.opts = opts
        self.key = opts.key.encode()
        with open(opts.rules) as f:
            self.rules = json.load(f)
        self.log_file = open(opts.log, "a", buffering=1)

    def log(self, **event):
        self.log_file.write(json.dumps(event) + "\n")

    def recv_exact(self, conn, n):
        data = b""
        while len(data) < n:
            chunk = conn.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def handle(self, conn, peer):
        mode = self.opts.mode
        if mode == "close":
            conn.close()
            return
        while True:
            hdr = self.recv_exact(conn, HEADER.size)
            if hdr is None:
                return
            version, ptype, seq, flags, session_id, length = HEADER.unpack(hdr)
            body = self.recv_exact(conn, length)
            if body is None:
                return
            key = b"" if flags & FLAG_UNENCRYPTED else self.key
            req = decode_request(crypt(body, session_id, key, version, seq))
            entry = {"event": "request", "peer": peer[0], "version": version, "type": ptype, "seq": seq,
                     "flags": flags, "session_id": session_id, "length": length, "decoded": req is not None}
            if req:
                entry.update(req)
            self.log(**entry)
            if mode == "silent":
                # Hold the connection until the client gives up.
                while conn.recv(4096):
                    pass
                return
            status, msg, args = decide(self.rules, req) if req else (STATUS_FAIL, "undecodable", [])
            self.send_reply(conn, status, msg, args, session_id, flags & FLAG_UNENCRYPTED)

    def send_reply(self, conn, status, msg, args, session_id, unencrypted):
        mode = self.opts.mode
        version, ptype, seq, flags = VERSION, TYPE_AUTHOR, 2, FLAG_UNENCRYPTED if unencrypted else 0
        key = b"" if unencrypted else self.key
        body = reply_body(status, msg, args)
        if mode == "wrong-key":
            key = b"not-" + self.key
        elif mode == "wrong-seq":
            seq = 4
        elif mode == "wrong-session":
            session_id ^= 0x5A5A5A5A
        elif mode == "bad-lengths":
            body = struct.pack("!BBHH", status, 0, 4000, 0) + b"short"
        elif mode == "bad-version":
            version = 0xC1
        elif mode == "bad-type":
            ptype = 0x01
        elif mode == "unencrypted":
            flags, key = FLAG_UNENCRYPTED, b""
        elif mode == "oversize":
            body = struct.pack("!BBHH", status, 0, 0xFFFF, 0xFFFF) + bytes(70000 - 6)
        wire = crypt(body, session_id, key, version, seq)
        packet = HEADER.pack(version, ptype, seq, flags, session_id, len(wire)) + wire
        if mode == "truncated":
            packet = packet[:HEADER.size + len(wire) // 2]
        try:
            conn.sendall(packet)
        except OSError:
            pass
        if mode == "truncated":
            conn.close()

    def serve(self):
        family = socket.AF_INET6 if ":" in self.opts.listen else socket.AF_INET
        ls = socket.socket(family, socket.SOCK_STREAM)
        ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        ls.bind((self.opts.listen, self.opts.port))
        ls.listen(16)
        self.log(event="listening", address=self.opts.listen, port=self.opts.port, mode=self.opts.mode)
        while True:
            conn, peer = ls.accept()
            self.log(event="connect", peer=peer[0], peer_port=peer[1])
            try:
                self.handle(conn, peer)
            except OSError as e:
                self.log(event="error", error=str(e))
            except Exception as e:  # a test server bug must show, not kill the server
                self.log(event="bug", error=repr(e))
            finally:
                conn.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--listen", required=True)
    ap.add_argument("--port", type=int, default=49)
    ap.add_argument("--key", default="")
    ap.add_argument("--rules", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--mode", choices=MODES, default="normal")
    Server(ap.parse_args()).serve()


if __name__ == "__main__":
    sys.exit(main())
