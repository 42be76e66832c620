#!/usr/bin/python3
"""Writes a synthetic timing-chip data set of the maker's shape, for tests
only (a made-up image must never reach a real chip):

    clockfw_test_data.py OUT_DIR

18 firmware bursts of 102006 bytes in all, the largest 32768, at addresses
below 0x4000; 600 settings beginning with the page 0x7ffd-0x7fff, then
runs in 0x4160.., 0x4400.. and 0x4c00..; 448 trigger registers in
0xc160..0xcf6d beginning 0xc160, 0xc161, 0xc164, 0xc165, 0xc166 and ending
with the EEPROM command register's high byte.
"""
import os
import sys


def pseudo_random(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield (state >> 16) & 0xFF


def bursts():
    sizes = [32768, 32768] + [2280] * 15 + [2270]
    assert len(sizes) == 18 and sum(sizes) == 102006
    data = pseudo_random(7)
    address = 0
    for size in sizes:
        yield address, bytes(next(data) for _ in range(size))
        address = (address + 0x0400) & 0x3FFF


def settings():
    out = [(0x7FFD, 0x80), (0x7FFE, 0x10), (0x7FFF, 0x20)]
    values = pseudo_random(11)
    for start, count in ((0x4160, 160), (0x4400, 300), (0x4C00, 137)):
        out += [(start + i, next(values)) for i in range(count)]
    assert len(out) == 600
    return out


def triggers():
    out = [0xC160, 0xC161, 0xC164, 0xC165, 0xC166]
    out += [0xC200 + 7 * i for i in range(442)]
    out.append(0xCF6D)
    assert len(out) == 448 and all(0xC160 <= t <= 0xCF6D for t in out)
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "firmware.txt"), "w", encoding="ascii") as f:
        f.write("# synthetic, for tests only\nname IDT4.9.7\nversion 4.9.7\n")
        for address, data in bursts():
            f.write(f"burst {address:04x}\n")
            for i in range(0, len(data), 32):
                f.write(data[i:i + 32].hex() + "\n")
    with open(os.path.join(out_dir, "settings.txt"), "w", encoding="ascii") as f:
        f.writelines(f"{a:04x}={v:02x}\n" for a, v in settings())
    with open(os.path.join(out_dir, "triggers.txt"), "w", encoding="ascii") as f:
        f.writelines(f"{t:04x}\n" for t in triggers())


if __name__ == "__main__":
    main()
