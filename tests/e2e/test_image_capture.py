"""The image hotkey of the real Snapmoth.exe under Wine: the grab of the screen or of the active
window saved as the capture file and opened in the image program, the search for that program
through the bitmap association, the temporary directory, and what happens when there is nothing
to grab or the file cannot be written. Keys are real key presses into a pattern window.

A press reaches Snapmoth at its next 500 ms poll. To know when a press has been handled, a test
waits until the pattern window has seen the key (Wine has then recorded it for the key-state
query) and, a little over 50 ms later (see poll_now), sends the main window the poll's own timer
message: the answer comes once that poll, and any poll that was running before it, has returned.
"""
from __future__ import annotations

import math
import struct
import shutil
import subprocess
import time
from io import BytesIO
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

import pytest
from PIL import Image, ImageChops

from desktop import choose, wait_no_menu
from harness import REG_SZ, SETTINGS_KEY, WS_VISIBLE, WineSession, pattern_pixel, sz, wait_for

WM_COMMAND = 0x0111
WM_TIMER = 0x0113
IDOK = 1
TIMER1 = 1            # the id of the main window's hotkey poll timer
VK_HOME = 36
WS_POPUP = 0x80000000
MISSING_PROGRAM = r"Z:\nowhere\missing.exe"
PROG_ID = "SnapmothTest.bmpviewer"


def text(t: str) -> tuple[int, bytes]:
    return REG_SZ, sz(t)


# -- the image program stand-in -----------------------------------------------------------------

class Viewer:
    """testviewer.exe and the command lines it was started with."""

    def __init__(self, wine: WineSession):
        self.exe = wine.support_dir / "testviewer.exe"
        self.path = wine.to_windows_path(self.exe)
        self.log = wine.support_dir / "testviewer.exe.log"
        self.log.unlink(missing_ok=True)

    def starts(self) -> list[str]:
        if not self.log.exists():
            return []
        lines = self.log.read_text(encoding="utf-8").splitlines()
        return lines[0::2]  # each start writes its command line, then its current directory

    def wait_starts(self, count: int) -> list[str]:
        return wait_for(lambda: len(self.starts()) >= count and self.starts(), 5,
                        f"{count} start(s) of the image program")


@pytest.fixture
def viewer(wine):
    return Viewer(wine)


# -- the window that takes the keys --------------------------------------------------------------

@dataclass
class Pattern:
    title: str
    hwnd: int
    xid: int
    rect: list[int]           # outer rectangle on screen: left, top, right, bottom
    client_origin: list[int]  # on screen
    client_size: list[int]
    key_seen_at: float = 0.0  # time.monotonic() when it last saw a key the test sent


@pytest.fixture
def pattern(wine):
    """start(title, x, y, w, h) shows a patternwin.exe window, the X focus on it."""
    log = wine.support_dir / "patternwin.exe.log"
    log.unlink(missing_ok=True)
    started = []

    def start(title="Pattern", x=420, y=260, w=360, h=240) -> Pattern:
        started.append(wine.start(wine.support_dir / "patternwin.exe", title, str(x), str(y), str(w), str(h)))
        window = wine.wait_window(title, visible=True)
        xid = wine.x11_window(title)
        wine.focus(xid)
        return Pattern(title, window["hwnd"], xid, window["rect"], window["client_origin"], window["client_size"])

    yield start
    for process in started:
        wine.forget(process)


def keys_seen(wine, pattern: Pattern, vk: int) -> int:
    log = wine.support_dir / "patternwin.exe.log"
    if not log.exists():
        return 0
    return log.read_text(encoding="utf-8").splitlines().count(f"{pattern.title} keydown {vk}")


def wait_key_seen(wine, pattern: Pattern, vk: int, before: int, what: str) -> None:
    wait_for(lambda: keys_seen(wine, pattern, vk) > before, 5, f"the pattern window to see {what}")
    pattern.key_seen_at = time.monotonic()


