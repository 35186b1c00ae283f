"""The end-to-end harness: one private Xvfb display and one fresh Wine prefix per test run, and the
means to drive and inspect the Windows programs running there (registry, windows, processes, keys,
mouse, screen pixels, temporary files).

Facts about Wine 8 this harness relies on (checked on this machine):
- `wine X.exe` runs the program in that very Unix process, so the Unix pid of the Popen is the
  program; its Windows process id is another number, found here through the process list.
- Wine builds the environment of a program started from Linux from the Unix environment, but TMP
  and TEMP (any case) come from HKCU\\Environment: exporting `tmp=...` on the Linux side has no
  effect. To give a program other tmp/temp values, `start(..., env={...})` writes a batch file that
  sets (or, with None, unsets) them and runs the program, started as `wine cmd /c file.bat`. Quoting
  through `wine cmd /c "set ...&& prog"` breaks on paths with blanks (Wine escapes the inner quotes
  for the C runtime, which cmd does not undo); the batch file has no such layer. cmd waits for the
  program there (batch mode), and the Popen is a start.exe that waits for cmd, so poll() still
  follows the program's life; it is ended through its Windows process id.
- Keys reach Wine only through the X focus: `xdotool windowfocus --sync` on a Wine window, then
  XTEST (`xdotool key`); and only a program whose window is the foreground window takes them. `xdotool key --window` to a window without the focus uses XSendEvent, and
  Wine drops it. There is no window manager, so `windowactivate` fails.
- A console program's stdout, when it is a Unix pipe, is that pipe: the inspector answers there.
- Wine treats its windows as managed by default and, with no window manager to answer, waits
  2 s each time a captioned window is hidden or destroyed. A session is therefore unmanaged
  unless asked (HKCU\\Software\\Wine\\X11 Driver "Managed" = "N", in the prefix before its first
  boot, so the explorer that shows the tray reads it too): hiding takes milliseconds, and Wine
  draws every window whole, caption and close box included, as one X window at the window's
  own rectangle. A managed session's X window is the client area alone.
- A test run under pytest-xdist gives each worker its own sessions: their folders lie under
  test-wine/<worker>/, and each session has its own copy of the support programs, which log
  beside themselves.
"""
from __future__ import annotations

import json
import os
import re
import select
import shutil
import subprocess
import time
from contextlib import contextmanager
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Callable, Iterator, Optional

REG_SZ = 1
REG_EXPAND_SZ = 2
REG_BINARY = 3
REG_DWORD = 4
REG_MULTI_SZ = 7

# Window styles the tests look at.
WS_VISIBLE = 0x10000000
WS_MINIMIZE = 0x20000000
WS_DISABLED = 0x08000000

SETTINGS_KEY = r"Software\Orvelin\Snapmoth\Settings"

# Two clicks this close in time and place are a double click (Wine's defaults: 500 ms, and a
# rectangle of 4 x 4 pixels around the first), with a margin.
DOUBLE_CLICK_SECONDS = 0.6
DOUBLE_CLICK_PIXELS = 4


def sz(text: str) -> bytes:
    """REG_SZ data as the wide registry functions store it: UTF-16 and one NUL."""
    return (text + "\0").encode("utf-16-le")


def dword(number: int) -> bytes:
    return (number & 0xFFFFFFFF).to_bytes(4, "little")


@dataclass(frozen=True)
class RegValue:
    type: int
    data: bytes                # as RegQueryValueExW returns it
    data_a: Optional[bytes]    # as RegQueryValueExA returns it (None when that query fails)

    def text(self) -> str:
        """The REG_SZ text up to its first NUL."""
        return self.data.decode("utf-16-le", errors="replace").split("\0", 1)[0]


@dataclass(frozen=True)
class RegKey:
    exists: bool
    values: dict[str, RegValue]
    subkeys: dict[str, "RegKey"]


