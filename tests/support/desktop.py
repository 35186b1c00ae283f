"""What a user sees and touches of Snapmoth under Wine with no window manager: the icon in Wine's
own tray window, the popup menus, the controls of a window found by their place, the close box,
and a copy of the test viewer to stand in for the image program.

Facts about Wine 8 this relies on (checked on this machine):
- With no XEmbed tray, Wine's explorer shows every tray icon as a 20 x 20 child window of class
  "__winex11_tray_icon" inside a top-level "Wine System Tray" window at the top left of the
  screen, under any window placed there later; the tray window hides when its last icon goes
  (the icons of a process that dies are cleaned up too).
- A popup menu is a "#32768" window of the owner's thread; its HMENU cannot be read from another
  process, so the inspector reads it from inside through menu_probe.dll.
- Without a window manager X has the focus follow the pointer: keys sent without focusing a
  window first reach an open popup menu under the pointer.
- Without a window manager Wine draws no caption. With the X11 driver's "Decorated" set to "N"
  (per program under AppDefaults), Wine draws the caption itself, and a click on its close box is
  a real WM_NCLBUTTONDOWN on HTCLOSE.
"""
from __future__ import annotations

import shutil
import time
from contextlib import contextmanager
from pathlib import Path
from typing import Callable, Iterator, Optional, Sequence

from harness import DOUBLE_CLICK_SECONDS, HarnessError, WineSession, wait_for

TRAY_TITLE = "Wine System Tray"
HTCLOSE = 20


def settled(grab: Callable[[], object], box: Optional[tuple[int, int, int, int]] = None):
    """The screen that grab() takes (or the part of it in box) once two grabs in a row agree: every
    window there has painted."""
    last = [None]

    def same():
        image = grab()
        if box is not None:
            image = image.crop(box)
        if last[0] is not None and image.tobytes() == last[0].tobytes():
            return image
        last[0] = image
        return None
    return wait_for(same, 20, "the screen to settle", interval=0.3)


