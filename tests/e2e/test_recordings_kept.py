"""A recording is never lost: not to a video file the player still holds, a compressor that
cannot take the frames, a press of the video key that arrives late, nor to the program being
killed. The real Snapmoth.exe under Wine, driven as in test_recording.py."""
from __future__ import annotations

import time

import pytest

from dialogs import wait_message_box
from harness import REG_SZ, SETTINGS_KEY, sz, wait_for
from test_recording import (FULL_FRAMES, VK_END, Recorder, open_recorded_window, prepare, probe,
                            settings, win_path)

CINEPAK = "Cinepak Video codec"  # under Wine it decodes only: it takes no frames to compress


def frames_in(path) -> int:
    (video,) = probe(path)["streams"]
    return int(video["nb_read_frames"])


class Session:
    """Snapmoth.exe with its own temporary directory and viewer copies, which a test may kill and
    start again on the same folder."""

    def __init__(self, wine, name: str, temp=None):
        self.wine = wine
        self.temp, self.player, self.painter = prepare(wine, name)
        if temp is not None:  # the temporary directory somewhere else, such as a disk of its own
            temp.mkdir()
            self.temp = temp
        self.env = {"TMP": win_path(wine, self.temp), "TEMP": win_path(wine, self.temp)}
        self.app = None
        self.pattern = None

    def start(self, fresh: bool = True) -> Recorder:
        if fresh:
            self.wine.reg_delete(r"Software\Orvelin")
            for name, value in settings(self.wine, self.player, self.painter).items():
                self.wine.reg_set(SETTINGS_KEY, name, REG_SZ, sz(value))
        self.app = self.wine.start(self.wine.win_dir / "Snapmoth.exe", env=self.env)
        self.wine.wait_window("Snapmoth", pid=self.app.pid)
        self.wine.wait_idle(self.app)
        if self.pattern is None:
            self.pattern = open_recorded_window(self.wine)
        _, hwnd, xid = self.pattern
        return Recorder(self.wine, self.app.pid, self.temp, self.player, self.painter, hwnd, xid)

    def kill(self) -> None:
        self.wine.forget(self.app)

    def close(self) -> None:
        for process in (self.app, self.pattern[0] if self.pattern else None):
            if process is not None:
                self.wine.forget(process)


@pytest.fixture
def session(wine, snapmoth, request):
    # The snapmoth fixture ends every Snapmoth.exe of the session afterwards, started here or not.
    s = Session(wine, request.node.name)
    yield s
    s.close()


def test_a_video_held_open_makes_way_for_the_next_name_and_look_alike_files_stay(session, wine):
    recorder = session.start()
    look_alikes = ["~screenshot of invoice.bmp", "~video notes.bmp"]
    for name in look_alikes:
        (session.temp / name).write_bytes(b"BM the user's own")

    recorder.record(at_least=4)
    recorder.press("End")
    recorder.dialog()
    recorder.answer_dialog(FULL_FRAMES)
    recorder.wait_opened(recorder.player)
    first = session.temp / "capture.avi"
    before = first.stat()

    # The player keeps the video open, sharing nothing, while the next recording ends.
    wine.inspect("hold-file", win_path(wine, first))
    try:
        recorder.record(at_least=6)
        recorder.press("End")
        recorder.dialog()
        frames = len(recorder.frame_files())
        recorder.answer_dialog(FULL_FRAMES)
        second = session.temp / "capture (2).avi"
        commands = recorder.wait_opened(recorder.player, count=2)
        assert commands[1].endswith(f'"{win_path(wine, second)}"')
        assert frames_in(second) == frames
        assert recorder.opened(recorder.painter) == []
        assert not [w for w in wine.windows(pid=recorder.pid) if w["visible"] and w["class"] == "#32770"], \
            "a video under the next name needs no message"
    finally:
        wine.inspect("release-file", win_path(wine, first))
    after = first.stat()
    assert (after.st_size, after.st_mtime_ns) == (before.st_size, before.st_mtime_ns), "the held video was touched"
    assert sorted(recorder.files()) == sorted(["capture (2).avi", "capture.avi", *look_alikes])


def test_a_compressor_that_refuses_the_frames_brings_the_dialog_back(session, wine):
    recorder = session.start()
    recorder.record(at_least=6)
    recorder.press("End")
    recorder.dialog()
    frames = len(recorder.frame_files())

    recorder.answer_dialog(CINEPAK)
    box = wait_message_box(wine, recorder.pid, "Snapmoth")
    assert box.text == "There was an error writing the file."
    assert len(recorder.frame_files()) == frames, "frames went with the refused compressor"
    box.press("Return")
    box.wait_closed()

    recorder.answer_dialog(FULL_FRAMES)
    recorder.wait_opened(recorder.player)
    assert frames_in(session.temp / "capture.avi") == frames
    assert recorder.files() == ["capture.avi"]


