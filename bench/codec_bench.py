#!/usr/bin/env python3
"""Snapmoth's ZMBV codec against FFmpeg's, on the same frame files, round by round.

A scripted stretch of desktop work at 1920 x 1080, as frame files the recorder would leave: a
window with text typed into it, the text scrolled, the window moved across the desktop, then a
still desktop, a quarter each. Ours: the program's whole encoder job with the codec chosen in the
compression dialog (tests/support/encode_frames.exe, from the answer to the video closed), the
codec installed by Snapmoth-Setup.exe /S. Theirs: `ffmpeg -threads 1 -c:v zmbv` making the same
video from the same files (scaled the same way, nearest neighbour to the screen less 4 pixels),
start to end, with the same key frames (the program asks for the first one only; FFmpeg's ZMBV
encoder takes its interval from -keyint_min). Rounds are interleaved; each figure is the median
of the per-round ratios:
  size:   ffmpeg's file / ours (at least 1: ours is no larger), and Full Frames / ours;
  speed:  ffmpeg's seconds / ours;
  memory: our peak resident memory at each frame count (flat: it does not grow with the count).
Every video is checked: ffprobe finds zmbv with every frame.

    cmake --build build/win
    /usr/bin/python3 bench/codec_bench.py [--frames 120 480] [--rounds 3]
"""
from __future__ import annotations

import argparse
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "support"))
sys.path.insert(0, str(REPO / "bench"))

from encoder_bench import Sampler  # noqa: E402
from harness import WineSession  # noqa: E402

BUILD = Path(os.environ.get("SNAPMOTH_BUILD", REPO / "build")).resolve()
WIDTH, HEIGHT = 1920, 1080
OUT_WIDTH, OUT_HEIGHT = WIDTH - 4, HEIGHT - 4
FULL_FRAME_BYTES = (OUT_WIDTH * 3 + 3) // 4 * 4 * OUT_HEIGHT
CODEC = "Snapmoth Screen (lossless)"


def desktop_frames(folder: Path, count: int) -> None:
    """~screen1.bmp .. ~screen<count>.bmp: typing, scrolling, a window moved, a still desktop."""
    from PIL import Image, ImageDraw, ImageFont

    folder.mkdir(parents=True, exist_ok=True)
    font = ImageFont.load_default()
    words = random.Random(7)
    lines = [" ".join("".join(words.choice("etaoinshrdlucmfwypvbgk") for _ in range(words.randint(2, 9)))
                      for _ in range(words.randint(4, 14))) for _ in range(400)]
    line_height = 14
    quarter = max(1, count // 4)
    background = Image.new("RGB", (WIDTH, HEIGHT), (58, 110, 165))
    draw = ImageDraw.Draw(background)
    for i in range(12):  # desktop icons
        draw.rectangle((20, 20 + i * 80, 68, 68 + i * 80), fill=(220, 200, 60))
        draw.text((14, 72 + i * 80), f"file {i}.txt", fill=(255, 255, 255), font=font)
    draw.rectangle((0, HEIGHT - 40, WIDTH, HEIGHT), fill=(200, 200, 200))  # the task bar
    typed_text = "The quick brown fox jumps over the lazy dog while the recorder keeps time. " * 8
    for n in range(count):
        phase, step = divmod(n, quarter)
        phase = min(phase, 3)
        if phase == 3:
            step = quarter - 1  # still: the last picture of the move, again and again
        typed = (step + 1) * 3 if phase == 0 else quarter * 3
        scroll = 0 if phase == 0 else (step + 1 if phase == 1 else quarter) * line_height
        x, y = (300, 150) if phase < 2 else (300 + (step + 1) * 23, 150 + (step + 1) * 11)
        if phase == 3:
            x, y = 300 + quarter * 23, 150 + quarter * 11
        frame = background.copy()
        draw = ImageDraw.Draw(frame)
        w, h = 900, 620
        draw.rectangle((x, y, x + w, y + h), fill=(255, 255, 255), outline=(90, 90, 90))
        draw.rectangle((x, y, x + w, y + 26), fill=(40, 80, 160))
        draw.text((x + 8, y + 7), "notes.txt - Editor", fill=(255, 255, 255), font=font)
        first = scroll // line_height
        for row in range((h - 40) // line_height):
            draw.text((x + 8, y + 34 + row * line_height), lines[(first + row) % len(lines)], fill=(20, 20, 20), font=font)
        draw.text((x + 8, y + h - 20), typed_text[:typed], fill=(0, 0, 120), font=font)
        frame.save(folder / f"~screen{n + 1}.bmp")


def linked_copy(master: Path, folder: Path) -> None:
    """The frame files again, for a run that deletes them: links, no copying."""
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir()
    for frame in master.iterdir():
        os.link(frame, folder / frame.name)


def probe_frames(video: Path) -> tuple[str, int]:
    result = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=codec_name,nb_read_frames",
                             "-of", "json", str(video)], capture_output=True, text=True, timeout=600, check=True)
    (stream,) = json.loads(result.stdout)["streams"]
    return stream["codec_name"], int(stream["nb_read_frames"])