def press(wine, pattern: Pattern, keysym="Home", vk=VK_HOME, focus=True) -> None:
    """A real press of the key in the pattern window, returning once Wine has recorded it."""
    before = keys_seen(wine, pattern, vk)
    if focus:
        wine.key(pattern.xid, keysym)
    else:  # the window keeps the X focus but cannot be focused again (it has no size)
        wine.press(keysym)
    wait_key_seen(wine, pattern, vk, before, keysym)


# Wine answers a thread's key-state query from what its previous query saw for 50 ms after it
# (a cache in NtUserGetAsyncKeyState), so a poll run sooner than that after a regular poll may
# read a newer press as not made. A poll run this long after the press arrived reads it.
KEY_STATE_CACHE = 0.06


def poll_now(wine, app, pattern: Pattern) -> None:
    """Runs one hotkey poll on Snapmoth's thread and returns when it, and any poll before it, is
    done: every key the pattern window has seen by then has been handled."""
    left = pattern.key_seen_at + KEY_STATE_CACHE - time.monotonic()
    if left > 0:
        time.sleep(left)  # not a wait for an event: the age the cache needs, see above
    answer = wine.inspect("send", str(app.window["hwnd"]), str(WM_TIMER), str(TIMER1), "0", "15000", timeout=30)
    assert answer["answered"], "Snapmoth did not run the poll"


# -- bitmap files and pictures -------------------------------------------------------------------

@dataclass(frozen=True)
class Bmp:
    data: bytes

    @property
    def off_bits(self) -> int:
        return struct.unpack_from("<I", self.data, 10)[0]

    @property
    def info(self) -> tuple:
        """biSize, biWidth, biHeight, biPlanes, biBitCount, biCompression, biSizeImage, x/y
        resolution, biClrUsed, biClrImportant."""
        return struct.unpack_from("<IiiHHIIiiII", self.data, 14)

    def check_headers(self, bits: int) -> None:
        width, height, bit_count = self.info[1], self.info[2], self.info[4]
        assert self.data[:2] == b"BM"
        assert struct.unpack_from("<I", self.data, 2)[0] == len(self.data), "bfSize"
        assert (self.info[0], self.info[3], bit_count, self.info[5]) == (40, 1, bits, 0)
        table = 256 if bits == 8 else 0
        assert self.info[9] == table, "biClrUsed"
        assert self.off_bits == 54 + 4 * table, "bfOffBits"
        stride = (width * bits + 31) // 32 * 4
        assert len(self.data) == self.off_bits + stride * height, "the pixels do not fill the file"

    def image(self) -> Image.Image:
        return Image.open(BytesIO(self.data)).convert("RGB")


def pattern_image(width: int, height: int) -> Image.Image:
    image = Image.new("RGB", (width, height))
    image.putdata([pattern_pixel(x, y, width, height) for y in range(height) for x in range(width)])
    return image


def difference(a: Image.Image, b: Image.Image) -> Optional[tuple]:
    """The box of the pixels that differ, None when the pictures are the same."""
    assert a.size == b.size, f"sizes differ: {a.size} and {b.size}"
    return ImageChops.difference(a, b).getbbox()


def client_of(image: Image.Image, pattern: Pattern, origin: tuple[int, int]) -> Image.Image:
    """The pattern window's client area in a picture whose top-left pixel is at origin on screen."""
    left = pattern.client_origin[0] - origin[0]
    top = pattern.client_origin[1] - origin[1]
    return image.crop((left, top, left + pattern.client_size[0], top + pattern.client_size[1]))


# -- tests ----------------------------------------------------------------------------------------

@dataclass(frozen=True)
class Capture:
    window: str                    # the Window setting
    format_img: str                # the FormatImg setting
    file_name: str
    temp_subdir: Optional[str]     # TMP set to this folder of the session's temporary directory


CAPTURES = [
    pytest.param(Capture("0", "0", "~screen.BMP", "dir with blanks"), id="entire screen, TMP with blanks"),
    pytest.param(Capture("1", "1", "~screen.PNG", None), id="active window, .PNG"),
]


