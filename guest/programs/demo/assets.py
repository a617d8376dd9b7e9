#!/usr/bin/env python3
"""Makes the demo disc's files: SYSTEM.CNF, the boot executable, a 64x64
15-bit texture, and XA music (raw Mode 2 Form 2 sectors, stereo 37.8 kHz,
4-bit, eight channels interleaved sector by sector) with a placeholder file
of the same extent that mkdisc.py writes the sectors over.

  assets.py <demo.exe> <files folder> <xa sectors out>
"""

import math
import os
import shutil
import struct
import sys

SECTORS = 320          # 8-channel interleave: 40 sectors, about 2.1 s, per channel
CHANNELS = 8
GROUPS = 18            # sound groups per sector
RATE = 37800
FILE_TIME = 1700000000  # 2023-11-14 22:13:20 UTC


def texture():
    """A checkerboard with a diagonal band and a border, 15-bit BGR."""
    def rgb(r, g, b):
        return (r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10)
    out = bytearray()
    for y in range(64):
        for x in range(64):
            if x < 2 or y < 2 or x > 61 or y > 61:
                c = rgb(250, 250, 250)
            elif abs(x - y) < 5 or abs(x + y - 63) < 5:
                c = rgb(240, 200, 40)
            elif ((x // 8) + (y // 8)) % 2:
                c = rgb(200, 40, 60)
            else:
                c = rgb(40, 90, 200)
            out += struct.pack("<H", c)
    return bytes(out)


def melody(channel, count):
    """Stereo samples of one channel: an arpeggio; channels above 1 are silent."""
    if channel > 1:
        return [(0, 0)] * count
    notes = [0, 4, 7, 12, 7, 4] if channel == 0 else [0, 3, 7, 10, 7, 3]
    base = 440.0 if channel == 0 else 220.0
    samples = []
    for i in range(count):
        t = i / RATE
        note = notes[int(t * 6) % len(notes)]
        f = base * 2 ** (note / 12)
        envelope = 1.0 - (t * 6 % 1.0) * 0.6
        v = 6000 * envelope * math.sin(2 * math.pi * f * t)
        samples.append((int(v), int(v * 0.7)))
    return samples


def encode_unit(values):
    """28 samples with filter 0: the largest shift that holds them, and nibbles."""
    peak = max(abs(v) for v in values)
    shift = 12
    while shift > 0 and peak > 7 * (1 << (12 - shift)):
        shift -= 1
    step = 1 << (12 - shift)
    nibbles = [max(-8, min(7, int(round(v / step)))) & 0xF for v in values]
    return shift, nibbles


def sector(channel, samples):
    """One raw audio sector; samples are 2016 stereo pairs."""
    data = bytearray()
    for g in range(GROUPS):
        pairs = samples[g * 112:(g + 1) * 112]
        units = []
        for u in range(8):
            block = pairs[(u // 2) * 28:(u // 2 + 1) * 28]
            units.append(encode_unit([p[u % 2] for p in block]))
        params = bytes(shift for shift, _ in units)
        group = bytearray(params[0:4] * 2 + params[4:8] * 2)
        for j in range(28):
            for b in range(4):
                group.append(units[2 * b][1][j] | (units[2 * b + 1][1][j] << 4))
        data += group
    data += bytes(20)
    subheader = bytes([1, channel, 0x64, 0x01]) * 2
    raw = b"\x00" + b"\xff" * 10 + b"\x00" + bytes([0, 0, 0, 2]) + subheader + bytes(data) + bytes(4)
    assert len(raw) == 2352
    return raw


def main():
    exe, folder, xa_out = sys.argv[1:4]
    os.makedirs(folder, exist_ok=True)
    shutil.copyfile(exe, os.path.join(folder, "DEMO.EXE"))
    with open(os.path.join(folder, "SYSTEM.CNF"), "wb") as f:
        f.write(b"BOOT = cdrom:\\DEMO.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n")
    with open(os.path.join(folder, "TEXTURE.BIN"), "wb") as f:
        f.write(texture())
    with open(os.path.join(folder, "MUSIC.XA"), "wb") as f:
        f.write(bytes(SECTORS * 2048))
    # Fixed file and folder times (with SOURCE_DATE_EPOCH for the volume
    # dates) make the disc the same byte for byte on every build: the demo
    # reads its directory records into RAM.
    for name in os.listdir(folder):
        os.utime(os.path.join(folder, name), (FILE_TIME, FILE_TIME))
    os.utime(folder, (FILE_TIME, FILE_TIME))
    per_channel = SECTORS // CHANNELS
    tracks = [melody(c, per_channel * 2016) for c in range(CHANNELS)]
    with open(xa_out, "wb") as f:
        for i in range(SECTORS):
            c = i % CHANNELS
            n = i // CHANNELS
            f.write(sector(c, tracks[c][n * 2016:(n + 1) * 2016]))


if __name__ == "__main__":
    main()
