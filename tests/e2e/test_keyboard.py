"""The settings window of the real Snapmoth.exe without a mouse, under Wine: Tab goes through every
control a user acts on, the program labels and the uninstall link included, in the order they
are on screen; a label that has the focus shows a focus rectangle, and Space or Enter clicks it;
Escape hides the window as its close box does."""
from __future__ import annotations

import pytest
from PIL import ImageChops

from desktop import tray_icons
from dialogs import click, dialogs, press, wait_message_box
from harness import REG_SZ, sz, wait_for

# The controls the keyboard reaches, found by their place at 96 dots per inch (see the layout
# test of test_tray_and_windows.py): (class, [left, top, right, bottom] in the client area of
# the main window).
MODIFY_IMAGE_KEY = ("Button", (228, 228, 298, 245))
MODIFY_VIDEO_KEY = ("Button", (232, 296, 302, 313))
ENTIRE_SCREEN = ("Button", (360, 252, 465, 280))
ACTIVE_WINDOW = ("Button", (464, 252, 569, 280))
IMAGE_PROGRAM = ("Static", (472, 304, 612, 327))
VIDEO_PROGRAM = ("Static", (472, 328, 612, 351))
SHOW_AT_START = ("Button", (8, 568, 361, 589))
UNINSTALL = ("Static", (371, 568, 620, 585))
TAB_ORDER = [MODIFY_IMAGE_KEY, MODIFY_VIDEO_KEY, ENTIRE_SCREEN, IMAGE_PROGRAM, VIDEO_PROGRAM, SHOW_AT_START,
             UNINSTALL]

FILE_DIALOG = "Select program"


def control_at(window: dict, place: tuple) -> dict:
    """The control of the class whose rectangle in the window's client area is exactly rect."""
    cls, rect = place
    found = [c for c in window["children"] if c["class"] == cls and c["rect_in_top"] == list(rect)]
    assert len(found) == 1, f"{len(found)} {cls} controls at {rect}"
    return found[0]


def focused_place(wine, window: dict):
    """Which of the places above has the keyboard focus (None: another window or control)."""
    focus = wine.focus_window()
    for place in (*TAB_ORDER, ACTIVE_WINDOW):
        if control_at(window, place)["hwnd"] == focus:
            return place
    return None


def start(wine, snapmoth):
    app = snapmoth({"Window": (REG_SZ, sz("0"))})  # the capture area: the entire screen
    window = wine.wait_window("Snapmoth", pid=app.pid, visible=True)
    wait_for(lambda: wine.foreground() == window["hwnd"], 10, "the settings window to take the foreground")
    return app, window


def tab_to(wine, window: dict, place) -> None:
    for _ in range(len(TAB_ORDER) + 1):
        if focused_place(wine, window) == place:
            return
        press(wine, window, "Tab")
    assert focused_place(wine, window) == place, f"Tab never reached {place}"


def test_the_focus_starts_on_the_first_control_and_tab_visits_every_control_in_screen_order(wine, snapmoth):
    app, window = start(wine, snapmoth)
    assert wait_for(lambda: focused_place(wine, window), 5, "a control to have the focus") == TAB_ORDER[0]
    visited = []
    for _ in range(len(TAB_ORDER)):
        press(wine, window, "Tab")
        visited.append(wait_for(lambda: focused_place(wine, window), 5, "a control to take the focus"))
    assert visited == TAB_ORDER[1:] + TAB_ORDER[:1]
    press(wine, window, "shift+Tab")
    assert focused_place(wine, window) == TAB_ORDER[-1]
    assert app.process.running()


def label_pixels(wine, window: dict, place):
    ox, oy = window["client_origin"]
    left, top, right, bottom = place[1]
    return wine.grab_screen().crop((ox + left, oy + top, ox + right, oy + bottom))


def test_a_focused_program_label_shows_a_focus_rectangle_and_space_opens_its_file_dialog(wine, snapmoth):
    app, window = start(wine, snapmoth)
    unfocused = label_pixels(wine, window, IMAGE_PROGRAM)
    tab_to(wine, window, IMAGE_PROGRAM)

    # The focus rectangle: a dotted frame around the text, inside the label's border.
    box = wait_for(lambda: ImageChops.difference(label_pixels(wine, window, IMAGE_PROGRAM), unfocused).getbbox(),
                   5, "the label to change when it takes the focus")
    left, top, right, bottom = box
    focused = label_pixels(wine, window, IMAGE_PROGRAM)
    changed = ImageChops.difference(focused, unfocused)
    top_row = [changed.getpixel((x, top)) != (0, 0, 0) for x in range(left, right)]
    side = [changed.getpixel((left, y)) != (0, 0, 0) for y in range(top, bottom)]
    assert sum(top_row) * 3 >= len(top_row) and sum(side) * 3 >= len(side), \
        f"the change at {box} is no frame: {sum(top_row)}/{len(top_row)} along the top, {sum(side)}/{len(side)} down"
    assert right - left > 20 and bottom - top > 8, f"a frame of {box} cannot hold the program's name"

    press(wine, window, "space")
    dialog = wine.wait_window(FILE_DIALOG, visible=True, pid=app.pid)
    press(wine, dialog, "Escape")
    wait_for(lambda: not dialogs(wine, app.pid), 10, "the file dialog to close")
    assert app.process.running()
    wait_for(lambda: focused_place(wine, window) == IMAGE_PROGRAM, 5, "the label to have the focus back")


@pytest.mark.parametrize("how", ["Enter", "click"])
def test_the_video_program_label_has_the_focus_back_when_its_file_dialog_closes(wine, snapmoth, how):
    app, window = start(wine, snapmoth)
    if how == "Enter":
        tab_to(wine, window, VIDEO_PROGRAM)
        press(wine, window, "Return")
    else:
        click(wine, window, control_at(window, VIDEO_PROGRAM))
    dialog = wine.wait_window(FILE_DIALOG, visible=True, pid=app.pid)
    press(wine, dialog, "Escape")
    wait_for(lambda: not dialogs(wine, app.pid), 10, "the file dialog to close")
    wait_for(lambda: focused_place(wine, window) == VIDEO_PROGRAM, 5, "the label to have the focus back")


def test_enter_on_the_uninstall_link_clicks_it(wine, snapmoth):
    app, window = start(wine, snapmoth)
    tab_to(wine, window, UNINSTALL)
    press(wine, window, "Return")
    # The program in the build tree has no uninstaller beside it: the link says so.
    box = wait_message_box(wine, app.pid, "Snapmoth")
    assert box.text.startswith("No Uninstall file at ")
    box.press("Return")
    box.wait_closed()
    assert app.process.running()


def test_escape_hides_the_window_like_its_close_box_and_the_program_goes_on(wine, snapmoth):
    app, window = start(wine, snapmoth)
    tab_to(wine, window, MODIFY_VIDEO_KEY)  # Escape works wherever the focus is
    press(wine, window, "Escape")
    hidden = wine.wait_window("Snapmoth", pid=app.pid, visible=False)
    assert hidden["iconic"], "the close box leaves the window minimised as it hides it"
    assert app.process.running()
    assert len(tray_icons(wine)) == 1
    assert not wine.popup_menus(app.pid)
