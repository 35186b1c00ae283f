"""No frame file, folder or screen size makes a finish crash, stall or lose frames: huge frames,
scaled frame names another program holds, a disk filled by someone else, unfinished videos that
cannot be continued, stray frame numbers, frames of few colours, a temporary folder that takes
nothing, and the end of the logon. The real Snapmoth.exe under Wine, driven as in
test_recording.py."""
from __future__ import annotations

import errno
import hashlib
import os
import shutil
import struct
import subprocess
from pathlib import Path

import pytest
from PIL import Image

from dialogs import wait_message_box
from harness import PATTERN_BARS, REG_SZ, SETTINGS_KEY, WineSession, sz, wait_for
from test_recording import (BUILD, FULL_FRAMES, MS_RLE, Recorder, bmp_header, decoded_frames, open_recorded_window,
                            prepare, probe, settings, win_path)
from test_recordings_kept import Session, encoding_under_way, frames_in, session  # noqa: F401 (session is a fixture)

WM_QUERYENDSESSION = 0x0011
WM_ENDSESSION = 0x0016
ENDSESSION_LOGOFF = 0x80000000
DAMAGED = "File is not a supported bitmap format:\r\n"
WRITE_ERROR = "There was an error writing the file."
FIRST_FRAME_ERROR = "Could not load first bitmap file in list!"


def answer(wine: WineSession, pid: int, text: str, button: str = "OK", timeout: float = 30) -> None:
    """The program's one message box shows text; a click on the button closes it."""
    box = wait_message_box(wine, pid, "Snapmoth", timeout=timeout)
    assert box.text == text
    box.click(button)
    box.wait_closed()


def answer_offer(wine: WineSession, pid: int, temp: Path, button: str) -> None:
    """The start's question about the frames an interrupted recording left in temp."""
    box = wait_message_box(wine, pid, "Snapmoth", timeout=30)
    assert win_path(wine, temp) in box.text and box.buttons == ["Yes", "No"]
    box.click(button)
    box.wait_closed()


def finish_at_the_next_start(session: Session, wine: WineSession) -> Recorder:
    """Starts the program again on the session's frames, takes its offer and makes the video with
    Full Frames; the program, once the video has opened in the player."""
    recorder = session.start(fresh=False)
    answer_offer(wine, recorder.pid, session.temp, "Yes")
    recorder.dialog()
    recorder.answer_dialog(FULL_FRAMES)
    recorder.wait_opened(recorder.player)
    return recorder


def is_whole(frame: Path) -> bool:
    """The frame file holds every byte its headers declare."""
    header = bmp_header(frame)
    rows = (header["width"] * header["bits"] + 31) // 32 * 4 * abs(header["height"])
    return frame.stat().st_size == header["offset"] + rows


def no_message_box(wine: WineSession, pid: int) -> bool:
    return not [w for w in wine.windows(pid=pid, title="Snapmoth") if w["visible"] and w["class"] == "#32770"]


def huge_frame(path: Path, width: int, height: int, bits: int = 32) -> None:
    """A frame file of sound headers with every byte of its rows there: the file is extended, not
    written, and takes no room on the disk."""
    rows = (width * bits + 31) // 32 * 4 * abs(height)
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", min(54 + rows, 0xFFFFFFFF), 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, rows, 2835, 2835, 0, 0))
        f.truncate(54 + rows)


def pixels_digest(path: Path) -> str:
    data = path.read_bytes()
    return hashlib.sha1(data[bmp_header(path)["offset"]:]).hexdigest()


def kill_midway_through_the_encoding(session: Session, recorder: Recorder, compressor: str) -> tuple[int, int]:
    """Records ten seconds, stops, picks the compressor and kills the program once some frames
    are in the video and others still wait. Returns the frames recorded and those in the video."""
    recorded = encoding_under_way(session, recorder, compressor)
    session.kill()
    left = recorder.frame_files()
    assert left and left[-1] == recorded, "the encoding ended before it could be cut off"
    in_video = frames_in(session.temp / "capture.avi")
    assert in_video >= left[0] - 1, "frames went that the video does not hold"
    return recorded, in_video


