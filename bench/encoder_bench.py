#!/usr/bin/env python3
"""The encoder's whole job against ffmpeg's, on the same frame files, round by round.

Ours: from the click on OK in the compression dialog ("Full Frames") to the video closed, every
step the program takes (each frame loaded, stretched to the output size, saved as a scaled frame
file, reloaded, written, its files deleted), as tests/support/encode_frames.exe runs them under
Wine. Theirs: `ffmpeg -threads 1` turning the same files into the same raw AVI, scaled the same way
(nearest neighbour to the screen less 4 pixels), start to end. Both are whole jobs, one
interleaved with the other; each round's ratio is theirs / ours, and the median of the rounds is
reported. Also: milliseconds a frame (is the cost linear in the frame count?), peak memory of
each, and our peak disk against what the frame files and one scaled frame take before encoding.

The display has a window manager (JWM, as the run command's desktop), as a user's has: without
one, Wine waits 2 s for an answer whenever a captioned window hides, the dialog's own included.

    cmake --build build/win --target encode_frames
    /usr/bin/python3 bench/encoder_bench.py [--frames 100 400 1600] [--rounds 3]
"""
from __future__ import annotations

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "support"))

from harness import WineSession  # noqa: E402

BUILD = Path(os.environ.get("SNAPMOTH_BUILD", REPO / "build")).resolve()
WIDTH, HEIGHT = 1920, 1080
OUT_WIDTH, OUT_HEIGHT = WIDTH - 4, HEIGHT - 4
DISTINCT = 8  # frames that differ; the others are copies of them (files of their own, as recorded)


def write_frames(folder: Path, count: int) -> int:
    """~screen1.bmp .. ~screen<count>.bmp, 24-bit bottom-up screens; returns the bytes of one."""
    from PIL import Image, ImageDraw

    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for n in range(1, min(count, DISTINCT) + 1):
        image = Image.new("RGB", (WIDTH, HEIGHT), (236, 233, 216))
        draw = ImageDraw.Draw(image)
        for i in range(40):
            x, y = (i * 97 + n * 31) % WIDTH, (i * 53 + n * 17) % HEIGHT
            draw.rectangle((x, y, x + 180, y + 60), fill=((i * 40) % 256, (n * 60) % 256, (i * n) % 256))
        image.save(folder / f"~screen{n}.bmp")
    for n in range(DISTINCT + 1, count + 1):
        shutil.copyfile(folder / f"~screen{(n - 1) % DISTINCT + 1}.bmp", folder / f"~screen{n}.bmp")
    return (folder / "~screen1.bmp").stat().st_size


class Sampler:
    """Peak resident memory of a process and peak bytes (as named, links counted each) of a folder."""

    def __init__(self, pid: int, folder: Path):
        self.pid, self.folder = pid, folder
        self.peak_rss = 0
        self.peak_disk = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self) -> None:
        while not self._stop.is_set():
            try:
                status = Path(f"/proc/{self.pid}/status").read_text()
                self.peak_rss = max(self.peak_rss, int(re.search(r"VmHWM:\s+(\d+)", status).group(1)) * 1024)
            except (OSError, AttributeError):
                pass
            total = 0
            for entry in os.scandir(self.folder):
                try:
                    total += entry.stat().st_size
                except OSError:
                    pass
            self.peak_disk = max(self.peak_disk, total)
            self._stop.wait(0.02)

    def stop(self) -> None:
        self._stop.set()
        self._thread.join()


