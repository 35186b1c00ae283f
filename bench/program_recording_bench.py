#!/usr/bin/python3
"""Screen recording speed of the real Snapmoth.exe under Wine against Debian's ffmpeg doing the
same work on the same display, in the same run, interleaved round by round:

  recorder  Snapmoth records a 1920 x 1080 Xvfb display for 10 s (END, wait, END): frames a
            second against its 42 ms cadence (23.8), CPU seconds of the program, wineserver and
            the X server, peak memory and disk use; ffmpeg x11grab of the same display into BMP
            frames at 24 frames a second, single-threaded.
  encoder   Snapmoth encodes its frames to full frames (the dialog answered with real keys):
            frames a second of the encoding loop (from the first frame file to go to the last; each
            goes once its sample is written), peak memory and disk use; ffmpeg encodes the same
            frames into raw AVI with neighbour scaling to the same size, single-threaded.
  latency   from the recording's last frame to the compression dialog on the display, and from
            OK to the first sample written (its frame file gone): neither may wait for a window to
            be hidden, which without a window manager takes Wine 2 s.

Before the rounds, bench/recording_steps.exe times the program's grab and frame write, so that a
missed target shows its costliest step (bench/encoder_bench.py measures the encoder on its own).

Usage: SNAPMOTH_BUILD=build/x /usr/bin/python3 bench/program_recording_bench.py [--rounds N] [--seconds S] [--window-manager]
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

from proc_stats import cpu_seconds, peak_rss_mb, reset_peak_rss, wineserver_pid  # noqa: E402
from harness import SETTINGS_KEY, WineSession, wait_for  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
CADENCE = 1000 / 42
DIALOG = "Video Compression"


def folder_bytes(folder: Path) -> int:
    total = 0
    for entry in os.scandir(folder):
        try:
            total += entry.stat().st_size
        except FileNotFoundError:
            pass
    return total


def frame_files(folder: Path) -> dict[int, float]:
    """Frame number -> modification time of the ~screenN.bmp files."""
    frames = {}
    for entry in os.scandir(folder):
        name = entry.name
        if name.startswith("~screen") and name.endswith(".bmp") and name[7:-4].isdigit():
            try:
                frames[int(name[7:-4])] = entry.stat().st_mtime
            except FileNotFoundError:
                pass
    return frames


class Sampler(threading.Thread):
    """Every few milliseconds: the time, the CPU seconds of the watched processes, the bytes in
    the folder and the frame files still there."""

    def __init__(self, folder: Path, pids: dict[str, int], period: float = 0.02):
        super().__init__(daemon=True)
        self.folder, self.pids, self.period = folder, pids, period
        self.samples: list[tuple[float, dict[str, float], int, set[int]]] = []
        self._done = threading.Event()

    def run(self) -> None:
        while not self._done.is_set():
            cpu = {name: cpu_seconds(pid) for name, pid in self.pids.items()}
            self.samples.append((time.time(), cpu, folder_bytes(self.folder), set(frame_files(self.folder))))
            time.sleep(self.period)

    def stop(self) -> None:
        self._done.set()
        self.join()

    def cpu_between(self, start: float, end: float) -> dict[str, float]:
        before = min(self.samples, key=lambda s: abs(s[0] - start))[1]
        after = min(self.samples, key=lambda s: abs(s[0] - end))[1]
        return {name: after[name] - before[name] for name in before}

    def peak_bytes(self, start: float, end: float) -> int:
        return max((s[2] for s in self.samples if start <= s[0] <= end), default=0)

    def gone(self, frame: int) -> float:
        """When the frame file was first seen missing after it had been seen."""
        seen = False
        for t, _, _, frames in self.samples:
            if frame in frames:
                seen = True
            elif seen:
                return t
        raise RuntimeError(f"frame {frame} never went")


@dataclass
class Round:
    values: dict[str, float] = field(default_factory=dict)


def press_end(wine: WineSession, xid: int) -> None:
    wine.key(xid, "End")


def shown_on_display(wine: WineSession, title: str, timeout: float = 60) -> float:
    """When a window of that title is first mapped on the display, seen by X itself (a few
    milliseconds a look, where the inspector takes a Wine process start)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], env=wine.env,
                               capture_output=True, text=True)
        if found.stdout.strip():
            return time.time()
        time.sleep(0.005)
    raise RuntimeError(f"no {title!r} window within {timeout:g} s")


def answer_full_frames(wine: WineSession, pid: int) -> float:
    """Chooses Full Frames and confirms; returns when the confirming key was sent."""
    dialog = wine.wait_window(DIALOG, visible=True, pid=pid, timeout=60)
    (combo,) = [c for c in dialog["children"] if c["class"] == "ComboBox"]
    xid = wine.x11_window(DIALOG, visible_only=True)
    steps = combo["items"].index("Full Frames (Uncompressed)") - combo["selected"]
    if steps:
        wine.key(xid, *(["Down"] * steps if steps > 0 else ["Up"] * -steps))
    wine.key(xid, "Return")
    return time.time()