# Each huge frame replaces one written during the recording; the loader refuses it before its rows
# are read, as the damaged frame it is to a 32-bit process, and the rest of the recording goes on.
@pytest.mark.parametrize("when, frame, width, height", [
    ("at END", 1, 17500, 17500),
    ("in the encoding", 3, 19000, 19000),
    ("at the next start", 3, 23170, -23170),
], ids=["frame 1 at END", "frame 3 in the encoding", "frame 3 at the next start"])
def test_a_frame_too_large_to_hold_is_a_damaged_frame(session, wine, when, frame, width, height):
    recorder = session.start()
    recorder.record(at_least=6)
    if when == "at the next start":
        session.kill()
    path = session.temp / f"~screen{frame}.bmp"
    huge_frame(path, width, height)
    if when == "at the next start":
        recorder = session.start(fresh=False)
        answer_offer(wine, recorder.pid, session.temp, "Yes")
    else:
        recorder.press("End")
    if frame == 1:
        box = wait_message_box(wine, recorder.pid, "Snapmoth")
        frames = len(recorder.frame_files())  # the recording has stopped
        assert box.text == DAMAGED + win_path(wine, path)
        box.click("OK")
        box.wait_closed()
        answer(wine, recorder.pid, FIRST_FRAME_ERROR)
        recorder.dialog()
    else:
        recorder.dialog()
        frames = len(recorder.frame_files())
    recorder.answer_dialog(FULL_FRAMES)
    if frame != 1:
        answer(wine, recorder.pid, DAMAGED + win_path(wine, path))
    recorder.wait_opened(recorder.player)
    assert any(p["pid"] == recorder.pid for p in wine.processes()), "Snapmoth.exe ended"
    video = session.temp / "capture.avi"
    # Frame 1 damaged, the video begins with frame 2; frame 3 damaged repeats frame 2.
    assert frames_in(video) == (frames - 1 if frame == 1 else frames)
    if frame == 3:
        decoded = decoded_frames(video, wine.width - 4, wine.height - 4)
        assert decoded[2] == decoded[1]
    assert recorder.files() == ["capture.avi"]
    assert no_message_box(wine, recorder.pid)


# Another program's folder or open file under the name of a scaled frame file: the frame is scaled
# under a spare name, so no frame is lost or repeated, nothing is said, and the name stays theirs.
@pytest.mark.parametrize("name, held", [
    ("~video1.bmp", False), ("~video1.bmp", True), ("~video5.bmp", False),
], ids=["~video1.bmp a folder", "~video1.bmp held open", "~video5.bmp a folder"])
def test_a_scaled_frame_name_that_is_taken_costs_no_frame(session, wine, name, held):
    taken = session.temp / name
    if held:
        wine.inspect("hold-file", win_path(wine, taken))
    else:
        taken.mkdir()
    try:
        recorder = session.start()
        recorder.record(at_least=20)
        recorder.press("End")
        recorder.dialog()
        frames = recorder.frame_files()
        digests = [pixels_digest(session.temp / f"~screen{n}.bmp") for n in frames]
        recorder.answer_dialog(FULL_FRAMES)
        recorder.wait_opened(recorder.player)
        assert no_message_box(wine, recorder.pid)
        video = session.temp / "capture.avi"
        decoded = decoded_frames(video, wine.width - 4, wine.height - 4)
        assert len(decoded) == len(frames)
        # A frame is the one before it again exactly when its file was.
        for i in range(1, len(frames)):
            assert (decoded[i] == decoded[i - 1]) == (digests[i] == digests[i - 1]), f"frame {i + 1}"
        assert recorder.files() == ["capture.avi", name]
        assert taken.is_dir() == (not held)
    finally:
        if held:
            wine.inspect("release-file", win_path(wine, taken))


