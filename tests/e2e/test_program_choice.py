"""Choosing the image and video programs by clicking their labels in the real Snapmoth.exe: the
file-open dialog typed into, the test run of an image program on a fresh grab, the keep question,
and what the labels, the settings and the next capture make of each answer."""
from __future__ import annotations

import shutil
import struct
from pathlib import Path

import pytest

from dialogs import MessageBox, child, click, dialogs, list_view_count, press, type_text, wait_message_box
from harness import REG_SZ, SETTINGS_KEY, sz, wait_for

TOOLS = r"C:\Test Tools"            # a folder with a blank, as "Program Files" has
VIEWER = "viewer one.exe"           # testviewer.exe under a name with a blank
NOT_A_PROGRAM = "not a program.exe"
OLD_IMAGE = r"C:\Old Tools\old image.exe"
OLD_VIDEO = r"C:\Old Tools\old video.exe"
DIALOG_TITLE = "Select program"
WM_TIMER = 0x0113
POLL_TIMER = 1  # the main window's timer that runs the hotkey poll



@pytest.fixture
def tools(wine) -> Path:
    """C:\\Test Tools with the test viewer, a text file, and a text file named like a program."""
    folder = wine.prefix / "drive_c" / "Test Tools"
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir()
    shutil.copy(wine.support_dir / "testviewer.exe", folder / VIEWER)
    (folder / "notes.txt").write_text("not listed: the dialog shows programs only")
    (folder / NOT_A_PROGRAM).write_text("a text file, whatever its name says")
    return folder


def viewer_starts(tools: Path) -> list[str]:
    """The command lines the test viewer was started with."""
    log = tools / (VIEWER + ".log")
    lines = log.read_text(encoding="utf-8").splitlines() if log.exists() else []
    return lines[0::2]  # each start writes its command line and its current directory


def start(wine, snapmoth):
    wine.clear_temp()
    return snapmoth({"PrgImg": (REG_SZ, sz(OLD_IMAGE)), "PrgVideo": (REG_SZ, sz(OLD_VIDEO))})


def main_window(wine, app) -> dict:
    return next(w for w in wine.windows(pid=app.pid) if w["hwnd"] == app.window["hwnd"])


def caption(wine, app, label: dict) -> str:
    return next(c["text"] for c in main_window(wine, app)["children"] if c["hwnd"] == label["hwnd"])


def settings(wine) -> dict[str, str]:
    return {name: value.text() for name, value in wine.reg_dump(SETTINGS_KEY).values.items()}


def open_dialog(wine, app, label: dict) -> dict:
    click(wine, app.window, label)
    return wine.wait_window(DIALOG_TITLE, visible=True, pid=app.pid)


def choose(wine, app, label: dict, name: str) -> None:
    """Picks the file through the dialog the label opens, typing its full path."""
    dialog = open_dialog(wine, app, label)
    type_text(wine, dialog, TOOLS + "\\" + name)
    press(wine, dialog, "Return")


def next_box(wine, app, previous: MessageBox = None) -> MessageBox:
    if previous is not None:
        previous.wait_closed()
    return wait_message_box(wine, app.pid, "Snapmoth")


def run_poll(wine, app) -> None:
    """Runs one hotkey poll now: the main window is sent its poll timer's message."""
    answer = wine.inspect("send", str(app.window["hwnd"]), str(WM_TIMER), str(POLL_TIMER), "0", "15000", timeout=30)
    assert answer["answered"], "Snapmoth did not run the poll"


def bmp_size(path: Path) -> tuple[int, int]:
    data = path.read_bytes()
    assert data[:2] == b"BM", f"{path.name} is no Windows bitmap"
    width, height = struct.unpack("<ii", data[18:26])
    return width, abs(height)