def ours(wine: WineSession, master: Path, folder: Path, count: int) -> dict:
    linked_copy(master, folder)
    video = folder / "capture.avi"
    process = subprocess.Popen(["wine", str(wine.support_dir / "encode_frames.exe"), wine.to_windows_path(folder),
                                str(count), str(OUT_WIDTH), str(OUT_HEIGHT), wine.to_windows_path(video), CODEC],
                               env=wine.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    sampler = Sampler(process.pid, folder)
    out, _ = process.communicate(timeout=3600)
    sampler.stop()
    found = re.search(r"encoded after the answer: ([\d.]+) s", out)
    assert process.returncode == 0 and found and "message:" not in out, out
    assert probe_frames(video) == ("zmbv", count)
    size = video.stat().st_size
    shutil.rmtree(folder)
    return {"seconds": float(found.group(1)), "bytes": size, "memory": sampler.peak_rss}


def theirs(master: Path, folder: Path, count: int) -> dict:
    folder.mkdir(exist_ok=True)
    video = folder / "ffmpeg.avi"
    command = ["ffmpeg", "-v", "error", "-y", "-threads", "1", "-framerate", "18", "-i", str(master / "~screen%d.bmp"),
               "-frames:v", str(count), "-vf", f"scale={OUT_WIDTH}:{OUT_HEIGHT}:flags=neighbor",
               "-c:v", "zmbv", "-pix_fmt", "bgr0", "-keyint_min", str(count + 1), str(video)]
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    sampler = Sampler(process.pid, folder)
    _, err = process.communicate(timeout=3600)
    seconds = time.monotonic() - start
    sampler.stop()
    assert process.returncode == 0, err
    assert probe_frames(video) == ("zmbv", count)
    size = video.stat().st_size
    shutil.rmtree(folder)
    return {"seconds": seconds, "bytes": size, "memory": sampler.peak_rss}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--frames", type=int, nargs="+", default=[120, 480])
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    rows = []
    with WineSession(BUILD, name="codec-bench", screen=f"{WIDTH}x{HEIGHT}x24") as wine:
        setup = wine.wine(wine.win_dir / "Snapmoth-Setup.exe", "/S", timeout=120)
        assert setup.returncode == 0, setup.stderr
        jwm = subprocess.Popen(["jwm", "-f", str(REPO / "scripts" / "jwmrc")], env=dict(wine.env),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for count in args.frames:
                master = wine.root / f"frames-{count}"
                desktop_frames(master, count)
                results = {"ours": [], "theirs": []}
                for round_ in range(args.rounds):
                    order = ("ours", "theirs") if round_ % 2 == 0 else ("theirs", "ours")
                    for who in order:
                        work = wine.root / "work"
                        result = ours(wine, master, work, count) if who == "ours" else theirs(master, work, count)
                        results[who].append(result)
                    o, t = results["ours"][-1], results["theirs"][-1]
                    print(f"{count} frames, round {round_ + 1}: ours {o['seconds']:.2f} s {o['bytes']} bytes, "
                          f"ffmpeg {t['seconds']:.2f} s {t['bytes']} bytes", flush=True)
                pairs = list(zip(results["ours"], results["theirs"]))
                rows.append({
                    "frames": count,
                    "size_vs_ffmpeg": statistics.median(t["bytes"] / o["bytes"] for o, t in pairs),
                    "size_vs_full": statistics.median(count * FULL_FRAME_BYTES / o["bytes"] for o, _ in pairs),
                    "speed": statistics.median(t["seconds"] / o["seconds"] for o, t in pairs),
                    "ms_ours": statistics.median(o["seconds"] for o, _ in pairs) / count * 1000,
                    "ms_theirs": statistics.median(t["seconds"] for _, t in pairs) / count * 1000,
                    "kb_frame": statistics.median(o["bytes"] for o, _ in pairs) / count / 1024,
                    "memory": max(o["memory"] for o, _ in pairs) / 2**20,
                    "memory_theirs": max(t["memory"] for _, t in pairs) / 2**20,
                })
                shutil.rmtree(master)
        finally:
            jwm.terminate()
            jwm.wait(10)

    print(f"\n{WIDTH}x{HEIGHT} desktop frames to a {OUT_WIDTH}x{OUT_HEIGHT} ZMBV video, one key frame; "
          f"median of {args.rounds} rounds' ratios")
    print("frames  ffmpeg size/ours  full frames/ours  speed vs ffmpeg -threads 1  ms/frame ours  ms/frame ffmpeg  "
          "KB/frame ours  peak MB ours  peak MB ffmpeg")
    for r in rows:
        print(f"{r['frames']:6d}  {r['size_vs_ffmpeg']:16.2f}  {r['size_vs_full']:16.0f}  {r['speed']:25.2f}x  "
              f"{r['ms_ours']:13.1f}  {r['ms_theirs']:15.1f}  {r['kb_frame']:13.1f}  {r['memory']:12.0f}  "
              f"{r['memory_theirs']:14.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