# Another program fills the disk while the recording runs: it stops and says so, no scaled frame
# can be made, and every frame stays where it is, the user told where; once there is room again,
# the next start makes the video of all of them.
def test_a_disk_filled_by_another_program_keeps_every_frame(wine, snapmoth, small_disk):
    disk = small_disk(64)
    session = Session(wine, "filled disk", temp=disk / "rec temp")
    try:
        recorder = session.start()
        recorder.record(at_least=4)
        filler = disk / "another program's file"
        with open(filler, "wb") as f:
            try:
                while True:
                    f.write(b"\0" * (1 << 20))
                    f.flush()
            except OSError as e:
                assert e.errno == errno.ENOSPC
        temp = win_path(wine, session.temp)
        box = wait_message_box(wine, recorder.pid, "Snapmoth", timeout=60)
        assert box.text == f"The recording stopped: a picture could not be written to\r\n{temp}"
        frames = recorder.frame_files()
        assert frames == list(range(1, len(frames) + 1)) and len(frames) >= 4
        box.click("OK")
        box.wait_closed()
        answer(wine, recorder.pid, WRITE_ERROR)
        answer(wine, recorder.pid, f"The pictures of the recording were kept in\r\n{temp}")
        assert recorder.opened(recorder.player) == []
        assert [n for n in recorder.files() if not n.startswith("~screen")] == []
        assert recorder.frame_files() == frames

        filler.unlink()
        session.kill()
        recorder = finish_at_the_next_start(session, wine)
        assert frames_in(session.temp / "capture.avi") == len(frames)
        assert recorder.files() == ["capture.avi"]
    finally:
        session.close()


@pytest.fixture(scope="module")
def small_screen_wine():
    """A second display of another size, for a program started again at another resolution."""
    with WineSession(BUILD, name="small-screen", screen="800x600x24") as session:
        yield session


# The video an encoding left unfinished cannot take the rest: its compressor went with the program
# that ran it, or the screen has another size now. It stays as it is, and the rest becomes a video
# of its own under the next free name.
@pytest.mark.parametrize("cause", ["MS-RLE", "another screen size"])
def test_the_rest_of_a_video_that_cannot_be_continued_is_a_video_of_its_own(session, wine, request, cause):
    recorder = session.start()
    recorded, in_video = kill_midway_through_the_encoding(session, recorder, MS_RLE if cause == "MS-RLE" else FULL_FRAMES)
    rest = session.temp / "capture (2).avi"
    width, height = wine.width, wine.height
    again = wine
    pattern = app = None
    try:
        if cause == "MS-RLE":
            recorder = session.start(fresh=False)
        else:
            # The same folder, from a program started on a screen of 800 x 600.
            again = request.getfixturevalue("small_screen_wine")
            _, player, painter = prepare(again, request.node.name)
            again.reg_delete(r"Software\Orvelin")
            for name, value in settings(again, player, painter).items():
                again.reg_set(SETTINGS_KEY, name, REG_SZ, sz(value))
            env = {"TMP": win_path(again, session.temp), "TEMP": win_path(again, session.temp)}
            app = again.start(again.win_dir / "Snapmoth.exe", env=env)
            again.wait_window("Snapmoth", pid=app.pid)
            again.wait_idle(app)
            pattern, hwnd, xid = open_recorded_window(again)
            recorder = Recorder(again, app.pid, session.temp, player, painter, hwnd, xid)
            width, height = again.width, again.height
        answer_offer(again, recorder.pid, session.temp, "Yes")
        recorder.dialog()  # a new video: its compressor is chosen
        recorder.answer_dialog(FULL_FRAMES)
        recorder.wait_opened(recorder.player)
        assert no_message_box(again, recorder.pid), "something went wrong on the way"
        assert recorder.files() == ["capture (2).avi", "capture.avi"]
        assert frames_in(session.temp / "capture.avi") == in_video
        assert frames_in(rest) == recorded - in_video
        (stream,) = probe(rest)["streams"]
        assert (stream["width"], stream["height"]) == (width - 4, height - 4)
    finally:
        for process in (pattern, app):
            if process is not None:
                again.forget(process)