@pytest.mark.parametrize("case", CAPTURES)
def test_the_hotkey_saves_the_grab_and_opens_it_in_the_image_program(wine, snapmoth, viewer, pattern, case):
    wine.clear_temp()
    temp = wine.temp_dir / case.temp_subdir if case.temp_subdir else wine.temp_dir
    temp.mkdir(exist_ok=True)
    env = {"TMP": wine.to_windows_path(temp)} if case.temp_subdir else None
    snapmoth({"Window": text(case.window), "FormatImg": text(case.format_img), "Main": text("0"),
              "PrgImg": text(viewer.path)}, env=env)
    window = pattern()

    wine.key(window.xid, "Home")
    # The deadline stands for "about a second": the press waits at most one 500 ms poll.
    starts = wait_for(viewer.starts, 3, "the image program to start")
    screen = wine.grab_screen()

    capture = temp / case.file_name
    assert starts == [f'"{viewer.path}" "{wine.to_windows_path(capture)}"'], \
        "the program must get the capture's path, quoted, as its one parameter"
    assert sorted(p.name for p in temp.iterdir() if p.is_file()) == [case.file_name]
    if case.file_name.endswith(".BMP"):
        bmp = Bmp(capture.read_bytes())
        bmp.check_headers(24)
        image = bmp.image()
    else:  # the format the name says
        with Image.open(capture) as opened:
            assert opened.format == "PNG"
            image = opened.convert("RGB")
    if case.window == "0":
        assert image.size == (wine.width, wine.height)
        origin = (0, 0)
    else:
        left, top, right, bottom = window.rect
        assert image.size == (right - left, bottom - top), "the grab is not the window's outer rectangle"
        origin = (left, top)
    assert difference(image, screen.crop((*origin, origin[0] + image.width, origin[1] + image.height))) is None, \
        "the capture differs from the screen"
    assert difference(client_of(image, window, origin), pattern_image(*window.client_size)) is None, \
        "the pattern window's client area is not the pattern"


def test_after_a_preset_chosen_from_the_tray_menu_home_grabs_the_users_window(wine, snapmoth, viewer, pattern):
    """The menu makes Snapmoth's hidden window the foreground one while it is open; the window the
    user had in front must have it back once a preset is chosen, for the active-window grab."""
    wine.clear_temp()
    app = snapmoth({"Window": text("1"), "Main": text("0"), "PrgImg": text(viewer.path)})
    window = pattern()
    wait_for(lambda: wine.foreground() == window.hwnd, 10, "the pattern window to take the foreground")
    # Wine's tray window takes the foreground when its icon is clicked, and a pointer that jumps
    # onto the icon passes over it unseen: what the user had in front is what the hotkey poll saw
    # last, as after a moment at the window it has.
    poll_now(wine, app, window)
    choose(wine, app.pid, "Image capture Key", "HOME")
    wait_no_menu(wine, app.pid)
    wait_for(lambda: wine.foreground() == window.hwnd, 5, "the pattern window to have the foreground back")
    assert wine.reg_dump(SETTINGS_KEY).values["HotKey"].text() == "36"

    wine.key(window.xid, "Home")  # focusing its X window leaves the foreground as it is
    starts = wait_for(viewer.starts, 3, "the image program to start")
    capture = wine.temp_dir / "~screen.BMP"
    assert starts == [f'"{viewer.path}" "{wine.to_windows_path(capture)}"']
    image = Bmp(capture.read_bytes()).image()
    left, top, right, bottom = window.rect
    assert image.size == (right - left, bottom - top), "the grab is not the pattern window"
    assert difference(client_of(image, window, (left, top)), pattern_image(*window.client_size)) is None


ASSOCIATIONS = [
    # (the command that opens .bmp files, %v standing for the test viewer; PrgImg afterwards,
    #  %v again; whether the viewer opens the capture)
    pytest.param('"%v" "%1"', "%v", True, id="a program by its full path"),
    pytest.param(r'"C:\windows\system32\SHIMGVW.DLL" %1', "mspaint.exe", False, id="a viewer in a DLL"),
    pytest.param(None, MISSING_PROGRAM, False, id="no association"),
]