def test_a_program_in_a_folder_with_blanks_is_tried_on_a_fresh_grab_and_kept(wine, snapmoth, tools):
    app = start(wine, snapmoth)
    image_label = child(app.window, text="old image.exe")
    video_label = child(app.window, text="old video.exe")
    earlier_capture = wine.temp_dir / "~screen.BMP"
    earlier_capture.write_bytes(b"an earlier capture, not to be touched")

    dialog = open_dialog(wine, app, image_label)
    assert [c["items"] for c in dialog["children"] if c["class"] == "ComboBox" and c["visible"]
            and c["items"] == ["Program Files "]], "the file types should be the one entry 'Program Files '"
    assert child(dialog, cls="Edit")["text"] == "", "the dialog should start without a file name"
    type_text(wine, dialog, TOOLS)
    press(wine, dialog, "Return")
    # Two programs and a text file: the filter as written (" *.exe") lists the programs only.
    wait_for(lambda: list_view_count(wine, DIALOG_TITLE, app.pid) == 2, 10,
             "the dialog to list the two .exe files of the folder")
    type_text(wine, dialog, VIEWER)
    press(wine, dialog, "Return")

    test = next_box(wine, app)
    assert (test.text, test.buttons, test.default_button) == ("Test with " + VIEWER, ["Yes", "No"], "Yes")
    assert caption(wine, app, image_label) == VIEWER
    test.click("Yes")

    keep = next_box(wine, app, test)
    assert (keep.text, keep.buttons) == (f"Wuold you save {VIEWER} for ScreenShot open ?", ["Yes", "No"])
    picture = wine.temp_dir / "~screen"
    started = wait_for(lambda: viewer_starts(tools), 10, "the tested program to start")
    assert started == [f'"{TOOLS}\\{VIEWER}" "{wine.temp_windows}\\~screen"']
    # Active-window mode (the default): the grab shows the main window, which is in front again.
    outer = main_window(wine, app)["rect"]
    assert bmp_size(picture) == (outer[2] - outer[0], outer[3] - outer[1])
    assert earlier_capture.read_bytes() == b"an earlier capture, not to be touched"
    keep.click("Yes")
    keep.wait_closed()

    assert (caption(wine, app, image_label), caption(wine, app, video_label)) == (VIEWER, "old video.exe")
    stored = wine.reg_dump(SETTINGS_KEY).values
    assert (stored["PrgImg"].type, stored["PrgImg"].text()) == (REG_SZ, f"{TOOLS}\\{VIEWER}")
    assert stored["PrgVideo"].text() == OLD_VIDEO

    # The poll after the program's dialogs forgets the keys (they may have waited behind them):
    # that one is run first, so that the press is read by a poll that counts.
    run_poll(wine, app)
    press(wine, main_window(wine, app), "Home")
    opened = wait_for(lambda: viewer_starts(tools)[1:], 10, "the image hotkey's capture to open in the program")
    assert opened == [f'"{TOOLS}\\{VIEWER}" "{wine.temp_windows}\\~screen.BMP"']


REFUSALS = [
    pytest.param("image", "file dialog", id="image: Cancel in the file dialog"),
    pytest.param("image", "test question", id="image: No to the test question"),
    pytest.param("image", "keep question", id="image: No to the keep question after the test"),
    pytest.param("video", "keep question", id="video: No to the keep question"),
]


@pytest.mark.parametrize("which, refused_at", REFUSALS)
def test_a_refused_choice_leaves_the_label_and_the_settings_alone(wine, snapmoth, tools, which, refused_at):
    app = start(wine, snapmoth)
    labels = {"image": child(app.window, text="old image.exe"), "video": child(app.window, text="old video.exe")}
    before = settings(wine)

    if refused_at == "file dialog":
        dialog = open_dialog(wine, app, labels[which])
        click(wine, dialog, child(dialog, cls="Button", text="Cancel"))
    else:
        choose(wine, app, labels[which], VIEWER)
        box = next_box(wine, app)
        if which == "image":
            box.click("No" if refused_at == "test question" else "Yes")
            if refused_at == "keep question":
                box = next_box(wine, app, box)
                assert box.text.startswith("Wuold you save")
                box.click("No")
        else:
            assert box.text == f"Wuold you save {VIEWER} for Video open ?"
            box.click("No")
    wait_for(lambda: not dialogs(wine, app.pid), 10, "every dialog of Snapmoth to close")

    assert caption(wine, app, labels["image"]) == "old image.exe"
    assert caption(wine, app, labels["video"]) == "old video.exe"
    assert settings(wine) == before
    tested = which == "image" and refused_at == "keep question"
    assert len(viewer_starts(tools)) == (1 if tested else 0)
    assert ("~screen" in wine.temp_files()) == tested


def test_the_video_label_keeps_a_program_without_grabbing_the_screen(wine, snapmoth, tools):
    app = start(wine, snapmoth)
    image_label = child(app.window, text="old image.exe")
    video_label = child(app.window, text="old video.exe")

    choose(wine, app, video_label, VIEWER)
    keep = next_box(wine, app)
    assert (keep.text, keep.buttons) == (f"Wuold you save {VIEWER} for Video open ?", ["Yes", "No"])
    assert caption(wine, app, video_label) == VIEWER
    keep.click("Yes")
    keep.wait_closed()

    assert (caption(wine, app, image_label), caption(wine, app, video_label)) == ("old image.exe", VIEWER)
    stored = settings(wine)
    assert (stored["PrgImg"], stored["PrgVideo"]) == (OLD_IMAGE, f"{TOOLS}\\{VIEWER}")
    assert not [name for name in wine.temp_files() if name.lower().startswith("~screen")]
    assert viewer_starts(tools) == []


def test_a_file_that_is_no_program_is_reported_and_snapmoth_goes_on(wine, snapmoth, tools):
    app = start(wine, snapmoth)
    image_label = child(app.window, text="old image.exe")

    choose(wine, app, image_label, NOT_A_PROGRAM)
    test = next_box(wine, app)
    assert test.text == "Test with " + NOT_A_PROGRAM
    test.click("Yes")

    report = next_box(wine, app, test)
    assert report.title == "Snapmoth"
    assert f"{TOOLS}\\{NOT_A_PROGRAM}" in report.text
    assert report.buttons == ["OK"]
    report.press("Return")

    keep = next_box(wine, app, report)
    assert keep.text == f"Wuold you save {NOT_A_PROGRAM} for ScreenShot open ?"
    keep.click("No")
    keep.wait_closed()
    assert app.process.running()
    assert caption(wine, app, image_label) == "old image.exe"
    assert settings(wine)["PrgImg"] == OLD_IMAGE