# A stray frame number far beyond the recording's (a user's file, another recording's leftover) is
# no part of it: the gap is not filled with copies, and the stray is offered on its own next time.
def test_a_stray_frame_far_away_is_kept_out_of_the_recordings_video(session, wine):
    recorder = session.start()
    recorder.record(at_least=8)
    session.kill()
    frames = recorder.frame_files()
    shutil.copy(session.temp / "~screen1.bmp", session.temp / "~screen3000.bmp")

    recorder = finish_at_the_next_start(session, wine)
    assert frames_in(session.temp / "capture.avi") == len(frames)
    assert recorder.files() == ["capture.avi", "~screen3000.bmp"]

    session.kill()
    recorder = session.start(fresh=False)
    answer_offer(wine, recorder.pid, session.temp, "No")
    wait_for(lambda: recorder.files() == ["capture.avi"], 10, "the stray to go")


# The kill came while the last frame went to its file, in its rows or before a byte of it: the next
# start completes it from the frame before (the screen changes little between two), without a
# word, and the video has it.
@pytest.mark.parametrize("rows_kept", [1000, None], ids=["cut in its rows", "empty"])
def test_a_frame_the_kill_cut_off_is_completed_from_the_one_before(session, wine, rows_kept):
    recorder = session.start()
    recorder.record(at_least=8)
    session.kill()
    frames = recorder.frame_files()
    # Cut as the case says, whatever the kill left of it.
    first = session.temp / f"~screen{frames[0]}.bmp"
    kept = 0 if rows_kept is None else bmp_header(first)["offset"] + rows_kept
    (session.temp / f"~screen{frames[-1]}.bmp").write_bytes(first.read_bytes()[:kept])
    recorder = finish_at_the_next_start(session, wine)
    assert no_message_box(wine, recorder.pid)
    assert frames_in(session.temp / "capture.avi") == len(frames)
    assert recorder.files() == ["capture.avi"]


