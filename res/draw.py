#!/usr/bin/env python3
"""Draws the program's pictures and writes them as Windows resources:
snapmoth.ico (48 x 48, 256 colours), the four arrows of the key board and the stop picture.
Run it after changing a drawing; its outputs are kept in the tree so the build needs no Python."""
import struct
from pathlib import Path

from PIL import Image, ImageDraw

HERE = Path(__file__).resolve().parent


def write_ico_8bit(image, path):
    """One 48 x 48 image as an ICO entry holding an 8-bit DIB with its AND mask."""
    rgba = image.convert("RGBA")
    w, h = rgba.size
    opaque = [a >= 128 for (_, _, _, a) in rgba.getdata()]
    pal_img = rgba.convert("RGB").quantize(colors=255, method=Image.Quantize.MEDIANCUT)
    palette = pal_img.getpalette()[: 255 * 3]
    palette += [0] * (256 * 3 - len(palette))
    indexes = list(pal_img.getdata())
    # Transparent pixels are black in the colour image, so the mask alone decides what shows.
    transparent = 255

    row = (w + 3) & ~3
    xor = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytes(indexes[y * w + x] if opaque[y * w + x] else transparent for x in range(w))
        xor += line + b"\0" * (row - w)
    mask_row = ((w + 31) // 32) * 4
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        bits = bytearray(mask_row)
        for x in range(w):
            if not opaque[y * w + x]:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    colours = b"".join(struct.pack("<BBBB", palette[i * 3 + 2], palette[i * 3 + 1], palette[i * 3], 0)
                       for i in range(256))
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 8, 0, len(xor) + len(mask), 0, 0, 256, 0)
    dib = header + colours + bytes(xor) + bytes(mask)
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w, h, 0, 0, 1, 8, len(dib), 6 + 16)
    path.write_bytes(icondir + entry + dib)


def program_icon():
    """A moth over a lens: a round aperture with two spread wings."""
    s = 4  # drawn large, then reduced for smooth edges
    img = Image.new("RGBA", (48 * s, 48 * s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    # lens
    d.ellipse([6 * s, 6 * s, 42 * s, 42 * s], fill=(32, 48, 72, 255), outline=(12, 18, 28, 255), width=2 * s)
    d.ellipse([12 * s, 12 * s, 36 * s, 36 * s], fill=(54, 112, 168, 255))
    d.ellipse([16 * s, 15 * s, 23 * s, 21 * s], fill=(190, 220, 245, 255))
    # wings
    for sign in (-1, 1):
        cx = 24 * s
        upper = [(cx, 22 * s), (cx + sign * 21 * s, 8 * s), (cx + sign * 23 * s, 20 * s), (cx + sign * 6 * s, 27 * s)]
        lower = [(cx, 26 * s), (cx + sign * 16 * s, 30 * s), (cx + sign * 13 * s, 40 * s), (cx + sign * 3 * s, 33 * s)]
        d.polygon(upper, fill=(226, 178, 92, 255), outline=(110, 70, 30, 255))
        d.polygon(lower, fill=(200, 140, 70, 255), outline=(110, 70, 30, 255))
        d.ellipse([cx + sign * 14 * s - 3 * s, 15 * s - 3 * s, cx + sign * 14 * s + 3 * s, 15 * s + 3 * s],
                  fill=(90, 50, 25, 255))
    # body and antennae
    d.ellipse([22 * s, 18 * s, 26 * s, 38 * s], fill=(70, 45, 25, 255))
    d.line([(23 * s, 19 * s), (18 * s, 9 * s)], fill=(70, 45, 25, 255), width=s)
    d.line([(25 * s, 19 * s), (30 * s, 9 * s)], fill=(70, 45, 25, 255), width=s)
    return img.resize((48, 48), Image.Resampling.LANCZOS)


def arrow(direction, size):
    """A black arrow on light grey, pointing left, right, up or down."""
    w, h = size
    img = Image.new("RGB", size, (240, 240, 240))
    d = ImageDraw.Draw(img)
    if direction in ("left", "right"):
        mid = h // 2
        head = [(6, mid), (22, 3), (22, h - 4)]
        shaft = [20, mid - 3, w - 7, mid + 3]
        if direction == "right":
            head = [(w - 1 - x, y) for (x, y) in head]
            shaft = [w - 1 - shaft[2], shaft[1], w - 1 - shaft[0], shaft[3]]
    else:
        mid = w // 2
        head = [(mid, 3), (mid - 9, 12), (mid + 9, 12)]
        shaft = [mid - 2, 11, mid + 2, h - 4]
        if direction == "down":
            head = [(x, h - 1 - y) for (x, y) in head]
            shaft = [shaft[0], h - 1 - shaft[3], shaft[2], h - 1 - shaft[1]]
    d.polygon(head, fill=(0, 0, 0))
    d.rectangle(shaft, fill=(0, 0, 0))
    return img


def stop_picture():
    """A black filled rectangle on white, 64 x 28."""
    img = Image.new("RGB", (64, 28), (255, 255, 255))
    ImageDraw.Draw(img).rectangle([24, 6, 39, 21], fill=(0, 0, 0))
    return img


def main():
    write_ico_8bit(program_icon(), HERE / "snapmoth.ico")
    arrow("left", (64, 28)).save(HERE / "arrow_left.bmp")
    arrow("right", (64, 28)).save(HERE / "arrow_right.bmp")
    arrow("up", (38, 26)).save(HERE / "arrow_up.bmp")
    arrow("down", (38, 26)).save(HERE / "arrow_down.bmp")
    stop_picture().save(HERE / "stop.bmp")


if __name__ == "__main__":
    main()
