#!/usr/bin/python3
"""Writes the seed recipes of fuzz_avi_resume into corpus/fuzz_avi_resume: a file of one part and
one of several, cut in a flush and in a frame, one of them with a damaged byte."""
import pathlib


def recipe(shape, part, cut, damage, damage_at, frames):
    return bytes([shape, part, cut & 0xFF, cut >> 8, damage, damage_at] + frames)


def main():
    out = pathlib.Path(__file__).resolve().parent / "corpus" / "fuzz_avi_resume"
    out.mkdir(parents=True, exist_ok=True)
    # shape: bit 0 several parts, bits 1-3 super index entries - 2, bits 4-6 flush frames - 1,
    # bit 7 compressed; a frame byte gives its size (x8), bit 2 a key frame, bit 6 a flush after it.
    seeds = {
        "one_part_cut_in_a_flush": recipe(0x30, 0, 23, 0, 0, [200, 201, 0x44, 13, 250, 3, 0x45, 100]),
        "parts_cut_in_a_frame": recipe(0x9B, 20, 61, 0, 0, [90, 91, 92, 0x5C, 93, 94, 95, 96, 97, 98, 99, 0x60]),
        "parts_damaged": recipe(0x1B, 10, 70, 0x20, 128, [40, 41, 42, 43, 0x44, 45, 46, 47, 48, 49]),
    }
    for name, data in seeds.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