def _reg_key(raw: dict) -> RegKey:
    if not raw.get("exists"):
        return RegKey(False, {}, {})
    values = {
        v["name"]: RegValue(v["type"], bytes.fromhex(v["data"]),
                            None if v["data_a"] is None else bytes.fromhex(v["data_a"]))
        for v in raw["values"]
    }
    return RegKey(True, values, {name: _reg_key(sub) for name, sub in raw["subkeys"].items()})


class HarnessError(AssertionError):
    pass


def wait_for(predicate: Callable[[], Any], timeout: float, what: str, interval: float = 0.05) -> Any:
    """Polls until predicate() is truthy and returns that value; fails after the deadline."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = predicate()
        if last:
            return last
        if time.monotonic() >= deadline:
            raise HarnessError(f"timed out after {timeout:g} s waiting for {what} (last: {last!r})")
        time.sleep(interval)


class Process:
    """A program started in the session. `pid` is its Windows process id (as windows() reports
    it), None when it ended before it could be seen."""

    def __init__(self, session: "WineSession", popen: subprocess.Popen, exe_name: str, pid: Optional[int]):
        self._session = session
        self.popen = popen
        self.exe_name = exe_name
        self.pid = pid

    @property
    def unix_pid(self) -> int:
        return self.popen.pid

    def poll(self) -> Optional[int]:
        return self.popen.poll()

    def running(self) -> bool:
        return self.popen.poll() is None

    def wait(self, timeout: float) -> int:
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{self.exe_name} (pid {self.pid}) still runs after {timeout:g} s") from None

    def kill(self) -> None:
        """Ends the program by its ids and waits for it."""
        if self.popen.poll() is None and self.pid is not None:
            self._session.inspect("kill", str(self.pid), check=False)
        if self.popen.poll() is None:
            self.popen.kill()
        self.popen.wait(10)


class _Inspector:
    """inspector.exe in its serve mode: one request per line, one JSON answer per line."""

    def __init__(self, argv: list[str], env: dict, log):
        self.popen = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=log, bufsize=0)
        self._buffer = b""

    def request(self, words: tuple[str, ...], timeout: float) -> dict:
        line = " ".join(w.encode("utf-8").hex() if w else "-" for w in words) + "\n"
        self.popen.stdin.write(line.encode("ascii"))
        self.popen.stdin.flush()
        deadline = time.monotonic() + timeout
        fd = self.popen.stdout.fileno()
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise HarnessError(f"inspector gave no answer to {words!r} within {timeout:g} s")
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                raise HarnessError(f"inspector ended while answering {words!r}")
            self._buffer += chunk
        answer, self._buffer = self._buffer.split(b"\n", 1)
        return json.loads(answer)

    def close(self) -> None:
        if self.popen.poll() is None:
            self.popen.stdin.close()
            try:
                self.popen.wait(5)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait(5)


# The user.reg of a fresh prefix, which its first boot keeps and adds to: Wine's windows
# unmanaged (see the module's notes).
UNMANAGED_USER_REG = r"""WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

#arch=win32