def test_no_recording_starts_after_a_finish_without_a_new_press(session, wine):
    """A press of END made while the finish runs (here while its loader's report is on screen,
    which is where a recording used to start by itself) must not start a recording, then or once
    the finish is over. Such a press meets the program in one of two ways, and both are made to
    happen here: a poll inside the finish reads it, or it is still unread when the finish ends
    and meets the polls after it. From the report on, the poll runs only when the test runs it."""
    recorder = session.start()
    recorder.record(at_least=5)
    recorder.press("End")
    recorder.dialog()
    (session.temp / "~screen3.bmp").write_bytes(b"not a bitmap")
    recorder.answer_dialog(FULL_FRAMES)
    box = wait_message_box(wine, recorder.pid, "Snapmoth")
    assert box.text.startswith("File is not a supported bitmap format:")
    with recorder.polls_held() as held:
        # Read inside the finish: the report's message loop runs the poll. While the report waits
        # nothing else changes the indicator's text; a recording started would.
        shown = indicator_texts(recorder)
        recorder.press_received("End", VK_END)
        recorder.run_poll()
        assert not wine.inspect("keystate", str(VK_END))["pressed_since"], "the poll inside the finish did not read END"
        assert indicator_texts(recorder) == shown, "a recording started inside the finish"
        # Unread until the finish is over.
        recorder.press_received("End", VK_END)
        box.press("Return")
        recorder.wait_opened(recorder.player)
        wait_for(lambda: not recorder.indicator_shows(), 10, "the indicator to go")
        for _ in range(2):
            recorder.run_poll()
        assert not recorder.indicator_shows(), "a recording started by itself"
        assert recorder.frame_files() == [], "frames were recorded"
    assert held["held_back"] > 0, "the poll's timer never came due while it was held"


def indicator_texts(recorder) -> list[str]:
    window = recorder.indicator()
    return [c["text"] for c in window["children"] if c["class"] == "Static"] if window else []


def test_a_disk_that_fills_during_a_recording_leaves_a_playable_video_of_it(wine, snapmoth, small_disk):
    """The temporary directory on a 64 MB disk: the recording stops itself while the encoder still
    has room to begin, says so once, and every frame it took ends up in the video."""
    session = Session(wine, "full disk", temp=small_disk(64) / "rec temp")
    try:
        recorder = session.start()
        recorder.press("End")
        box = wait_message_box(wine, recorder.pid, "Snapmoth", timeout=60)
        assert box.text == f"The recording stopped: a picture could not be written to\r\n{win_path(wine, session.temp)}"
        frames = recorder.frame_files()
        assert len(frames) >= 3 and frames == list(range(1, len(frames) + 1))
        box.press("Return")
        recorder.dialog()
        recorder.answer_dialog(FULL_FRAMES)
        recorder.wait_opened(recorder.player)
        assert frames_in(session.temp / "capture.avi") == len(frames)
        assert recorder.files() == ["capture.avi"]
        assert not wait_message_box_or_none(wine, recorder.pid), "told more than once"
    finally:
        session.close()


def wait_message_box_or_none(wine, pid: int):
    boxes = [w for w in wine.windows(pid=pid, title="Snapmoth") if w["visible"] and w["class"] == "#32770"]
    return boxes[0] if boxes else None


@pytest.mark.parametrize("answer", ["Yes", "No"])
def test_an_interrupted_recording_is_offered_at_the_next_start(session, wine, answer):
    recorder = session.start()
    recorder.record(at_least=8)
    session.kill()
    frames = recorder.frame_files()
    assert frames == list(range(1, len(frames) + 1))

    recorder = session.start(fresh=False)
    box = wait_message_box(wine, recorder.pid, "Snapmoth")
    assert win_path(wine, session.temp) in box.text
    assert box.buttons == ["Yes", "No"]
    box.click(answer)
    if answer == "No":
        wait_for(lambda: recorder.frame_files() == [], 10, "the frames to go")
        assert recorder.files() == []
        assert recorder.opened(recorder.player) == []
        return
    recorder.dialog()
    recorder.answer_dialog(FULL_FRAMES)
    recorder.wait_opened(recorder.player)
    assert frames_in(session.temp / "capture.avi") == len(frames)
    assert recorder.files() == ["capture.avi"]


def encoding_under_way(session: Session, recorder: Recorder, compressor: str) -> int:
    """Records ten seconds, stops and picks the compressor; returns the frames recorded once some
    of them are in the video and others still wait."""
    recorder.record(at_least=1)
    first = session.temp / "~screen1.bmp"
    wait_for(lambda: time.time() - first.stat().st_mtime >= 10, 40, "ten seconds of recording")
    recorder.press("End")
    recorder.dialog()
    recorded = len(recorder.frame_files())
    recorder.answer_dialog(compressor)

    def midway():
        frames = recorder.frame_files()
        return frames and frames[0] > 1 and frames[-1] == recorded and frames
    wait_for(midway, 60, "the encoding to be under way", interval=0.01)
    return recorded


def test_an_encoding_killed_midway_leaves_a_playable_video_that_the_next_start_completes(session, wine):
    recorder = session.start()
    # Killed (as by a power cut) once some frames are in the video and others still wait.
    recorded = encoding_under_way(session, recorder, FULL_FRAMES)
    session.kill()
    left = recorder.frame_files()
    assert left and left[-1] == recorded, "the encoding ended before it could be cut off"

    video = session.temp / "capture.avi"
    in_video = frames_in(video)
    assert in_video >= left[0] - 1, "frames went that the video does not hold"

    recorder = session.start(fresh=False)
    box = wait_message_box(wine, recorder.pid, "Snapmoth")
    box.click("Yes")
    # The video goes on as it was begun: no compressor to choose.
    recorder.wait_opened(recorder.player)
    assert not wine.windows(pid=recorder.pid, title="Video Compression")
    assert frames_in(video) == recorded
    assert recorder.files() == ["capture.avi"]