def centre(rect: Sequence[int]) -> tuple[int, int]:
    return (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2


# -- the tray ----------------------------------------------------------------------------------

def tray_icons(wine: WineSession) -> list[tuple[int, int, int, int]]:
    """Screen rectangles of the icons Wine's tray window shows now (none when it is hidden)."""
    icons = []
    for tray in wine.windows(title=TRAY_TITLE):
        if not tray["visible"]:
            continue
        ox, oy = tray["client_origin"]
        for icon in tray["children"]:
            if icon["class"] == "__winex11_tray_icon" and icon["visible"]:
                left, top, right, bottom = icon["rect_in_top"]
                icons.append((ox + left, oy + top, ox + right, oy + bottom))
    return icons


def tray_in_the_corner(wine: WineSession) -> None:
    """Moves Wine's tray window to the bottom right corner of the screen, where a notification
    area would be. Wine puts it, and every window without a place of its own, at the top left, so
    the settings window or the picker would cover it there. It keeps the place once moved."""
    for tray in wine.windows(title=TRAY_TITLE):
        left, top, right, bottom = tray["rect"]
        width, height = right - left, bottom - top
        if (right, bottom) != (wine.width, wine.height):
            wine.inspect("reshape", str(tray["hwnd"]), str(tray["style"]), str(wine.width - width),
                         str(wine.height - height), str(width), str(height))


def the_tray_icon(wine: WineSession) -> tuple[int, int, int, int]:
    """The one icon of the tray (Snapmoth's: the tests run no other program that adds one)."""
    tray_in_the_corner(wine)
    icons = wait_for(lambda: tray_icons(wine), 10, "an icon in Wine's tray window")
    if len(icons) != 1:
        raise HarnessError(f"the tray shows {len(icons)} icons, expected only Snapmoth's")
    return icons[0]


# -- popup menus ---------------------------------------------------------------------------------

def wait_menus(wine: WineSession, pid: int, count: int, timeout: float = 10) -> list[dict]:
    """The process's open popup menus once exactly count of them show, latest first."""
    def shown():
        menus = wine.popup_menus(pid)
        return menus if len(menus) == count else None
    return wait_for(shown, timeout, f"{count} open popup menu(s) of process {pid}")


def wait_no_menu(wine: WineSession, pid: int, timeout: float = 10) -> None:
    wait_for(lambda: not wine.popup_menus(pid), timeout, f"the popup menus of process {pid} to close")


# Two clicks on the icon within the double-click time (500 ms by default) are a double click,
# which opens no menu; clicks in the menu between them do not break the pair, as they go to
# another thread's windows.
_last_icon_click = -1e9


def click_tray_icon(wine: WineSession, button: int = 1) -> None:
    """A single click on the icon: one that Wine cannot take for the second of a double click."""
    global _last_icon_click
    icon = the_tray_icon(wine)
    wait = _last_icon_click + DOUBLE_CLICK_SECONDS - time.monotonic()
    if wait > 0:
        time.sleep(wait)
    wine.click(*centre(icon), button=button)
    _last_icon_click = time.monotonic()


def open_tray_menu(wine: WineSession, pid: int, button: int = 1) -> dict:
    """Clicks the tray icon and returns the menu that opens. Keys pressed then without focusing a
    window reach the menu under the pointer (in an unmanaged session the click gave the X focus to
    the tray window, which is the explorer's: it goes back to the pointer)."""
    click_tray_icon(wine, button)
    menu = wait_menus(wine, pid, 1)[0]
    if not wine.managed:
        wine.focus_to_pointer()
    return menu


def item(menu: dict, text: str) -> dict:
    """The item of an open menu ({hwnd, rect, menu}) or of an item list, by its text."""
    items = menu["menu"]["items"] if "menu" in menu else menu
    found = [i for i in items if i["text"] == text]
    if len(found) != 1:
        raise HarnessError(f"{len(found)} items named {text!r} among {[i['text'] for i in items]}")
    return found[0]


def click_item(wine: WineSession, menu: dict, text: str) -> None:
    """A real click on the middle of a shown menu item."""
    target = item(menu, text)
    if target["rect"] is None:
        raise HarnessError(f"the item {text!r} is not on the screen")
    wine.click(*centre(target["rect"]))


def choose(wine: WineSession, pid: int, *path: str) -> None:
    """Opens the tray menu and clicks through it, e.g. choose(wine, pid, "Image capture Key",
    "PAGE UP"): every name but the last opens a submenu."""
    menu = open_tray_menu(wine, pid)
    for depth, text in enumerate(path):
        click_item(wine, menu, text)
        if depth + 1 < len(path):
            menu = wait_menus(wine, pid, depth + 2)[0]


def outline(items: Optional[list[dict]]) -> Optional[list]:
    """The texts and check marks of a menu tree, as (text, checked) or (text, checked, subtree)."""
    if items is None:
        return None
    shown = []
    for i in items:
        if i["separator"]:
            shown.append("-")
        elif i["submenu"] is not None:
            shown.append((i["text"], i["checked"], outline(i["submenu"])))
        else:
            shown.append((i["text"], i["checked"]))
    return shown


# -- windows and controls ----------------------------------------------------------------------

def child_at(window: dict, cls: str, rect: Sequence[int], parent: Optional[dict] = None) -> dict:
    """The child control of the class at exactly rect in its parent's client area (the window
    itself when parent is None)."""
    parent_hwnd = (parent or window)["hwnd"]
    found = [c for c in window["children"]
             if c["parent"] == parent_hwnd and c["class"] == cls and c["rect"] == list(rect)]
    if len(found) != 1:
        near = [(c["text"][:30], c["rect"]) for c in window["children"]
                if c["parent"] == parent_hwnd and c["class"] == cls]
        raise HarnessError(f"{len(found)} {cls} controls at {list(rect)}; the {cls} controls there: {near}")
    return found[0]


def screen_rect(window: dict, control: dict) -> tuple[int, int, int, int]:
    ox, oy = window["client_origin"]
    left, top, right, bottom = control["rect_in_top"]
    return ox + left, oy + top, ox + right, oy + bottom


def click_control(wine: WineSession, window: dict, control: dict) -> None:
    wine.click(*centre(screen_rect(window, control)))


def close_box(wine: WineSession, window: dict) -> tuple[int, int]:
    """The screen point of the close box Wine draws (see wine_draws_captions), checked with
    the window's own hit test."""
    left, top, right, _ = window["rect"]
    border = window["client_origin"][0] - left
    caption = window["client_origin"][1] - top - border
    point = (right - border - caption // 2 - 1, top + border + caption // 2)
    hit = wine.inspect("hittest", str(window["hwnd"]), str(point[0]), str(point[1]))["hit"]
    if hit != HTCLOSE:
        raise HarnessError(f"{point} hits {hit} in {window['title']!r}, not its close box")
    return point


@contextmanager
def wine_draws_captions(wine: WineSession, exe: str = "Snapmoth.exe") -> Iterator[None]:
    """Programs of that name started inside the block get their caption and close box drawn by
    Wine itself, as there is no window manager to draw them."""
    key = rf"Software\Wine\AppDefaults\{exe}"
    wine.reg_set_sz(key + r"\X11 Driver", "Decorated", "N")
    try:
        yield
    finally:
        wine.reg_delete(key)


# -- the stand-in viewer -------------------------------------------------------------------------

class Viewer:
    """A private copy of testviewer.exe: every start appends its command line to its log."""

    def __init__(self, wine: WineSession, name: str):
        folder = wine.root / "viewers" / name
        if folder.exists():
            shutil.rmtree(folder)
        folder.mkdir(parents=True)
        self.exe = folder / "testviewer.exe"
        shutil.copyfile(wine.support_dir / "testviewer.exe", self.exe)
        self.windows_path = wine.to_windows_path(self.exe)
        self.log = Path(str(self.exe) + ".log")

    def starts(self) -> list[str]:
        """The command lines it was started with, oldest first."""
        if not self.log.exists():
            return []
        lines = self.log.read_text(encoding="utf-8").splitlines()
        return lines[0::2]