@pytest.fixture
def bitmap_association(wine):
    """associate(command) makes .bmp files open with the command. (Wine's shell looks in
    HKEY_CLASSES_ROOT, which is HKLM\\Software\\Classes alone; HKCU\\Software\\Classes is not
    part of it.)"""
    keys = [r"HKCR\.bmp", rf"HKCR\{PROG_ID}"]
    for key in keys:
        assert not wine.reg_dump(key).exists, f"{key} exists before the test"

    def associate(command: str) -> None:
        wine.reg_set_sz(r"HKCR\.bmp", "", PROG_ID)
        wine.reg_set_sz(rf"HKCR\{PROG_ID}\shell\open\command", "", command)

    yield associate
    for key in keys:
        wine.reg_delete(key)


@pytest.mark.parametrize("command, program, opened", ASSOCIATIONS)
def test_a_missing_image_program_gives_way_to_the_bitmap_association(
        wine, snapmoth, viewer, pattern, bitmap_association, command, program, opened):
    if command is not None:
        bitmap_association(command.replace("%v", viewer.path))
    wine.clear_temp()
    app = snapmoth({"Window": text("1"), "Main": text("0"), "PrgImg": text(MISSING_PROGRAM)})
    window = pattern()

    press(wine, window)
    poll_now(wine, app, window)

    expected = program.replace("%v", viewer.path)
    assert wine.reg_dump(SETTINGS_KEY).values["PrgImg"].text() == expected
    assert wine.temp_files() == ["~screen.BMP"], "the probe file was left behind"
    if opened:
        assert viewer.wait_starts(1) == [f'"{viewer.path}" "{wine.temp_windows}\\~screen.BMP"']


APP_PATHS_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\mspaint.exe"


@pytest.fixture
def paint_program(wine):
    """place(where) puts the test viewer where the shell finds a paint program named by its bare
    name (Wine has none): "system32", on the search path, or "app paths", a folder of its own
    that the program's App Paths entry names. Returns its Windows path and its log."""
    placed = []

    def place(where: str) -> tuple[str, Path]:
        if where == "system32":
            exe = wine.prefix / "drive_c" / "windows" / "system32" / "mspaint.exe"
        else:
            exe = wine.root / "paint program" / "paint.exe"
            exe.parent.mkdir(exist_ok=True)
            wine.reg_set_sz(APP_PATHS_KEY, "", f'"{wine.to_windows_path(exe)}"')
        assert not exe.exists(), f"{exe} exists before the test"
        shutil.copy(wine.support_dir / "testviewer.exe", exe)
        placed.append(exe)
        windows_path = r"C:\windows\system32\mspaint.exe" if where == "system32" else wine.to_windows_path(exe)
        return windows_path, exe.with_name(exe.name + ".log")

    yield place
    wine.reg_delete(APP_PATHS_KEY)
    for exe in placed:
        exe.unlink()
        exe.with_name(exe.name + ".log").unlink(missing_ok=True)


@pytest.mark.parametrize("where", ["system32", "app paths"])
def test_the_paint_program_named_for_a_viewer_in_a_dll_opens_the_capture(
        wine, snapmoth, pattern, bitmap_association, paint_program, where):
    """The discovery names the paint program by its bare name; the shell would find it in its
    App Paths entry or on the search path, and so does the start: exactly that file opens."""
    program, log = paint_program(where)
    bitmap_association(r'"C:\windows\system32\SHIMGVW.DLL" %1')
    wine.clear_temp()
    app = snapmoth({"Window": text("1"), "Main": text("0"), "PrgImg": text(MISSING_PROGRAM)})
    window = pattern()

    for count in (1, 2):  # the bare name fails the existence test: each capture asks the shell again
        press(wine, window)
        poll_now(wine, app, window)
        assert wine.reg_dump(SETTINGS_KEY).values["PrgImg"].text() == "mspaint.exe"
        started = wait_for(lambda: log.exists() and len(log.read_text("utf-8").splitlines()[0::2]) >= count
                           and log.read_text("utf-8").splitlines()[0::2], 5, "the paint program to open the capture")
        assert [line.lower() for line in started] == \
            [f'"{program}" "{wine.temp_windows}\\~screen.BMP"'.lower()] * count
    assert wine.temp_files() == ["~screen.BMP"], "the probe file was left behind"


