#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/NAME/*)."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
RADEG = 180.0 / math.pi
RR = 1.149733458764503
NAN = float("nan")
INF = float("inf")


def f(*v):
    return struct.pack("<%df" % len(v), *v)


def d(*v):
    return struct.pack("<%dd" % len(v), *v)


def i32(*v):
    return struct.pack("<%di" % len(v), *v)


def i16(*v):
    return struct.pack("<%dh" % len(v), *v)


def u8(*v):
    return bytes(v)


BUILTIN = [0.04452, 0.03103, 0.02467, 0.01136, 0.03598, 0.02493, 0.02015, 0.00897,
           0.02968, 0.02032, 0.01643, 0.00741, 0.02113, 0.01486, 0.01181, 0.00535]

seeds = {
    "gain": [
        f(0.03) + f(*BUILTIN) + i32(0),
        f(NAN) + f(*BUILTIN) + i32(7),
        f(0.5) + f(0.25, 0, 0, 0, 0.75, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0) + i32(-1),
        f(0.0) + f(NAN, 0, 0, 0, 1e6, 0, 0, 0, INF, 0, 0, 0, -99999, 0, 0, 0) + i32(2),
    ],
    "czcscal": [
        i32(0) + u8(2) + b"".join(f(s) + f(o) + i16(c) for s, o, c in
                                  [(0.04452, 0, 100), (0, 0, 100), (0, 0, 100), (0, 0, 100), (0.5, 1, 100)]) + i32(1),
        i32(0) + u8(3) + i32(5) + b"".join(f(s) + f(o) + i16(c) for s, o, c in
                                          [(0.02113, 0, -5), (0, 0, 0), (0, 0, 32767), (0, 0, -32768), (INF, NAN, 0)]) + i32(50000)
        + u8(1) + i32(0) + f(0, 0, 0, 0, 0, 0, 0, 0, 0, 0) + i16(1, 1, 1, 1, 1) + i32(-3),
    ],
    "czsuba": [
        d(RADEG, RR, 10.0) + f(20.0, 0.5, -0.5, 0.25),
        d(RADEG, RR, 0.0) + f(0.5, -2.0, 0.0, 0.0),
        d(RADEG, RR, -10.0) + f(-0.0, 5, 5, 5),
        d(RADEG, RR, 61.0) + f(0.0, 0, 0, 0),
        d(RADEG, RR, NAN) + f(NAN, 0, -0.0, INF),
    ],
    "subsat": [
        d(math.pi, RADEG, 9.279999732971191, RR, -0.3999999910593033) + f(30, 0, 20, 0, 0, 0),
        d(NAN, RADEG, 9.279999732971191, RR, -0.3999999910593033) + f(85, NAN, 20, 0, 0, 0),
        d(math.pi, RADEG, 9.279999732971191, RR, 0.0) + f(37.5, 0, -0.0, 0, 0, 0),
    ],
    "satang": [
        u8(0) + f(0, 0, 0, 0) + f(30, 0),
        u8(0) + f(20, 0.1, -0.05, 0.02) + f(30, 0.0013),
        u8(0) + f(-20, 0, 0, 0) + f(-60, 0.0013) + (struct.pack("<H", 3) + f(NAN)) * 4,
        u8(1) + d(NAN) + f(0, 0, 0, 0) + f(30, 0),
        u8(0) + f(62, 0, 0, 0) + f(86, 0.0),
    ],
    "calibrator": [
        i32(1) + i32(0) + u8(0x02) + f(0.04452, 0, 0, 0, 0, 0, 0, 0, 0.5, 1) + i16(100, 100, 100, 100, 100),
        i32(0) + i32(3) + u8(0x27) + i32(9) + f(1e6, 0, 0, 0, 0, 0, 0, 0, NAN, INF) + i16(*range(0, 100, 2)),
        i32(39000) + i32(0) + u8(0x02) + f(0.02113, 1, 2, 3, 4, 5, 6, 7, 8, 9) + i16(-1, 0, 1, 2, 3)
        + u8(0x01) + i32(2) + f(0, 0, 0, 0, 0, 0, 0, 0, 0, 0) + i16(7, 7, 7, 7, 7),
    ],
}

for name, items in seeds.items():
    folder = os.path.join(HERE, "corpus", name)
    os.makedirs(folder, exist_ok=True)
    for k, data in enumerate(items):
        with open(os.path.join(folder, "seed%02d" % k), "wb") as out:
            out.write(data)
