"""scripts/run.sh as a new user starts it, with no display, and its private desktop seen from
outside: the window manager's frames and client list, the tray's docked icons, the windows of
the viewers it opens, the VNC server; real clicks and key presses through xdotool.

Each RunScript has its own run folder (SNAPMOTH_RUN: the Wine prefix, the display's files, the
private XDG folders) and its own empty HOME, so it never shares the user's build/run or home.
Every program the script starts inherits SNAPMOTH_RUN, which is how a check finds whatever of a
run is still alive after it ended.

Facts this relies on (checked on this machine: Debian 12, Wine 8, JWM 2.4, gpicview, ffplay):
- Wine docks its tray icons in the tray that owns _NET_SYSTEM_TRAY_S0: each icon is an X window
  of class "explorer.exe" reparented into the owner's window.
- A Wine popup menu is an override-redirect X window of the program's class; its first item
  starts a few pixels below its top edge.
- JWM puts the frame's extents in _NET_FRAME_EXTENTS; the close box is the last square of the
  title bar, which is as high as the top extent.
- winebrowser hands a file to xdg-open as a file:// URL of the prefix's dosdevices path
  (.../dosdevices/c:/users/NAME/Temp/...); xdg-open waits for the program it starts.
- gpicview titles its window "NAME (WIDTHxHEIGHT) ZOOM%" once it has loaded the picture; ffplay
  titles its window with the path it was given and keeps the file open while it plays.
"""
from __future__ import annotations

import os
import re
import shutil
import signal
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

from Xlib import X, Xatom, display as xdisplay
from Xlib.error import BadWindow, XError

from harness import HarnessError, wait_for

REPO = Path(__file__).resolve().parents[2]
SETTINGS_TITLE = "Snapmoth"
APP_CLASS = "snapmoth.exe"
TRAY_CLASS = "explorer.exe"  # Wine's explorer owns every tray icon's window


@dataclass(frozen=True)
class XWindow:
    """One X window as the checks see it: id, class, title, pid, place on the screen."""
    xid: int
    wm_class: Optional[str]
    title: str
    pid: Optional[int]
    rect: tuple[int, int, int, int]   # left, top, right, bottom on the screen
    mapped: bool
    override_redirect: bool


class Desktop:
    """A connection to an X display, and the questions the checks ask it."""

    def __init__(self, name: str):
        self.name = name
        self.d = xdisplay.Display(name)
        self.root = self.d.screen().root
        self._atoms: dict[str, int] = {}

    def close(self) -> None:
        self.d.close()

    def atom(self, name: str) -> int:
        if name not in self._atoms:
            self._atoms[name] = self.d.intern_atom(name)
        return self._atoms[name]

    def owner(self, selection: str) -> Optional[int]:
        owner = self.d.get_selection_owner(self.atom(selection))
        return None if owner == X.NONE else owner.id

    def _property(self, window, name: str, type_=X.AnyPropertyType):
        prop = window.get_full_property(self.atom(name), type_)
        return prop.value if prop else None

    def describe(self, xid: int) -> Optional[XWindow]:
        """The window, or None once it is gone."""
        w = self.d.create_resource_object("window", xid)
        try:
            wm_class = w.get_wm_class()
            name = self._property(w, "_NET_WM_NAME", self.atom("UTF8_STRING"))
            title = name.decode("utf-8", "replace") if name is not None else (w.get_wm_name() or "")
            if isinstance(title, bytes):
                title = title.decode("latin-1")
            pid = self._property(w, "_NET_WM_PID", Xatom.CARDINAL)
            geometry = w.get_geometry()
            origin = w.translate_coords(self.root, 0, 0)
            attributes = w.get_attributes()
        except (BadWindow, XError):
            return None
        left, top = -origin.x, -origin.y
        return XWindow(xid, wm_class[0] if wm_class else None, title, int(pid[0]) if pid is not None else None,
                       (left, top, left + geometry.width, top + geometry.height),
                       attributes.map_state == X.IsViewable, bool(attributes.override_redirect))

    def top_levels(self) -> list[XWindow]:
        """The root's children, stacked bottom first: frames, override-redirect windows, and the
        unmapped windows of clients."""
        found = (self.describe(c.id) for c in self.root.query_tree().children)
        return [w for w in found if w is not None]

    def clients(self) -> list[XWindow]:
        """The windows the window manager manages (_NET_CLIENT_LIST)."""
        ids = self._property(self.root, "_NET_CLIENT_LIST", Xatom.WINDOW)
        found = (self.describe(int(i)) for i in (ids if ids is not None else []))
        return [w for w in found if w is not None]

    def frame_extents(self, xid: int) -> Optional[tuple[int, int, int, int]]:
        """left, right, top, bottom of the frame the window manager drew around the window."""
        w = self.d.create_resource_object("window", xid)
        value = self._property(w, "_NET_FRAME_EXTENTS", Xatom.CARDINAL)
        return tuple(int(v) for v in value) if value is not None else None

    def focus(self) -> int:
        """The window that has the keyboard focus."""
        focus = self.d.get_input_focus().focus
        return focus if isinstance(focus, int) else focus.id

    def parent(self, xid: int) -> int:
        return self.d.create_resource_object("window", xid).query_tree().parent.id

    def tray_icons(self) -> list[XWindow]:
        """The windows docked in the notification area (the _NET_SYSTEM_TRAY_S0 owner)."""
        tray = self.owner("_NET_SYSTEM_TRAY_S0")
        if tray is None:
            return []
        found = (self.describe(c.id) for c in self.d.create_resource_object("window", tray).query_tree().children)
        return [w for w in found if w is not None]


