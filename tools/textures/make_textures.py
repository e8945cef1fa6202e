#!/usr/bin/python3
"""Generates every texture file the library names into a resource folder.

It also writes the one text table that goes with the rain streak textures,
"rain/normalized_env_max.txt" (rain_brightness_text).

Each picture is made from fixed seeds by a deterministic procedure (integer hashing, numpy FFTs and
elementwise arithmetic; no random number generator of numpy or Python), so one run gives the same
bytes every time on one machine. The files, their sizes and their readers are listed in README.md
beside this file.

Usage:
  /usr/bin/python3 tools/textures/make_textures.py --out DIR     write every file under DIR
  /usr/bin/python3 tools/textures/make_textures.py --check DIR   write nothing; exit 1 when a file
                                                                 under DIR differs or is missing
  /usr/bin/python3 tools/textures/make_textures.py --list        print the relative file names
  --only NAME (repeatable) limits --out and --check to those files.

The build runs --out into the built resource folder (tools/textures/Textures.cmake) and the test
TexturesReproducible runs --check on it. Needs numpy (Debian package python3-numpy).
"""

import argparse
import math
import os
import sys

# Image conventions used throughout: an image is a float array of shape (rows, columns, channels)
# with values 0..1, row 0 the top of the picture, column 0 its left side. TGA files are written
# bottom-up (the first stored row is the picture's bottom row, origin bits 0), which is the row
# the renderers upload first, texture coordinate v = 0; the billboard quads of the library put
# v = 1 at their top, so the pictures appear upright.

RLE, RAW = True, False


# ----------------------------------------------------------------------------------------------
# TGA writing


def encode_rle_row(row, bpp):
    """Run-length packets of one row (bytes per pixel bpp), never crossing into the next row.

    Runs of three or more equal pixels become run packets, everything else raw packets.
    """
    import numpy as np

    n = row.shape[0] // bpp
    pixels = row.reshape(n, bpp)
    out = bytearray()
    if n == 0:
        return out
    same = np.all(pixels[1:] == pixels[:-1], axis=1)
    # Starts of maximal runs of equal pixels.
    starts = np.flatnonzero(np.concatenate(([True], ~same)))
    lengths = np.diff(np.concatenate((starts, [n])))
    raw_start = 0

    def flush_raw(begin, end):
        while begin < end:
            count = min(128, end - begin)
            out.append(count - 1)
            out.extend(pixels[begin:begin + count].tobytes())
            begin += count

    for start, length in zip(starts[lengths >= 3].tolist(), lengths[lengths >= 3].tolist()):
        flush_raw(raw_start, start)
        value = pixels[start].tobytes()
        remaining = length
        while remaining > 0:
            count = min(128, remaining)
            out.append(128 + count - 1)
            out.extend(value)
            remaining -= count
        raw_start = start + length
    flush_raw(raw_start, n)
    return out


def tga_bytes(image, rle):
    """The TGA file of an image with 1 (grey, type 3), 3 or 4 channels (types 2 or 10)."""
    import numpy as np

    rows, columns, channels = image.shape
    assert channels in (1, 3, 4) and 0 < rows < 65536 and 0 < columns < 65536
    data = np.clip(np.floor(image * 255.0 + 0.5), 0, 255).astype(np.uint8)
    if channels >= 3:
        data = data[:, :, [2, 1, 0] + ([3] if channels == 4 else [])]  # R, G, B -> B, G, R
    data = data[::-1]  # bottom row first
    if channels == 1:
        image_type = 3
        rle = False
    else:
        image_type = 10 if rle else 2
    header = bytearray(18)
    header[2] = image_type
    header[12:14] = columns.to_bytes(2, "little")
    header[14:16] = rows.to_bytes(2, "little")
    header[16] = 8 * channels
    header[17] = 8 if channels == 4 else 0  # alpha bits; origin bottom left
    if not rle:
        return bytes(header) + data.tobytes()
    body = bytearray()
    flat = data.reshape(rows, columns * channels)
    for r in range(rows):
        body.extend(encode_rle_row(flat[r], channels))
    return bytes(header) + bytes(body)


# ----------------------------------------------------------------------------------------------
# Deterministic noise


def hash32(x):
    """A 32-bit integer mixing function (xor-shift-multiply, constants of the "lowbias32" hash)."""
    import numpy as np

    x = np.asarray(x, dtype=np.uint32).copy()
    x ^= x >> np.uint32(16)
    x *= np.uint32(0x7FEB352D)
    x ^= x >> np.uint32(15)
    x *= np.uint32(0x846CA68B)
    x ^= x >> np.uint32(16)
    return x


def hash_scalar(value):
    value &= 0xFFFFFFFF
    value ^= value >> 16
    value = (value * 0x7FEB352D) & 0xFFFFFFFF
    value ^= value >> 15
    value = (value * 0x846CA68B) & 0xFFFFFFFF
    value ^= value >> 16
    return value


class Sequence:
    """Uniform numbers in [0, 1) from a seed: the hash of a counter."""

    def __init__(self, seed):
        self.key = hash_scalar(seed * 0x9E3779B1 + 0x632BE5AB)
        self.counter = 0

    def uniform(self, low=0.0, high=1.0):
        self.counter += 1
        value = hash_scalar(self.key ^ hash_scalar(self.counter))
        return low + (high - low) * (value / 4294967296.0)


def white_noise(rows, columns, seed):
    import numpy as np

    index = np.arange(rows * columns, dtype=np.uint32).reshape(rows, columns)
    key = np.uint32(hash_scalar(seed * 0x9E3779B1 + 0x7F4A7C15))
    return hash32(hash32(index) ^ key).astype(np.float64) / 4294967296.0 - 0.5