def snapmoth_round(wine: WineSession, snap, xid: int, seconds: float, keep: Path) -> Round:
    temp = wine.temp_dir
    pids = {"program": snap.unix_pid, "wineserver": wineserver_pid(wine.prefix), "X server": wine._xvfb.pid}
    log = wine.support_dir / "testviewer.exe.log"
    log.unlink(missing_ok=True)
    sampler = Sampler(temp, pids)
    sampler.start()
    reset_peak_rss(snap.unix_pid)
    try:
        press_end(wine, xid)
        wait_for(lambda: 1 in frame_files(temp), 30, "the first frame")
        first_seen = time.time()
        wait_for(lambda: time.time() >= first_seen + seconds, seconds + 5, "the recording time")
        press_end(wine, xid)
        dialog_shown = shown_on_display(wine, DIALOG)
        wine.wait_window(DIALOG, visible=True, pid=snap.pid, timeout=60)
        frames = frame_files(temp)
        count = max(frames)
        t_first, t_last = frames[1], frames[count]
        recording_peak_mb = peak_rss_mb(snap.unix_pid)
        # The same frames for ffmpeg's encoding: links, so the program's deletions still free its names.
        if keep.exists():
            shutil.rmtree(keep)
        keep.mkdir(parents=True)
        for n in frames:
            os.link(temp / f"~screen{n}.bmp", keep / f"{n}.bmp")
        reset_peak_rss(snap.unix_pid)
        answered = answer_full_frames(wine, snap.pid)
        wait_for(lambda: log.exists(), 300, "the video program to start")
        wait_for(lambda: not frame_files(temp), 30, "every frame file to go")
    finally:
        sampler.stop()
    loop_start, loop_end = sampler.gone(1), sampler.gone(count)
    cpu = sampler.cpu_between(t_first, t_last)
    r = Round()
    r.values.update({
        "frames": count,
        "recorder fps": (count - 1) / (t_last - t_first),
        "recorder cpu s (program)": cpu["program"],
        "recorder cpu s (wineserver)": cpu["wineserver"],
        "recorder cpu s (X server)": cpu["X server"],
        "recorder peak memory MB": recording_peak_mb,
        "recorder peak disk MB": sampler.peak_bytes(t_first, t_last + 1) / 2**20,
        # The recording stops with its last frame; the first frame file goes once its sample is in.
        "dialog after the stop s": dialog_shown - t_last,
        "first sample after OK s": loop_start - answered,
        "encoder fps": (count - 1) / (loop_end - loop_start),
        "encoder peak memory MB": peak_rss_mb(snap.unix_pid),
        "encoder peak disk MB": sampler.peak_bytes(loop_start, loop_end) / 2**20,
    })
    (temp / "capture.avi").unlink(missing_ok=True)
    return r


def run_measured(argv: list[str], env: dict, folder: Path, xvfb_pid: int) -> tuple[float, float, float, float, int]:
    """Wall seconds, CPU seconds of the program and of the X server, its peak memory in MB and the
    folder's peak bytes."""
    sampler = Sampler(folder, {"X server": xvfb_pid}, period=0.05)
    sampler.start()
    start = time.time()
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.time() - start
    sampler.stop()
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{argv[0]} failed: {process.stderr.read().decode(errors='replace')}")
    x_cpu = sampler.cpu_between(start, start + wall)["X server"]
    return wall, usage.ru_utime + usage.ru_stime, x_cpu, usage.ru_maxrss / 1024, sampler.peak_bytes(start, start + wall)


def ffmpeg_round(wine: WineSession, seconds: float, frames_of_program: Path, work: Path) -> Round:
    grabbed = work / "grabbed"
    if grabbed.exists():
        shutil.rmtree(grabbed)
    grabbed.mkdir(parents=True)
    env = dict(os.environ, DISPLAY=wine.display)
    wall, cpu, x_cpu, memory, disk = run_measured(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-f", "x11grab", "-framerate", "24",
         "-video_size", f"{WIDTH}x{HEIGHT}", "-i", f"{wine.display}+0,0", "-t", str(seconds),
         "-fps_mode", "passthrough", "-filter_threads", "1", "-c:v", "bmp", str(grabbed / "%d.bmp")],
        env, grabbed, wine._xvfb.pid)
    count = len(list(grabbed.iterdir()))
    r = Round()
    r.values.update({
        "frames": count,
        "recorder fps": count / seconds,
        "recorder cpu s (program)": cpu,
        "recorder cpu s (X server)": x_cpu,
        "recorder peak memory MB": memory,
        "recorder peak disk MB": disk / 2**20,
    })
    shutil.rmtree(grabbed)

    video = work / "ffmpeg.avi"
    count = len(list(frames_of_program.iterdir()))
    wall, cpu, _, memory, _ = run_measured(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-threads", "1", "-filter_threads", "1",
         "-framerate", "18", "-i", str(frames_of_program / "%d.bmp"),
         "-vf", f"scale={WIDTH - 4}:{HEIGHT - 4}:flags=neighbor", "-c:v", "rawvideo", "-pix_fmt", "bgr24",
         "-f", "avi", str(video)], env, work, wine._xvfb.pid)
    # ffmpeg keeps every frame until the end: its disk use is the frames and the whole video.
    frames_bytes = sum(p.stat().st_size for p in frames_of_program.iterdir())
    r.values.update({
        "encoder fps": count / wall,
        "encoder peak memory MB": memory,
        "encoder peak disk MB": (frames_bytes + video.stat().st_size) / 2**20,
    })
    video.unlink()
    return r


