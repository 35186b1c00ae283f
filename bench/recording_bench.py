#!/usr/bin/python3
"""The frame recorder under Wine against Debian's ffmpeg taking the same frames, on the same Xvfb
display, interleaved round by round, at 1280x1024, 1920x1080 and 2560x1440 with a moving picture
(ffplay's test pattern over a quarter of the screen) on it:

  recorder  bench/recording_steps.exe record S: the frame recorder writes ~screenN.bmp frames of
            the entire screen into TEMP for S seconds from its first frame, as the program runs it
            (reports to a window, taken as the indicator's handler takes them);
  ffmpeg    x11grab of the same display at 24 frames a second into BMP frames, single-threaded;
  floor     bench/recording_steps.exe floor S: the least a frame costs here, at the same cadence:
            the screen read in bands into a 32-bit DIB section, turned into 24-bit rows and
            written, one step after the other (what the recorder's CPU is held against).

For each, from the frame files' own modification times: frames a second over the run, the worst
1-second window (fewest frames whose times fall in any second from one frame on) and the longest
gap between two frames. CPU per frame: the process (for the recorder and the floor, with
wineserver), and with the X server's share, less what the X server and wineserver spend on the
moving picture alone (measured before each round). Peak memory (resident) of the process and its
growth from the first fifth of the run to its end.

Frames are kept until the round ends, as a real recording keeps them until the finish, by
default; with --frames deleted they are removed as soon as their time is read (all but the
newest), so the page cache never grows.

Before the rounds, recording_steps.exe grab times each step of a frame: the picture grab and
saver (grab, write) and the recorder's (read: the screen into its section; file: the frame file).

Usage: SNAPMOTH_BUILD=build/x /usr/bin/python3 bench/recording_bench.py [--seconds S] [--rounds N]
       [--sizes 1280x1024,1920x1080,2560x1440] [--frames kept|deleted]
(the Windows tree built with the recording_steps target)."""
from __future__ import annotations

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "support"))

from proc_stats import cpu_seconds, rss_mb, wineserver_pid  # noqa: E402
from harness import WineSession  # noqa: E402

CADENCE = 1000 / 42
GOALS = {"fps ratio": 0.98, "worst second": 22, "longest gap ms": 60, "cpu ratio": 1.5, "floor ratio": 1.15}


def frame_number(name: str, prefix: str) -> int | None:
    if name.startswith(prefix) and name.endswith(".bmp") and name[len(prefix):-4].isdigit():
        return int(name[len(prefix):-4])
    return None


class Reaper(threading.Thread):
    """Every few milliseconds: the CPU seconds and resident memory of the watched processes, and
    the modification time of every frame file but the newest, which it then removes unless the
    frames are kept (then they all go once the round has ended)."""

    def __init__(self, folder: Path, prefix: str, pids: dict[str, int], memory_pid: int, keep: bool,
                 period: float = 0.05):
        super().__init__(daemon=True)
        self.folder, self.prefix, self.pids, self.memory_pid, self.period = folder, prefix, pids, memory_pid, period
        self.keep = keep
        self.samples: list[tuple[float, dict[str, float], float]] = []
        self.times: dict[int, float] = {}
        self._done = threading.Event()

    def reap(self, keep_newest: bool) -> None:
        found = {}
        for entry in os.scandir(self.folder):
            n = frame_number(entry.name, self.prefix)
            if n is not None:
                found[n] = entry
        newest = max(found, default=None)
        for n, entry in found.items():
            if (keep_newest and n == newest) or n in self.times:
                continue
            try:
                self.times[n] = entry.stat().st_mtime_ns / 1e9
                if not self.keep:
                    os.unlink(entry.path)
            except FileNotFoundError:
                pass

    def run(self) -> None:
        while not self._done.is_set():
            cpu = {name: cpu_seconds(pid) for name, pid in self.pids.items()}
            self.samples.append((time.time(), cpu, rss_mb(self.memory_pid)))
            self.reap(keep_newest=True)
            time.sleep(self.period)

    def stop(self) -> None:
        self._done.set()
        self.join()
        self.reap(keep_newest=False)
        for entry in os.scandir(self.folder):
            if frame_number(entry.name, self.prefix) is not None:
                os.unlink(entry.path)

    def cpu_between(self, start: float, end: float) -> dict[str, float]:
        before = min(self.samples, key=lambda s: abs(s[0] - start))[1]
        after = min(self.samples, key=lambda s: abs(s[0] - end))[1]
        return {name: after[name] - before[name] for name in before}

    def memory(self, start: float, end: float) -> tuple[float, float]:
        """Peak resident MB between the times, and the growth from the first fifth to the end."""
        inside = [(t, m) for t, _, m in self.samples if start <= t <= end and m > 0]
        if not inside:
            return 0.0, 0.0
        early = [m for t, m in inside if t <= start + (end - start) / 5]
        late = [m for t, m in inside if t >= end - (end - start) / 10]
        return max(m for _, m in inside), max(late) - max(early)