TEMP_DIRS = [
    pytest.param({"TMP": "T", "TEMP": "U"}, "T", id="tmp wins over temp"),
    pytest.param({"TMP": None, "TEMP": "U"}, "U", id="without tmp, temp"),
]


@pytest.mark.parametrize("variables, chosen", TEMP_DIRS)
def test_the_capture_goes_to_tmp_else_to_temp(wine, snapmoth, viewer, pattern, variables, chosen):
    wine.clear_temp()
    for name in ("T", "U"):
        (wine.temp_dir / name).mkdir()
    env = {name: None if sub is None else wine.to_windows_path(wine.temp_dir / sub)
           for name, sub in variables.items()}
    app = snapmoth({"Window": text("1"), "Main": text("0"), "PrgImg": text(viewer.path)}, env=env)
    window = pattern()

    press(wine, window)
    poll_now(wine, app, window)

    assert {name: sorted(p.name for p in (wine.temp_dir / name).iterdir()) for name in ("T", "U")} == \
        {name: ["~screen.BMP"] if name == chosen else [] for name in ("T", "U")}
    capture = wine.to_windows_path(wine.temp_dir / chosen / "~screen.BMP")
    assert viewer.wait_starts(1) == [f'"{viewer.path}" "{capture}"']


def test_the_program_started_is_exactly_the_path_checked(wine, snapmoth, pattern):
    """PrgImg names a folder literally called %USERNAME%. The program started must be that one,
    not the one the path names once the variable is expanded."""
    user = wine.inspect("env")["vars"]["USERNAME"]
    base = wine.root / "programs named by variables"
    viewers = {}
    for folder in ("%USERNAME%", user):
        (base / folder).mkdir(parents=True, exist_ok=True)
        viewers[folder] = base / folder / "viewer.exe"
        shutil.copy(wine.support_dir / "testviewer.exe", viewers[folder])
        viewers[folder].with_name("viewer.exe.log").unlink(missing_ok=True)
    literal = wine.to_windows_path(viewers["%USERNAME%"])
    wine.clear_temp()
    app = snapmoth({"Window": text("1"), "Main": text("0"), "PrgImg": text(literal)})
    window = pattern()

    press(wine, window)
    poll_now(wine, app, window)
    log = viewers["%USERNAME%"].with_name("viewer.exe.log")
    started = wait_for(lambda: log.exists() and log.read_text("utf-8").splitlines()[0::2], 5, "the literal viewer")
    assert started == [f'"{literal}" "{wine.temp_windows}\\~screen.BMP"']
    assert not viewers[user].with_name("viewer.exe.log").exists(), "the expanded path was started"


def test_a_capture_that_cannot_be_written_is_reported_and_the_next_one_works(wine, snapmoth, viewer, pattern):
    wine.clear_temp()
    app = snapmoth({"Window": text("1"), "Main": text("0"), "PrgImg": text(viewer.path)})
    window = pattern()
    capture = wine.temp_dir / "~screen.BMP"
    capture_path = wine.to_windows_path(capture)

    def message_boxes():
        return [w for w in wine.windows(pid=app.pid) if w["class"] == "#32770" and w["visible"]]

    wine.inspect("hold-file", capture_path)
    try:
        press(wine, window)
        box = wait_for(message_boxes, 5, "a message box")
        assert len(message_boxes()) == 1
        assert box[0]["title"] == "Snapmoth"
        texts = [c["text"] for c in box[0]["children"] if c["class"] == "Static" and c["text"]]
        assert texts == [f"Could not save the capture:\r\n{capture_path}"]
        assert capture.stat().st_size == 0, "the held file was written"
        assert viewer.starts() == [], "the image program was started without a capture"

        wine.inspect("post", str(box[0]["hwnd"]), str(WM_COMMAND), str(IDOK), "0")
        wait_for(lambda: not message_boxes(), 5, "the message box to close")
    finally:
        wine.inspect("release-file", capture_path)

    # The poll after a report forgets the keys (they may have waited behind the box): that one is
    # run first, so that the next press is read by a poll that counts.
    poll_now(wine, app, window)
    press(wine, window)
    poll_now(wine, app, window)
    assert viewer.wait_starts(1) == [f'"{viewer.path}" "{capture_path}"']
    left, top, right, bottom = window.rect
    assert Bmp(capture.read_bytes()).image().size == (right - left, bottom - top)


