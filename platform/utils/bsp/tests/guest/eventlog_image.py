#!/usr/bin/python3
"""Builds a PCON event-log memory image (128 KiB) from a JSON description.

    eventlog_image.py DESCRIPTION.json > IMAGE   (- reads standard input)

{
  "mini": true,               entry layout: time block at 32 (else 84)
  "channels": 16,             event words written valid for these channels
  "fill": 255,                byte of everything not described
  "header": {"w": 5, "bad_crc": false},
  "entries": [{
    "slot": 4,
    "seconds": 3725,          powered-on time
    "complement_ok": true,    the time's complement matches
    "imbv": 544,              IMBV code at power-down
    "flags": {"3": 128},      channel -> event flags, with a valid check byte
    "words": {"2": 1},        channel -> raw word (check << 8 | flags)
    "record": {"power_cycle": 4, "reset_cycles": 0, "reason": 0,
               "power_on": 1700000000, "bad_crc": false}
  }]
}
An entry without "record" leaves the host record all zero.
"""
import json
import struct
import sys

SIZE = 128 * 1024
ENTRY = 128


def crc8(data):
    crc = 0xFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def reversed_bits(value):
    return int(f"{value:08b}"[::-1], 2)


def record_bytes(rec):
    body = struct.pack("<IIB7xQ7x", rec.get("power_cycle", 0), rec.get("reset_cycles", 0),
                       rec.get("reason", 0), rec.get("power_on", 0))
    crc = crc8(body)
    if rec.get("bad_crc"):
        crc ^= 0xFF
    return body + bytes([crc])


def entry_bytes(spec, mini, channels):
    e = bytearray(ENTRY)
    flags = {int(k): v for k, v in spec.get("flags", {}).items()}
    words = {int(k): v for k, v in spec.get("words", {}).items()}
    for ch in range(channels):
        if ch in words:
            e[2 * ch:2 * ch + 2] = struct.pack(">H", words[ch])
        else:
            f = flags.get(ch, 0)
            e[2 * ch] = crc8([reversed_bits(f)])
            e[2 * ch + 1] = f
    x = 32 if mini else 84
    seconds = spec.get("seconds", 0)
    complement = (~seconds & 0xFFFFFFFF) if spec.get("complement_ok", True) else seconds
    e[x:x + 10] = struct.pack(">IHI", seconds, spec.get("imbv", 0x220), complement)
    if "record" in spec:
        e[x + 12:x + 44] = record_bytes(spec["record"])
    return e


def build(desc):
    image = bytearray([desc.get("fill", 0xFF)]) * SIZE
    mini = desc.get("mini", True)
    channels = desc.get("channels", 16)
    for spec in desc.get("entries", []):
        slot = spec["slot"]
        image[slot * ENTRY:(slot + 1) * ENTRY] = entry_bytes(spec, mini, channels)
    header = desc.get("header")
    if header is not None:
        w = struct.pack(">I", header["w"] & 0xFFFFFF)[1:]
        crc = crc8(w) ^ (0x5A if header.get("bad_crc") else 0)
        image[0:4] = bytes([crc]) + w
    return bytes(image)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    src = sys.stdin if sys.argv[1] == "-" else open(sys.argv[1], encoding="utf-8")
    sys.stdout.buffer.write(build(json.load(src)))


if __name__ == "__main__":
    main()