def few_colour_frame(path: Path, bits: int) -> None:
    """A 64 x 48 bitmap of that depth: black and white at 1 bit, greys at 4 and 8."""
    colours = 1 << bits
    table = b"".join(bytes([v, v, v, 0]) for v in (i * 255 // (colours - 1) for i in range(colours)))
    row = (64 * bits + 31) // 32 * 4
    pixels = bytes(range(256)) * (row * 48 // 256 + 1)
    offset = 54 + len(table)
    path.write_bytes(struct.pack("<2sIHHI", b"BM", offset + row * 48, 0, 0, offset) +
                     struct.pack("<IiiHHIIiiII", 40, 64, 48, 1, bits, 0, row * 48, 2835, 2835, colours, 0) +
                     table + pixels[:row * 48])


# A frame 1 of few colours in place of the screen's (a user's file there): the video keeps the
# screen's depth and colours, and frame 1 is converted to them.
@pytest.mark.parametrize("bits", [1, 4, 8], ids=["1-bit", "4-bit", "8-bit grey"])
def test_a_frame_1_of_few_colours_leaves_the_video_in_the_screens_colours(session, wine, bits):
    recorder = session.start()
    recorder.record(at_least=8)
    few_colour_frame(session.temp / "~screen1.bmp", bits)
    recorder.press("End")
    recorder.dialog()
    recorder.answer_dialog(FULL_FRAMES)
    recorder.wait_opened(recorder.player)
    video = session.temp / "capture.avi"
    (stream,) = probe(video)["streams"]
    assert stream["pix_fmt"] == "bgr24"
    width, height = wine.width - 4, wine.height - 4
    sixth = decoded_frames(video, width, height)[5]
    colours = {colour for _, colour in Image.frombytes("RGB", (width, height), sixth).getcolors(1 << 20)}
    # The recorded window's bars, in their own colours.
    assert set(PATTERN_BARS) <= colours, sorted(set(PATTERN_BARS) - colours)


# A temporary folder that takes nothing, missing or on a read-only disk: the recording stops at
# once, the video cannot be made, and the user is told there is nothing, not that frames were kept.
@pytest.mark.parametrize("folder", ["missing", "read-only"])
def test_a_folder_that_takes_nothing_is_reported_as_such(wine, snapmoth, small_disk, request, folder):
    prepared, player, painter = prepare(wine, request.node.name)
    if folder == "missing":
        temp = prepared.parent / "no such folder"
    else:
        temp = small_disk(4)
        subprocess.run(["mount", "-o", "remount,ro", str(temp)], check=True, capture_output=True)
    env = {"TMP": win_path(wine, temp), "TEMP": win_path(wine, temp)}
    app = snapmoth({k: (REG_SZ, sz(v)) for k, v in settings(wine, player, painter).items()}, env=env)
    pattern, hwnd, xid = open_recorded_window(wine)
    try:
        recorder = Recorder(wine, app.pid, temp, player, painter, hwnd, xid)
        recorder.run_poll()
        recorder.press("End")
        where = win_path(wine, temp)
        answer(wine, app.pid, f"The recording stopped: a picture could not be written to\r\n{where}")
        answer(wine, app.pid, WRITE_ERROR)
        answer(wine, app.pid, f"The recording left no picture and no video: nothing could be written to\r\n{where}")
        wait_for(lambda: not recorder.indicator_shows(), 10, "the indicator to go")
        assert no_message_box(wine, app.pid)
        assert recorder.opened(player) == []
        assert (not temp.exists()) if folder == "missing" else (os.listdir(temp) == [])
    finally:
        wine.forget(pattern)


def end_session(wine: WineSession, main: int, pid: int) -> None:
    """What Windows does as the logon ends: asks the main window whether the session may end,
    then tells it that it does. Snapmoth agrees, and ends. (The window is found beforehand: the
    inspector's look at every window waits for a busy program.)"""
    asked = wine.inspect("send", str(main), str(WM_QUERYENDSESSION), "0", str(ENDSESSION_LOGOFF), "5000")
    assert asked["answered"] and asked["result"] != 0, "Snapmoth refused the end of the session"
    wine.inspect("send", str(main), str(WM_ENDSESSION), "1", str(ENDSESSION_LOGOFF), "10000", check=False)
    wait_for(lambda: not any(p["pid"] == pid for p in wine.processes()), 10, "Snapmoth.exe to end")


def complete_frame_files(recorder: Recorder) -> list[int]:
    """The frame files, each checked to hold every byte its headers declare."""
    frames = recorder.frame_files()
    for n in frames:
        assert is_whole(recorder.temp / f"~screen{n}.bmp"), f"frame {n} is cut off"
    return frames


# The logon ends while Snapmoth records or encodes: the frame clock stops with every frame file
# whole, an encoding stops after the frame it writes with its video up to date, and the program
# ends; the next start makes the video of everything, as after a kill.
@pytest.mark.parametrize("during", ["recording", "encoding"])
def test_the_end_of_the_logon_leaves_what_the_next_start_completes(session, wine, during):
    recorder = session.start()
    main = recorder.main_window()
    if during == "recording":
        recorder.record(at_least=8)
        end_session(wine, main, recorder.pid)
        frames = complete_frame_files(recorder)
        assert frames == list(range(1, len(frames) + 1))
        recorded = len(frames)
    else:
        recorded = encoding_under_way(session, recorder, FULL_FRAMES)
        end_session(wine, main, recorder.pid)
        left = complete_frame_files(recorder)
        assert left[-1] == recorded
        assert frames_in(session.temp / "capture.avi") >= left[0] - 1, "frames went that the video does not hold"

    recorder = session.start(fresh=False)
    answer_offer(wine, recorder.pid, session.temp, "Yes")
    if during == "recording":
        recorder.dialog()
        recorder.answer_dialog(FULL_FRAMES)
    recorder.wait_opened(recorder.player)
    assert frames_in(session.temp / "capture.avi") == recorded
    assert recorder.files() == ["capture.avi"]