def steps(wine: WineSession) -> dict[str, str]:
    exe = wine.win_dir / "bench" / "recording_steps.exe"
    values = {}
    for mode in ("grab",):
        result = wine.wine(exe, mode, "60", timeout=600)
        if result.returncode:
            raise RuntimeError(f"recording_steps {mode} failed: {result.stdout}{result.stderr}")
        for line in result.stdout.splitlines():
            parts = line.split()
            if len(parts) == 2:
                values[parts[0]] = parts[1]
    wine.clear_temp()
    return values


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--window-manager", action="store_true",
                        help="run JWM on the display, as the run command's desktop does")
    args = parser.parse_args()
    build = Path(os.environ.get("SNAPMOTH_BUILD", REPO / "build")).resolve()

    # Managed: the latencies show a wait for a hidden window, which only a managed session has.
    with WineSession(build, name="bench", screen=f"{WIDTH}x{HEIGHT}x24", managed=True) as wine:
        jwm = subprocess.Popen(["jwm", "-f", str(REPO / "scripts" / "jwmrc")], env=dict(wine.env),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) if args.window_manager else None
        pattern = wine.start(wine.support_dir / "patternwin.exe", "Recorded", "200", "150", "800", "600")
        wine.wait_window("Recorded", visible=True, pid=pattern.pid)
        xid = wine.x11_window("Recorded")
        wine.focus(xid)

        print("== the program's steps (recording_steps.exe, 60 frames)")
        for name, value in steps(wine).items():
            print(f"  {name:32} {value}")

        wine.reg_delete(r"Software\Orvelin")
        for name, value in {"Window": "0", "Main": "0",
                            "PrgVideo": wine.to_windows_path(wine.support_dir / "testviewer.exe")}.items():
            wine.reg_set_sz(SETTINGS_KEY, name, value)
        # Started directly, so that the Unix process is the program itself.
        snap = wine.start(wine.win_dir / "Snapmoth.exe")
        wine.wait_window("Snapmoth", pid=snap.pid)
        wine.wait_idle(snap)
        wine.focus(xid)

        work = wine.root / "bench-work"
        ours, theirs = [], []
        for number in range(1, args.rounds + 1):
            ours.append(snapmoth_round(wine, snap, xid, args.seconds, work / "frames"))
            theirs.append(ffmpeg_round(wine, args.seconds, work / "frames", work))
            print(f"== round {number}")
            for name in ours[-1].values:
                a, b = ours[-1].values[name], theirs[-1].values.get(name)
                print(f"  {name:30} snapmoth {a:9.2f}   ffmpeg {'-' if b is None else f'{b:9.2f}'}")
        shutil.rmtree(work, ignore_errors=True)
        if jwm:
            jwm.terminate()
            jwm.wait(10)

    def ratios(name: str, ours_value=None, theirs_value=None) -> float:
        """The median over the rounds of each round's ratio, ours against ffmpeg's."""
        ours_value = ours_value or (lambda r: r.values[name])
        theirs_value = theirs_value or ours_value
        return statistics.median(ours_value(a) / theirs_value(b) for a, b in zip(ours, theirs))

    def median(name: str) -> float:
        return statistics.median(r.values[name] for r in ours)

    def cpu_per_frame(r: Round) -> float:
        return sum(v for k, v in r.values.items() if k.startswith("recorder cpu s")) / r.values["frames"]

    print(f"== medians over {args.rounds} round(s) of the per-round ratios, {WIDTH}x{HEIGHT}, {args.seconds:g} s"
          f"{', window manager' if args.window_manager else ', no window manager'}")
    print(f"  recorder: {median('recorder fps'):.1f} frames/s (cadence {CADENCE:.1f}, target 23), "
          f"ratio to ffmpeg x11grab {ratios('recorder fps'):.2f}")
    print(f"  recorder CPU per frame: {1000 * statistics.median(cpu_per_frame(r) for r in ours):.1f} ms, "
          f"ratio to ffmpeg {ratios('', cpu_per_frame):.2f}")
    print(f"  encoder: {median('encoder fps'):.1f} frames/s (target 30), ratio to ffmpeg {ratios('encoder fps'):.2f}")
    for name in ("encoder peak memory MB", "encoder peak disk MB"):
        print(f"  {name}: {median(name):.0f}, ratio to ffmpeg {ratios(name):.2f}")
    for name in ("dialog after the stop s", "first sample after OK s"):
        print(f"  {name}: {median(name):.2f} (goal 0.3)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
