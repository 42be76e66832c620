#!/usr/bin/python3
"""Checks a download in the simulated timing chip's log against the data
set clockfw was built from; prints "ok" or what differs.

    clock_check.py DATA_DIR < LOG
"""
import os
import sys
import zlib


def read_data(data_dir):
    bursts, settings, triggers = [], [], []
    with open(os.path.join(data_dir, "firmware.txt"), encoding="ascii") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line.startswith("burst "):
                bursts.append((int(line[6:], 16), bytearray()))
            elif line and bursts and not line.startswith(("name ", "version ")):
                bursts[-1][1].extend(bytes.fromhex(line.replace(" ", "")))
    with open(os.path.join(data_dir, "settings.txt"), encoding="ascii") as f:
        for line in f:
            a, _, v = line.strip().partition("=")
            settings.append((int(a, 16), int(v, 16)))
    with open(os.path.join(data_dir, "triggers.txt"), encoding="ascii") as f:
        triggers = [int(t, 16) for t in f.read().split()]
    return bursts, settings, triggers

def groups(settings, triggers):
    marked = {t & 0xFFF for t in triggers}
    is_trigger = lambda a: (a >> 12) & 7 == 4 and (a & 0xFFF) in marked
    out, i = [], 0
    while i < len(settings):
        start, data = settings[i][0], bytearray()
        while True:
            address, value = settings[i]
            data.append(value)
            i += 1
            if is_trigger(address) or i == len(settings) or settings[i][0] != address + 1 or len(data) == 256:
                break
        out.append((start & 0x7FFF, bytes(data)))
    return out

def main():
    bursts, settings, triggers = read_data(sys.argv[1])
    log = [line.split() for line in sys.stdin if line.strip()]
    ones = [(e[2], e[3]) for e in log if e[1] == "w1"]
    expected = [("007c", "80"), ("007d", "ca"), ("007e", "10"), ("007f", "20"),
                ("4ae2", "06"), ("4ae3", "00"), ("4ae8", "a0")]
    if ones != expected:
        return f"serial-port writes {ones}"
    writes = [(int(e[0]), int(e[2], 16), int(e[3]), e[4]) for e in log if e[1] == "w"]
    want = [(a & 0x7FFF, bytes(d)) for a, d in bursts] + groups(settings, triggers)
    if len(writes) != len(want):
        return f"{len(writes)} bursts, expected {len(want)}"
    for n, ((_, address, length, crc), (a, d)) in enumerate(zip(writes, want)):
        if (address, length, crc) != (a, len(d), f"{zlib.crc32(d):08x}"):
            return f"burst {n}: {address:04x} {length} {crc}, expected {a:04x} {len(d)} {zlib.crc32(d):08x}"
    times = [w[0] for w in writes]
    for n in range(1, len(bursts)):
        if times[n] - times[n - 1] < 200:
            return f"burst {n} only {times[n] - times[n - 1]} us after the one before"
    if times[len(bursts)] - times[len(bursts) - 1] < 2000000:
        return "no 2 s wait after the firmware"
    after = [int(e[0]) for e in log if int(e[0]) > times[-1]]
    if not after or after[0] - times[-1] < 2000000:
        return "no 2 s wait after the settings"
    return "ok"

if __name__ == "__main__":
    print(main())
