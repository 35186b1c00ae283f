#!/usr/bin/python3
"""Writes the seeds of the ZMBV decoder's fuzz target into corpus/fuzz_zmbv: short streams that
FFmpeg's own ZMBV encoder makes of moving pictures in each of its pixel formats (its frames taken
out of the AVI file), and two stored streams made here, one with vectors that reach past every
edge. Each seed is the fuzz target's input: width, height, then frames with their lengths."""
import pathlib
import struct
import subprocess
import tempfile

from PIL import Image

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus" / "fuzz_zmbv"
WIDTH, HEIGHT, FRAMES = 40, 24, 6


def seed(width, height, frames):
    return struct.pack("<HH", width - 1, height - 1) + b"".join(struct.pack("<I", len(f)) + f for f in frames)


def packets(avi):
    """The data chunks of the file's movi lists, in order."""
    found = []

    def walk(at, end):
        while at + 8 <= end:
            cid, size = avi[at:at + 4], struct.unpack_from("<I", avi, at + 4)[0]
            if cid in (b"RIFF", b"LIST"):
                walk(at + 12, at + 8 + size)
            elif cid[2:] == b"dc":
                found.append(avi[at + 8:at + 8 + size])
            at += 8 + size + (size & 1)
    walk(0, len(avi))
    return found


def picture(n):
    """A bar that moves right and down over stripes, with one pixel that changes."""
    image = Image.new("RGB", (WIDTH, HEIGHT))
    image.putdata([((x * 9 + n) % 256, (y * 11) % 256, 200 if 4 + n * 3 <= x < 14 + n * 3 and y >= n else 30)
                   for y in range(HEIGHT) for x in range(WIDTH)])
    return image


def ffmpeg_stream(folder, pixels):
    for n in range(FRAMES):
        frame = picture(n)
        if pixels == "pal8":
            frame = frame.quantize(64 + n * 16)  # a palette of its own each frame: palette changes
        frame.save(folder / f"f{n}.png")
    avi = folder / f"{pixels}.avi"
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", str(folder / "f%d.png"), "-c:v", "zmbv", "-pix_fmt", pixels,
                    "-keyint_min", "3", str(avi)], check=True)
    return packets(avi.read_bytes())


def stored_stream():
    key = bytes([1, 0, 1, 0, 8, 16, 16]) + bytes(range(256)) * (WIDTH * HEIGHT * 4 // 256)
    blocks = 3 * 2
    vectors = bytearray(blocks * 2)
    vectors[0:2] = bytes([(-64 * 2) & 0xFF, (-64 * 2) & 0xFF])
    vectors[2:4] = bytes([(16 * 2) | 1, 0])
    vectors[10:12] = bytes([63 * 2, 63 * 2])
    delta = bytes([0]) + bytes(vectors) + bytes(range(7, 7 + 16)) * (16 * 16 * 4 // 16)
    return [key, delta, bytes([0]) + bytes(blocks * 2)]


def main():
    CORPUS.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch)
        for pixels in ("bgr0", "rgb555le", "rgb565le", "pal8"):
            (CORPUS / f"ffmpeg_{pixels}").write_bytes(seed(WIDTH, HEIGHT, ffmpeg_stream(folder, pixels)))
    (CORPUS / "stored_vectors_past_the_edges").write_bytes(seed(WIDTH, HEIGHT, stored_stream()))


if __name__ == "__main__":
    main()