def test_an_empty_foreground_window_is_not_captured(wine, snapmoth, viewer, pattern):
    wine.clear_temp()
    app = snapmoth({"Window": text("1"), "Main": text("0"), "PrgImg": text(viewer.path)})
    window = pattern()
    # A popup style lets the window shrink to nothing; it keeps the foreground and the X focus.
    shrunk = wine.inspect("reshape", str(window.hwnd), str(WS_POPUP | WS_VISIBLE), "420", "260", "0", "0")
    assert shrunk["rect"] == [420, 260, 420, 260]
    assert wine.foreground() == window.hwnd

    press(wine, window, focus=False)
    poll_now(wine, app, window)
    assert wine.temp_files() == []

    # The same window, given a size again, is captured by the next press.
    wine.inspect("reshape", str(window.hwnd), str(WS_POPUP | WS_VISIBLE), "420", "260", "200", "100")
    press(wine, window, focus=False)
    poll_now(wine, app, window)
    assert Bmp((wine.temp_dir / "~screen.BMP").read_bytes()).image().size == (200, 100)
    assert len(viewer.wait_starts(1)) == 1


@pytest.fixture
def no_autorepeat(wine):
    """Switches the X server's key repeat off, so that a held key is one press that stays down."""
    from Xlib import X, display as xdisplay

    def set_repeat(mode):
        d = xdisplay.Display(wine.display)
        try:
            d.change_keyboard_control(auto_repeat_mode=mode)
            d.sync()
        finally:
            d.close()

    set_repeat(X.AutoRepeatModeOff)
    yield
    set_repeat(X.AutoRepeatModeDefault)


def test_a_held_hotkey_captures_at_every_poll(wine, snapmoth, pattern, no_autorepeat):
    wine.clear_temp()
    # No image program: the captures come faster than any program would start.
    app = snapmoth({"Window": text("1"), "Main": text("0")})
    window = pattern()
    capture = wine.temp_dir / "~screen.BMP"

    before = keys_seen(wine, window, VK_HOME)
    wine.key_down(window.xid, "Home")
    try:
        wait_key_seen(wine, window, VK_HOME, before, "Home")
        # Only the first poll sees a new press; the later ones see the key still down.
        for _ in range(3):
            poll_now(wine, app, window)  # lets a poll that began before the file goes finish writing it
            capture.unlink(missing_ok=True)
            poll_now(wine, app, window)
            assert capture.exists(), "a poll did not capture while the key was down"
    finally:
        wine.key_up("Home")
    # Key events arrive in order: once a later key is seen, the release has been recorded.
    press(wine, window, "a", 0x41, focus=False)
    poll_now(wine, app, window)
    capture.unlink(missing_ok=True)
    poll_now(wine, app, window)
    assert not capture.exists(), "a poll captured after the key was released"
    assert keys_seen(wine, window, VK_HOME) == before + 1, "the key repeated: this test needs a single press"


# -- a 256-colour display --------------------------------------------------------------------------

@pytest.fixture(scope="module")
def wine8(wine):
    with WineSession(wine.build_dir, name="depth8", screen="1024x768x8") as session:
        yield session