def frame_figures(times: dict[int, float]) -> dict[str, float]:
    numbers = sorted(times)
    if len(numbers) < 2:
        raise RuntimeError(f"too few frames: {numbers}")
    if numbers != list(range(numbers[0], numbers[0] + len(numbers))):
        raise RuntimeError("frame numbers have gaps")
    t = [times[n] for n in numbers]
    worst = len(t)
    j = 0
    for i in range(len(t)):
        if t[i] + 1 > t[-1]:
            break
        while j < len(t) and t[j] < t[i] + 1:
            j += 1
        worst = min(worst, j - i)
    return {
        "frames": len(t),
        "fps": (len(t) - 1) / (t[-1] - t[0]),
        "worst second": worst,
        "longest gap ms": 1000 * max(b - a for a, b in zip(t, t[1:])),
        "first": t[0],
        "last": t[-1],
    }


@dataclass
class Run:
    values: dict[str, float] = field(default_factory=dict)


def background_cpu(pids: dict[str, int], seconds: float = 3.0) -> dict[str, float]:
    """CPU seconds a second of the processes with only the moving picture on screen."""
    before = {name: cpu_seconds(pid) for name, pid in pids.items()}
    time.sleep(seconds)
    return {name: (cpu_seconds(pid) - before[name]) / seconds for name, pid in pids.items()}


def finish(run: Run, reaper: Reaper, own: list[str], background: dict[str, float]) -> Run:
    figures = frame_figures(reaper.times)
    run.values.update(figures)
    start, end = figures["first"], figures["last"]
    cpu = reaper.cpu_between(start, end)
    span = end - start
    frames = figures["frames"] - 1
    process = sum(cpu[name] - background.get(name, 0) * span for name in own)
    x_server = cpu["X server"] - background["X server"] * span
    run.values["cpu ms/frame (process)"] = 1000 * process / frames
    run.values["cpu ms/frame (with X server)"] = 1000 * (process + x_server) / frames
    peak, growth = reaper.memory(start, end)
    run.values["peak memory MB"] = peak
    run.values["memory growth MB"] = growth
    return run


def steps_round(wine: WineSession, mode: str, prefix: str, seconds: float, xvfb_pid: int, keep: bool) -> Run:
    """recording_steps.exe in that mode (record: the recorder; floor: the floor), its frames read."""
    wine.clear_temp()
    pids = {"X server": xvfb_pid, "wineserver": wineserver_pid(wine.prefix)}
    background = background_cpu(pids)
    process = wine.start(wine.win_dir / "bench" / "recording_steps.exe", mode, str(seconds))
    pids["recorder"] = process.unix_pid
    reaper = Reaper(wine.temp_dir, prefix, pids, process.unix_pid, keep)
    reaper.start()
    try:
        process.wait(seconds + 60)
    finally:
        reaper.stop()
    if process.poll() != 0:
        raise RuntimeError(f"recording_steps {mode} failed ({process.poll()}); see {wine.logs_dir}")
    return finish(Run(), reaper, ["recorder", "wineserver"], background)


def recorder_round(wine: WineSession, seconds: float, xvfb_pid: int, keep: bool) -> Run:
    return steps_round(wine, "record", "~screen", seconds, xvfb_pid, keep)


def floor_round(wine: WineSession, seconds: float, xvfb_pid: int, keep: bool) -> Run:
    return steps_round(wine, "floor", "~floor", seconds, xvfb_pid, keep)


