#!/usr/bin/env python3
"""Writes checkerboard.dds, the ground texture of demo-d3d11: 64 x 64 texels of uncompressed 32-bit
RGBA (DDS pixel format with the masks 0xff, 0xff00, 0xff0000, 0xff000000), squares of 8 x 8 texels
alternating between a light and a dark grey-green, one level.

    make_checkerboard_dds.py <output file>
"""
import struct
import sys

SIDE = 64
SQUARE = 8
LIGHT = (168, 176, 150, 255)
DARK = (96, 108, 84, 255)


def dds(side):
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x8  # caps, height, width, pixel format, pitch
    pixel_format = struct.pack("<8I", 32, 0x40 | 0x1, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000)
    header = struct.pack("<7I", 124, flags, side, side, side * 4, 0, 1) + b"\0" * 44 + pixel_format
    header += struct.pack("<5I", 0x1000, 0, 0, 0, 0)  # caps: a texture
    texels = bytearray()
    for y in range(side):
        for x in range(side):
            texels += bytes(LIGHT if ((x // SQUARE) + (y // SQUARE)) % 2 == 0 else DARK)
    return b"DDS " + header + bytes(texels)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    data = dds(SIDE)
    assert len(data) == 128 + SIDE * SIDE * 4
    with open(sys.argv[1], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