def test_on_a_256_colour_display_the_capture_has_the_palette_as_colour_table(wine8):
    viewer = Viewer(wine8)
    wine8.reg_delete(r"Software\Orvelin")
    for name, value in {"Window": "0", "Main": "0", "PrgImg": viewer.path}.items():
        wine8.reg_set_sz(SETTINGS_KEY, name, value)
    app = wine8.start(wine8.win_dir / "Snapmoth.exe")
    patternwin = wine8.start(wine8.support_dir / "patternwin.exe", "Pattern", "420", "260", "360", "240")
    try:
        wine8.wait_window("Snapmoth", pid=app.pid)
        wine8.wait_idle(app)
        info = wine8.wait_window("Pattern", visible=True)
        window = Pattern("Pattern", info["hwnd"], wine8.x11_window("Pattern"), info["rect"],
                         info["client_origin"], info["client_size"])
        wine8.key(window.xid, "Home")
        wait_for(viewer.starts, 3, "the image program to start")
    finally:
        wine8.forget(patternwin)
        wine8.forget(app)

    bmp = Bmp((wine8.temp_dir / "~screen.BMP").read_bytes())
    bmp.check_headers(8)
    image = bmp.image()
    assert image.size == (wine8.width, wine8.height)
    assert difference(client_of(image, window, (0, 0)), pattern_image(*window.client_size)) is None, \
        "the pattern's colours did not survive the colour table"


def test_on_a_256_colour_display_the_grab_tests_pass(wine8):
    """The Win32 tests of the grab and the saver, which take the palette branch on this display.
    (Those of the foreground window have nothing to do with colours, and are slow to end.)"""
    exe = wine8.win_dir / "tests" / "win_tests.exe"
    result = wine8.wine(exe, "--gtest_brief=1",
                        "--gtest_filter=GrabTest.*:PictureSaverTest.*:-GrabTest.PictureOfForegroundWindow*",
                        timeout=300, cwd=wine8.root)
    output = result.stdout + result.stderr
    assert result.returncode == 0, f"win_tests.exe failed at depth 8:\n{output}"
    assert "[  PASSED  ] 7 tests" in output, output


# -- the formats the extensions name ---------------------------------------------------------------

MAGICK = ("/usr/bin/identify", "/usr/bin/convert")  # Debian's imagemagick


@dataclass(frozen=True)
class Format:
    index: str                 # the FormatImg setting
    extension: str
    names: tuple[str, ...]     # what ImageMagick's identify and PIL call it
    lossy: bool                # JPEG: close to the pixels, not the pixels


FORMATS = [
    Format("0", "BMP", ("BMP3", "BMP"), False),
    Format("1", "PNG", ("PNG", "PNG"), False),
    Format("2", "JPG", ("JPEG", "JPEG"), True),
    Format("3", "PCX", ("PCX", "PCX"), False),
    Format("4", "TGA", ("TGA", "TGA"), False),
    Format("5", "GIF", ("GIF", "GIF"), False),
    Format("6", "TIF", ("TIFF", "TIFF"), False),
]


def psnr(a: Image.Image, b: Image.Image) -> float:
    assert a.size == b.size, f"sizes differ: {a.size} and {b.size}"
    squares = sum((x - y) ** 2 for x, y in zip(a.tobytes(), b.tobytes()))
    return float("inf") if squares == 0 else 10 * math.log10(255 * 255 * len(a.tobytes()) / squares)


def decoded_by_both(path: Path, fmt: Format) -> list[tuple[str, Image.Image]]:
    """The file as ImageMagick and as PIL read it, each checked to name the format the extension
    says."""
    identify, convert = MAGICK
    named = subprocess.run([identify, "-format", "%m %w %h\n", str(path)], capture_output=True, text=True, timeout=60)
    assert named.returncode == 0, f"ImageMagick cannot read {path.name}: {named.stderr}"
    kind, width, height = named.stdout.split()
    assert kind == fmt.names[0], f"ImageMagick takes {path.name} for {kind}"
    raw = subprocess.run([convert, str(path), "-depth", "8", "rgb:-"], capture_output=True, timeout=60)
    assert raw.returncode == 0, raw.stderr.decode(errors="replace")
    magick = Image.frombytes("RGB", (int(width), int(height)), raw.stdout)
    with Image.open(path) as opened:
        assert opened.format == fmt.names[1], f"PIL takes {path.name} for {opened.format}"
        pil = opened.convert("RGB")
    return [("ImageMagick", magick), ("PIL", pil)]


