#!/usr/bin/python3
"""Writes PNG pictures of TGA files, for looking at generated textures.

Usage:
  /usr/bin/python3 tools/textures/preview.py OUT.png FILE.tga [FILE.tga ...] [--scale N] [--columns N]

Every file becomes one tile of a contact sheet, upright (bottom-up files are turned over), scaled
by an integer factor (nearest neighbour). Files with alpha show their colour over a grey checker
board on the left half of the tile and their alpha as grey on the right half. Reads image types 2,
3 and 10 with 8, 24 or 32 bits per pixel; needs numpy.
"""

import argparse
import struct
import sys
import zlib

import numpy as np


def read_tga(path):
    with open(path, "rb") as f:
        data = f.read()
    id_length, image_type = data[0], data[2]
    width, height = struct.unpack_from("<HH", data, 12)
    bpp = data[16] // 8
    descriptor = data[17]
    offset = 18 + id_length
    count = width * height
    if image_type in (2, 3):
        pixels = np.frombuffer(data, np.uint8, count * bpp, offset).reshape(height, width, bpp)
    elif image_type == 10:
        out = bytearray()
        while len(out) < count * bpp:
            header = data[offset]
            offset += 1
            if header >= 128:
                out += data[offset:offset + bpp] * (header - 127)
                offset += bpp
            else:
                n = (header + 1) * bpp
                out += data[offset:offset + n]
                offset += n
        pixels = np.frombuffer(bytes(out[:count * bpp]), np.uint8).reshape(height, width, bpp)
    else:
        raise ValueError("%s: image type %d" % (path, image_type))
    if bpp >= 3:
        pixels = pixels[:, :, [2, 1, 0] + ([3] if bpp == 4 else [])]
    if not descriptor & 0x20:
        pixels = pixels[::-1]
    return pixels


def tile(pixels, scale):
    height, width, channels = pixels.shape
    if channels == 1:
        rgb = np.repeat(pixels, 3, axis=2)
    else:
        rgb = pixels[:, :, :3]
    if channels == 4:
        alpha = pixels[:, :, 3:4].astype(np.float64) / 255.0
        checker = ((np.arange(height)[:, None] // 8 + np.arange(width)[None, :] // 8) % 2) * 40 + 60
        over = rgb * alpha + checker[:, :, None] * (1.0 - alpha)
        rgb = np.concatenate([over.astype(np.uint8), np.repeat(pixels[:, :, 3:4], 3, axis=2)], axis=1)
    return np.repeat(np.repeat(rgb, scale, axis=0), scale, axis=1)


def write_png(path, rgb):
    height, width, _ = rgb.shape
    raw = b"".join(b"\x00" + rgb[row].tobytes() for row in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out")
    parser.add_argument("files", nargs="+")
    parser.add_argument("--scale", type=int, default=1)
    parser.add_argument("--columns", type=int, default=6)
    arguments = parser.parse_args()
    tiles = [tile(read_tga(name), arguments.scale) for name in arguments.files]
    cell_h = max(t.shape[0] for t in tiles) + 4
    cell_w = max(t.shape[1] for t in tiles) + 4
    columns = min(arguments.columns, len(tiles))
    rows = (len(tiles) + columns - 1) // columns
    sheet = np.full((rows * cell_h, columns * cell_w, 3), 20, np.uint8)
    for i, t in enumerate(tiles):
        r, c = divmod(i, columns)
        sheet[r * cell_h:r * cell_h + t.shape[0], c * cell_w:c * cell_w + t.shape[1]] = t
    write_png(arguments.out, sheet)
    return 0


if __name__ == "__main__":
    sys.exit(main())
