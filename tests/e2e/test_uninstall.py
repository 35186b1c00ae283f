"""The uninstall link of the real Snapmoth.exe, and Snapmoth-Setup.exe: the message without an
uninstaller, the question and the uninstaller started in the program's folder, the installer's
files, shortcut and Add/Remove Programs entry installed silently and removed through the link, and
the silent uninstall of a running Snapmoth, which returns once nothing of it is left."""
from __future__ import annotations

import re
import shutil
from dataclasses import dataclass
from pathlib import Path

import pytest

from dialogs import child, click, press, wait_message_box
from harness import Process, wait_for

ORVELIN_KEY = r"Software\Orvelin"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Snapmoth"
LINK_TEXT = "Uninstall Snapmoth"



@dataclass
class Started:
    process: Process
    window: dict

    @property
    def pid(self) -> int:
        return self.process.pid


def start_from(wine, snapmoth, exe: Path) -> Started:
    """Starts a copy of Snapmoth.exe on fresh settings. The snapmoth fixture is asked for because
    it ends every Snapmoth.exe before and after the test, copies included."""
    assert snapmoth is not None
    wine.reg_delete(ORVELIN_KEY)
    process = wine.start(exe)
    assert process.pid is not None, f"{exe} ended at once"
    wine.wait_window("Snapmoth", pid=process.pid)
    wine.wait_idle(process)
    return Started(process, wine.wait_window("Snapmoth", pid=process.pid))  # as the finished start shows it


def program_folder(wine, name: str, uninstaller: bool) -> Path:
    """C:\\<name> holding a copy of Snapmoth.exe and, if asked, the test viewer as unins000.exe,
    which records its command line and working directory."""
    folder = wine.prefix / "drive_c" / name
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir()
    shutil.copy(wine.win_dir / "Snapmoth.exe", folder / "Snapmoth.exe")
    if uninstaller:
        shutil.copy(wine.support_dir / "testviewer.exe", folder / "unins000.exe")
    return folder


def tray_shown(wine) -> bool:
    # Wine's tray window shows while it holds an icon; Snapmoth's is the only one here.
    return any(w["visible"] for w in wine.windows(title="Wine System Tray"))


def test_without_an_uninstaller_the_link_names_the_folder_and_snapmoth_goes_on(wine, snapmoth):
    folder = program_folder(wine, "Plain Folder", uninstaller=False)
    app = start_from(wine, snapmoth, folder / "Snapmoth.exe")

    click(wine, app.window, child(app.window, text=LINK_TEXT))
    box = wait_message_box(wine, app.pid, "Snapmoth")
    assert (box.text, box.buttons) == (r"No Uninstall file at C:\Plain Folder", ["OK"])
    box.wait_icon("critical")
    box.press("Return")
    box.wait_closed()

    assert app.process.running()
    assert [w["class"] for w in wine.windows(pid=app.pid, title="Snapmoth")] == ["SnapmothMain"]
    assert tray_shown(wine)


def test_the_link_asks_first_then_starts_the_uninstaller_in_the_program_folder_and_ends(wine, snapmoth):
    folder = program_folder(wine, "Uninstall Check", uninstaller=True)
    log = folder / "unins000.exe.log"
    app = start_from(wine, snapmoth, folder / "Snapmoth.exe")
    link = child(app.window, text=LINK_TEXT)
    assert tray_shown(wine)

    click(wine, app.window, link)
    box = wait_message_box(wine, app.pid, "Snapmoth")
    assert (box.text, box.buttons, box.default_button) == (LINK_TEXT + " ?", ["Yes", "No"], "No")
    box.wait_icon("question")
    box.press("Return")  # the default answer: No
    box.wait_closed()
    assert app.process.running() and not log.exists()

    click(wine, app.window, link)
    box = wait_message_box(wine, app.pid, "Snapmoth")
    box.click("Yes")
    app.process.wait(10)
    assert log.read_text(encoding="utf-8").splitlines() == [r'"C:\Uninstall Check\unins000.exe"',
                                                             r"C:\Uninstall Check"]
    wait_for(lambda: not tray_shown(wine), 10, "the tray icon to go")
    assert not wine.windows(title="Snapmoth")


