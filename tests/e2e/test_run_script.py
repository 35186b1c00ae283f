"""The README's run command, as a new user meets it on a machine with no display: scripts/run.sh
gives Snapmoth a private desktop with a window manager and a tray, a VNC server, and real Linux
programs that open its captures and recordings. The run is one script start shared by the tests
of this file, in the order a user goes: look at the desktop, capture, record, press Ctrl+C.

The test suite's own displays have no window manager; only this file's display has one."""
from __future__ import annotations

import json
import os
import socket
import struct
import subprocess
import time
from pathlib import Path

import pytest
from PIL import Image

from harness import wait_for
from run_script import RunScript, centre, close_box, open_files

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("SNAPMOTH_BUILD", REPO / "build")).resolve()

SCREEN = (1280, 1024)
HIDE_SECONDS = 1.5      # Wine waits 2 s for a window manager that does not answer
MENU_FIRST_ITEM = 11    # pixels from a Wine popup menu's top to the middle of its first item
TRAY_HEIGHT = 32        # as scripts/jwmrc has it
FRAMES = 3              # a short recording: uncompressed full-screen frames are 4 MB each


@pytest.fixture(scope="module")
def run():
    script = RunScript(BUILD, BUILD / "test-wine" / "run-script")
    try:
        script.start()
        yield script
    finally:
        script.stop()
        script.end_leftovers()


def bmp_size(path: Path) -> tuple[int, int]:
    header = path.read_bytes()[:26]
    assert header[:2] == b"BM", f"{path} is no bitmap file"
    width, height = struct.unpack_from("<ii", header, 18)
    return width, abs(height)


def test_the_desktop_has_a_window_manager_a_tray_and_a_vnc_server(run):
    desktop = run.desktop
    assert desktop.owner("WM_S0"), "no window manager runs on the private display"
    assert "saved but not opened" not in run.output(), "run.sh found no viewer"

    # The settings window, shown at the first start, is framed: caption and close box.
    window = run.settings_window()
    assert desktop.parent(window.xid) != desktop.root.id, "the settings window has no frame"
    assert desktop.frame_extents(window.xid)[2] >= 16, "the settings window has no caption"

    # Wine docked Snapmoth's icon in the tray instead of showing its own tray window.
    icon = run.tray_icon()
    assert not [w for w in desktop.top_levels() if w.title == "Wine System Tray" and w.mapped]
    assert icon.rect[1] >= SCREEN[1] - TRAY_HEIGHT, f"the icon is not in the tray along the bottom: {icon}"

    # The close box hides the window at once, and the icon's menu shows it again.
    run.click(*close_box(desktop, window))
    started = time.monotonic()
    run.wait_hidden(window, HIDE_SECONDS)
    assert time.monotonic() - started < HIDE_SECONDS
    menu = run.open_tray_menu()
    run.click(centre(menu.rect)[0], menu.rect[1] + MENU_FIRST_ITEM)  # "About Snapmoth"
    wait_for(lambda: (w := desktop.describe(window.xid)) and w.mapped, 10, "the settings window to show again")

    # VNC on this machine only, and only with the password.
    listening = Path("/proc/net/tcp").read_text().splitlines()[1:]
    port = f":{run.vnc_port:04X}"
    local = [line.split()[1] for line in listening if line.split()[1].endswith(port) and line.split()[3] == "0A"]
    assert local == [f"0100007F{port}"], f"the VNC server listens on {local}, not on 127.0.0.1 alone"
    with socket.create_connection(("127.0.0.1", run.vnc_port), timeout=10) as vnc:
        assert vnc.recv(12) == b"RFB 003.008\n"
        vnc.sendall(b"RFB 003.008\n")
        count = vnc.recv(1)[0]
        assert list(vnc.recv(count)) == [2], "the VNC server lets one in without the password"

    # The screen file is kept fresh.
    screen = run.run_dir / "screen.png"
    first = wait_for(lambda: screen.exists() and screen.stat().st_mtime_ns, 10, "screen.png")
    wait_for(lambda: screen.stat().st_mtime_ns != first, 10, "screen.png to be saved again")
    with Image.open(screen) as picture:
        assert picture.size == SCREEN


def test_home_opens_the_capture_in_an_image_viewer(run):
    run.key(run.settings_window(), "Home")
    window, args = wait_for(lambda: run.viewer_of("gpicview", "~screen.BMP"), 30,
                            "gpicview to show ~screen.BMP")
    capture = Path(os.path.realpath(args[-1]))
    assert capture == run.temp_dir().resolve() / "~screen.BMP"
    # gpicview names the picture and its size once it has read it.
    width, height = bmp_size(capture)
    wait_for(lambda: (w := run.desktop.describe(window.xid)) and w.title.startswith(f"~screen.BMP ({width}x{height})"),
             10, "gpicview's title to give the picture's size")


def test_a_recording_confirmed_with_full_frames_plays_in_a_video_player(run):
    temp = run.temp_dir()
    frames = lambda: sorted(p.name for p in temp.glob("~screen[0-9]*.bmp"))  # noqa: E731
    settings = run.settings_window()
    run.key(settings, "End")
    run.wait_client("Shot2Film")
    wait_for(lambda: len(frames()) >= FRAMES, 30, f"{FRAMES} frame files")
    run.key(settings, "End")
    dialog = run.wait_client("Video Compression")
    run.key(dialog, "Return")  # its list starts on "Full Frames (Uncompressed)"

    window, args = wait_for(lambda: run.viewer_of("ffplay", "capture.avi"), 60, "ffplay to play capture.avi")
    video = Path(os.path.realpath(args[-1]))
    assert video == temp.resolve() / "capture.avi"
    assert window.title == args[-1]
    wait_for(lambda: str(video) in open_files(window.pid), 10, "ffplay to read capture.avi")
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", str(video)],
                           capture_output=True, text=True, timeout=60)
    (stream,) = json.loads(probe.stdout)["streams"]
    assert stream["codec_name"] == "rawvideo"
    assert int(stream["nb_read_frames"]) >= FRAMES


def test_ctrl_c_ends_everything_the_script_started(run):
    display_socket = Path(f"/tmp/.X11-unix/X{run.display[1:]}")
    assert display_socket.exists()
    assert run.stop() == 130
    # The viewers are no children of the script: it closes their windows, so they end on their
    # own before the display goes, instead of losing it.
    wait_for(lambda: not run.leftovers(), 15, "every process of the run to end")
    assert not display_socket.exists()
    for lost_display in ("Fatal IO error", "X connection to"):
        assert lost_display not in run.output()
    assert not any(run.home.iterdir()), f"the run wrote into HOME: {list(run.home.rglob('*'))}"
