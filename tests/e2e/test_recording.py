"""Screen recording with the real Snapmoth.exe under Wine, driven as a user drives it: END (or the
indicator's Stop button) starts and stops, the compression dialog is answered with real keys, and
ffprobe judges the video the program leaves in its temporary directory.

Wine's AVISaveOptions with one stream goes straight to the compressor choice of msvfw32, a dialog
titled "Video Compression"; its list offers "Full Frames (Uncompressed)" first, then the codecs."""
from __future__ import annotations

import contextlib
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import threading
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

import pytest

from harness import REG_SZ, SETTINGS_KEY, HarnessError, WineSession, pattern_pixel, sz, wait_for

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "fuzz"))
from make_cdib_seeds import REPORTED_FRAMES  # noqa: E402
BUILD = Path(os.environ.get("SNAPMOTH_BUILD", REPO / "build")).resolve()

DIALOG = "Video Compression"
FULL_FRAMES = "Full Frames (Uncompressed)"
MS_RLE = "Wine MS-RLE video codec"
INDICATOR = "Shot2Film"
WS_EX_TOPMOST = 0x8
VK_END = 35
POLL_SECONDS = 0.5  # the hotkey poll's period
WM_TIMER = 0x0113
POLL_TIMER = 1  # the main window's timer that runs the poll
# Wine answers a thread's key-state query from what its previous query saw for 50 ms after it, so
# a poll that soon after the one before may read a newer press as not made (as test_image_capture
# notes); a press this old is read.
KEY_STATE_CACHE = 0.06


def bmp_header(path: Path) -> dict:
    """The fields of a BMP file's headers that tell its shape."""
    data = path.read_bytes()[:54]
    magic, _, _, _, offset = struct.unpack_from("<2sIHHI", data, 0)
    _, width, height, _, bits = struct.unpack_from("<IiiHH", data, 14)
    return {"magic": magic, "offset": offset, "width": width, "height": height, "bits": bits}


def probe(path: Path) -> dict:
    """ffprobe's view of a video file, every frame decoded and counted."""
    result = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-show_format",
                             "-of", "json", str(path)], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, f"ffprobe cannot read {path}: {result.stderr}"
    return json.loads(result.stdout)


def frame_number(name: str) -> Optional[int]:
    """N of "~screenN.bmp", else None."""
    if name.startswith("~screen") and name.endswith(".bmp") and name[7:-4].isdigit():
        return int(name[7:-4])
    return None


