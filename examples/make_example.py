#!/usr/bin/env python3
"""Writes EXAMPLE.SEQ, the small demonstration song of this directory.

The song has a title and a comment in Shift-JIS, two melody tracks with
notes over four measures, a program change, a control change, an MT-32
partial-reserve run (which becomes a user exclusive message), and a rhythm
part of two patterns played four times. Run it from this directory.
"""

def sjis(text):
    return text.encode("cp932")

header = bytearray(697)
header[0:3] = b"SEQ"
title = sjis("サンプル曲 Example Song")
header[3:3 + len(title)] = title
names = [("Piano", "メロディー"), ("Bass", "ベース")] + [("", "")] * 6
for k, (name, comment) in enumerate(names):
    base = 104 + 29 * k
    header[base] = k                           # channel byte: MIDI channel k + 1
    n = sjis(name)[:8]
    c = sjis(comment)[:20]
    header[base + 1:base + 1 + len(n)] = n
    header[base + 9:base + 9 + len(c)] = c
header[104 + 29 * 8] = 9                       # rhythm channel byte: MIDI channel 10
rhythm_name = b"Drums"
header[337:337 + len(rhythm_name)] = rhythm_name
comment = sjis("SQRPの変換例です。") + b" " * 0
header[365:365 + len(comment)] = comment
line2 = b"Four bars and a drum part."
header[365 + 29:365 + 29 + len(line2)] = line2
header[626] = 48                               # timebase
header[655] = 120                              # tempo
header[656] = 0                                # key index
header[657] = 4
header[658] = 4


def step(levels, step_time):
    n = 0
    for level in levels:
        n = n << 3 | (level & 7)
    return bytes([(n >> 32) & 0x0F, (n >> 24) & 0xFF, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF, step_time])


def pattern(instruments, steps):
    out = bytes(instruments + [0] * (12 - len(instruments)))
    for levels, t in steps:
        out += step(levels + [0] * (12 - len(levels)), t)
    return out + b"\x80" + bytes(5)


patterns = b""
# Pattern 1: bass drum and hi-hat, eight eighths.
patterns += pattern([0, 2], [([6, 4], 24), ([0, 3], 24), ([0, 4], 24), ([0, 3], 24),
                             ([6, 4], 24), ([0, 3], 24), ([5, 4], 24), ([0, 3], 24)])
# Pattern 2: snare on two and four, with a rest step.
patterns += pattern([0, 1, 2], [([6, 0, 4], 48), ([0, 7, 4], 48), ([6, 0, 0], 48), ([0, 7, 4], 48)])
patterns += b"\xFF" + bytes(5)


def ev(code, step_time=0, p0=0, p1=0, p2=0, p3=0):
    return bytes([code, step_time, p0, p1, p2, p3, 0, 0])


track1 = ev(0xA0, 0, 1)                        # program change to 1 (piano)
track1 += ev(0xA1, 0, 7, 100)                  # volume
# MT-32 partial reserve: 0xB3 with address 10 00 04, then eight 0xB4 values.
track1 += ev(0xB3, 0, 0x10, 0x00, 0x04, 3)
for v in (4, 3, 2, 2, 2, 2, 2, 0):
    track1 += ev(0xB4, 0, 0, 0, 0, v)
melody = [(60, 48), (62, 48), (64, 48), (65, 48), (67, 96), (67, 96),
          (69, 48), (69, 48), (69, 48), (69, 48), (67, 192)]
beat = 0
for key, length in melody:
    track1 += ev(key, length, length - 4, 100)
    beat += length
    if beat % 192 == 0:
        track1 += ev(0x80)                     # measure end
track1 += ev(0xFF)

track2 = ev(0xA0, 0, 33)                       # program change (bass)
for key in (36, 36, 43, 36):
    track2 += ev(key, 96, 96, 90) + ev(key, 96, 90, 80) + ev(0x80)
track2 += ev(0xFF)

tracks = track1 + track2 + ev(0xFF) * 6
sequence = bytes([1, 100, 1, 100, 2, 110, 1, 100, 0xFF, 0])

with open("EXAMPLE.SEQ", "wb") as f:
    f.write(bytes(header) + patterns + tracks + sequence)