def capture_as(wine, snapmoth, viewer, pattern, fmt: Format) -> Path:
    """The entire screen captured with FormatImg set to the format."""
    wine.clear_temp()
    viewer.log.unlink(missing_ok=True)
    snapmoth({"Window": text("0"), "FormatImg": text(fmt.index), "Main": text("0"), "PrgImg": text(viewer.path)})
    window = pattern()
    wine.key(window.xid, "Home")
    wait_for(viewer.starts, 5, "the image program to start")
    capture = wine.temp_dir / f"~screen.{fmt.extension}"
    assert wine.temp_files() == [capture.name]
    return capture


def check_pixels(what: str, image: Image.Image, reference: Image.Image, fmt: Format) -> None:
    if fmt.lossy:
        assert psnr(image, reference) >= 30, f"{what}: {psnr(image, reference):.1f} dB"
    else:
        assert difference(image, reference) is None, f"{what} differs from the capture at {difference(image, reference)}"


@pytest.mark.parametrize("fmt", FORMATS, ids=[f.extension for f in FORMATS])
def test_the_capture_file_holds_the_format_its_name_says(wine, snapmoth, viewer, pattern, fmt):
    capture = capture_as(wine, snapmoth, viewer, pattern, fmt)
    screen = wine.grab_screen()
    if fmt.extension == "BMP":
        # The bitmap file stays as it was, byte for byte what its headers and the pixels give.
        Bmp(capture.read_bytes()).check_headers(24)
    if fmt.extension == "GIF" and len(screen.getcolors(1 << 24)) > 256:
        # Wine draws the windows' captions with smoothed text, so the screen holds more colours
        # than a GIF's palette: it comes close. (With 256 colours or fewer it loses nothing: the
        # 256-colour display's test below.)
        fmt = Format(fmt.index, fmt.extension, fmt.names, lossy=True)
    for reader, image in decoded_by_both(capture, fmt):
        check_pixels(f"{reader}'s {capture.name}", image, screen, fmt)


def test_on_a_256_colour_display_every_format_holds_the_pixels_of_the_bitmap(wine8):
    """With a palette device the picture is 8 bits with a colour table: each format keeps the
    colours of the table (JPEG, true colour only, comes close)."""
    viewer = Viewer(wine8)
    patternwin = wine8.start(wine8.support_dir / "patternwin.exe", "Pattern", "420", "260", "360", "240")
    files = {}
    try:
        info = wine8.wait_window("Pattern", visible=True)
        xid = wine8.x11_window("Pattern")
        for fmt in FORMATS:
            wine8.reg_delete(r"Software\Orvelin")
            for name, value in {"Window": "0", "Main": "0", "PrgImg": viewer.path, "FormatImg": fmt.index}.items():
                wine8.reg_set_sz(SETTINGS_KEY, name, value)
            viewer.log.unlink(missing_ok=True)
            app = wine8.start(wine8.win_dir / "Snapmoth.exe")
            try:
                wine8.wait_window("Snapmoth", pid=app.pid)
                wine8.wait_idle(app)
                wine8.key(xid, "Home")
                wait_for(viewer.starts, 5, f"the image program to open the {fmt.extension} capture")
            finally:
                wine8.forget(app)
            path = wine8.temp_dir / f"~screen.{fmt.extension}"
            files[fmt.extension] = path.read_bytes()
            path.unlink()
    finally:
        wine8.forget(patternwin)
    reference = Bmp(files["BMP"]).image()
    window = Pattern("Pattern", info["hwnd"], 0, info["rect"], info["client_origin"], info["client_size"])
    assert difference(client_of(reference, window, (0, 0)), pattern_image(*window.client_size)) is None
    problems = []
    for fmt in FORMATS[1:]:
        path = wine8.root / f"~screen.{fmt.extension}"
        path.write_bytes(files[fmt.extension])
        for reader, image in decoded_by_both(path, fmt):
            try:
                check_pixels(f"{reader}'s {path.name}", image, reference, fmt)
            except AssertionError as e:
                problems.append(str(e))
    assert not problems, "\n".join(problems)