def spectral_noise(rows, columns, seed, slope, low=1.0, high=None, along=1.0, across=1.0, angle=0.0):
    """Periodic noise of zero mean and unit deviation by spectral synthesis.

    White noise filtered in the frequency domain with amplitude k^-slope, where k (cycles per image)
    is measured with the frequency along `angle` (radians from the +x axis, counter-clockwise in the
    picture) multiplied by `along` and across it by `across`: along > across makes features long in
    that direction. Wavenumbers below `low` are removed smoothly, above `high` damped. The result
    tiles in both directions.
    """
    import numpy as np

    spectrum = np.fft.fft2(white_noise(rows, columns, seed))
    ky = np.fft.fftfreq(rows) * rows
    kx = np.fft.fftfreq(columns) * columns
    kx, ky = np.meshgrid(kx, -ky)  # picture y points up
    c, s = math.cos(angle), math.sin(angle)
    ka = (kx * c + ky * s) * along
    kb = (-kx * s + ky * c) * across
    k = np.sqrt(ka * ka + kb * kb)
    radius = np.sqrt(kx * kx + ky * ky)
    with np.errstate(divide="ignore"):
        gain = np.where(k > 0, np.power(np.maximum(k, 1e-9), -slope), 0.0)
    gain *= 1.0 - np.exp(-np.power(radius / low, 4.0))
    if high is not None:
        gain *= np.exp(-np.square(radius / high))
    field = np.real(np.fft.ifft2(spectrum * gain))
    field -= field.mean()
    deviation = field.std()
    return field / deviation if deviation > 0 else field


def sample_periodic(field, y, x):
    """Bilinear sample of a periodic field at fractional (row, column) positions."""
    import numpy as np

    rows, columns = field.shape
    y0 = np.floor(y)
    x0 = np.floor(x)
    fy = y - y0
    fx = x - x0
    y0 = y0.astype(np.int64) % rows
    x0 = x0.astype(np.int64) % columns
    y1 = (y0 + 1) % rows
    x1 = (x0 + 1) % columns
    top = field[y0, x0] * (1 - fx) + field[y0, x1] * fx
    bottom = field[y1, x0] * (1 - fx) + field[y1, x1] * fx
    return top * (1 - fy) + bottom * fy