@dataclass
class Recorder:
    """One Snapmoth.exe with a video and an image program that record what they open, a temporary
    directory with a blank in its name, and the window whose keys reach Wine."""
    wine: WineSession
    pid: int
    temp: Path
    player: Path
    painter: Path
    recorded_hwnd: int
    recorded_xid: int

    def press(self, *keys: str) -> None:
        """Keys go to Wine's foreground window, whichever Wine window has the X focus."""
        self.wine.key(self.recorded_xid, *keys)

    def click_into(self, window: dict, child: Optional[dict] = None) -> None:
        """A real click in the middle of the window's client area (or of one of its controls),
        which makes it the foreground window. With no window manager, that is how a window other
        than the newest one gets the keys."""
        x0, y0 = window["client_origin"]
        if child is None:
            self.wine.click(*self.uncovered_point(window))
        else:
            left, top, right, bottom = child["rect_in_top"]
            self.wine.click(x0 + (left + right) // 2, y0 + (top + bottom) // 2)
        wait_for(lambda: self.wine.foreground() == window["hwnd"], 10, f"{window['title']!r} to take the foreground")

    def uncovered_point(self, window: dict) -> tuple[int, int]:
        """A point of the window's client area that no other visible window covers."""
        others = [w["rect"] for w in self.wine.windows() if w["visible"] and w["hwnd"] != window["hwnd"]]
        x0, y0 = window["client_origin"]
        width, height = window["client_size"]
        for fy in (0.5, 0.25, 0.75, 0.1, 0.9):
            for fx in (0.5, 0.25, 0.75, 0.1, 0.9):
                x, y = x0 + int(width * fx), y0 + int(height * fy)
                if not any(left <= x < right and top <= y < bottom for left, top, right, bottom in others):
                    return x, y
        raise HarnessError(f"every part of {window['title']!r} is covered by other windows")

    def covers(self, window: dict) -> list[list[int]]:
        """The rectangles of the other visible windows, any of which may lie over this one."""
        return [w["rect"] for w in self.wine.windows() if w["visible"] and w["hwnd"] != window["hwnd"]]

    def uncovered_title_point(self, window: dict) -> tuple[int, int]:
        """A point of the window's title bar, left of its buttons, that no other visible window
        covers (in an unmanaged session Wine draws the title bar itself, see harness)."""
        others = self.covers(window)
        left, top, right, _ = window["rect"]
        border = window["client_origin"][0] - left
        caption = window["client_origin"][1] - top - border
        y = top + border + caption // 2
        for x in range(left + border + 2, right - border - 3 * caption, 4):
            if not inside_any(others, x, y):
                return x, y
        raise HarnessError(f"the title bar of {window['title']!r} is covered by other windows")

    def activate_recorded(self) -> None:
        (window,) = [w for w in self.wine.windows() if w["hwnd"] == self.recorded_hwnd]
        self.click_into(window)

    def presses_received(self, vk: int) -> int:
        """How many presses of the key the recorded window has received."""
        log = self.wine.support_dir / "patternwin.exe.log"
        return log.read_text("utf-8").splitlines().count(f"Recorded keydown {vk}") if log.exists() else 0

    def press_received(self, keysym: str, vk: int) -> None:
        """Presses the key in the recorded window and returns once the window has received it and
        a poll run from then on reads it: the press is in Wine's key state, whether or not the
        program has read it."""
        before = self.presses_received(vk)
        self.press(keysym)
        wait_for(lambda: self.presses_received(vk) > before, 5, f"the recorded window to receive {keysym}")
        time.sleep(KEY_STATE_CACHE)  # not a wait for an event: the age the cache needs, see there

    def press_until_read(self, keysym: str, vk: int, timeout: float = 15) -> None:
        """Presses the key in the recorded window until the program has read the press. Wine keeps
        the "pressed since" bit of the key state per desktop: when the inspector still finds it
        set one poll later, the program had not read that press, and the inspector's query took
        it; the key is pressed again then."""
        deadline = time.monotonic() + timeout
        self.activate_recorded()
        while True:
            # The press reached Wine: the recorded window saw it.
            self.press_received(keysym, vk)
            time.sleep(POLL_SECONDS * 1.5)  # the look consumes the press: give the poll its turn first
            if not self.wine.inspect("keystate", str(vk))["pressed_since"]:
                return
            if time.monotonic() > deadline:
                raise HarnessError(f"the program did not read {keysym} within {timeout:g} s")

    def indicator(self) -> Optional[dict]:
        found = self.wine.windows(pid=self.pid, title=INDICATOR)
        return found[0] if found else None

    def indicator_shows(self) -> bool:
        # The encoder loads the indicator for its preview before the dialog, without showing it;
        # from the stop until the progress the indicator is out of sight, still loaded.
        window = self.indicator()
        return bool(window and window["on_screen"])

    def frames_counted(self) -> Optional[int]:
        """N of the indicator's "Capture N picture", None before the first frame or without it."""
        window = self.indicator()
        for child in window["children"] if window else []:
            text = child["text"]
            if child["class"] == "Static" and text.startswith("Capture ") and text.endswith(" picture"):
                return int(text[len("Capture "):-len(" picture")])
        return None

    def dialog(self, timeout: float = 30) -> dict:
        return self.wine.wait_window(DIALOG, visible=True, pid=self.pid, timeout=timeout)

    def answer_dialog(self, compressor: Optional[str]) -> None:
        """Picks the compressor in the dialog's list with the arrow keys and confirms with Enter;
        None cancels with Escape."""
        xid = self.wine.x11_window(DIALOG, visible_only=True)
        dialog = self.dialog()
        if self.wine.foreground() != dialog["hwnd"]:
            # A click on the list's caption: the dialog comes forward, its list keeps the focus.
            # Where a window in front covers it (unmanaged, Wine stacks the windows as Windows
            # does), the click goes to the dialog's title bar, with the same effect.
            (caption,) = [c for c in dialog["children"] if c["class"] == "Static" and c["text"] == "&Compressor:"]
            x0, y0 = dialog["client_origin"]
            left, top, right, bottom = caption["rect_in_top"]
            if self.wine.managed or not inside_any(self.covers(dialog), x0 + (left + right) // 2, y0 + (top + bottom) // 2):
                self.click_into(dialog, caption)
            else:
                self.wine.click(*self.uncovered_title_point(dialog))
                wait_for(lambda: self.wine.foreground() == dialog["hwnd"], 10, "the dialog to take the foreground")
        if compressor is None:
            self.wine.key(xid, "Escape")
            return
        (combo,) = [c for c in self.dialog()["children"] if c["class"] == "ComboBox"]
        index = combo["items"].index(compressor)
        # Arrows only: HOME and END are the program's hotkeys, wherever they are pressed.
        steps = index - combo["selected"]
        if steps:
            self.wine.key(xid, *(["Down"] * steps if steps > 0 else ["Up"] * -steps))
        wait_for(lambda: [c["selected"] for c in self.dialog()["children"] if c["class"] == "ComboBox"] == [index],
                 5, f"{compressor!r} to be selected")
        self.wine.key(xid, "Return")

    def frame_files(self) -> list[int]:
        return sorted(n for p in self.temp.iterdir() if p.is_file() and (n := frame_number(p.name)) is not None)

    def frame_span(self) -> float:
        """Seconds between the times of the first and the last frame file on disk."""
        frames = self.frame_files()
        times = [(self.temp / f"~screen{n}.bmp").stat().st_mtime_ns for n in (frames[0], frames[-1])]
        return (times[1] - times[0]) / 1e9

    def files(self) -> list[str]:
        return sorted(os.listdir(self.temp))

    def opened(self, program: Path) -> list[str]:
        """The command lines the program was started with."""
        log = program.with_name(program.name + ".log")
        return log.read_text("utf-8").splitlines()[0::2] if log.exists() else []

    def wait_opened(self, program: Path, count: int = 1, timeout: float = 60) -> list[str]:
        return wait_for(lambda: len(self.opened(program)) >= count and self.opened(program), timeout,
                        f"{program.name} to be started {count} time(s)")

    def main_window(self) -> int:
        (main,) = [w for w in self.wine.windows(pid=self.pid) if w["class"] == "SnapmothMain"]
        return main["hwnd"]

    def run_poll(self) -> None:
        """Runs one hotkey poll now, by sending the main window its poll timer's message (it is
        answered once the program's thread is free)."""
        answer = self.wine.inspect("send", str(self.main_window()), str(WM_TIMER), str(POLL_TIMER), "0", "15000",
                                   timeout=30)
        assert answer["answered"], "the program did not run the poll"

    def polls_held(self):
        """A block in which the hotkey poll runs only when run_poll() runs it (see
        WineSession.timer_held)."""
        return self.wine.timer_held(self.main_window(), POLL_TIMER)

    def record(self, at_least: int) -> int:
        """Starts a recording with END and returns once the indicator counts at_least frames,
        checking on the way what the indicator shows."""
        self.press("End")
        window = self.wine.wait_window(INDICATOR, visible=True, pid=self.pid)
        assert window["exstyle"] & WS_EX_TOPMOST, "the indicator is not topmost"
        seen = wait_for(lambda: (n := self.frames_counted()) is not None and n >= at_least and n, 30,
                        f"the indicator to count {at_least} frames")
        # The indicator handed the keyboard back to the window that was being used.
        assert self.wine.foreground() == self.recorded_hwnd
        return seen

    def check_stopped_before_dialog(self, counted: int, width: int, height: int, bits: int) -> tuple[int, float]:
        """With the dialog open: every frame is on disk, numbered from 1 without a gap, as the
        indicator counted; frame 1 scaled is there too. Returns the number of frames and the span
        of their files' times."""
        frames = self.frame_files()
        assert frames == list(range(1, len(frames) + 1)), f"frame files are not 1..N: {frames}"
        assert len(frames) >= counted
        # The indicator goes out of sight as the dialog comes.
        wait_for(lambda: not self.indicator_shows(), 10, "the indicator to go during the dialog")
        first = bmp_header(self.temp / "~screen1.bmp")
        assert (first["magic"], first["width"], first["height"], first["bits"]) == (b"BM", width, height, bits)
        scaled = bmp_header(self.temp / "~video1.bmp")
        assert (scaled["width"], scaled["height"], scaled["bits"]) == (width - 4, height - 4, bits)
        return len(frames), self.frame_span()


def inside_any(rects, x: int, y: int) -> bool:
    return any(left <= x < right and top <= y < bottom for left, top, right, bottom in rects)


def win_path(wine: WineSession, path: Path) -> str:
    return wine.to_windows_path(path)


def prepare(wine: WineSession, name: str) -> tuple[Path, Path, Path]:
    """A fresh temporary directory and two copies of the test viewer, each logging what it opens."""
    base = wine.root / "recording" / name
    if base.exists():
        shutil.rmtree(base)
    temp = base / "rec temp"
    programs = base / "programs"
    temp.mkdir(parents=True)
    programs.mkdir()
    player = programs / "video player.exe"
    painter = programs / "image viewer.exe"
    for copy in (player, painter):
        shutil.copy(wine.support_dir / "testviewer.exe", copy)
    return temp, player, painter


def settings(wine: WineSession, player: Path, painter: Path) -> dict[str, str]:
    # The entire screen, the main window hidden: only the indicator and the dialogs show.
    return {"Window": "0", "Main": "0", "PrgVideo": win_path(wine, player), "PrgImg": win_path(wine, painter)}


def open_recorded_window(wine: WineSession, title: str = "Recorded"):
    process = wine.start(wine.support_dir / "patternwin.exe", title, "120", "90", "320", "240")
    window = wine.wait_window(title, visible=True, pid=process.pid)
    xid = wine.x11_window(title)
    wine.focus(xid)
    wait_for(lambda: wine.foreground() == window["hwnd"], 10, "the recorded window to take the foreground")
    return process, window["hwnd"], xid


@pytest.fixture
def recorder(wine, snapmoth, request):
    temp, player, painter = prepare(wine, request.node.name)
    env = {"TMP": win_path(wine, temp), "TEMP": win_path(wine, temp)}
    app = snapmoth({k: (REG_SZ, sz(v)) for k, v in settings(wine, player, painter).items()}, env=env)
    process, hwnd, xid = open_recorded_window(wine)
    try:
        yield Recorder(wine, app.pid, temp, player, painter, hwnd, xid)
    finally:
        wine.forget(process)


def decoded_frames(path: Path, width: int, height: int) -> list[bytes]:
    """Every frame of the video as ffmpeg decodes it, RGB bytes."""
    result = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                            capture_output=True, timeout=120)
    assert result.returncode == 0 and not result.stderr, result.stderr
    size = width * height * 3
    assert len(result.stdout) % size == 0
    return [result.stdout[i:i + size] for i in range(0, len(result.stdout), size)]


def check_video(path: Path, frames: int, width: int, height: int, codec: str, span: float) -> None:
    """span: seconds between the first and the last frame's file times."""
    info = probe(path)
    streams = info["streams"]
    assert len(streams) == 1, f"expected one stream, found {streams}"
    (video,) = streams
    assert video["codec_type"] == "video"
    assert video["codec_name"] == codec
    # The video plays in real time: one frame every mean interval of the recording. The files'
    # times step by a few milliseconds, which a short recording's span feels.
    numerator, denominator = map(int, video["r_frame_rate"].split("/"))
    played = (frames - 1) * denominator / numerator
    assert abs(played - span) <= 0.02 * span + 0.01, (video["r_frame_rate"], frames, span)
    assert (video["width"], video["height"]) == (width - 4, height - 4)
    assert int(video["nb_read_frames"]) == frames


def test_end_records_until_end_and_the_confirmed_video_opens(recorder, wine):
    counted = recorder.record(at_least=12)
    recorder.press("End")
    recorder.dialog()
    frames, span = recorder.check_stopped_before_dialog(counted, wine.width, wine.height, bits=24)

    recorder.answer_dialog(FULL_FRAMES)
    (command,) = recorder.wait_opened(recorder.player)
    video = recorder.temp / "capture.avi"
    # The path goes to the program quoted: the blank in the temporary directory stays inside.
    assert command == f'"{win_path(wine, recorder.player)}" "{win_path(wine, video)}"'
    assert recorder.files() == ["capture.avi"], "temporary frames were left behind"
    check_video(video, frames, wine.width, wine.height, codec="rawvideo", span=span)
    assert recorder.opened(recorder.painter) == []


def bmp_pixel_reader(path: Path):
    """A function giving the (blue, green, red) of pixel (x, y), from the top left, of a 24-bit BMP file."""
    data = path.read_bytes()
    header = bmp_header(path)
    assert header["bits"] == 24 and header["height"] > 0
    stride = (header["width"] * 3 + 3) // 4 * 4

    def pixel(x: int, y: int) -> tuple[int, int, int]:
        at = header["offset"] + (header["height"] - 1 - y) * stride + 3 * x
        return data[at], data[at + 1], data[at + 2]
    return pixel


def test_a_recording_shows_the_pointer_where_it_was_moved(recorder, wine):
    """Frames show the pointer where it is, its hot spot at the position. Moved across the
    recorded window (the pattern window's own arrow), each place it stood shows in some frame,
    and there alone. The arrow as the system draws it over black and over white tells how it
    looks over the pattern's pure colours, channel by channel."""
    arrow = wine.inspect("arrow")
    width, height, hot_x, hot_y = arrow["width"], arrow["height"], arrow["hot_x"], arrow["hot_y"]
    over = {0: bytes.fromhex(arrow["over_black"]), 255: bytes.fromhex(arrow["over_white"])}

    counted = recorder.record(at_least=2)
    (window,) = [w for w in wine.windows() if w["hwnd"] == recorder.recorded_hwnd]
    ox, oy = window["client_origin"]
    cw, ch = window["client_size"]
    others = [w["rect"] for w in wine.windows() if w["visible"] and w["hwnd"] != window["hwnd"]]

    def box(point: tuple[int, int]) -> tuple[int, int, int, int]:
        return point[0] - hot_x, point[1] - hot_y, point[0] - hot_x + width, point[1] - hot_y + height

    def uncovered(b: tuple[int, int, int, int]) -> bool:
        inside = ox <= b[0] and b[2] <= ox + cw and oy <= b[1] and b[3] <= oy + ch - max(16, ch // 4)
        return inside and not any(b[0] < r[2] and r[0] < b[2] and b[1] < r[3] and r[1] < b[3] for r in others)
    candidates = [(ox + int(cw * fx) + hot_x, oy + int(ch * fy) + hot_y)
                  for fy in (0.05, 0.3, 0.1) for fx in (0.05, 0.4, 0.75, 0.2, 0.6)]
    points = [p for p in candidates if uncovered(box(p))][:3]
    assert len(points) == 3, f"no three places of the window uncovered by {others}"

    for point in points:
        wine.move_pointer(*point)
        # A dozen frames written after the move: more than the grabs that can wait to be written.
        seen = recorder.frames_counted() or counted
        wait_for(lambda: (recorder.frames_counted() or 0) >= seen + 12, 20, "a dozen frames with the pointer there")
    recorder.press("End")
    recorder.dialog()

    def expected(point: tuple[int, int], with_pointer: bool) -> list[tuple[int, int, int]]:
        left, top, right, bottom = box(point)
        pixels = []
        for y in range(top, bottom):
            for x in range(left, right):
                red, green, blue = pattern_pixel(x - ox, y - oy, cw, ch)
                if with_pointer:
                    at = 4 * ((y - top) * width + (x - left))
                    pixels.append((over[blue][at], over[green][at + 1], over[red][at + 2]))
                else:
                    pixels.append((blue, green, red))
        return pixels

    def shown(pixel, point: tuple[int, int]) -> list[tuple[int, int, int]]:
        left, top, right, bottom = box(point)
        return [pixel(x, y) for y in range(top, bottom) for x in range(left, right)]

    readers = [bmp_pixel_reader(recorder.temp / f"~screen{n}.bmp") for n in recorder.frame_files()]
    for i, point in enumerate(points):
        showing = [pixel for pixel in readers if shown(pixel, point) == expected(point, True)]
        assert showing, f"no frame shows the pointer at {point}"
        for elsewhere in points[:i] + points[i + 1:]:
            assert shown(showing[-1], elsewhere) == expected(elsewhere, False), \
                f"the frame with the pointer at {point} shows something at {elsewhere} too"

    recorder.answer_dialog(None)
    wait_for(lambda: recorder.files() == [], 30, "the frames to go")


def test_a_recording_plays_as_long_as_it_was_recorded(recorder, wine):
    recorder.record(at_least=1)
    first = recorder.temp / "~screen1.bmp"
    wait_for(lambda: time.time() - first.stat().st_mtime >= 8, 30, "eight seconds of recording")
    recorder.press("End")
    recorder.dialog()
    frames, span = len(recorder.frame_files()), recorder.frame_span()
    recorder.answer_dialog(FULL_FRAMES)
    recorder.wait_opened(recorder.player)

    info = probe(recorder.temp / "capture.avi")
    (video,) = info["streams"]
    assert int(video["nb_read_frames"]) == frames
    assert abs(float(info["format"]["duration"]) - span) <= 0.02 * span, (info["format"]["duration"], span)


def bmp_rows_top_down(path: Path) -> tuple[int, int, bytes]:
    """A 24-bit BMP file's pixels as top-down rows of blue, green, red without padding."""
    data = path.read_bytes()
    header = bmp_header(path)
    assert header["bits"] == 24
    width, height = header["width"], abs(header["height"])
    stride = (width * 3 + 3) // 4 * 4
    rows = [data[header["offset"] + y * stride:header["offset"] + y * stride + width * 3] for y in range(height)]
    return width, height, b"".join(reversed(rows) if header["height"] > 0 else rows)


def first_frame_bgr(video: Path) -> bytes:
    """The video's first frame as ffmpeg decodes it: top-down rows of blue, green, red."""
    result = subprocess.run(["ffmpeg", "-v", "error", "-i", str(video), "-frames:v", "1", "-f", "rawvideo",
                             "-pix_fmt", "bgr24", "-"], capture_output=True, timeout=60)
    assert result.returncode == 0, f"ffmpeg cannot decode {video}: {result.stderr.decode(errors='replace')}"
    return result.stdout


def psnr(a: bytes, b: bytes) -> float:
    assert len(a) == len(b), f"{len(a)} bytes against {len(b)}"
    squares = sum((x - y) * (x - y) for x, y in zip(a, b))
    return float("inf") if squares == 0 else 10 * math.log10(255 * 255 * len(a) / squares)


def test_ms_rle_on_a_true_colour_screen_compresses_the_frames_reduced_to_8_bits(recorder, wine):
    counted = recorder.record(at_least=8)
    recorder.press("End")
    recorder.dialog()
    frames, span = recorder.check_stopped_before_dialog(counted, wine.width, wine.height, bits=24)
    # The first frame as the video receives it; the encoder deletes it once it is written.
    kept = recorder.temp.parent / "first frame.bmp"
    shutil.copy(recorder.temp / "~video1.bmp", kept)

    recorder.answer_dialog(MS_RLE)
    recorder.wait_opened(recorder.player)
    video = recorder.temp / "capture.avi"
    assert recorder.files() == ["capture.avi"], "the recording was not encoded"
    check_video(video, frames, wine.width, wine.height, codec="msrle", span=span)
    width, height, expected = bmp_rows_top_down(kept)
    full_frames = frames * width * height * 3
    assert video.stat().st_size < full_frames / 20, f"{video.stat().st_size} bytes for {frames} frames"
    assert psnr(first_frame_bgr(video), expected) >= 35


def test_stop_button_stops_and_cancelling_the_dialog_leaves_nothing(recorder, wine):
    recorder.record(at_least=3)
    window = recorder.indicator()
    (stop,) = [c for c in window["children"] if c["class"] == "Button"]
    left, top, right, bottom = stop["rect_in_top"]
    x0, y0 = window["client_origin"]
    wine.click(x0 + (left + right) // 2, y0 + (top + bottom) // 2)
    recorder.dialog()
    assert recorder.frame_files(), "the Stop button stopped a recording without frames"

    recorder.answer_dialog(None)
    wait_for(lambda: recorder.files() == [], 30, "the frames to go and no video to stay")
    wait_for(lambda: not wine.windows(pid=recorder.pid, title=DIALOG), 10, "the dialog to close")
    assert [w["title"] for w in wine.windows(pid=recorder.pid) if w["on_screen"]] == []
    assert recorder.opened(recorder.player) == []
    assert not [p for p in wine.processes() if p["exe"].lower() == recorder.player.name]


def test_end_waits_while_the_dialog_is_open_but_home_still_captures(recorder, wine):
    recorder.record(at_least=6)
    recorder.press("End")
    recorder.dialog()
    before = {name: (recorder.temp / name).stat().st_mtime_ns for name in recorder.files()}
    frames, span = len(recorder.frame_files()), recorder.frame_span()

    # END in the recorded window, read by a poll while the dialog waits: nothing starts.
    recorder.press_until_read("End", VK_END)
    assert not recorder.indicator_shows(), "END started a recording during the dialog"
    assert {name: (recorder.temp / name).stat().st_mtime_ns for name in recorder.files()} == before

    recorder.press("Home")  # still in the recorded window
    (capture,) = recorder.wait_opened(recorder.painter)
    assert capture.endswith('\\~screen.BMP"')

    recorder.answer_dialog(FULL_FRAMES)
    recorder.wait_opened(recorder.player)
    check_video(recorder.temp / "capture.avi", frames, wine.width, wine.height, codec="rawvideo", span=span)
    assert not recorder.indicator_shows()


@pytest.mark.parametrize("blocked", [5, 1], ids=["frame 5", "frame 1"])
def test_a_frame_that_cannot_be_written_ends_the_recording_with_one_message(recorder, wine, blocked):
    # A folder takes the frame file's name: the program cannot create that file.
    (recorder.temp / f"~screen{blocked}.bmp").mkdir()
    recorder.press("End")

    def message_box():
        return [w for w in wine.windows(pid=recorder.pid, title="Snapmoth") if w["visible"]]
    (box,) = wait_for(message_box, 30, "the message that the recording stopped")
    texts = [c["text"] for c in box["children"] if c["class"] == "Static"]
    assert f"The recording stopped: a picture could not be written to\r\n{win_path(wine, recorder.temp)}" in texts
    assert not recorder.indicator_shows()
    assert recorder.frame_files() == list(range(1, blocked))
    span = recorder.frame_span() if blocked > 1 else 0
    wine.key(wine.x11_window("Snapmoth", visible_only=True), "Return")

    video = recorder.temp / "capture.avi"
    if blocked > 1:
        recorder.dialog()
        recorder.answer_dialog(FULL_FRAMES)
    recorder.wait_opened(recorder.player)
    assert message_box() == [], "the user was told more than once"
    assert recorder.files() == ["capture.avi", f"~screen{blocked}.bmp"]
    if blocked > 1:
        check_video(video, blocked - 1, wine.width, wine.height, codec="rawvideo", span=span)
    else:
        # Stopped before its first frame: a video file without a stream, opened all the same.
        # (Wine's avifil32 writes nothing at all for a file that never got a stream.)
        assert video.stat().st_size == 0 or probe(video)["streams"] == []
        assert not wine.windows(pid=recorder.pid, title=DIALOG)


def test_frame_files_replaced_during_the_recording_repeat_the_frame_before(recorder, wine):
    # The frame files of the report, each in the place of a middle frame already written; each
    # once brought the program down with a page fault after the dialog.
    damaged = dict(zip((4, 7, 10), REPORTED_FRAMES.values()))
    counted = recorder.record(at_least=max(damaged) + 2)
    for n, data in damaged.items():
        (recorder.temp / f"~screen{n}.bmp").write_bytes(data)
    recorder.press("End")
    recorder.dialog()
    frames, span = recorder.check_stopped_before_dialog(counted, wine.width, wine.height, bits=24)
    recorder.answer_dialog(FULL_FRAMES)

    def message_box():
        return [w for w in wine.windows(pid=recorder.pid, title="Snapmoth") if w["visible"]]
    for n in damaged:
        # The loader's report, one box for each damaged frame, in the order of the frames.
        (box,) = wait_for(message_box, 30, f"the report on frame {n}")
        texts = [c["text"] for c in box["children"] if c["class"] == "Static"]
        path = win_path(wine, recorder.temp / f"~screen{n}.bmp")
        assert f"File is not a supported bitmap format:\r\n{path}" in texts
        wine.key(wine.x11_window("Snapmoth", visible_only=True), "Return")
        wait_for(lambda: not message_box() or message_box()[0]["hwnd"] != box["hwnd"], 10, "the report to close")

    video = recorder.temp / "capture.avi"
    recorder.wait_opened(recorder.player)
    assert message_box() == [], "more reports than damaged frames"
    assert any(p["pid"] == recorder.pid for p in wine.processes()), "Snapmoth.exe ended"
    assert recorder.files() == ["capture.avi"]
    check_video(video, frames, wine.width, wine.height, codec="rawvideo", span=span)
    decoded = decoded_frames(video, wine.width - 4, wine.height - 4)
    for n in damaged:
        # Frame n (sample n - 1) is frame n - 1 again; the frame after it is recorded anew.
        assert decoded[n - 1] == decoded[n - 2], f"frame {n} is not frame {n - 1} again"
        assert decoded[n] != decoded[n - 1], f"frame {n + 1} repeats frame {n} too"


def record_three_in_a_row(recorder: Recorder, wine: WineSession) -> None:
    """Three recordings, each begun half a second after the video of the one before opened; in
    the last dialog END is pressed too, which must start nothing once the video is open."""
    recorder.record(at_least=3)
    for n in (1, 2, 3):
        recorder.press("End")
        dialog = recorder.dialog()
        if n == 3:
            # END in the dialog itself, its list put back at once: a press a poll may read only
            # after the dialog closed.
            (combo,) = [c for c in dialog["children"] if c["class"] == "ComboBox"]
            back = ["Up"] * (len(combo["items"]) - 1 - combo["items"].index(FULL_FRAMES))
            recorder.click_into(dialog, next(c for c in dialog["children"] if c["text"] == "&Compressor:"))
            wine.key(wine.x11_window(DIALOG, visible_only=True), "End", *back)
        recorder.answer_dialog(FULL_FRAMES)
        recorder.wait_opened(recorder.player, count=n)
        video = probe(recorder.temp / "capture.avi")
        assert int(video["streams"][0]["nb_read_frames"]) >= 3, f"recording {n} lost its frames"
        if n == 3:
            break
        # Not a wait for an event: the user's half second between the video and the next END.
        time.sleep(0.5)
        recorder.press("End")
        wait_for(lambda: recorder.indicator_shows() and (recorder.frames_counted() or 0) >= 3, 15,
                 f"END, pressed once video {n} was open, to start recording {n + 1}")

    # Two polls, each answered once it has run: the END of the dialog started nothing.
    recorder.run_poll()
    recorder.run_poll()
    assert not recorder.indicator_shows(), "END pressed in the dialog started a recording"
    assert recorder.frame_files() == []


def indicator_blank(image) -> bool:
    """True when the indicator's client area shows one colour: neither its label nor its preview."""
    return all(low == high for low, high in image.getextrema())


def test_the_progress_repaints_without_a_blank_moment_and_shows_no_count_of_the_recording(recorder, wine):
    from PIL import Image
    from Xlib import X, display as xdisplay

    recorder.record(at_least=1)
    first = recorder.temp / "~screen1.bmp"
    wait_for(lambda: time.time() - first.stat().st_mtime >= 8, 30, "eight seconds of recording")
    recorder.press("End")
    recorder.dialog()
    # The indicator, out of sight during the dialog, no longer counts the recording.
    labels = [c["text"] for c in recorder.indicator()["children"] if c["class"] == "Static"]
    assert not [text for text in labels if text.startswith("Capture")], labels

    recorder.answer_dialog(FULL_FRAMES)
    shown = wait_for(lambda: (w := recorder.indicator()) and w["on_screen"] and w["client_size"][1] > 100 and w, 30,
                     "the indicator to show the progress")
    left, top = shown["client_origin"]
    width, height = shown["client_size"]
    grabs: list[Image.Image] = []
    done = threading.Event()

    def grab() -> None:
        screen = xdisplay.Display(wine.display)
        try:
            while not done.is_set():
                began = time.monotonic()
                raw = screen.screen().root.get_image(left, top, width, height, X.ZPixmap, 0xFFFFFFFF).data
                grabs.append(Image.frombytes("RGB", (width, height), raw, "raw", "BGRX"))
                done.wait(max(0.0, 0.04 - (time.monotonic() - began)))  # 25 grabs a second
        finally:
            screen.close()

    grabber = threading.Thread(target=grab)
    grabber.start()
    texts = set()
    try:
        while not recorder.opened(recorder.player):
            window = recorder.indicator()
            texts |= {c["text"] for c in (window["children"] if window and window["on_screen"] else [])
                      if c["class"] == "Static" and c["visible"]}
    finally:
        done.set()
        grabber.join()
    unexpected = {t for t in texts if t and not t.startswith("Please wait : Encoding picture ")}
    assert not unexpected, f"the progress label showed {unexpected}"
    # From its first paint on (the window has just been made taller), every grab shows something
    # until the indicator goes out of sight, after the last frame.
    painted = [g for g in grabs[next((i for i, g in enumerate(grabs) if not indicator_blank(g)), len(grabs)):]]
    light_blanks = [g for g in painted if indicator_blank(g) and sum(g.getpixel((0, 0))) > 600]
    assert len(painted) >= 10, f"only {len(painted)} grabs during the encoding"
    assert len(light_blanks) == 0, f"{len(light_blanks)} of {len(painted)} grabs show the indicator blank"


def test_three_recordings_in_a_row_each_begun_as_the_video_before_opens(recorder, wine):
    record_three_in_a_row(recorder, wine)


@pytest.fixture(scope="module")
def managed_wine():
    """A display of its own with a window manager, JWM as the run command's desktop has: there,
    hiding a captioned window does not wait."""
    with WineSession(BUILD, name="managed", managed=True) as session:
        log = open(session.logs_dir / "jwm.log", "ab")
        jwm = subprocess.Popen(["jwm", "-f", str(REPO / "scripts" / "jwmrc")], stdout=log, stderr=log,
                               env=dict(session.env, HOME=str(session.root)))
        try:
            from run_script import Desktop
            desktop = Desktop(session.display)
            try:
                wait_for(lambda: desktop.owner("WM_S0"), 15, "the window manager to take the display")
            finally:
                desktop.close()
            yield session
        finally:
            jwm.terminate()
            jwm.wait(10)
            log.close()


@contextlib.contextmanager
def recorder_in(wine, name: str):
    """Snapmoth started on fresh settings in a session of its own, with a window to record: its
    Recorder, the program and the window ended afterwards."""
    temp, player, painter = prepare(wine, name)
    wine.reg_delete(r"Software\Orvelin")
    for setting, value in settings(wine, player, painter).items():
        wine.reg_set_sz(SETTINGS_KEY, setting, value)
    app = wine.start(wine.win_dir / "Snapmoth.exe", env={"TMP": win_path(wine, temp), "TEMP": win_path(wine, temp)})
    pattern = None
    try:
        wine.wait_window("Snapmoth", pid=app.pid)
        wine.wait_idle(app)
        pattern, hwnd, xid = open_recorded_window(wine)
        yield Recorder(wine, app.pid, temp, player, painter, hwnd, xid)
    finally:
        if pattern:
            wine.forget(pattern)
        wine.forget(app)


def test_three_recordings_in_a_row_with_a_window_manager(managed_wine):
    with recorder_in(managed_wine, "managed") as recorder:
        record_three_in_a_row(recorder, managed_wine)


@pytest.fixture(scope="module")
def palette_wine():
    """A second display of 256 colours, where Wine reports a palette device."""
    with WineSession(BUILD, name="palette", screen="640x480x8") as session:
        yield session


def test_a_256_colour_screen_records_8_bit_frames_that_ms_rle_compresses(palette_wine):
    wine = palette_wine
    with recorder_in(wine, "palette") as recorder:
        temp, player = recorder.temp, recorder.player
        counted = recorder.record(at_least=8)
        recorder.press("End")
        recorder.dialog()
        frames, span = recorder.check_stopped_before_dialog(counted, wine.width, wine.height, bits=8)
        # Both carry the 256-entry colour table: 14 + 40 + 1024 bytes before the pixels, so the
        # video's format (information header and table) is 1064 bytes.
        assert bmp_header(temp / "~screen1.bmp")["offset"] == 1078
        assert bmp_header(temp / "~video1.bmp")["offset"] == 1078

        recorder.answer_dialog(MS_RLE)
        recorder.wait_opened(player)
        check_video(temp / "capture.avi", frames, wine.width, wine.height, codec="msrle", span=span)
        assert recorder.files() == ["capture.avi"]
