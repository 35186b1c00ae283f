"""Recordings of any length: the encoder with the program's own video file, fed prepared frame
files (recording them would take minutes), judged by ffprobe and ffmpeg."""
from __future__ import annotations

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest
from PIL import Image

WIDTH, HEIGHT = 1920, 1080
OUT_WIDTH, OUT_HEIGHT = WIDTH - 4, HEIGHT - 4
BLOCK = 120  # blocks this large keep their colours through the 4-pixel shrink


def blocks(seed: int) -> Image.Image:
    """A frame of solid blocks whose colours depend on the seed."""
    image = Image.new("RGB", (WIDTH, HEIGHT))
    for by in range(HEIGHT // BLOCK):
        for bx in range(WIDTH // BLOCK):
            colour = ((bx * 37 + seed * 91) % 256, (by * 53 + seed * 17) % 256, (bx * by + seed * 7) % 256)
            image.paste(colour, (bx * BLOCK, by * BLOCK, (bx + 1) * BLOCK, (by + 1) * BLOCK))
    return image


def block_centres(image: Image.Image, width: int, height: int) -> list[tuple[int, int, int]]:
    """The colour at the centre of every block, the block grid scaled to the image's size."""
    sx, sy = width / WIDTH, height / HEIGHT
    return [image.getpixel((int((bx + 0.5) * BLOCK * sx), int((by + 0.5) * BLOCK * sy)))
            for by in range(HEIGHT // BLOCK) for bx in range(WIDTH // BLOCK)]


def prepare_frames(folder: Path, count: int, first: Image.Image, middle: Image.Image, last: Image.Image) -> None:
    """~screen1.bmp .. ~screen<count>.bmp; the middle ones share one file's data (hard links)."""
    folder.mkdir(parents=True, exist_ok=True)
    first.save(folder / "~screen1.bmp")
    middle.save(folder / "~screen2.bmp")
    for n in range(3, count):
        os.link(folder / "~screen2.bmp", folder / f"~screen{n}.bmp")
    last.save(folder / f"~screen{count}.bmp")


def encode(wine, folder: Path, count: int, output: Path, timeout: float = 600) -> str:
    tool = wine.support_dir / "encode_frames.exe"
    result = wine.wine(tool, wine.to_windows_path(folder), str(count), str(OUT_WIDTH), str(OUT_HEIGHT),
                       wine.to_windows_path(output), timeout=timeout)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


def probe(path: Path) -> dict:
    result = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                             "stream=width,height,r_frame_rate,nb_read_packets", "-of", "json", str(path)],
                            capture_output=True, text=True, timeout=600)
    assert result.returncode == 0 and not result.stderr, result.stderr
    return json.loads(result.stdout)["streams"][0]


def decoded_frame(path: Path, index: int) -> Image.Image:
    result = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-vf", f"select=eq(n\\,{index})", "-vsync", "0",
                             "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                            capture_output=True, timeout=600)
    assert result.returncode == 0 and not result.stderr, result.stderr
    return Image.frombytes("RGB", (OUT_WIDTH, OUT_HEIGHT), result.stdout)


def free_bytes(path: Path) -> int:
    stats = os.statvfs(path)
    return stats.f_bavail * stats.f_frsize


def test_a_recording_past_4_gib_keeps_every_frame(wine, tmp_path_factory):
    count = 720  # 720 x 1916 x 1076 x 3 bytes: 4.45 GB of full frames
    work = wine.root / "long"
    needed = count * OUT_WIDTH * OUT_HEIGHT * 3 + (1 << 30)
    if free_bytes(wine.root) < needed:
        pytest.skip(f"needs {needed / 1e9:.1f} GB free under {wine.root} for a video past 4 GiB")
    try:
        first, middle, last = blocks(1), blocks(2), blocks(3)
        prepare_frames(work / "frames", count, first, middle, last)
        video = work / "capture.avi"
        messages = encode(wine, work / "frames", count, video)
        assert "message:" not in messages
        assert video.stat().st_size > 1 << 32

        stream = probe(video)
        assert (stream["width"], stream["height"], stream["r_frame_rate"]) == (OUT_WIDTH, OUT_HEIGHT, "18/1")
        assert int(stream["nb_read_packets"]) == count
        for index, source in ((0, first), (count - 1, last)):
            assert block_centres(decoded_frame(video, index), OUT_WIDTH, OUT_HEIGHT) == \
                block_centres(source, WIDTH, HEIGHT), f"frame {index}"
        # Each frame file went as soon as it was in the video.
        assert not list((work / "frames").glob("~screen*.bmp"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def test_a_disk_that_fills_up_leaves_a_readable_video_and_the_error_message(wine, small_disk):
    count = 20  # 20 x 6.2 MB: more than the 48 MB disk holds
    disk = small_disk(48)
    frames = wine.root / "full-disk-frames"
    try:
        prepare_frames(frames, count, blocks(4), blocks(5), blocks(6))
        video = disk / "capture.avi"
        messages = encode(wine, frames, count, video)
        assert messages.count("message: There was an error writing the file.") == 1, messages
        stream = probe(video)
        kept = int(stream["nb_read_packets"])
        assert 0 < kept < count
        assert block_centres(decoded_frame(video, 0), OUT_WIDTH, OUT_HEIGHT) == \
            block_centres(blocks(4), WIDTH, HEIGHT)
    finally:
        shutil.rmtree(frames, ignore_errors=True)