def uninstall_entry(wine) -> dict[str, str]:
    """The values of the Add/Remove Programs entry (empty when there is none)."""
    query = wine.wine("reg", "query", UNINSTALL_KEY)
    values = {}
    for line in query.stdout.splitlines() if query.returncode == 0 else []:
        found = re.match(r"\s+(\S+)\s+REG_\w+\s+(.*)$", line)
        if found:
            values[found.group(1)] = found.group(2)
    return values


def uninstaller_page(wine) -> dict:
    """The uninstaller's window (the copy of itself that an NSIS uninstaller runs from TEMP)."""
    def found():
        return next((w for w in wine.windows() if w["visible"] and w["title"].strip() == "Snapmoth Uninstall"), None)
    return wait_for(found, 15, "the uninstaller's window")


def shows(window: dict, text: str, enabled: bool = True) -> bool:
    return any(c["visible"] and c["text"] == text and c["enabled"] == enabled for c in window["children"])


@dataclass
class Installation:
    folder: Path
    shortcut: Path
    windows_folder: str

    def gone(self) -> list[str]:
        """What is left of the installation (nothing, once it is uninstalled)."""
        return [f"{p} is still there" for p in (self.folder, self.shortcut) if p.exists()]


@pytest.fixture
def installation(wine) -> Installation:
    """Snapmoth-Setup.exe /S, run to its end."""
    drive = wine.prefix / "drive_c"
    installed = Installation(drive / "Program Files" / "Snapmoth",
                             drive / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Snapmoth.lnk",
                             r"C:\Program Files\Snapmoth")
    setup = wine.wine(wine.win_dir / "Snapmoth-Setup.exe", "/S", timeout=120)
    assert setup.returncode == 0, setup.stderr
    return installed


def test_the_installer_installs_silently_and_the_link_removes_it_all(wine, snapmoth, installation):
    folder, shortcut, installed = installation.folder, installation.shortcut, installation.windows_folder
    # The program, the program that runs the uninstaller and waits for it, and the uninstaller.
    assert sorted(p.name for p in folder.iterdir()) == ["Snapmoth.exe", "unins000.dat", "unins000.exe"]
    assert (folder / "Snapmoth.exe").read_bytes() == (wine.win_dir / "Snapmoth.exe").read_bytes()
    assert (installed + r"\Snapmoth.exe").encode() in shortcut.read_bytes(), "the shortcut should start Snapmoth"
    entry = uninstall_entry(wine)
    assert entry.get("DisplayName") == "Snapmoth"
    assert entry.get("UninstallString") == f'"{installed}\\unins000.exe"'
    assert entry.get("QuietUninstallString") == f'"{installed}\\unins000.exe" /S'

    app = start_from(wine, snapmoth, folder / "Snapmoth.exe")
    before = {p["pid"] for p in wine.processes()}
    try:
        click(wine, app.window, child(app.window, text=LINK_TEXT))
        box = wait_message_box(wine, app.pid, "Snapmoth")
        assert box.text == LINK_TEXT + " ?"
        box.click("Yes")
        app.process.wait(10)
        wait_for(lambda: not tray_shown(wine), 10, "the tray icon to go")

        # The uninstaller's own pages, with real keys: Uninstall, then Close once it is done.
        page = uninstaller_page(wine)
        assert shows(page, "&Uninstall")
        press(wine, page, "Return")
        # NSIS offers Close a moment before it writes the outcome.
        wait_for(lambda: shows(uninstaller_page(wine), "&Close")
                 and shows(uninstaller_page(wine), "Uninstall was completed successfully."), 30,
                 "the uninstaller to finish")
        press(wine, page, "Return")
        wait_for(lambda: not any(w["title"].strip() == "Snapmoth Uninstall" for w in wine.windows()), 10,
                 "the uninstaller to close")

        wait_for(lambda: not folder.exists(), 10, f"{installed} to be removed")
        assert installation.gone() == []
        assert uninstall_entry(wine) == {}
    finally:
        for p in wine.processes():
            if p["pid"] not in before and p["exe"].lower().startswith(("un", "au_")):
                wine.inspect("kill", str(p["pid"]), check=False)


