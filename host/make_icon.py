#!/usr/bin/env python3
"""Draws Quillmere's icon, a cream quill on a blue rounded square, and writes it as a Windows icon file with
seven 32-bit images (16, 24, 32, 48, 64, 128 and 256 pixels square).

Usage: make_icon.py OUTPUT.ico

Every shape is a test on a point of the unit square, sampled several times per pixel for smooth edges, so the
output is the same on every machine.
"""
import math
import struct
import sys

SIZES = (16, 24, 32, 48, 64, 128, 256)

BACKGROUND_TOP = (0x3B, 0x4C, 0xCA)
BACKGROUND_BOTTOM = (0x1E, 0x2A, 0x6E)
VANE = (0xF6, 0xF1, 0xE4)
VANE_SHADE = (0xD9, 0xCF, 0xB8)
SHAFT = (0x8C, 0x7F, 0x66)
NIB = (0x15, 0x17, 0x26)

# The quill's axis, from the nib's tip (lower left) to the top of the feather (upper right).
TIP = (0.20, 0.84)
TOP = (0.84, 0.14)
AXIS = (TOP[0] - TIP[0], TOP[1] - TIP[1])
LENGTH = math.hypot(*AXIS)
ALONG = (AXIS[0] / LENGTH, AXIS[1] / LENGTH)
ACROSS = (-ALONG[1], ALONG[0])
NIB_END = 0.16    # fraction of the length taken by the nib
VANE_START = 0.24  # where the feather's vane begins
NOTCHES = (0.52, 0.70)


def inside_rounded_square(x, y, radius=0.21, margin=0.03):
  lo, hi = margin + radius, 1.0 - margin - radius
  dx = max(lo - x, 0.0, x - hi)
  dy = max(lo - y, 0.0, y - hi)
  return dx * dx + dy * dy <= radius * radius


def quill_colour(x, y):
  """The quill's colour at (x, y), or None where the quill is not."""
  px, py = x - TIP[0], y - TIP[1]
  u = (px * ALONG[0] + py * ALONG[1]) / LENGTH  # 0 at the tip, 1 at the top
  v = (px * ACROSS[0] + py * ACROSS[1]) / LENGTH  # signed distance from the axis
  if u < 0.0 or u > 1.0:
    return None
  if u < NIB_END:
    # A nib that narrows to the tip, split by a thin slit.
    half = 0.035 * (u / NIB_END)
    if abs(v) <= half:
      return VANE_SHADE if abs(v) < 0.004 and u > 0.04 else NIB
    return None
  if abs(v) < 0.010:
    return SHAFT
  if u < VANE_START:
    return None
  t = (u - VANE_START) / (1.0 - VANE_START)
  # Wider on one side, like a real flight feather, and rounded at the top.
  width = math.sin(math.pi * min(t, 0.999)) ** 0.7 * (0.17 if v < 0 else 0.11) * (1.0 - 0.25 * t)
  if abs(v) > width:
    return None
  for notch in NOTCHES:
    # Small cuts in the wide side, slanted toward the top.
    if v < 0 and abs((u - notch) + 0.6 * v) < 0.012 and abs(v) > width * 0.35:
      return None
  return VANE_SHADE if v > 0 else VANE


def render(size):
  """Rows of (r, g, b, a), top row first."""
  samples = 4 if size <= 64 else (3 if size <= 128 else 2)
  rows = []
  for row in range(size):
    pixels = []
    for column in range(size):
      red = green = blue = alpha = 0.0
      for sy in range(samples):
        y = (row + (sy + 0.5) / samples) / size
        for sx in range(samples):
          x = (column + (sx + 0.5) / samples) / size
          if not inside_rounded_square(x, y):
            continue
          colour = quill_colour(x, y)
          if colour is None:
            t = y
            colour = tuple(BACKGROUND_TOP[i] + (BACKGROUND_BOTTOM[i] - BACKGROUND_TOP[i]) * t for i in range(3))
          red += colour[0]
          green += colour[1]
          blue += colour[2]
          alpha += 1.0
      if alpha == 0.0:
        pixels.append((0, 0, 0, 0))
      else:
        pixels.append((round(red / alpha), round(green / alpha), round(blue / alpha),
                       round(255 * alpha / (samples * samples))))
    rows.append(pixels)
  return rows


def bitmap_entry(size):
  """One icon image: a 32-bit bottom-up DIB of double height, then its 1-bit transparency mask."""
  rows = render(size)
  header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
  colour = bytearray()
  for pixels in reversed(rows):
    for red, green, blue, alpha in pixels:
      colour += bytes((blue, green, red, alpha))
  mask_stride = ((size + 31) // 32) * 4
  mask = bytearray()
  for pixels in reversed(rows):
    line = bytearray(mask_stride)
    for column, pixel in enumerate(pixels):
      if pixel[3] == 0:
        line[column // 8] |= 0x80 >> (column % 8)
    mask += line
  return header + bytes(colour) + bytes(mask)


def main():
  if len(sys.argv) != 2:
    sys.exit('usage: make_icon.py OUTPUT.ico')
  images = [bitmap_entry(size) for size in SIZES]
  directory = struct.pack('<HHH', 0, 1, len(SIZES))
  offset = len(directory) + 16 * len(SIZES)
  entries = b''
  for size, image in zip(SIZES, images):
    dimension = 0 if size == 256 else size  # 0 stands for 256
    entries += struct.pack('<BBBBHHII', dimension, dimension, 0, 0, 1, 32, len(image), offset)
    offset += len(image)
  with open(sys.argv[1], 'wb') as output:
    output.write(directory + entries + b''.join(images))


if __name__ == '__main__':
  main()
