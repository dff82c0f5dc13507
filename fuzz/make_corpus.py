#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/.

seq_conversion seeds are three option bytes (see seq_conversion_fuzzer.cpp)
followed by a .SEQ file: the example song and small songs like those the
tests build. text_tables seeds are table files. Run from anywhere; the
output is deterministic.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def header(title=b"Seed", channels=None, timebase=48, tempo=120, key=0):
    h = bytearray(697)
    h[0:3] = b"SEQ"
    h[3:3 + len(title)] = title
    channels = channels or [1, 2, 3, 4, 5, 6, 7, 8, 10]
    for k, c in enumerate(channels):
        h[104 + 29 * k] = c
    comment = "コメント".encode("cp932") + b"\x82"  # a lead byte at a line end is laid out specially
    h[365:365 + len(comment)] = comment
    h[626], h[655], h[656], h[657], h[658] = timebase, tempo, key, 4, 4
    return bytes(h)


def step(levels, t):
    n = 0
    for level in (levels + [0] * 12)[:12]:
        n = n << 3 | (level & 7)
    return bytes([(n >> 32) & 0x0F, (n >> 24) & 0xFF, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF, t])


def pattern(instruments, steps):
    out = bytes((instruments + [0] * 12)[:12])
    for levels, t in steps:
        out += step(levels, t)
    return out + b"\x80" + bytes(5)


def ev(code, t=0, p0=0, p1=0, p2=0, p3=0, b6=0, b7=0):
    return bytes([code, t, p0, p1, p2, p3, b6, b7])


def song(patterns=b"", tracks=None, sequence=b"", head=None, pattern_end=b"\xFF" + bytes(5)):
    tracks = (tracks or []) + [b""] * (8 - len(tracks or []))
    return (head or header()) + patterns + pattern_end + b"".join(t + ev(0xFF) for t in tracks) + sequence + b"\xFF\x00"


def la_run(values, address=(0x10, 0x00, 0x04)):
    out = ev(0xB3, 0, *address, values[0])
    for v in values[1:]:
        out += ev(0xB4, 1, 0, 0, 0, v)
    return out


seeds = {}
example = open(os.path.join(ROOT, "examples", "EXAMPLE.SEQ"), "rb").read()
seeds["example"] = b"\x00\x00\x00" + example
seeds["example-all-options"] = b"\x3F\xFF\x00" + example
seeds["example-limits"] = b"\x00\x01\x27" + example
seeds["example-truncated"] = b"\x00\x00\x00" + example[:900]
seeds["empty-song"] = b"\x00\x00\x00" + song()
seeds["towns"] = b"\x40\x00\x00" + song(head=header(channels=[1, 2, 40, 4, 5, 6, 7, 8, 10]), tracks=[ev(60, 24, 20, 90)])

melody = ev(0xA0, 0, 5) + ev(0xA1, 0, 7, 100) + la_run([3, 4, 3, 2, 2, 2, 2, 2, 0])
melody += ev(60, 24, 24, 100) + ev(62, 12, 24, 80) + ev(60, 12, 12, 127) + ev(0x80)
melody += ev(0x90) + ev(64, 48, 47, 0x80) + ev(0x91, 2) + ev(0xB0, 3, 0, 0, 1, 2) + ev(0xB1, 0, 0, 0, 3, 4)
melody += ev(0xB2, 0, 4, 2, 9, 9) + ev(0xB2, 5, 3, 0, 1, 1) + ev(0xA2, 4, 30) + ev(0xA3, 4, 60, 30)
melody += ev(0xA4, 0, 0, 64) + ev(0xC0, 0, 3) + ev(0xC1, 0, 100) + ev(0xC2, 9) + ev(0x81, 9) + ev(0xFD, 5, 0, 2)
melody += ev(0xFD, 0, 0, 4) + ev(0x82, 0, 1, 2, 3, 4, 5, 6)
pcm = la_run([1, 2, 3], address=(0x52, 0x00, 0x04)) + ev(67, 24, 12, 64) + la_run([0] * 9, address=(0x10, 0x00, 0x16))
patterns = pattern([0, 2, 5], [([6, 4], 24), ([0, 3], 24), ([5, 4, 7], 24), ([], 24)])
patterns += pattern([1, 1, 3, 69], [([7, 0, 2, 1], 48), ([0, 7], 48)]) + pattern([4], [])
seeds["realistic"] = b"\x00\x00\x00" + song(patterns, [melody, pcm], bytes([1, 100, 2, 90, 1, 64, 3, 10]))

# Nine different partial-reserve runs: eight slots fill, the ninth falls back.
runs = b"".join(la_run([k] * 9) for k in range(9)) + la_run([3] * 9)
seeds["nine-partial-runs"] = b"\x00\x00\x00" + song(tracks=[runs, la_run([4] * 9)])

# A pattern longer than 24 steps that is called, one ended by the section end
# in a step's place, and a loud call (level 7, velocity 220).
long_pattern = pattern([0], [([1], 6)] * 26)
seeds["long-pattern"] = b"\x00\x00\x00" + song(long_pattern, sequence=bytes([1, 100]))
open_pattern = bytes([0, 1] + [0] * 10) + step([3, 3], 12)
seeds["open-pattern"] = b"\x00\x00\x00" + song(open_pattern, sequence=bytes([1, 100]), pattern_end=b"\xFF" + bytes(7))
seeds["loud-call"] = b"\x00\x00\x00" + song(pattern([0], [([7], 12)]), sequence=bytes([1, 220]))
seeds["timebase-96"] = b"\x10\x00\x00" + song(head=header(timebase=96, tempo=200, key=31), tracks=[ev(60, 96, 96, 100)])

tables = {}
tables["example-rhythm"] = open(os.path.join(ROOT, "examples", "rhythm.tbl"), "rb").read()
tables["full-rhythm"] = "".join(f"drum{i}\t{i} {30 + i}\n" for i in range(1, 71)).encode()
tables["odd-rhythm"] = b"Bass Drum\t1 36\r\n\t-1 300\r\nSixteen chars!!!X 2 40\r\nHH\t+5 -7 rest\r\n\x1Aafter\n"
tables["long-lines"] = b"x" * 100 + b"\t1 2\n" + b"  12 comment" + b"y" * 300 + b"\n"
tables["program-128"] = "".join(f"{129 - i}\n" for i in range(1, 129)).encode()
tables["program-127"] = "".join(f"  {i} voice\n" for i in range(1, 128)).encode()
tables["program-crlf"] = "".join(f"{i % 130}\r\n" for i in range(0, 130)).encode()
tables["range-word"] = b"1_8\n" + "".join(f"{i}\n" for i in range(1, 129)).encode()

for name, group in (("seq_conversion", seeds), ("text_tables", tables)):
    directory = os.path.join(HERE, "corpus", name)
    os.makedirs(directory, exist_ok=True)
    for seed, data in group.items():
        with open(os.path.join(directory, seed), "wb") as f:
            f.write(data)