def ours(wine: WineSession, folder: Path, count: int) -> dict:
    video = folder / "capture.avi"
    tool = wine.support_dir / "encode_frames.exe"
    process = subprocess.Popen(["wine", str(tool), wine.to_windows_path(folder), str(count), str(OUT_WIDTH),
                                str(OUT_HEIGHT), wine.to_windows_path(video)], env=wine.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    sampler = Sampler(process.pid, folder)
    out, _ = process.communicate(timeout=1800)
    sampler.stop()
    found = re.search(r"encoded after the answer: ([\d.]+) s", out)
    assert process.returncode == 0 and found and "message:" not in out, out
    left = [p.name for p in folder.iterdir() if p.name != "capture.avi"]
    assert not left, f"frame files left: {left[:5]}"
    return {"seconds": float(found.group(1)), "memory": sampler.peak_rss, "disk": sampler.peak_disk}


def theirs(folder: Path, count: int) -> dict:
    video = folder / "ffmpeg.avi"
    command = ["ffmpeg", "-v", "error", "-y", "-threads", "1", "-framerate", "18", "-i", str(folder / "~screen%d.bmp"),
               "-frames:v", str(count), "-vf", f"scale={OUT_WIDTH}:{OUT_HEIGHT}:flags=neighbor",
               "-c:v", "rawvideo", "-pix_fmt", "bgr24", str(video)]
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    sampler = Sampler(process.pid, folder)
    _, err = process.communicate(timeout=1800)
    seconds = time.monotonic() - start
    sampler.stop()
    assert process.returncode == 0, err
    return {"seconds": seconds, "memory": sampler.peak_rss, "disk": sampler.peak_disk}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--frames", type=int, nargs="+", default=[100, 400, 1600])
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    # The frames and a video of them at the largest count, with a margin left on the shared disk.
    frame_bytes = (WIDTH * 3 + 3) // 4 * 4 * HEIGHT
    need = 2 * max(args.frames) * frame_bytes + 8 * 2**30
    if shutil.disk_usage(BUILD).free < need:
        raise SystemExit(f"{shutil.disk_usage(BUILD).free / 2**30:.1f} GiB free; {max(args.frames)} frames need "
                         f"{need / 2**30:.1f} GiB with a margin for others: run fewer frames")
    # Managed, as on a user's desktop: the window manager below frames the windows.
    with WineSession(BUILD, name="encoder-bench", screen=f"{WIDTH}x{HEIGHT}x24", managed=True) as wine:
        jwm = subprocess.Popen(["jwm", "-f", str(REPO / "scripts" / "jwmrc")], env=dict(wine.env),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            folder = wine.root / "frames"
            rows = []
            for count in args.frames:
                results = {"ours": [], "theirs": []}
                for round_ in range(args.rounds):
                    # Interleaved, first one then the other, then the other way round.
                    order = ("ours", "theirs") if round_ % 2 == 0 else ("theirs", "ours")
                    for who in order:
                        frame_bytes = write_frames(folder, count)
                        result = ours(wine, folder, count) if who == "ours" else theirs(folder, count)
                        results[who].append(result)
                    print(f"{count} frames, round {round_ + 1}: ours {results['ours'][-1]['seconds']:.2f} s, "
                          f"ffmpeg {results['theirs'][-1]['seconds']:.2f} s", flush=True)
                ratios = [t["seconds"] / o["seconds"] for o, t in zip(results["ours"], results["theirs"])]
                before = count * frame_bytes + OUT_WIDTH * OUT_HEIGHT * 3
                rows.append((count, statistics.median(ratios),
                             statistics.median(o["seconds"] for o in results["ours"]) / count * 1000,
                             statistics.median(t["seconds"] for t in results["theirs"]) / count * 1000,
                             max(o["memory"] for o in results["ours"]) / 2**20,
                             max(t["memory"] for t in results["theirs"]) / 2**20,
                             max(o["disk"] for o in results["ours"]) / before))
            shutil.rmtree(folder, ignore_errors=True)
        finally:
            jwm.terminate()
            jwm.wait(10)

    print(f"\n{WIDTH}x{HEIGHT} frames to a {OUT_WIDTH}x{OUT_HEIGHT} raw AVI; median of {args.rounds} rounds")
    print("frames  speed vs ffmpeg -threads 1  ms/frame ours  ms/frame ffmpeg  peak MB ours  peak MB ffmpeg  "
          "peak disk / frames+1 scaled")
    for count, ratio, ms_ours, ms_theirs, mem_ours, mem_theirs, disk in rows:
        print(f"{count:6d}  {ratio:25.2f}x  {ms_ours:13.1f}  {ms_theirs:15.1f}  {mem_ours:12.0f}  {mem_theirs:14.0f}  "
              f"{disk:27.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