def centre(rect) -> tuple[int, int]:
    return (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2


def close_box(desktop: Desktop, window: XWindow) -> tuple[int, int]:
    """The middle of the close box of a framed window's title bar."""
    extents = desktop.frame_extents(window.xid)
    if not extents or extents[2] <= 0:
        raise HarnessError(f"{window.title!r} has no title bar: frame extents {extents}")
    title_height = extents[2]
    return window.rect[2] - title_height // 2, window.rect[1] - title_height // 2


def process_args(pid: int) -> list[str]:
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes().decode("utf-8", "replace").split("\0")[:-1]
    except OSError:
        return []


def open_files(pid: int) -> list[str]:
    """The real paths of the files the process has open now."""
    paths = []
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                paths.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
            except OSError:
                pass
    except OSError:
        pass
    return paths


def processes_with(variable: str, value: str) -> list[int]:
    """Every process whose environment at its start had variable=value."""
    marker = f"{variable}={value}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            environ = Path(f"/proc/{entry}/environ").read_bytes()
        except OSError:
            continue
        if marker in environ.split(b"\0"):
            found.append(int(entry))
    return found


class RunScript:
    """scripts/run.sh started with no DISPLAY in its own run folder and HOME under root."""

    def __init__(self, build: Path, root: Path):
        self.build = build
        self.root = root
        self.run_dir = root / "run"
        self.home = root / "home"
        self.log_path = root / "run.sh.log"
        self.popen: Optional[subprocess.Popen] = None
        self.display: Optional[str] = None
        self.vnc_port: Optional[int] = None
        self.desktop: Optional[Desktop] = None
        self.env: dict[str, str] = {}

    @property
    def prefix(self) -> Path:
        return self.run_dir / "prefix"

    def output(self) -> str:
        return self.log_path.read_text("utf-8", "replace") if self.log_path.exists() else ""

    def start(self, timeout: float = 240) -> None:
        if self.root.exists():
            shutil.rmtree(self.root)
        self.home.mkdir(parents=True)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WINEPREFIX", "WINESERVER", "WINELOADER",
                            "WINEDEBUG", "WINEDLLOVERRIDES", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                            "XDG_CACHE_HOME")}
        env.update(SNAPMOTH_BUILD=str(self.build), SNAPMOTH_RUN=str(self.run_dir), HOME=str(self.home))
        log = open(self.log_path, "wb")
        # SIGINT is what Ctrl+C sends; a shell started in the background may have it ignored,
        # and the script would inherit that.
        self.popen = subprocess.Popen([str(REPO / "scripts" / "run.sh")], cwd=REPO, env=env,
                                      stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                      preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        log.close()

        def started():
            if self.popen.poll() is not None:
                raise HarnessError(f"run.sh ended ({self.popen.returncode}) before Snapmoth started:\n{self.output()}")
            return "Starting Snapmoth" in self.output()
        wait_for(started, timeout, "run.sh to start Snapmoth", interval=0.2)
        text = self.output()
        self.display = re.search(r"private display (:\d+)", text).group(1)
        self.vnc_port = int(re.search(r"vncviewer localhost::(\d+)", text).group(1))
        self.env = dict(env, DISPLAY=self.display)
        self.desktop = Desktop(self.display)

    def stop(self, timeout: float = 60) -> Optional[int]:
        """Ctrl+C: SIGINT to the script, then its exit code once it has ended."""
        if self.desktop:
            self.desktop.close()  # the display is about to go
            self.desktop = None
        if self.popen is None:
            return None
        if self.popen.poll() is None:
            self.popen.send_signal(signal.SIGINT)
            try:
                self.popen.wait(timeout)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait(10)
                raise HarnessError(f"run.sh still ran {timeout:g} s after SIGINT") from None
        return self.popen.returncode

    def leftovers(self) -> list[int]:
        return processes_with("SNAPMOTH_RUN", str(self.run_dir))

    def end_leftovers(self) -> None:
        """Ends, by their ids, whatever of this run a failed stop left behind."""
        for pid in self.leftovers():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    # -- what the user does ---------------------------------------------------------------

    def xdotool(self, *args: str) -> None:
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=20)
        if r.returncode:
            raise HarnessError(f"xdotool {' '.join(args)} failed: {r.stderr}")

    def click(self, x: int, y: int) -> None:
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def activate(self, window: XWindow) -> None:
        """Brings the window forward with the keyboard focus, through the window manager, and
        waits until X gives that window the keys: the window manager names the active window
        a moment before the focus moves."""
        self.xdotool("windowactivate", "--sync", str(window.xid))
        wait_for(lambda: self.desktop.focus() == window.xid, 10, f"the keyboard focus on {window.title!r}")

    def key(self, window: XWindow, *keys: str) -> None:
        """Real key presses into the window, activated first."""
        self.activate(window)
        self.xdotool("key", *keys)

    # -- what the user sees ---------------------------------------------------------------

    def client(self, title: str, wm_class: Optional[str] = None, mapped: bool = True) -> Optional[XWindow]:
        for w in self.desktop.clients():
            if w.title == title and w.mapped == mapped and (wm_class is None or w.wm_class == wm_class):
                return w
        return None

    def wait_client(self, title: str, wm_class: Optional[str] = APP_CLASS, timeout: float = 30) -> XWindow:
        return wait_for(lambda: self.client(title, wm_class), timeout, f"a managed window titled {title!r}")

    def settings_window(self) -> XWindow:
        return self.wait_client(SETTINGS_TITLE)

    def wait_hidden(self, window: XWindow, timeout: float) -> None:
        def hidden():
            now = self.desktop.describe(window.xid)
            return now is None or not now.mapped
        wait_for(hidden, timeout, f"{window.title!r} to hide")

    def tray_icon(self) -> XWindow:
        icons = wait_for(lambda: [w for w in self.desktop.tray_icons() if w.mapped], 30,
                         "an icon in the notification area")
        if len(icons) != 1 or icons[0].wm_class != TRAY_CLASS:
            raise HarnessError(f"expected Wine's one icon in the tray, found {icons}")
        return icons[0]

    def popups(self) -> list[XWindow]:
        return [w for w in self.desktop.top_levels() if w.mapped and w.override_redirect and w.wm_class == APP_CLASS]

    def open_tray_menu(self) -> XWindow:
        """Clicks the tray icon and returns Snapmoth's menu that opens."""
        before = {w.xid for w in self.popups()}
        self.click(*centre(self.tray_icon().rect))
        return wait_for(lambda: next((w for w in self.popups() if w.xid not in before), None), 10,
                        "Snapmoth's tray menu to open")

    def temp_dir(self) -> Path:
        """The prefix's TEMP folder, where the captures and recordings go."""
        (temp,) = self.prefix.glob("drive_c/users/*/Temp")
        return temp

    def viewer_of(self, wm_class: str, file_name: str) -> Optional[tuple[XWindow, list[str]]]:
        """The managed window of a program of that class started on a file of that name, with
        the program's arguments."""
        for w in self.desktop.clients():
            if w.wm_class != wm_class or not w.mapped or w.pid is None:
                continue
            args = process_args(w.pid)
            if args and os.path.basename(args[-1]) == file_name:
                return w, args
        return None
