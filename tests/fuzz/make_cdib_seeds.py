#!/usr/bin/python3
"""Writes the seed bitmaps of the loader's fuzz targets (fuzz_cdib, and fuzz_cdib_win under Wine)
into corpus/fuzz_cdib: a few tiny sound BMP files, and the frame files of a user's report that
brought the encoder down before the loader checked what GDI would read (REPORTED_FRAMES; the
end-to-end tests put them in a recording)."""
import pathlib
import struct


def bmp(width, height, bits, pixels, colours=b"", compression=0, size_image=None, masks=b"", info_size=40,
        header_tail=b""):
    """A BMP file; header_tail follows the 40-byte header (the rest of a larger one)."""
    off_bits = 14 + 40 + len(header_tail) + len(masks) + len(colours)
    if size_image is None:
        size_image = len(pixels)
    info = struct.pack("<IiiHHIIiiII", info_size & 0xFFFFFFFF, width, height, 1, bits, compression,
                       size_image, 2835, 2835, len(colours) // 4, 0)
    header = struct.pack("<2sIHHI", b"BM", off_bits + len(pixels), 0, 0, off_bits)
    return header + info + masks + header_tail + colours + pixels


GREY = b"".join(bytes((i, i, i, 0)) for i in range(256))

REPORTED_FRAMES = {
    # 30000 x 30000 pixels of 24 bits claimed, 16 bytes there.
    "reported_30000x30000_size16.bmp": bmp(30000, 30000, 24, bytes(range(16)), size_image=16),
    # An 8-bit frame with its colour table whose header size is -2^30.
    "reported_pal8_bisize_minus_2_30.bmp": bmp(4, 4, 8, bytes(range(16)), colours=GREY, info_size=-(1 << 30)),
    # A screen's worth of rows claimed, 16 bytes there.
    "reported_1280x1024_size16.bmp": bmp(1280, 1024, 24, bytes(range(16)), size_image=16),
}


def v5_tail(colour_space=b"BGRs"):
    """The 84 bytes of a BITMAPV5HEADER after its masks, in sRGB."""
    return struct.pack("<I4s36sIIIIIII", 0xFF000000, colour_space, bytes(36), 0, 0, 0, 4, 0, 0, 0)


SEEDS = {
    "rgb24_bottom_up.bmp": bmp(2, 2, 24, bytes(range(1, 7)) + b"\0\0" + bytes(range(7, 13)) + b"\0\0"),
    "rgb24_top_down_no_size.bmp": bmp(3, -2, 24, bytes(range(24)), size_image=0),
    "pal8_256_colours.bmp": bmp(2, 2, 8, b"\x00\xff\0\0\x80\x40\0\0", colours=GREY),
    "mono1_two_colours.bmp": bmp(9, 2, 1, b"\xaa\x80\0\0\x55\x00\0\0", colours=b"\0\0\0\0\xff\xff\xff\0"),
    "pal4_16_colours.bmp": bmp(5, 3, 4, bytes(range(12)), colours=GREY[:64]),
    "bitfields32.bmp": bmp(1, 1, 32, b"\x11\x22\x33\x00", compression=3,
                           masks=struct.pack("<III", 0xFF0000, 0xFF00, 0xFF)),
    "bitfields16_565.bmp": bmp(3, 2, 16, bytes(range(16)), compression=3,
                               masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F)),
    "v5_bitfields32.bmp": bmp(2, -2, 32, bytes(range(16)), compression=3, info_size=124,
                              masks=struct.pack("<III", 0xFF0000, 0xFF00, 0xFF), header_tail=v5_tail()),
    **REPORTED_FRAMES,
}


def main():
    out = pathlib.Path(__file__).resolve().parent / "corpus" / "fuzz_cdib"
    out.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