def pending_deletions(wine) -> list[str]:
    """The files and folders Windows deletes when it starts next (PendingFileRenameOperations:
    pairs of a path and an empty target)."""
    key = wine.reg_dump(r"HKLM\System\CurrentControlSet\Control\Session Manager")
    value = key.values.get("PendingFileRenameOperations")
    if value is None:
        return []
    entries = value.data.decode("utf-16-le").split("\0")
    return [path.removeprefix("\\??\\") for path, target in zip(entries[0::2], entries[1::2]) if path and not target]


def test_the_silent_uninstall_ends_a_running_snapmoth_and_returns_when_nothing_is_left(wine, snapmoth, installation):
    app = start_from(wine, snapmoth, installation.folder / "Snapmoth.exe")
    assert app.window["visible"], "the settings window shows: its close would only hide it"
    assert tray_shown(wine)
    before = {p["pid"] for p in wine.processes()}
    pending = pending_deletions(wine)
    try:
        uninstall = wine.wine(installation.folder / "unins000.exe", "/S", timeout=60)  # until it returns
        # Right away, with no waiting: it has returned because it is done.
        left = installation.gone()
        running = [p["exe"] for p in wine.processes() if p["exe"].lower() in ("snapmoth.exe", "unins000.exe", "au_.exe")]
        entry = uninstall_entry(wine)
        assert (uninstall.returncode, left, running, entry) == (0, [], [], {})
        assert app.process.poll() == 0, "Snapmoth did not quit as its tray menu's Quit does"
        wait_for(lambda: not tray_shown(wine), 5, "the tray icon to go")
        # unins000.exe could not delete itself while it ran: it moved out of the folder, to go
        # when Windows starts next.
        moved = [p for p in pending_deletions(wine) if p not in pending and p.lower().endswith("\\unins000.exe")]
        assert len(moved) == 1 and not moved[0].lower().startswith(installation.windows_folder.lower())
    finally:
        for p in wine.processes():
            if p["pid"] not in before and p["exe"].lower().startswith(("un", "au_")):
                wine.inspect("kill", str(p["pid"]), check=False)


def test_the_uninstallers_pages_tell_of_a_running_snapmoth_before_they_end_it(wine, snapmoth, installation):
    app = start_from(wine, snapmoth, installation.folder / "Snapmoth.exe")
    before = {p["pid"] for p in wine.processes()}
    uninstaller = wine.start(installation.folder / "unins000.exe")
    try:
        page = uninstaller_page(wine)
        assert shows(page, "&Uninstall")
        press(wine, page, "Return")
        box = wait_message_box(wine, None, "Snapmoth Uninstall")
        assert (box.text, box.buttons) == ("Snapmoth is running. It will be closed, then uninstalled.", ["OK", "Cancel"])
        box.click("Cancel")  # back to the confirmation: nothing happens yet
        box.wait_closed()
        assert app.process.running() and shows(uninstaller_page(wine), "&Uninstall")
        assert installation.gone() != []

        press(wine, uninstaller_page(wine), "Return")
        wait_message_box(wine, None, "Snapmoth Uninstall").click("OK")
        assert app.process.wait(15) == 0
        wait_for(lambda: shows(uninstaller_page(wine), "&Close")
                 and shows(uninstaller_page(wine), "Uninstall was completed successfully."), 30,
                 "the uninstaller to finish")
        press(wine, uninstaller_page(wine), "Return")
        assert uninstaller.wait(15) == 0
        assert (installation.gone(), uninstall_entry(wine)) == ([], {})
    finally:
        for p in wine.processes():
            if p["pid"] not in before and p["exe"].lower().startswith(("un", "au_")):
                wine.inspect("kill", str(p["pid"]), check=False)