def ffmpeg_round(wine: WineSession, seconds: float, xvfb_pid: int, work: Path, keep: bool) -> Run:
    if work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True)
    pids = {"X server": xvfb_pid}
    background = background_cpu(pids)
    process = subprocess.Popen(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-f", "x11grab", "-framerate", "24",
         "-video_size", f"{wine.width}x{wine.height}", "-i", f"{wine.display}+0,0", "-t", str(seconds),
         "-fps_mode", "passthrough", "-filter_threads", "1", "-c:v", "bmp", str(work / "%d.bmp")],
        env=dict(os.environ, DISPLAY=wine.display), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE)
    pids["ffmpeg"] = process.pid
    reaper = Reaper(work, "", pids, process.pid, keep)
    reaper.start()
    try:
        _, error = process.communicate(timeout=seconds + 60)
    finally:
        reaper.stop()
    if process.returncode != 0:
        raise RuntimeError(f"ffmpeg failed: {error.decode(errors='replace')}")
    shutil.rmtree(work)
    return finish(Run(), reaper, ["ffmpeg"], background)


def steps(wine: WineSession) -> dict[str, str]:
    result = wine.wine(wine.win_dir / "bench" / "recording_steps.exe", "grab", "40", timeout=600)
    if result.returncode:
        raise RuntimeError(f"recording_steps grab failed: {result.stdout}{result.stderr}")
    wine.clear_temp()
    return dict(line.split() for line in result.stdout.splitlines() if len(line.split()) == 2)


