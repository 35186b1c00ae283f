"""Windows as a user meets them under Wine: controls clicked with the real mouse, message boxes
read (text, buttons, default button, icon as drawn) and answered with real clicks or keys, and
the common file-open dialog typed into.

Facts about Wine 8 and xdotool this relies on (checked on this machine):
- Several windows may share a title (a message box carries the program's title, like its main
  window), so the X window is found by title and place (where the session puts it: see
  WineSession.x11_origin).
- `xdotool mousemove --sync` waits for the pointer to move and never returns when it is already
  there: a second click on the same control first nudges the pointer.
- A message box's text is the Static with id 0xFFFF, its icon the Static with id 1088 (also
  present, empty, when the box has no icon); the default button has the BS_DEFPUSHBUTTON style.
- Wine's message-box icons: critical is red, question blue, exclamation orange.
"""
from __future__ import annotations

import re
from dataclasses import dataclass
from typing import Optional

from harness import HarnessError, WineSession, wait_for

BS_TYPEMASK = 0x0F
BS_DEFPUSHBUTTON = 0x01
MESSAGE_TEXT_ID = 0xFFFF
MESSAGE_ICON_ID = 1088
LVM_GETITEMCOUNT = 0x1004
DIALOG_CLASS = "#32770"


def centre(window: dict, control: dict) -> tuple[int, int]:
    """The screen position of the middle of a control of a top-level window."""
    ox, oy = window["client_origin"]
    left, top, right, bottom = control["rect_in_top"]
    return ox + (left + right) // 2, oy + (top + bottom) // 2


def child(window: dict, *, text: Optional[str] = None, cls: Optional[str] = None,
          control_id: Optional[int] = None) -> dict:
    """The one visible control of the window that matches every given property."""
    found = [c for c in window["children"] if c["visible"]
             and (text is None or c["text"] == text) and (cls is None or c["class"] == cls)
             and (control_id is None or c["id"] == control_id)]
    if len(found) != 1:
        raise HarnessError(f"expected one control with text={text!r} class={cls!r} id={control_id!r} in "
                           f"{window['title']!r}, found {len(found)}")
    return found[0]


def click(wine: WineSession, window: dict, control: dict) -> None:
    x, y = centre(window, control)
    wine._x("mousemove", str(x + 2), str(y + 2))
    wine.click(x, y)


def x_window(wine: WineSession, window: dict, timeout: float = 10) -> int:
    """The X window of a top-level Wine window (see the module's notes)."""
    pattern = "^" + re.escape(window["title"]) + "$"

    def found():
        for xid in wine._x("search", "--onlyvisible", "--name", pattern).stdout.split():
            place = re.search(r"Position: (-?\d+),(-?\d+)", wine._x("getwindowgeometry", xid).stdout)
            if place and (int(place.group(1)), int(place.group(2))) == origin:
                return int(xid)
        return None
    origin = wine.x11_origin(window)
    return wait_for(found, timeout, f"the X window of {window['title']!r} at {origin}")


def press(wine: WineSession, window: dict, *keys: str) -> None:
    """Real key presses into the window (X keysym names)."""
    wine.key(x_window(wine, window), *keys)


def type_text(wine: WineSession, window: dict, text: str) -> None:
    wine.focus(x_window(wine, window))
    typed = wine._x("type", "--delay", "10", text)
    if typed.returncode:
        raise HarnessError(f"xdotool type failed: {typed.stderr}")


def dialogs(wine: WineSession, pid: int, title: Optional[str] = None) -> list[dict]:
    """The program's visible dialog windows (message boxes, the file dialog)."""
    return [w for w in wine.windows(pid=pid, title=title) if w["visible"] and w["class"] == DIALOG_CLASS]


def _icon_kind(pixels: list[tuple[int, int, int]]) -> Optional[str]:
    kinds = {
        "critical": lambda r, g, b: r > 180 and g < 110 and b < 110,
        "question": lambda r, g, b: b > 140 and r < 120,
        "exclamation": lambda r, g, b: r > 200 and 110 <= g <= 200 and b < 90,
    }
    counts = {kind: sum(1 for p in pixels if test(*p)) for kind, test in kinds.items()}
    kind, count = max(counts.items(), key=lambda item: item[1])
    return kind if count * 8 >= len(pixels) else None


@dataclass
class MessageBox:
    wine: WineSession
    window: dict

    @property
    def title(self) -> str:
        return self.window["title"]

    @property
    def text(self) -> str:
        return child(self.window, control_id=MESSAGE_TEXT_ID, cls="Static")["text"]

    @property
    def buttons(self) -> list[str]:
        return [c["text"].replace("&", "") for c in self.window["children"] if c["visible"] and c["class"] == "Button"]

    @property
    def default_button(self) -> Optional[str]:
        for c in self.window["children"]:
            if c["visible"] and c["class"] == "Button" and c["style"] & BS_TYPEMASK == BS_DEFPUSHBUTTON:
                return c["text"].replace("&", "")
        return None

    def icon(self) -> Optional[str]:
        """"critical", "question", "exclamation" or None, from the pixels shown in the icon's place."""
        icon = child(self.window, control_id=MESSAGE_ICON_ID)
        ox, oy = self.window["client_origin"]
        left, top, right, bottom = icon["rect_in_top"]
        return _icon_kind(list(self.wine.grab_screen().crop((ox + left, oy + top, ox + right, oy + bottom)).getdata()))

    def wait_icon(self, kind: str, timeout: float = 5) -> None:
        wait_for(lambda: self.icon() == kind, timeout, f"the {kind} icon in the box {self.text!r}")

    def click(self, button: str) -> None:
        """A real click on the button with this text (without its & mark)."""
        control = next(c for c in self.window["children"]
                       if c["visible"] and c["class"] == "Button" and c["text"].replace("&", "") == button)
        click(self.wine, self.window, control)

    def press(self, *keys: str) -> None:
        press(self.wine, self.window, *keys)

    def wait_closed(self, timeout: float = 10) -> None:
        hwnd = self.window["hwnd"]
        wait_for(lambda: not any(w["hwnd"] == hwnd and w["visible"] for w in self.wine.windows()), timeout,
                 f"the box {self.text!r} to close")


def wait_message_box(wine: WineSession, pid: int, title: str, timeout: float = 15) -> MessageBox:
    """The program's visible message box with this title (the only one it shows)."""
    def found():
        boxes = [w for w in dialogs(wine, pid, title)
                 if any(c["id"] == MESSAGE_TEXT_ID and c["class"] == "Static" for c in w["children"])]
        return boxes[0] if len(boxes) == 1 else None
    return MessageBox(wine, wait_for(found, timeout, f"a message box titled {title!r}"))


def list_view_count(wine: WineSession, dialog_title: str, pid: int) -> Optional[int]:
    """How many entries the dialog's list view shows now; None while it changes folder (the
    view is made anew for each folder, and the old one may linger beside the new one)."""
    dialog = wine.wait_window(dialog_title, visible=True, pid=pid)
    views = [c for c in dialog["children"] if c["visible"] and c["class"] == "SysListView32"]
    if len(views) != 1:
        return None
    answer = wine.inspect("send", str(views[0]["hwnd"]), str(LVM_GETITEMCOUNT), "0", "0", "5000", check=False)
    return answer.get("result") if answer.get("answered") else None
