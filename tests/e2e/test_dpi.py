"""The real Snapmoth.exe at 96, 120, 144 and 192 dots per inch under Wine, each on a screen of a
size such displays have, in a session of its own (Wine takes the DPI from the prefix's
HKCU\\Control Panel\\Desktop LogPixels when a program starts): the settings window and the hotkey
picker lie inside the work area, laid out at the screen's DPI where that fits, and shrunk just
enough where it does not (the picker at 144 on a 1280-pixel screen, the settings window at 192
on a 1200-pixel high one). A picture of the screen is kept in the session's folder.

(That every caption of the picker's board is shown whole at these DPIs is measured in the
window's own fonts by tests/win, LayoutBuilder.EveryCaptionOfThePickersBoardIsShownWholeAtEveryDpi.)"""
from __future__ import annotations

from dataclasses import dataclass

import pytest

from conftest import BUILD, MAIN_TITLE, ORVELIN_KEY
from desktop import click_control, settled
from harness import REG_DWORD, WineSession, dword

SETTINGS_CLIENT_TWIPS = (9465, 8925)
PICKER_CLIENT_TWIPS = (13080, 4425)
PICKER_TITLE = "Shot2Draw - HotKey"


@dataclass(frozen=True)
class Display:
    dpi: int
    screen: str
    settings_shrinks: bool
    picker_shrinks: bool

    @property
    def size(self) -> tuple[int, int]:
        width, height, _ = self.screen.split("x")
        return int(width), int(height)


DISPLAYS = [
    Display(96, "1024x768x24", False, False),
    Display(120, "1280x800x24", False, False),
    Display(144, "1280x1024x24", False, True),   # the picker's 1308 pixels do not fit
    Display(192, "1920x1200x24", True, False),   # the settings window's 1190 pixels and frame do not
]


def pixels(twips: int, dpi: int) -> int:
    return (twips * dpi + 720) // 1440


def start_at(display: Display):
    wine = WineSession(BUILD, name=f"dpi{display.dpi}", screen=display.screen)
    wine.open()
    wine.reg_set(r"Control Panel\Desktop", "LogPixels", REG_DWORD, dword(display.dpi))
    return wine


@pytest.fixture(params=DISPLAYS, ids=[f"{d.dpi} dpi" for d in DISPLAYS])
def display(request):
    shown = request.param
    wine = start_at(shown)
    try:
        yield shown, wine
    finally:
        wine.close()


def inside(rect, size) -> bool:
    left, top, right, bottom = rect
    return left >= 0 and top >= 0 and right <= size[0] and bottom <= size[1]


def check_size(what: str, window: dict, twips: tuple[int, int], display: Display, shrinks: bool) -> list[str]:
    at_dpi = [pixels(t, display.dpi) for t in twips]
    client = window["client_size"]
    if not shrinks:
        return [] if client == at_dpi else [f"{what}: client area {client}, not {at_dpi} as laid out at {display.dpi}"]
    # Shrunk, but no more than it takes: one pixel of DPI less would still not fit (a few pixels).
    if not (client[0] < at_dpi[0] or client[1] < at_dpi[1]):
        return [f"{what}: client area {client} is not shrunk from {at_dpi}"]
    if max(a - c for a, c in zip(at_dpi, client)) > max(at_dpi) // 10:
        return [f"{what}: client area {client} is shrunk far more than from {at_dpi} to fit"]
    return []


def test_the_windows_lie_inside_the_work_area_at_each_dpi(display):
    shown, wine = display
    wine.reg_delete(ORVELIN_KEY)
    app = wine.start(wine.win_dir / "Snapmoth.exe")
    wine.wait_window(MAIN_TITLE, pid=app.pid)
    wine.wait_idle(app)
    main = wine.wait_window(MAIN_TITLE, pid=app.pid, visible=True)

    problems = []
    if not inside(main["rect"], shown.size):
        problems.append(f"the settings window at {main['rect']} leaves the {shown.size} screen")
    problems += check_size("the settings window", main, SETTINGS_CLIENT_TWIPS, shown, shown.settings_shrinks)

    # The picker opens over it from the image key's Modify button (found as the first push button
    # of the hotkey frame, whatever the DPI).
    modify = next(c for c in main["children"] if c["class"] == "Button" and c["text"] == "Modify")
    click_control(wine, main, modify)
    picker = wine.wait_window(PICKER_TITLE, visible=True, pid=app.pid)
    if not inside(picker["rect"], shown.size):
        problems.append(f"the picker at {picker['rect']} leaves the {shown.size} screen")
    problems += check_size("the picker", picker, PICKER_CLIENT_TWIPS, shown, shown.picker_shrinks)
    # Every key of the board is on the screen, F16 and Apply included.
    for control in picker["children"]:
        ox, oy = picker["client_origin"]
        left, top, right, bottom = control["rect_in_top"]
        if control["visible"] and not inside((ox + left, oy + top, ox + right, oy + bottom), shown.size):
            problems.append(f"{control['class']} {control['text']!r} of the picker is off the screen")

    settled(wine.grab_screen).save(wine.root / f"screen-{shown.dpi}dpi.png")
    wine.forget(app)
    assert not problems, "\n".join(problems)
