#!/usr/bin/python3
"""Writes the seed bitmaps of fuzz_cdib into corpus/fuzz_cdib: a few tiny sound BMP files."""
import pathlib
import struct


def bmp(width, height, bits, pixels, colours=b"", compression=0, size_image=None, masks=b""):
    off_bits = 54 + len(masks) + len(colours)
    if size_image is None:
        size_image = len(pixels)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, size_image,
                       2835, 2835, len(colours) // 4, 0)
    header = struct.pack("<2sIHHI", b"BM", off_bits + len(pixels), 0, 0, off_bits)
    return header + info + masks + colours + pixels


def main():
    out = pathlib.Path(__file__).resolve().parent / "corpus" / "fuzz_cdib"
    out.mkdir(parents=True, exist_ok=True)
    grey = b"".join(bytes((i, i, i, 0)) for i in range(256))
    seeds = {
        "rgb24_bottom_up.bmp": bmp(2, 2, 24, bytes(range(1, 7)) + b"\0\0" + bytes(range(7, 13)) + b"\0\0"),
        "rgb24_top_down_no_size.bmp": bmp(3, -2, 24, bytes(range(24)), size_image=0),
        "pal8_256_colours.bmp": bmp(2, 2, 8, b"\x00\xff\0\0\x80\x40\0\0", colours=grey),
        "mono1_two_colours.bmp": bmp(9, 2, 1, b"\xaa\x80\0\0\x55\x00\0\0", colours=b"\0\0\0\0\xff\xff\xff\0"),
        "bitfields32.bmp": bmp(1, 1, 32, b"\x11\x22\x33\x00", compression=3,
                               masks=struct.pack("<III", 0xFF0000, 0xFF00, 0xFF)),
    }
    for name, data in seeds.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