def smoothstep(edge0, edge1, x):
    import numpy as np

    t = np.clip((x - edge0) / (edge1 - edge0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def soft_object(q):
    """The soft-object field function of Wyvill, McPheeters and Wyvill (1986) of q = (r / R)^2:
    1 - 22/9 q + 17/9 q^2 - 4/9 q^3 for q < 1, else 0 (1 at the centre, 0 with zero slope at R)."""
    import numpy as np

    q = np.minimum(q, 1.0)
    return np.maximum(1.0 - 22.0 / 9.0 * q + 17.0 / 9.0 * q * q - 4.0 / 9.0 * q * q * q, 0.0)


def grid(rows, columns, supersample=1):
    """Pixel-centre coordinates x (right) and y (up), both -1 .. 1 across the picture."""
    import numpy as np

    n_r, n_c = rows * supersample, columns * supersample
    y = 1.0 - (np.arange(n_r) + 0.5) / n_r * 2.0
    x = (np.arange(n_c) + 0.5) / n_c * 2.0 - 1.0
    return np.meshgrid(x, y)


def downsample(image, factor):
    if factor == 1:
        return image
    rows, columns = image.shape[0] // factor, image.shape[1] // factor
    shape = (rows, factor, columns, factor) + image.shape[2:]
    return image.reshape(shape).mean(axis=(1, 3))


def stack(*channels):
    import numpy as np

    return np.stack(channels, axis=-1)


def encode_gamma(linear):
    """Display encoding of linear intensities, a power of 1 / 2.2."""
    import numpy as np

    return np.power(np.clip(linear, 0.0, 1.0), 1.0 / 2.2)


# ----------------------------------------------------------------------------------------------
# Sun and glow


SUN_SIZE = 128
# The sky draws the sun billboard 128/71 times the sun's angular width: the disc is 71 texels wide.
SUN_DISC_RADIUS = 71.0 / SUN_SIZE
# Linear limb-darkening law I(mu) / I(1) = 1 - u (1 - mu), mu the cosine of the angle between the
# line of sight and the solar surface normal. Approximate solar values for red (about 620 nm),
# green (540 nm) and blue (460 nm) light; darkening grows toward shorter wavelengths, so the limb is
# darker and redder than the centre.
SUN_LIMB_DARKENING = (0.53, 0.61, 0.72)


def sun_images():
    import numpy as np

    ss = 4
    x, y = grid(SUN_SIZE, SUN_SIZE, ss)
    r = np.sqrt(x * x + y * y) / SUN_DISC_RADIUS
    inside = (r < 1.0).astype(np.float64)
    mu = np.sqrt(np.clip(1.0 - r * r, 0.0, 1.0))
    colour = [1.0 - u * (1.0 - mu) for u in SUN_LIMB_DARKENING]
    lit = [encode_gamma(c) * inside for c in colour]
    additive = downsample(stack(*lit), ss)
    coverage = downsample(inside, ss)
    # The straight-alpha variant keeps the colour outside the disc at the limb's colour, so filtering
    # at the edge does not darken it.
    limb = [encode_gamma(1.0 - u) for u in SUN_LIMB_DARKENING]
    straight = [np.where(inside > 0, c, l) for c, l in zip(lit, limb)]
    colour_rgba = downsample(stack(*straight), ss)
    return additive, np.concatenate([colour_rgba, coverage[:, :, None]], axis=2)


GLOW_SIZE = 128


def glow_images():
    """A soft radial glow: a sharp core over a wide halo, falling to zero at the texture's edge."""
    import numpy as np

    x, y = grid(GLOW_SIZE, GLOW_SIZE)
    r = np.sqrt(x * x + y * y)
    glow = 0.55 * np.exp(-r / 0.09) + 0.45 * np.exp(-np.square(r / 0.42))
    glow *= 1.0 - smoothstep(0.6, 1.0, r)
    glow /= glow.max()
    white = np.ones_like(glow)
    return stack(glow, glow, glow), stack(white, white, white, glow)


# ----------------------------------------------------------------------------------------------
# Moon

MOON_SIZE = 256
# The sky draws the moon billboard 1.024 times the moon's angular width.
MOON_DISC_RADIUS = 1.0 / 1.024
MOON_DAYS = 30

# Near-side maria as (selenographic latitude, longitude, angular radius), degrees; positive longitude
# is east, toward Mare Crisium, which appears on the right with north up. Rounded positions and
# sizes of the main basins; the outlines are roughened by noise.
MARIA = [
    (33, -16, 17),  # Imbrium
    (28, 17, 10),  # Serenitatis
    (9, 31, 11),  # Tranquillitatis
    (2, 24, 7),  # Tranquillitatis, western lobe
    (17, 59, 8),  # Crisium
    (-6, 51, 9),  # Fecunditatis
    (-15, 35, 6),  # Nectaris
    (-21, -17, 10),  # Nubium
    (-24, -39, 6),  # Humorum
    (-10, -23, 6),  # Cognitum
    (8, -31, 8),  # Insularum
    (13, 4, 5),  # Vaporum
    (20, -55, 17),  # Procellarum, north
    (2, -52, 14),  # Procellarum, centre
    (-8, -40, 8),  # Procellarum, south
    (36, -38, 9),  # Procellarum toward Sinus Iridum
    (56, -18, 6),  # Frigoris, west
    (57, 2, 6),  # Frigoris
    (56, 22, 6),  # Frigoris, east
    (44, 27, 5),  # Lacus Somniorum
]
# Maria reflect about half as much as the highlands (albedo near 0.07 against 0.12 to 0.15).
MARE_DARKENING = 0.55
# Rayed craters (latitude, longitude, radius of the bright halo, length of the rays, ray count), degrees.
RAYED_CRATERS = [
    (-43.3, -11.2, 1.6, 45.0, 22),  # Tycho
    (9.6, -20.1, 1.4, 16.0, 16),  # Copernicus
    (8.1, -38.0, 0.9, 10.0, 10),  # Kepler
    (23.7, -47.4, 0.8, 6.0, 8),  # Aristarchus
]


def unit_vector(latitude, longitude):
    """Selenocentric unit vector (x right, y north, z toward the viewer) of a point, degrees."""
    b = math.radians(latitude)
    l = math.radians(longitude)
    return (math.cos(b) * math.sin(l), math.sin(b), math.cos(b) * math.cos(l))


def moon_albedo(ss):
    """Relative albedo (highlands about 1) over the disc on a supersampled grid, and the disc mask."""
    import numpy as np

    size = MOON_SIZE * ss
    x, y = grid(size, size)
    x = x / MOON_DISC_RADIUS
    y = y / MOON_DISC_RADIUS
    r2 = x * x + y * y
    inside = r2 < 1.0
    z = np.sqrt(np.clip(1.0 - r2, 0.0, 1.0))

    outline = spectral_noise(size, size, 101, 2.2, low=3.0)
    detail = spectral_noise(size, size, 102, 1.1, low=8.0)
    mare_tone = spectral_noise(size, size, 103, 1.6, low=3.0)

    mare = np.zeros_like(x)
    for latitude, longitude, radius in MARIA:
        cx, cy, cz = unit_vector(latitude, longitude)
        distance = np.degrees(np.arccos(np.clip(x * cx + y * cy + z * cz, -1.0, 1.0)))
        edge = radius * (1.0 + 0.15 * outline)
        mask = 1.0 - smoothstep(edge - 3.5, edge + 2.0, distance)
        mare = 1.0 - (1.0 - mare) * (1.0 - mask)

    albedo = 1.0 + 0.07 * detail
    albedo *= 1.0 - MARE_DARKENING * mare * (1.0 + 0.2 * mare_tone)

    # Small craters: darker floors and bright rims, mostly visible in the highlands. Each touches
    # only the pixels near it.
    craters = Sequence(104)
    for _ in range(160):
        # Uniform over the visible hemisphere.
        cz = craters.uniform(0.05, 1.0)
        angle = craters.uniform(0.0, 2.0 * math.pi)
        s = math.sqrt(1.0 - cz * cz)
        cx, cy = s * math.cos(angle), s * math.sin(angle)
        radius = 0.4 + 2.6 * craters.uniform() ** 3.0
        reach = math.radians(radius * 1.8) * MOON_DISC_RADIUS * size / 2.0 + 2.0
        column = (cx * MOON_DISC_RADIUS + 1.0) * size / 2.0
        row = (1.0 - cy * MOON_DISC_RADIUS) * size / 2.0
        rows = slice(max(0, int(row - reach)), min(size, int(row + reach) + 1))
        columns = slice(max(0, int(column - reach)), min(size, int(column + reach) + 1))
        wx, wy, wz = x[rows, columns], y[rows, columns], z[rows, columns]
        distance = np.degrees(np.arccos(np.clip(wx * cx + wy * cy + wz * cz, -1.0, 1.0))) / radius
        ring = np.exp(-np.square((distance - 1.0) / 0.22))
        floor = (distance < 1.0) * (1.0 - 0.5 * mare[rows, columns])
        albedo[rows, columns] *= 1.0 + 0.10 * ring - 0.06 * floor

    # Rayed craters: a bright halo and rays thinning with distance.
    rays = Sequence(105)
    brightening = np.zeros_like(x)
    for latitude, longitude, halo, length, count in RAYED_CRATERS:
        c = np.array(unit_vector(latitude, longitude))
        north = np.array([0.0, 1.0, 0.0]) - c[1] * c
        north /= np.linalg.norm(north)
        east = np.cross(north, c)
        distance = np.degrees(np.arccos(np.clip(x * c[0] + y * c[1] + z * c[2], -1.0, 1.0)))
        near = inside & (distance < length)
        d = distance[near]
        px, py, pz = x[near], y[near], z[near]
        bearing = np.arctan2(px * east[0] + py * east[1] + pz * east[2], px * north[0] + py * north[1] + pz * north[2])
        ray_sum = np.zeros_like(d)
        for _ in range(count):
            direction = rays.uniform(-math.pi, math.pi)
            width = rays.uniform(0.015, 0.05)
            reach = length * rays.uniform(0.4, 1.0)
            difference = (bearing - direction + math.pi) % (2.0 * math.pi) - math.pi
            ray_sum += np.exp(-np.square(difference / width) - d / (0.35 * reach)) * (d < reach)
        brightening += 0.55 * np.exp(-np.square(distance / halo))
        brightening[near] += 0.25 * np.minimum(ray_sum, 1.5)
    albedo *= 1.0 + brightening
    return albedo, inside, x, y, z


# Tint of the moon's surface (it reflects red light a little better than blue).
MOON_TINT = (1.0, 0.965, 0.915)
# Earthshine on the night side at new moon, relative to the sunlit full-moon surface.
EARTHSHINE = 0.0012


def moon_images():
    """The 30 moon-day images: day k (file number k + 1) shows the elongation at the middle of its
    range, (k + 0.5) x 12 degrees, so its lit fraction is (1 - cos elongation) / 2.

    Photometry: the Lommel-Seeliger law L = A mu0 / (mu0 + mu) (mu0, mu the cosines of the
    incidence and emission angles), which gives the nearly uniform full moon, times 2 so that the
    full moon's surface is A, times a phase darkening 1 - 0.5 alpha / pi (alpha = pi - elongation,
    the phase angle) that stands in for the loss of the opposition brightening. Earthshine adds
    EARTHSHINE A (1 + cos elongation) / 2 sqrt(mu). The sun lies toward +x (the right) while the
    moon waxes (elongation below 180 degrees) and toward -x as it wanes, which is how the sky turns
    the billboard (the texture's +u faces the sun while waxing and away from it while waning).
    """
    import numpy as np

    ss = 2
    albedo, inside, x, y, z = moon_albedo(ss)
    albedo = albedo * 0.92  # keeps the brightest rays below white
    for day in range(MOON_DAYS):
        elongation = (day + 0.5) * 2.0 * math.pi / MOON_DAYS
        sx, sz = math.sin(elongation), -math.cos(elongation)
        mu0 = x * sx + z * sz
        mu = z
        lit = np.where(mu0 > 0, 2.0 * mu0 / np.maximum(mu0 + mu, 1e-9), 0.0)
        phase_angle = math.pi - elongation if elongation <= math.pi else elongation - math.pi
        lit *= 1.0 - 0.5 * phase_angle / math.pi
        earthshine = EARTHSHINE * (1.0 + math.cos(elongation)) / 2.0 * np.sqrt(mu)
        intensity = encode_gamma(albedo * (lit + earthshine)) * inside
        intensity = downsample(intensity, ss)
        additive = stack(*[intensity * t for t in MOON_TINT])
        straight = stack(*[np.full_like(intensity, t) for t in MOON_TINT], intensity)
        yield day + 1, additive, straight


# ----------------------------------------------------------------------------------------------
# Cloud sprites


def puff_field(x, y, sequence, count, spread, radius_range, lift=0.0):
    """Sum of soft-object blobs at random places: a lumpy puff."""
    import numpy as np

    field = np.zeros_like(x)
    for _ in range(count):
        angle = sequence.uniform(0.0, 2.0 * math.pi)
        distance = spread * math.sqrt(sequence.uniform())
        cx = distance * math.cos(angle)
        cy = distance * math.sin(angle) * 0.8 + lift
        radius = sequence.uniform(*radius_range)
        field += soft_object((np.square(x - cx) + np.square(y - cy)) / (radius * radius))
    return field


def taper(x, y, start=0.82, end=0.96):
    """1 inside, falling to 0 a few texels before the square's edge, so sprites never touch it."""
    import numpy as np

    return 1.0 - smoothstep(start, end, np.maximum(np.abs(x), np.abs(y)))


WISP_SIZE = 128


def soft_density(field, noise, strength):
    """Cloud density from a blob field: the field roughened by noise, then saturated softly
    (1 - exp(-1.4 f)), so sprites have dense cores and gradual, ragged edges."""
    import numpy as np

    # The noise acts at the thin edges only (it is limited by the field there), so no holes open in
    # the dense core.
    roughened = np.maximum(field + strength * noise * np.minimum(field, 0.5) - 0.03, 0.0)
    return 1.0 - np.exp(-1.4 * roughened)


def wisp_image():
    """One soft round puff with wispy, uneven edges (the cumulus voxel sprite; it spins, so it has
    no up). Red = green = blue = alpha = density."""
    import numpy as np

    x, y = grid(WISP_SIZE, WISP_SIZE)
    outline = spectral_noise(WISP_SIZE, WISP_SIZE, 201, 2.0, low=1.5)
    texture = spectral_noise(WISP_SIZE, WISP_SIZE, 202, 1.5, low=3.0)
    r = np.sqrt(x * x + y * y) * (1.0 + 0.12 * outline)
    field = 2.2 * soft_object(np.square(r / 0.9))
    density = soft_density(field, texture, 0.9) * taper(x, y)
    density = np.clip(density / density.max(), 0.0, 1.0)
    return stack(density, density, density, density)


PUFF_ATLAS_SIZE = 256
ATLAS_SIZE = 512
ATLAS_CELLS = 4  # 4 x 4 sub-images, cells 1 to 16


def cell_origin(cell, cell_size):
    """Top-left pixel (row, column) in the picture of atlas cell 1..16.

    Cell c lies in column (c - 1) % 4 from the left and in row (c - 1) // 4 counted from the first
    row stored in the file, which is the picture's bottom row (texture coordinate v = 0).
    """
    column = (cell - 1) % ATLAS_CELLS
    row_from_bottom = (cell - 1) // ATLAS_CELLS
    return (ATLAS_CELLS - 1 - row_from_bottom) * cell_size, column * cell_size


def puff_atlas_image():
    """Sixteen stratocumulus puffs (cells 1 to 16): alpha is the density, green the brightness,
    near white at the thin edges and a little greyer in the thick core (a sunlit stratocumulus
    puff is white-grey; the lighting and the puffs' vertical gradient darken their undersides)."""
    import numpy as np

    size = PUFF_ATLAS_SIZE
    cell_size = size // ATLAS_CELLS
    image = np.zeros((size, size, 4))
    detail = spectral_noise(size, size, 301, 1.5, low=6.0)
    x, y = grid(cell_size, cell_size)
    for cell in range(1, 17):
        sequence = Sequence(310 + cell)
        field = puff_field(x, y, sequence, 6, 0.34, (0.45, 0.62))
        row, column = cell_origin(cell, cell_size)
        noise = detail[row:row + cell_size, column:column + cell_size]
        density = soft_density(field, noise, 0.9) * taper(x, y)
        density = np.clip(density / max(density.max(), 1e-9), 0.0, 1.0)
        brightness = np.clip(1.0 - 0.12 * np.sqrt(density) + 0.04 * noise, 0.0, 1.0)
        image[row:row + cell_size, column:column + cell_size] = stack(brightness, brightness, brightness, density)
    return image


# Cells whose sprites do not spin and so have an up: the tops of high-resolution cumulus. Cells 9 and
# 13 (and 8, which serves both) are the spinning base sprites, made round.
ATLAS_TOP_CELLS = (1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 14, 15, 16)
ATLAS_BASE_CELLS = (8, 9, 13)


def cloud_atlas_image():
    """Sixteen cumulus sprites (cells 1 to 16). Red = alpha = density (the premultiplied path reads
    the first byte as luminance and alpha); green = blue = brightness (the normal-blend path reads
    green as luminance and the fourth byte as alpha). Top cells bulge upward with a flatter, darker
    underside and a sunlit top; base cells are round and evenly lit."""
    import numpy as np

    size = ATLAS_SIZE
    cell_size = size // ATLAS_CELLS
    image = np.zeros((size, size, 4))
    detail = spectral_noise(size, size, 401, 1.5, low=8.0)
    x, y = grid(cell_size, cell_size)
    for cell in range(1, 17):
        sequence = Sequence(410 + cell)
        row, column = cell_origin(cell, cell_size)
        noise = detail[row:row + cell_size, column:column + cell_size]
        if cell in ATLAS_TOP_CELLS:
            field = puff_field(x, y, sequence, 9, 0.42, (0.32, 0.52), lift=0.12)
            field *= smoothstep(-0.70, -0.30, y)  # flattened base
            density = soft_density(field, noise, 0.9)
            brightness = 0.58 + 0.30 * smoothstep(-0.6, 0.7, y) + 0.12 * (1.0 - density) + 0.05 * noise
        else:
            r = np.sqrt(x * x + y * y)
            field = puff_field(x, y, sequence, 5, 0.25, (0.5, 0.68))
            field *= soft_object(np.square(r / 0.95))
            density = soft_density(field, noise, 1.0)
            brightness = 0.80 + 0.15 * (1.0 - density) + 0.05 * noise
        density = density * taper(x, y)
        density = np.clip(density / max(density.max(), 1e-9), 0.0, 1.0)
        brightness = np.clip(brightness, 0.0, 1.0)
        image[row:row + cell_size, column:column + cell_size] = stack(density, brightness, brightness, density)
    return image


# ----------------------------------------------------------------------------------------------
# Cirriform sheets (the sheet's u runs east along x, v along its rows; all tile in u and v)


def cirrus_image(size, seed, angle, patchiness):
    """Soft fibrous streaks (fall streaks of ice crystals drawn out by wind shear) along `angle`,
    bent into gentle hooks by a slow warp and gathered into patches with clear sky between."""
    import numpy as np

    fibres = spectral_noise(size, size, seed, 1.35, low=2.0, along=12.0, across=1.0, angle=angle)
    fine = spectral_noise(size, size, seed + 4, 0.9, low=8.0, along=16.0, across=1.0, angle=angle)
    warp = spectral_noise(size, size, seed + 1, 2.6, low=1.0)
    warp_along = spectral_noise(size, size, seed + 2, 2.6, low=1.0)
    rows, columns = np.meshgrid(np.arange(size, dtype=np.float64), np.arange(size, dtype=np.float64), indexing="ij")
    # Displace across the streaks (hooks) and a little along them (uneven spacing).
    ca, sa = math.cos(angle), math.sin(angle)
    shift_across = 0.05 * size * warp
    shift_along = 0.03 * size * warp_along
    dx = ca * shift_along - sa * shift_across
    dy = sa * shift_along + ca * shift_across
    streaks = sample_periodic(fibres + 0.35 * fine, rows - dy, columns + dx)
    patches = spectral_noise(size, size, seed + 3, 2.0, low=1.0, along=2.0, across=1.0, angle=angle)
    mask = smoothstep(-0.6 - patchiness, 1.0 - patchiness, patches)
    density = np.power(np.clip((streaks + 0.4) / 2.2, 0.0, 1.0), 1.4) * mask
    density = np.clip(density / np.percentile(density, 99.8), 0.0, 1.0) * 0.9
    shade = 0.90 + 0.10 * density
    return stack(shade, shade, shade, density)


def cirrocumulus_image(size=512, seed=601):
    """Small rounded cloudlets in ripples (a mackerel sky): a jittered grid of soft puffs whose sizes
    follow a wave pattern, merging in places and gathered into patches."""
    import numpy as np

    cells = 32
    cell_size = size / cells
    rows, columns = np.meshgrid(np.arange(size, dtype=np.float64) + 0.5, np.arange(size, dtype=np.float64) + 0.5,
                                indexing="ij")
    warp = spectral_noise(size, size, seed, 2.2, low=1.0)
    ripple = np.sin(2.0 * math.pi * (12.0 * columns / size + 5.0 * rows / size) + 1.5 * warp)
    gy = np.floor(rows / cell_size)
    gx = np.floor(columns / cell_size)
    field = np.zeros((size, size))
    for oy in (-1, 0, 1):
        for ox in (-1, 0, 1):
            cy = gy + oy
            cx = gx + ox
            key = ((cy % cells) * cells + (cx % cells)).astype(np.uint32)
            h1 = hash32(key ^ np.uint32(seed * 7919)) / 4294967296.0
            h2 = hash32(key ^ np.uint32(seed * 104729)) / 4294967296.0
            h3 = hash32(key ^ np.uint32(seed * 1299709)) / 4294967296.0
            py = (cy + 0.15 + 0.7 * h1) * cell_size
            px = (cx + 0.15 + 0.7 * h2) * cell_size
            wave = sample_periodic(ripple, py, px)
            radius = cell_size * (0.5 + 0.3 * h3) * (0.25 + 0.75 * smoothstep(-0.9, 0.9, wave))
            q = (np.square(rows - py) + np.square(columns - px)) / np.square(np.maximum(radius, 1e-6))
            field += soft_object(q)
    fine = spectral_noise(size, size, seed + 2, 1.0, low=16.0)
    cloudlets = smoothstep(0.05, 0.9, field * (1.0 + 0.15 * fine))
    patches = spectral_noise(size, size, seed + 1, 2.0, low=1.0)
    veil = 0.12 * smoothstep(-0.2, 1.2, patches)
    density = np.maximum(cloudlets * 0.85, veil) * smoothstep(-0.8, 0.6, patches)
    shade = 0.84 + 0.16 * density
    return stack(shade, shade, shade, density)


def cirrostratus_image(size=512, seed=701):
    """A thin, nearly uniform veil with slow variations and faint fibres."""
    import numpy as np

    broad = spectral_noise(size, size, seed, 1.9, low=1.0)
    fibres = spectral_noise(size, size, seed + 1, 1.0, low=3.0, along=6.0, across=1.0, angle=math.radians(12))
    density = 0.42 + 0.12 * broad + 0.05 * fibres
    density = np.clip(density, 0.12, 0.75)
    shade = np.full_like(density, 0.95)
    return stack(shade, shade, shade, density)


# ----------------------------------------------------------------------------------------------
# Coverage image


STRATUS_SIZE = 512


def stratus_image():
    """Greyscale coverage (one byte per pixel): tiling fractal noise whose values are spread evenly
    over 0..255 (histogram equalised), so a threshold t keeps the fraction t / 255 of the pixels.
    The stratus deck reads high values as dense, the stratocumulus particle layer puts a puff where
    the value lies below its density threshold."""
    import numpy as np

    noise = spectral_noise(STRATUS_SIZE, STRATUS_SIZE, 801, 1.45, low=2.5)
    order = np.argsort(noise.ravel(), kind="stable")
    ranks = np.empty(order.size, dtype=np.float64)
    ranks[order] = np.arange(order.size)
    value = np.floor(ranks / order.size * 256.0) / 255.0
    return value.reshape(STRATUS_SIZE, STRATUS_SIZE, 1)


# ----------------------------------------------------------------------------------------------
# Precipitation


VIRGA_SIZE = 256


def virga_image():
    """A rain shaft hanging from a cloud base: fine vertical streaks, densest at the top, thinning
    downward to a ragged lower edge where the drops evaporate. Across (u) the density follows a
    raised cosine, sin^2(pi u), 0 at both sides: curtains laid side by side at half their width
    add up to an even shaft, and the outermost ones fade out instead of ending in a hard edge."""
    import numpy as np

    size = VIRGA_SIZE
    streaks = spectral_noise(size, size, 901, 1.5, low=2.0, along=1.0, across=8.0)
    ragged = spectral_noise(1, size, 902, 1.5, low=1.0)[0]
    x, y = grid(size, size)
    depth = (1.0 - y) / 2.0  # 0 at the top, 1 at the bottom
    end = 0.72 + 0.16 * ragged[None, :]
    profile = (1.0 - smoothstep(end - 0.35, end, depth)) * smoothstep(0.0, 0.06, depth)
    across = np.square(np.sin(math.pi * (np.arange(size) + 0.5) / size))[None, :]
    density = np.clip((0.6 + 0.25 * streaks) * profile, 0.0, 1.0) * 0.85
    shade = 0.80 + 0.20 * density
    density = density * across
    return stack(shade, shade, shade, density)


STREAK_COLUMNS, STREAK_ROWS = 16, 128
RAIN_VIEWS = (0, 20, 40, 60, 80)  # angle of the view against the horizontal, degrees
OSCILLATIONS = 10


def rain_streak_image(view, oscillation):
    """A falling drop's streak over one period of its shape oscillation, tiling along v.

    The oscillating drop changes its width and its brightness once per period; the oscillation
    index sets the amplitude (0.05 to 0.5) and the phase, the view index how strongly the bright
    internal reflection (a glint near the oscillation's flattest phase) shows: it grows as the view
    turns from horizontal toward the fall direction, while the streak widens. Red = green = blue =
    alpha = intensity, the brightest texel 1.
    """
    import numpy as np

    amplitude = 0.05 + 0.05 * oscillation
    phase = 2.0 * math.pi * oscillation / OSCILLATIONS
    view_weight = view / 80.0
    u = (np.arange(STREAK_COLUMNS) + 0.5) / STREAK_COLUMNS * 2.0 - 1.0
    t = (np.arange(STREAK_ROWS) + 0.5) / STREAK_ROWS
    u, t = np.meshgrid(u, t)
    cycle = np.cos(2.0 * math.pi * t + phase)
    width = 0.32 * (1.0 + 0.35 * view_weight) * (1.0 + 0.6 * amplitude * cycle)
    core = np.exp(-np.square(u / width))
    brightness = 1.0 + amplitude * (0.8 * cycle + 0.3 * np.cos(4.0 * math.pi * t + 2.0 * phase))
    glint_position = (0.5 - phase / (2.0 * math.pi)) % 1.0
    distance = np.abs(((t - glint_position) + 0.5) % 1.0 - 0.5)
    glint = (0.2 + 0.8 * view_weight) * amplitude * 2.0 * np.exp(-np.square(distance / 0.05))
    glint *= np.exp(-np.square(u / (0.5 * width)))
    intensity = core * brightness + glint
    intensity *= 1.0 - smoothstep(0.75, 1.0, np.abs(u))
    intensity /= intensity.max()
    return stack(intensity, intensity, intensity, intensity)


def rain_brightness_text():
    """The streak brightness table "rain/normalized_env_max.txt": five lines (view index 0..4, the
    view cv = 0 .. 80 degrees of the rain streak textures), ten numbers each (oscillation 0..9).

    A drop refracts the bright sky above it toward a viewer, so a streak seen more nearly along the
    fall direction looks brighter (0.6 at cv 0 up to 1 at cv 80); a strongly oscillating drop
    spreads that light over a wider, dimmer streak (down by a fifth of the amplitude 0.05 + 0.05 x
    osc of the textures). Normalised so the brightest entry is 1; four decimals, "C" locale.
    """
    rows = []
    for view in range(len(RAIN_VIEWS)):
        values = [(0.6 + 0.1 * view) * (1.0 - 0.2 * (0.05 + 0.05 * j)) for j in range(OSCILLATIONS)]
        rows.append(values)
    peak = max(max(row) for row in rows)
    lines = [" ".join("%.4f" % (v / peak) for v in row) for row in rows]
    return ("\n".join(lines) + "\n").encode("ascii")


def sleet_streak_image(oscillation):
    """An ice pellet's streak: a narrow, uneven trail with sharp glints where the tumbling pellet's
    facets catch the light; the oscillation index places the glints. Tiles along v."""
    import numpy as np

    sequence = Sequence(1000 + oscillation)
    u = (np.arange(STREAK_COLUMNS) + 0.5) / STREAK_COLUMNS * 2.0 - 1.0
    t = (np.arange(STREAK_ROWS) + 0.5) / STREAK_ROWS
    u, t = np.meshgrid(u, t)
    trail = 0.55 + 0.15 * np.cos(2.0 * math.pi * (2.0 * t + sequence.uniform()))
    intensity = trail * np.exp(-np.square(u / 0.22))
    for _ in range(3):
        centre = sequence.uniform()
        strength = sequence.uniform(0.5, 1.0)
        distance = np.abs(((t - centre) + 0.5) % 1.0 - 0.5)
        intensity += strength * np.exp(-np.square(distance / 0.025)) * np.exp(-np.square(u / 0.3))
    intensity *= 1.0 - smoothstep(0.75, 1.0, np.abs(u))
    intensity /= intensity.max()
    return stack(intensity, intensity, intensity, intensity)


SNOWFLAKE_SIZE = 64


def snowflake_image():
    """A snowflake as falling snow shows it: an aggregate of crystals, a dense white core inside a
    lumpy, soft-edged outline (flakes of a few millimetres to centimetres are clusters of many
    crystals; seen from metres away, through motion and focus blur, they are soft white tufts),
    white with the flake in alpha. The lumps are fixed (no random numbers): seven crystals round a
    middle one, at angles and sizes that repeat no symmetry."""
    import numpy as np

    ss = 4
    x, y = grid(SNOWFLAKE_SIZE, SNOWFLAKE_SIZE, ss)
    clear = np.ones_like(x)

    def crystal(cx, cy, radius, density):
        d = np.sqrt((x - cx) ** 2 + (y - cy) ** 2) / radius
        # A soft disc: full density inside half its radius, falling smoothly to 0 at its edge.
        t = np.clip((d - 0.5) / 0.5, 0.0, 1.0)
        return density * (1.0 - t * t * (3.0 - 2.0 * t))

    clear *= 1.0 - crystal(0.0, 0.0, 0.72, 0.95)
    for k in range(7):
        angle = 2.0 * math.pi * k / 7.0 + 0.4 * math.sin(3.1 * k)
        reach = 0.50 + 0.12 * math.sin(1.7 * k + 0.5)
        size = 0.38 + 0.08 * math.cos(2.3 * k)
        clear *= 1.0 - crystal(reach * math.cos(angle), reach * math.sin(angle), size, 0.85)
    alpha = np.clip(downsample(1.0 - clear, ss), 0.0, 1.0)
    white = np.ones_like(alpha)
    return stack(white, white, white, alpha)


# ----------------------------------------------------------------------------------------------
# The files


# ----------------------------------------------------------------------------------------------
# Lens flare


FLARE_SIZE = 128
SHINE_COUNT = 10


def radial_fade(r, start=0.8, end=0.97):
    """1 inside, falling smoothly to 0 before the square's edge, so no quad shows its border."""
    return 1.0 - smoothstep(start, end, r)


def gaussian_ring(r, radius, width):
    import numpy as np

    return np.exp(-np.square((r - radius) / width))


def hexagon_distance(x, y, rotation):
    """Distance measure of a regular hexagon: 1 on the hexagon whose inscribed circle has radius 1,
    turned by `rotation` radians (an iris of six straight blades)."""
    import numpy as np

    c, s = math.cos(rotation), math.sin(rotation)
    u = np.abs(x * c + y * s)
    v = np.abs(-x * s + y * c)
    return np.maximum(v, u * math.sqrt(3.0) / 2.0 + v / 2.0)


def ghost(d, rim, edge_width, fill):
    """A ghost of the aperture: the image of the iris that a pair of inner lens reflections throws
    on the sensor. Evenly filled at `fill`, with a bright rim just inside the edge (where the
    defocused image piles up its light) and a soft edge, for a shape measure d (1 on the edge)."""
    inside = 1.0 - smoothstep(1.0 - edge_width, 1.0 + edge_width, d)
    glow = gaussian_ring(d, 1.0 - rim, rim * 0.6)
    return inside * (fill + (1.0 - fill) * glow)


def white(intensity):
    return stack(*[encode_gamma(intensity)] * 3)


def hex_flare_image():
    """A hexagonal ghost: the iris image, faint inside, brighter toward its six straight edges."""
    x, y = grid(FLARE_SIZE, FLARE_SIZE, 4)
    d = hexagon_distance(x, y, math.radians(15.0)) / 0.74
    r = (x * x + y * y) ** 0.5
    intensity = ghost(d, 0.14, 0.03, 0.1) * (0.8 + 0.25 * r)
    return downsample(white(intensity), 4)


def flare_images():
    """The six round ghosts and glows of the textured chain (files Flare1 to Flare6)."""
    import numpy as np

    x, y = grid(FLARE_SIZE, FLARE_SIZE, 4)
    r = np.sqrt(x * x + y * y)
    fade = radial_fade(r)
    images = []
    # 1: a round ghost with a sharp edge and a bright rim.
    images.append(white(ghost(r / 0.84, 0.1, 0.02, 0.12) * fade))
    # 2: a wide soft halo.
    images.append(white(0.8 * np.exp(-np.square(r / 0.45)) * fade))
    # 3: a thin halo ring with a faint inside.
    images.append(white((gaussian_ring(r, 0.7, 0.04) + 0.025 * (r < 0.7)) * fade))
    # 4: the bright core of a glow over a soft halo.
    images.append(white((0.75 * np.exp(-r / 0.07) + 0.3 * np.exp(-np.square(r / 0.35))) * fade))
    # 5: a ring split into colours by the dispersion of the glass: red outside, blue inside.
    ring = [gaussian_ring(r, radius, 0.045) * fade for radius in (0.74, 0.7, 0.66)]
    images.append(stack(*[encode_gamma(0.9 * c) for c in ring]))
    # 6: a small soft-edged ghost, slightly brighter toward its edge.
    images.append(white((1.0 - smoothstep(0.5, 0.72, r)) * (0.15 + 0.25 * np.minimum(r / 0.6, 1.0)) * fade))
    return [downsample(image, 4) for image in images]


def shine_images():
    """The star on the sun, ten turns of it (files Shine1 to Shine10, stepped 6 degrees apart, so
    cycling them turns the star through one period of its symmetry): six diffraction spikes of a
    six-bladed iris, fainter fine streaks of random length, and a small bright core."""
    import numpy as np

    x, y = grid(FLARE_SIZE, FLARE_SIZE, 2)
    r = np.sqrt(x * x + y * y)
    theta = np.arctan2(y, x)
    fade = radial_fade(r, 0.75, 0.98)
    images = []
    for k in range(SHINE_COUNT):
        sequence = Sequence(900 + k)
        turn = math.radians(6.0 * k)
        light = 0.9 * np.exp(-r / 0.035)
        # The spikes: thin in the perpendicular distance, fading with length.
        for j in range(6):
            angle = turn + j * math.pi / 3.0
            along = r * np.cos(theta - angle)
            across = np.abs(r * np.sin(theta - angle))
            length = 0.55 + 0.15 * sequence.uniform()
            spike = np.exp(-np.square(across / (0.008 + 0.01 * np.maximum(along, 0.0))))
            light += 0.8 * spike * np.exp(-np.maximum(along, 0.0) / (0.35 * length)) * (along > 0)
        # Fine streaks between them.
        for _ in range(36):
            angle = sequence.uniform(0.0, 2.0 * math.pi)
            length = sequence.uniform(0.15, 0.7)
            strength = sequence.uniform(0.08, 0.3)
            along = r * np.cos(theta - angle)
            across = np.abs(r * np.sin(theta - angle))
            streak = np.exp(-np.square(across / 0.006))
            light += strength * streak * np.exp(-np.maximum(along, 0.0) / (0.3 * length)) * (along > 0)
        images.append(downsample(white(np.minimum(light, 1.0) * fade), 2))
    return images


def flare_names():
    names = ["lensflare/black.tga", "lensflare/hex.tga"]
    names += ["lensflare/Flare%d.tga" % i for i in range(1, 7)]
    names += ["lensflare/Shine%d.tga" % i for i in range(1, SHINE_COUNT + 1)]
    return names


def moon_names(day):
    return "moonday%d.tga" % day, "moonday%d-rgba.tga" % day


def file_names():
    names = ["sun.tga", "sun-RGBA.tga", "radial-glow.tga", "radial-glow-RGBA.tga"]
    for day in range(1, MOON_DAYS + 1):
        names.extend(moon_names(day))
    names += ["wispy-metaball.tga", "puff-alpha.tga", "CloudAtlas.tga", "cirrus.tga", "cirrus2.tga",
              "cirrus-hires.tga", "cirrocumulus.tga", "cirrostratus.tga", "stratus.tga", "virga.tga"]
    names += ["rain/cv%d_osc%d.TGA" % (view, j) for view in RAIN_VIEWS for j in range(OSCILLATIONS)]
    names += ["rain/normalized_env_max.txt"]
    names += ["sleet/cv0_osc%d.TGA" % j for j in range(OSCILLATIONS)]
    names += ["snow/Snowflake.TGA"]
    names += flare_names()
    return names


def generate(wanted):
    """Yields (relative name, file bytes) for every wanted name (None: all), in file_names order."""

    def want(*names):
        return wanted is None or any(n in wanted for n in names)

    if want("sun.tga", "sun-RGBA.tga"):
        additive, straight = sun_images()
        yield "sun.tga", tga_bytes(additive, RLE)
        yield "sun-RGBA.tga", tga_bytes(straight, RLE)
    if want("radial-glow.tga", "radial-glow-RGBA.tga"):
        additive, straight = glow_images()
        yield "radial-glow.tga", tga_bytes(additive, RAW)
        yield "radial-glow-RGBA.tga", tga_bytes(straight, RAW)
    if want(*[n for day in range(1, MOON_DAYS + 1) for n in moon_names(day)]):
        for day, additive, straight in moon_images():
            plain, rgba = moon_names(day)
            yield plain, tga_bytes(additive, RLE)
            yield rgba, tga_bytes(straight, RLE)
    makers = [
        ("wispy-metaball.tga", wisp_image, RAW),
        ("puff-alpha.tga", puff_atlas_image, RAW),
        ("CloudAtlas.tga", cloud_atlas_image, RAW),
        ("cirrus.tga", lambda: cirrus_image(512, 501, 0.0, 0.0), RAW),
        ("cirrus2.tga", lambda: cirrus_image(512, 511, math.radians(28.0), 0.25), RAW),
        ("cirrus-hires.tga", lambda: cirrus_image(1024, 521, math.radians(-8.0), 0.1), RAW),
        ("cirrocumulus.tga", cirrocumulus_image, RAW),
        ("cirrostratus.tga", cirrostratus_image, RAW),
        ("stratus.tga", stratus_image, RAW),
        ("virga.tga", virga_image, RAW),
    ]
    for name, make, rle in makers:
        if want(name):
            yield name, tga_bytes(make(), rle)
    for view in RAIN_VIEWS:
        for j in range(OSCILLATIONS):
            name = "rain/cv%d_osc%d.TGA" % (view, j)
            if want(name):
                yield name, tga_bytes(rain_streak_image(view, j), RAW)
    if want("rain/normalized_env_max.txt"):
        yield "rain/normalized_env_max.txt", rain_brightness_text()
    for j in range(OSCILLATIONS):
        name = "sleet/cv0_osc%d.TGA" % j
        if want(name):
            yield name, tga_bytes(sleet_streak_image(j), RAW)
    if want("snow/Snowflake.TGA"):
        yield "snow/Snowflake.TGA", tga_bytes(snowflake_image(), RLE)
    if want("lensflare/black.tga"):
        import numpy as np

        yield "lensflare/black.tga", tga_bytes(np.zeros((8, 8, 3)), RAW)
    if want("lensflare/hex.tga"):
        yield "lensflare/hex.tga", tga_bytes(hex_flare_image(), RAW)
    if want(*["lensflare/Flare%d.tga" % i for i in range(1, 7)]):
        for i, image in enumerate(flare_images()):
            yield "lensflare/Flare%d.tga" % (i + 1), tga_bytes(image, RAW)
    if want(*["lensflare/Shine%d.tga" % i for i in range(1, SHINE_COUNT + 1)]):
        for i, image in enumerate(shine_images()):
            yield "lensflare/Shine%d.tga" % (i + 1), tga_bytes(image, RAW)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--out", metavar="DIR")
    group.add_argument("--check", metavar="DIR")
    group.add_argument("--list", action="store_true")
    parser.add_argument("--only", metavar="NAME", action="append")
    arguments = parser.parse_args()

    names = file_names()
    if arguments.list:
        print("\n".join(names))
        return 0
    wanted = None
    if arguments.only:
        unknown = [n for n in arguments.only if n not in names]
        if unknown:
            print("make_textures: unknown file %s" % ", ".join(unknown), file=sys.stderr)
            return 2
        wanted = set(arguments.only)
    import importlib.util

    if importlib.util.find_spec("numpy") is None:
        print("make_textures: numpy is missing (Debian package python3-numpy)", file=sys.stderr)
        return 2

    folder = arguments.out or arguments.check
    different = []
    for name, data in generate(wanted):
        if wanted is not None and name not in wanted:
            continue
        path = os.path.join(folder, *name.split("/"))
        if arguments.out:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path + ".part", "wb") as f:
                f.write(data)
            os.replace(path + ".part", path)
        else:
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                different.append(name)
    if different:
        print("make_textures: %d file(s) differ from what the generator makes: %s"
              % (len(different), ", ".join(different)), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