[Software\\Wine\\X11 Driver] 0
"Managed"="N"
"""


class WineSession:
    """One Xvfb display and one fresh Wine prefix under <build>/test-wine/[<worker>/]<name>/.
    managed: Wine's windows wait for a window manager as on a desktop (see the module's notes)."""

    def __init__(self, build_dir: os.PathLike | str, name: str = "main", screen: str = "1024x768x24",
                 managed: bool = False):
        self.build_dir = Path(build_dir).resolve()
        self.win_dir = self.build_dir / "win"
        self.sessions_dir = self.build_dir / "test-wine"
        if os.environ.get("PYTEST_XDIST_WORKER"):
            self.sessions_dir /= os.environ["PYTEST_XDIST_WORKER"]
        self.root = self.sessions_dir / name
        self.support_dir = self.root / "support"    # the support programs, copied at open()
        self.managed = managed
        self.prefix = self.root / "prefix"
        self.temp_dir = self.root / "temp"          # TMP and TEMP of every program, seen from Linux
        self.temp_windows = self.to_windows_path(self.temp_dir)  # the same, seen from Wine
        self.launch_dir = self.root / "launch"      # batch files of start(env=...)
        self.logs_dir = self.root / "logs"
        self.screen = screen
        self.width, self.height, self.depth = (int(n) for n in screen.split("x"))
        self.display: Optional[str] = None
        self.env: dict[str, str] = {}
        self._xvfb: Optional[subprocess.Popen] = None
        self._inspector: Optional[_Inspector] = None
        self._started: list[Process] = []
        self._log = None
        self._last_click = (0, 0, 0, -1e9)  # x, y, button, time.monotonic()

    # -- life -------------------------------------------------------------------------------

    def __enter__(self) -> "WineSession":
        try:
            self.open()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def open(self) -> None:
        built = self.win_dir / "support"
        if not (built / "inspector.exe").is_file():
            raise HarnessError(f"{built / 'inspector.exe'} is missing: build the Windows tree first")
        if self.prefix.exists():
            # A run that was cut short may have left its server on this prefix.
            env = dict(os.environ, WINEPREFIX=str(self.prefix))
            subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=30)
            subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=30)
        if self.root.exists():
            shutil.rmtree(self.root)
        for d in (self.temp_dir, self.launch_dir, self.logs_dir, self.support_dir, self.prefix):
            d.mkdir(parents=True)
        for program in built.iterdir():
            if program.suffix.lower() in (".exe", ".dll"):
                shutil.copyfile(program, self.support_dir / program.name)
                shutil.copymode(program, self.support_dir / program.name)
        if not self.managed:
            (self.prefix / "user.reg").write_text(UNMANAGED_USER_REG)
        self._log = open(self.logs_dir / "wine.log", "ab")
        self._start_xvfb()
        self.env = dict(os.environ)
        for stray in ("WINESERVER", "WINELOADER"):
            self.env.pop(stray, None)
        self.env.update(DISPLAY=self.display, WINEPREFIX=str(self.prefix), WINEARCH="win32",
                        WINEDEBUG="-all",
                        # No Mono or Gecko prompt in a fresh prefix; and no winemenubuilder, which
                        # writes menu entries into the Linux user's home whenever a shortcut is made
                        # or a program starts another one.
                        WINEDLLOVERRIDES="mscoree=d;mshtml=d;winemenubuilder.exe=d")
        subprocess.run(["wineboot", "-i"], env=self.env, stdout=self._log, stderr=self._log, check=True,
                       timeout=180)
        self._inspector = _Inspector(["wine", str(self.support_dir / "inspector.exe"), "serve"], self.env, self._log)
        # Read by Wine when a program starts from Linux (not by the inspector, already running).
        for name in ("TMP", "TEMP"):
            self.reg_set_sz("Environment", name, self.temp_windows)

    def close(self) -> None:
        for process in reversed(self._started):
            try:
                process.kill()
            except Exception:
                pass
        self._started.clear()
        if self._inspector:
            self._inspector.close()
            self._inspector = None
        if self.env:
            subprocess.run(["wineserver", "-k"], env=self.env, stdout=self._log, stderr=self._log, timeout=30)
            # -w waits for this prefix's server to be gone, so the next session starts clean.
            subprocess.run(["wineserver", "-w"], env=self.env, stdout=self._log, stderr=self._log, timeout=30)
            # A prefix takes 600 MB, and a run with workers makes many: it goes with its session
            # (the next one makes its own); the logs, pictures and files beside it stay.
            shutil.rmtree(self.prefix, ignore_errors=True)
        if self._xvfb:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
                self._xvfb.wait(10)
            self._xvfb = None
        if self._log:
            self._log.close()
            self._log = None

    def _start_xvfb(self) -> None:
        read_end, write_end = os.pipe()
        try:
            self._xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen, "-nolisten", "tcp"],
                pass_fds=(write_end,), stdout=self._log, stderr=self._log)
            os.close(write_end)
            write_end = -1
            number = b""
            deadline = time.monotonic() + 30
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise HarnessError("Xvfb did not report its display number within 30 s")
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise HarnessError("Xvfb ended before reporting its display number")
                number += chunk
            self.display = ":" + number.decode().strip()
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)

    # -- programs ---------------------------------------------------------------------------

    def to_windows_path(self, linux_path: os.PathLike | str) -> str:
        """The path as Wine's Z: drive (the Linux root) shows it."""
        return "Z:" + str(Path(linux_path).resolve()).replace("/", "\\")

    def wine(self, *args: str, timeout: float = 60, cwd: Optional[os.PathLike | str] = None,
             env: Optional[dict[str, str]] = None) -> subprocess.CompletedProcess:
        """Runs a program to its end; output decoded as UTF-8. env adds variables for this run."""
        try:
            return subprocess.run(["wine", *map(str, args)], env=dict(self.env, **(env or {})), cwd=cwd,
                                  capture_output=True,
                                  timeout=timeout, text=True, encoding="utf-8", errors="replace")
        except subprocess.TimeoutExpired as e:
            output = b"".join(o if isinstance(o, bytes) else o.encode() for o in (e.stdout, e.stderr) if o)
            raise HarnessError(f"wine {' '.join(map(str, args))} still runs after {timeout:g} s:\n"
                               f"{output.decode('utf-8', 'replace')}") from None

    def start(self, exe: os.PathLike | str, *args: str, cwd: Optional[os.PathLike | str] = None,
              env: Optional[dict[str, Optional[str]]] = None, find_timeout: float = 10) -> Process:
        """Starts a program without waiting. exe is a Linux path (or a program Wine finds by name).
        env sets (text) or unsets (None) variables for this program only, e.g. {"tmp": r"C:\\T"}.
        The session ends every started program at its close."""
        exe_name = Path(str(exe)).name
        before = {p["pid"] for p in self.processes()}
        if env:
            command = ["wine", "cmd", "/c", self._launch_script(exe, args, cwd, env)]
        else:
            command = ["wine", str(exe), *map(str, args)]
        popen = subprocess.Popen(command, env=self.env, cwd=cwd, stdin=subprocess.DEVNULL,
                                 stdout=self._log, stderr=self._log)
        process = Process(self, popen, exe_name, None)
        self._started.append(process)

        def appeared():
            new = [p["pid"] for p in self.processes()
                   if p["pid"] not in before and p["exe"].lower() == exe_name.lower()]
            if new:
                return new
            return [] if popen.poll() is None else ["ended"]

        found = wait_for(appeared, find_timeout, f"the process {exe_name} to appear")
        if found != ["ended"]:
            process.pid = min(found)
        return process

    def _launch_script(self, exe, args, cwd, env: dict[str, Optional[str]]) -> str:
        def batch(text: str) -> str:
            return text.replace("%", "%%")  # the one character cmd expands inside quotes
        lines = ["@echo off"]
        for name, value in env.items():
            lines.append(batch(f'set "{name}={value if value is not None else ""}"'))
        if cwd is not None:
            lines.append(batch(f'cd /d "{self.to_windows_path(cwd)}"'))
        target = self.to_windows_path(exe) if Path(str(exe)).is_absolute() else str(exe)
        lines.append(" ".join(batch(f'"{w}"') for w in (target, *map(str, args))))
        script = self.launch_dir / f"launch{len(list(self.launch_dir.iterdir()))}.bat"
        # cmd reads batch files in the ANSI code page.
        script.write_bytes(("\r\n".join(lines) + "\r\n").encode("cp1252"))
        return self.to_windows_path(script)

    def forget(self, process: Process) -> None:
        """Ends a program now instead of at the session's close."""
        process.kill()
        if process in self._started:
            self._started.remove(process)

    # -- inspector --------------------------------------------------------------------------

    def inspect(self, *words: str, timeout: float = 30, check: bool = True) -> dict:
        if not self._inspector:
            raise HarnessError("the session is not open")
        answer = self._inspector.request(words, timeout)
        if check and "error" in answer:
            raise HarnessError(f"inspector {' '.join(words)}: {answer['error']}")
        return answer

    def reg_dump(self, key: str) -> RegKey:
        return _reg_key(self.inspect("reg-dump", key))

    def reg_set(self, key: str, name: str, type: int, data: bytes) -> None:
        """Writes the exact bytes (the key is created when missing)."""
        self.inspect("reg-set", key, name, str(type), data.hex())

    def reg_set_sz(self, key: str, name: str, text: str) -> None:
        self.reg_set(key, name, REG_SZ, sz(text))

    def reg_delete(self, key: str) -> None:
        """Deletes the key with everything under it; a missing key is fine."""
        self.inspect("reg-delete", key)

    def processes(self) -> list[dict]:
        """[{pid, ppid, exe}], the inspector itself left out."""
        answer = self.inspect("procs")
        return [p for p in answer["processes"] if p["pid"] != answer["self"]]

    def windows(self, pid: Optional[int] = None, title: Optional[str] = None) -> list[dict]:
        """Every top-level window (hidden ones too) with its descendants in "children"."""
        words = ["windows"]
        if pid is not None:
            words += ["--pid", str(pid)]
        if title is not None:
            words += ["--title", title]
        return self.inspect(*words)["windows"]

    def foreground(self) -> int:
        """The hwnd of Wine's foreground window (0 when none)."""
        return self.inspect("foreground")["hwnd"]

    def focus_window(self) -> int:
        """The hwnd that has the keyboard focus in the foreground window's thread (0 when none)."""
        return self.inspect("foreground")["focus"]

    def popup_menus(self, pid: int) -> list[dict]:
        """The popup menus the process shows now, the latest opened first: [{hwnd, rect, menu:
        {hmenu, items}}], each item {text, id, separator, checked, grayed, highlighted, rect (on
        the screen while its menu is open, else None), submenu (items, or None)}."""
        return self.inspect("menus", str(pid))["menus"]

    def listen(self, pid: int, event: int) -> None:
        """Starts hearing the accessibility events of that kind (EVENT_OBJECT_NAMECHANGE, say) the
        process raises, as a screen reader hears them; what was heard before is forgotten."""
        self.inspect("listen", str(pid), str(event))

    def heard(self, stop: bool = False) -> list[dict]:
        """The events heard so far, oldest first: [{event, hwnd, object, child}]; with stop, the
        hearing ends."""
        return self.inspect("listen-stop" if stop else "heard")["events"]

    def button_checks(self, hwnd: int) -> dict[int, int]:
        """BM_GETCHECK of every button inside the window, by hwnd."""
        return {int(h): state for h, state in self.inspect("checks", str(hwnd))["checks"].items()}

    @contextmanager
    def timer_held(self, hwnd: int, timer_id: int) -> Iterator[dict]:
        """Inside the block the window's thread does not run this timer of the window when it
        comes due; a WM_TIMER sent to the window still runs it, when the test chooses. The dict
        yielded gets "held_back" at the end: how many times the timer came due and was dropped."""
        self.inspect("hold-timer", str(hwnd), str(timer_id))
        outcome: dict = {}
        try:
            yield outcome
        finally:
            outcome["held_back"] = self.inspect("release-timer", str(hwnd))["held_back"]

    def wait_window(self, title: str, timeout: float = 10, visible: Optional[bool] = None,
                    pid: Optional[int] = None) -> dict:
        """The top-level window with exactly this title (and visibility, when given)."""
        def found():
            for w in self.windows(pid=pid, title=title):
                if visible is None or w["visible"] == visible:
                    return w
            return None
        state = "" if visible is None else (" visible" if visible else " hidden")
        return wait_for(found, timeout, f"a{state} window titled {title!r}")

    def wait_idle(self, process: Process, timeout: float = 10) -> None:
        """Waits until the program first waits for input with nothing queued (WaitForInputIdle):
        its start has run to the message loop. Once reached, the state may be reported from then
        on, so this says nothing about later work."""
        if process.pid is None:
            raise HarnessError(f"{process.exe_name} ended before it could be seen (exit code {process.poll()})")
        answer = self.inspect("idle", str(process.pid), str(int(timeout * 1000)), timeout=timeout + 10)
        if not answer["idle"]:
            raise HarnessError(f"{process.exe_name} did not become idle within {timeout:g} s ({answer})")

    # -- X display --------------------------------------------------------------------------

    def _x(self, *args: str, timeout: float = 10) -> subprocess.CompletedProcess:
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=timeout)

    def x11_window(self, title: str, timeout: float = 10, visible_only: bool = False) -> int:
        """The X window id of the Wine window titled exactly so (of a mapped one with
        visible_only, when hidden windows share the title)."""
        pattern = "^" + re.sub(r"([\\.\[\](){}*+?|^$])", r"\\\1", title) + "$"
        only = ["--onlyvisible"] if visible_only else []

        def found():
            out = self._x("search", *only, "--name", pattern).stdout.split()
            return int(out[0]) if out else None
        return wait_for(found, timeout, f"an X window named {title!r}")

    def x11_origin(self, window: dict) -> tuple[int, int]:
        """Where the X window of a top-level Wine window (as windows() reports it) has its top
        left corner on the screen: the window's own corner, or its client area's when managed."""
        return tuple(window["client_origin"] if self.managed else window["rect"][:2])

    def focus(self, xid: int) -> None:
        """Gives the keys to the Wine window shown as X window xid. In an unmanaged session a
        program whose window loses the X focus to another program's window hands the foreground to
        the desktop, where keys reach no window: the window is made the foreground window first,
        as a click into it would make it, then given the X focus."""
        hwnd = None
        if not self.managed:
            hwnd = self.inspect("activate", str(xid))["hwnd"]
        r = self._x("windowfocus", "--sync", str(xid))
        if r.returncode:
            raise HarnessError(f"xdotool windowfocus {xid} failed: {r.stderr}")
        if hwnd is not None:
            wait_for(lambda: self.foreground() == hwnd, 10, f"the window of X window {xid} to take the foreground")

    def key(self, xid: int, *keysyms: str) -> None:
        """Presses and releases each key in the focused Wine window xid (X keysym names: Home,
        End, F9, a, ctrl+c, ...)."""
        self.focus(xid)
        r = self._x("key", *keysyms)
        if r.returncode:
            raise HarnessError(f"xdotool key {keysyms} failed: {r.stderr}")

    def key_down(self, xid: int, keysym: str) -> None:
        self.focus(xid)
        self._x("keydown", keysym)

    def key_up(self, keysym: str) -> None:
        self._x("keyup", keysym)

    def press(self, *keysyms: str) -> None:
        """Presses and releases each key wherever X sends it now, without focusing a window first:
        with no window manager the focus follows the pointer, so an open popup menu gets them
        (in an unmanaged session once focus_to_pointer() has run)."""
        r = self._x("key", *keysyms)
        if r.returncode:
            raise HarnessError(f"xdotool key {keysyms} failed: {r.stderr}")

    def move_pointer(self, x: int, y: int) -> None:
        """Moves the pointer to the screen position, as a mouse moves it."""
        r = self._x("mousemove", str(x), str(y))
        if r.returncode:
            raise HarnessError(f"xdotool mousemove to {x},{y} failed: {r.stderr}")

    def focus_to_pointer(self) -> None:
        """Lets the X focus follow the pointer again (PointerRoot), as it does until a window
        takes it: an unmanaged session's Wine gives it to each window it activates."""
        from Xlib import X, display as xdisplay

        d = xdisplay.Display(self.display)
        try:
            d.set_input_focus(X.PointerRoot, X.RevertToPointerRoot, X.CurrentTime)
            d.sync()
        finally:
            d.close()

    def click(self, x: int, y: int, button: int = 1) -> None:
        """A real single click at the screen position (button 1 left, 3 right). A click at the
        place of the one before, within the double-click time, would be taken for the second of
        a double click (a link or a button then sees no click): it waits for that time to pass."""
        last_x, last_y, last_button, last_at = self._last_click
        if button == last_button and abs(x - last_x) <= DOUBLE_CLICK_PIXELS and abs(y - last_y) <= DOUBLE_CLICK_PIXELS:
            left = last_at + DOUBLE_CLICK_SECONDS - time.monotonic()
            if left > 0:
                time.sleep(left)  # not a wait for an event: the time that makes it a click of its own
        # `mousemove --sync` waits for the pointer to move, forever when it is there already.
        here = self._x("getmouselocation", "--shell").stdout.split()
        sync = ["--sync"] if here[:2] != [f"X={x}", f"Y={y}"] else []
        r = self._x("mousemove", *sync, str(x), str(y), "click", str(button))
        self._last_click = (x, y, button, time.monotonic())
        if r.returncode:
            raise HarnessError(f"xdotool click at {x},{y} failed: {r.stderr}")

    def grab_screen(self):
        """The whole X screen as an RGB PIL image (depths 24, 16 and 8)."""
        from PIL import Image
        from Xlib import X, display as xdisplay

        d = xdisplay.Display(self.display)
        try:
            screen = d.screen()
            root = screen.root
            geometry = root.get_geometry()
            size = (geometry.width, geometry.height)
            raw = root.get_image(0, 0, size[0], size[1], X.ZPixmap, 0xFFFFFFFF).data
            if geometry.depth in (24, 32):
                return Image.frombytes("RGB", size, raw, "raw", "BGRX")
            if geometry.depth == 16:
                return Image.frombytes("RGB", size, raw, "raw", "BGR;16")
            if geometry.depth == 8:
                # Pixels are colormap indexes; scanlines are padded to 4 bytes.
                colours = screen.default_colormap.query_colors(list(range(256)))
                palette = []
                for c in colours:
                    palette += [c.red >> 8, c.green >> 8, c.blue >> 8]
                stride = (size[0] + 3) & ~3
                image = Image.frombytes("P", size, raw, "raw", "P", stride)
                image.putpalette(palette)
                return image.convert("RGB")
            raise HarnessError(f"no screen grab for depth {geometry.depth}")
        finally:
            d.close()

    # -- files ------------------------------------------------------------------------------

    def temp_files(self) -> list[str]:
        """Names of the files in the programs' TMP/TEMP directory, sorted."""
        return sorted(p.name for p in self.temp_dir.iterdir())

    def clear_temp(self) -> None:
        for p in self.temp_dir.iterdir():
            if p.is_dir():
                shutil.rmtree(p)
            else:
                p.unlink()


# The picture patternwin.exe paints, for comparing grabbed pixels.
PATTERN_BARS = [(0, 0, 0), (0, 0, 255), (0, 255, 0), (0, 255, 255),
                (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255)]


def pattern_pixel(x: int, y: int, width: int, height: int) -> tuple[int, int, int]:
    """The colour patternwin.exe paints at (x, y) of its client area of width x height."""
    strip = max(16, height // 4)
    if y < height - strip:
        for i in range(8):
            if i * width // 8 <= x < (i + 1) * width // 8:
                return PATTERN_BARS[i]
    row = (y - (height - strip)) // 16
    return (255, 255, 255) if (x // 16 + row) % 2 == 0 else (0, 0, 0)