def moving_picture(wine: WineSession) -> subprocess.Popen:
    """ffplay's test pattern playing over the top-left quarter of the screen."""
    return subprocess.Popen(
        ["ffplay", "-loglevel", "error", "-nostats", "-an", "-noborder", "-left", "0", "-top", "0",
         "-f", "lavfi", "-i", f"testsrc2=size={wine.width // 2}x{wine.height // 2}:rate=30"],
        env=dict(os.environ, DISPLAY=wine.display, SDL_RENDER_DRIVER="software", SDL_AUDIODRIVER="dummy"),
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


SHOWN = ["frames", "fps", "worst second", "longest gap ms", "cpu ms/frame (process)",
         "cpu ms/frame (with X server)", "peak memory MB", "memory growth MB"]


def check_room(folder: Path, width: int, height: int, seconds: float, keep: bool) -> None:
    """Kept frames fill the disk for a while (16 GB for a minute at 2560x1440): the disk is shared,
    so a run that would leave less than a margin free is refused before it begins."""
    if not keep:
        return
    frames = (width * 3 + 3) // 4 * 4 * height * (seconds + 5) * CADENCE
    margin = 8 * 2**30
    free = shutil.disk_usage(folder).free
    if free < frames + margin:
        raise RuntimeError(f"{free / 2**30:.1f} GiB free, kept frames of {width}x{height} for {seconds:g} s need "
                           f"{frames / 2**30:.1f} GiB and {margin / 2**30:.0f} GiB are left for others: "
                           f"run shorter rounds, or with --frames deleted")


def bench_size(build: Path, size: str, seconds: float, rounds: int, keep: bool) -> dict[str, float]:
    width, height = (int(n) for n in size.split("x"))
    check_room(build, width, height, seconds, keep)
    # Managed, as the figures so far were taken.
    with WineSession(build, name=f"bench-{size}", screen=f"{size}x24", managed=True) as wine:
        player = moving_picture(wine)
        try:
            xvfb_pid = wine._xvfb.pid
            print(f"== {size}: the steps of one frame (recording_steps.exe grab, 40 frames)", flush=True)
            for name, value in steps(wine).items():
                if name.endswith("_median") or name == "section_sets_made":
                    print(f"  {name:24} {value}")
            ours, theirs, floors = [], [], []
            for number in range(1, rounds + 1):
                # Interleaved, and each one first in turn.
                takes = [lambda: ours.append(recorder_round(wine, seconds, xvfb_pid, keep)),
                         lambda: theirs.append(ffmpeg_round(wine, seconds, xvfb_pid, wine.root / "ffmpeg-frames",
                                                            keep)),
                         lambda: floors.append(floor_round(wine, seconds, xvfb_pid, keep))]
                shift = (number - 1) % len(takes)
                for take in takes[shift:] + takes[:shift]:
                    take()
                print(f"== {size} round {number}", flush=True)
                for name in SHOWN:
                    a, b, c = ours[-1].values[name], theirs[-1].values[name], floors[-1].values[name]
                    print(f"  {name:30} recorder {a:9.2f}   ffmpeg {b:9.2f}   floor {c:9.2f}", flush=True)
        finally:
            player.kill()
            player.wait(10)

    def median(runs: list[Run], name: str) -> float:
        return statistics.median(r.values[name] for r in runs)

    def ratio(name: str, peers: list[Run]) -> float:
        return statistics.median(a.values[name] / b.values[name] for a, b in zip(ours, peers))

    summary = {name: median(ours, name) for name in SHOWN}
    summary.update({f"ffmpeg {name}": median(theirs, name) for name in SHOWN})
    summary.update({f"floor {name}": median(floors, name) for name in SHOWN})
    summary["cpu ratio (process)"] = ratio("cpu ms/frame (process)", theirs)
    summary["cpu ratio (with X server)"] = ratio("cpu ms/frame (with X server)", theirs)
    summary["floor ratio (with X server)"] = ratio("cpu ms/frame (with X server)", floors)
    summary["floor/ffmpeg (with X server)"] = statistics.median(
        f.values["cpu ms/frame (with X server)"] / t.values["cpu ms/frame (with X server)"]
        for f, t in zip(floors, theirs))
    summary["fps ratio"] = ratio("fps", theirs)
    summary["worst round fps ratio"] = min(a.values["fps"] / b.values["fps"] for a, b in zip(ours, theirs))
    summary["worst round worst second"] = min(a.values["worst second"] for a in ours)
    summary["worst round longest gap ms"] = max(a.values["longest gap ms"] for a in ours)
    return summary


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--sizes", default="1280x1024,1920x1080,2560x1440")
    parser.add_argument("--frames", choices=["kept", "deleted"], default="kept",
                        help="kept until the round ends, as a recording keeps them (default), or deleted as they come")
    args = parser.parse_args()
    build = Path(os.environ.get("SNAPMOTH_BUILD", REPO / "build")).resolve()
    keep = args.frames == "kept"

    results = {size: bench_size(build, size, args.seconds, args.rounds, keep) for size in args.sizes.split(",")}

    print(f"== medians over {args.rounds} round(s) of {args.seconds:g} s, frames {args.frames} "
          f"(ratios: median of per-round ratios)")
    print(f"   goals in every round: fps >= {GOALS['fps ratio']} x ffmpeg's, worst second >= "
          f"{GOALS['worst second']} frames, gap <= {GOALS['longest gap ms']} ms; CPU per frame (with the X server) "
          f"<= {GOALS['floor ratio']} x the floor's and <= {GOALS['cpu ratio']} x ffmpeg's where the floor allows "
          f"it; memory flat")
    for size, s in results.items():
        print(f"  {size}: {s['fps']:.2f} fps (ffmpeg {s['ffmpeg fps']:.2f}, ratio {s['fps ratio']:.3f}, worst round "
              f"{s['worst round fps ratio']:.3f}); worst second {s['worst second']:.0f} frames (worst round "
              f"{s['worst round worst second']:.0f}, ffmpeg {s['ffmpeg worst second']:.0f}); longest gap "
              f"{s['longest gap ms']:.0f} ms (worst round {s['worst round longest gap ms']:.0f}, ffmpeg "
              f"{s['ffmpeg longest gap ms']:.0f})")
        print(f"  {' ' * len(size)}  CPU per frame {s['cpu ms/frame (process)']:.1f} ms, ffmpeg "
              f"{s['ffmpeg cpu ms/frame (process)']:.1f}: ratio {s['cpu ratio (process)']:.2f}; with the X server "
              f"{s['cpu ms/frame (with X server)']:.1f} ms, ffmpeg {s['ffmpeg cpu ms/frame (with X server)']:.1f}: "
              f"ratio {s['cpu ratio (with X server)']:.2f}")
        print(f"  {' ' * len(size)}  the floor {s['floor cpu ms/frame (with X server)']:.1f} ms with the X server: "
              f"ratio {s['floor ratio (with X server)']:.2f} (the floor itself {s['floor/ffmpeg (with X server)']:.2f} "
              f"x ffmpeg's)")
        print(f"  {' ' * len(size)}  peak memory {s['peak memory MB']:.0f} MB (growth {s['memory growth MB']:+.1f}), "
              f"ffmpeg {s['ffmpeg peak memory MB']:.0f} MB (growth {s['ffmpeg memory growth MB']:+.1f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
