#!/usr/bin/env python3
"""Draws the player area's clouds picture: soft white clouds with alpha between about 0.15 and
0.6, so the station colour painted below shows through everywhere.

Standard library only; the same seed always gives the same picture.

    tools/make-background/make-background.py [OUTPUT.png] [--width 640] [--height 400] [--seed 7]

OUTPUT defaults to resources/background.png beside this script's repository root.
"""

import argparse
import math
import os
import random
import struct
import zlib

HAZE_TOP = 0.19      # alpha of the clear sky at the top edge
HAZE_BOTTOM = 0.15   # ... and at the bottom edge
CLOUD_ALPHA = 0.60   # alpha inside the thickest clouds
CLOUD_LOW = 0.33     # fBm value where clouds begin ...
CLOUD_HIGH = 0.80    # ... and where they are at their thickest
BLUR_RADIUS = 3      # pixels of the final softening


def smoothstep(edge0, edge1, x):
    t = min(max((x - edge0) / (edge1 - edge0), 0.0), 1.0)
    return t * t * (3 - 2 * t)


class ValueNoise:
    """Value noise on a lattice with quintic fade: smooth, with no visible grid."""

    def __init__(self, rng, size=256):
        self.size = size
        self.values = [rng.random() for _ in range(size * size)]

    def at(self, x, y):
        xi, yi = math.floor(x), math.floor(y)
        xf, yf = x - xi, y - yi
        u = xf * xf * xf * (xf * (xf * 6 - 15) + 10)
        v = yf * yf * yf * (yf * (yf * 6 - 15) + 10)
        s = self.size
        x0, x1 = xi % s, (xi + 1) % s
        y0, y1 = (yi % s) * s, ((yi + 1) % s) * s
        a = self.values[y0 + x0]
        b = self.values[y0 + x1]
        c = self.values[y1 + x0]
        d = self.values[y1 + x1]
        top = a + (b - a) * u
        bottom = c + (d - c) * u
        return top + (bottom - top) * v


def fbm(noise, x, y, octaves=5):
    total, amplitude, norm = 0.0, 0.5, 0.0
    for octave in range(octaves):
        total += amplitude * noise.at(x + octave * 17.3, y + octave * 31.7)
        norm += amplitude
        amplitude *= 0.42
        x *= 2.0
        y *= 2.0
    return total / norm


def alpha_map(width, height, seed):
    rng = random.Random(seed)
    shape = ValueNoise(rng)
    warp = ValueNoise(rng)
    # Clouds are wider than tall; the scale gives a few large banks across the picture.
    scale_x, scale_y = 2.8 / width, 3.8 / height
    alphas = []
    for py in range(height):
        haze = HAZE_TOP + (HAZE_BOTTOM - HAZE_TOP) * py / max(height - 1, 1)
        row = []
        for px in range(width):
            x, y = px * scale_x, py * scale_y
            # A gentle domain warp bends the banks into billows.
            wx = fbm(warp, x + 5.2, y + 1.3, 3) - 0.5
            wy = fbm(warp, x + 1.7, y + 9.2, 3) - 0.5
            n = fbm(shape, x + 1.1 * wx, y + 0.8 * wy)
            cloud = smoothstep(CLOUD_LOW, CLOUD_HIGH, n)
            row.append(haze + (CLOUD_ALPHA - haze) * cloud)
        alphas.append(row)
    return soften(alphas, BLUR_RADIUS, 2)


def box_blur_line(values, radius):
    count = len(values)
    window = sum(values[min(max(k, 0), count - 1)] for k in range(-radius, radius + 1))
    out = []
    for i in range(count):
        out.append(window / (2 * radius + 1))
        window += values[min(i + radius + 1, count - 1)] - values[max(i - radius, 0)]
    return out


def soften(alphas, radius, passes):
    """Box blur across and down: takes the last grain off the cloud edges."""
    for _ in range(passes):
        alphas = [box_blur_line(row, radius) for row in alphas]
        columns = [box_blur_line(list(column), radius) for column in zip(*alphas)]
        alphas = [list(row) for row in zip(*columns)]
    return alphas


def png_chunk(kind, data):
    chunk = kind + data
    return struct.pack(">I", len(data)) + chunk + struct.pack(">I", zlib.crc32(chunk) & 0xFFFFFFFF)


def write_png(path, width, height, alphas):
    raw = bytearray()
    previous = None
    for row in alphas:
        line = bytearray()
        for a in row:
            line += bytes((255, 255, 255, min(255, max(0, round(a * 255)))))
        # "Up" filtering: smooth pictures compress far better.
        if previous is None:
            raw.append(0)
            raw += line
        else:
            raw.append(2)
            raw += bytes((c - p) & 0xFF for c, p in zip(line, previous))
        previous = line
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(png_chunk(b"IHDR", header))
        out.write(png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        out.write(png_chunk(b"IEND", b""))


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", nargs="?", default=os.path.join(root, "resources", "background.png"))
    parser.add_argument("--width", type=int, default=640)
    parser.add_argument("--height", type=int, default=400)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()

    alphas = alpha_map(args.width, args.height, args.seed)
    write_png(args.output, args.width, args.height, alphas)
    flat = [a for row in alphas for a in row]
    print(f"{args.output}: {args.width}x{args.height}, alpha {min(flat):.2f}..{max(flat):.2f}, "
          f"mean {sum(flat) / len(flat):.2f}, {os.path.getsize(args.output)} bytes")


if __name__ == "__main__":
    main()
