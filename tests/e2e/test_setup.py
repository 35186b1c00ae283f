"""Snapmoth-Setup.exe over an installed Snapmoth under Wine: the upgrade of a running copy, silent
and with its pages (the running program closed, told unless silent, every file replaced, the new
one started again), a file that cannot be written reported as a failure, the finish page's
options (run it now, start it with Windows), the size in Add/Remove Programs and no installer
branding.

The setup starts Snapmoth through the desktop's shell (explorer.exe), so that on Windows it runs
as the user rather than elevated like the setup; that Snapmoth outlives the setup, so the setup's
output goes to a file here, not to a pipe that Snapmoth would keep open."""
from __future__ import annotations

import subprocess
from pathlib import Path

import pytest

from dialogs import child, click, press, wait_message_box
from harness import wait_for
from test_uninstall import Installation, installation, shows, start_from, uninstall_entry  # noqa: F401

SETUP_TITLE = "Snapmoth Setup"
RUN_KEY = r"Software\Microsoft\Windows\CurrentVersion\Run"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Snapmoth"
OLD = b"\0an older Snapmoth"  # bytes after the program's image: it still runs, and is not the new one


def run_setup(wine, *args: str, timeout: float = 120) -> int:
    """Snapmoth-Setup.exe run to its end; its exit code."""
    with open(wine.logs_dir / "setup.log", "ab") as log:
        return subprocess.run(["wine", str(wine.win_dir / "Snapmoth-Setup.exe"), *args], env=wine.env,
                              stdout=log, stderr=log, timeout=timeout).returncode


def make_old(installation: Installation) -> Path:
    exe = installation.folder / "Snapmoth.exe"
    exe.write_bytes(exe.read_bytes() + OLD)
    return exe


def snapmoths(wine) -> list[int]:
    return [p["pid"] for p in wine.processes() if p["exe"].lower() == "snapmoth.exe"]


def started_again(wine, old_pid: int) -> int:
    """The Snapmoth the setup started, once its window is up."""
    def found():
        pids = [pid for pid in snapmoths(wine) if pid != old_pid]
        return pids and any(w["class"] == "SnapmothMain" for w in wine.windows(pid=pids[0])) and pids[0]
    return wait_for(found, 20, "Snapmoth to be started again")


def run_value(wine):
    value = wine.reg_dump(RUN_KEY).values.get("Snapmoth")
    return value.text() if value else None


def setup_page(wine) -> dict:
    def found():
        return next((w for w in wine.windows() if w["visible"] and w["title"].strip() == SETUP_TITLE
                     and any(c["text"] in ("&Next >", "&Install", "&Finish", "&Close") for c in w["children"])), None)
    return wait_for(found, 20, "the setup's window")


def setup_page_any(wine) -> dict:
    """The setup's window, whichever page it shows."""
    return wait_for(lambda: next((w for w in wine.windows() if w["visible"] and w["title"].strip() == SETUP_TITLE
                                  and any(c["class"] == "Button" for c in w["children"])), None),
                    20, "the setup's window")


def uninstall(wine, installation: Installation) -> None:
    with open(wine.logs_dir / "setup.log", "ab") as log:
        subprocess.run(["wine", str(installation.folder / "unins000.exe"), "/S"], env=wine.env, stdout=log, stderr=log,
                       timeout=120)
    assert installation.gone() == []


def test_a_silent_setup_upgrades_a_running_snapmoth_and_starts_the_new_one(wine, snapmoth, installation):
    exe = make_old(installation)
    app = start_from(wine, snapmoth, exe)
    wine.reg_set_sz(UNINSTALL_KEY, "DisplayVersion", "0.9")
    try:
        assert run_setup(wine, "/S") == 0
        assert app.process.wait(10) == 0, "the old Snapmoth did not quit as its Quit does"
        assert exe.read_bytes() == (wine.win_dir / "Snapmoth.exe").read_bytes(), "Snapmoth.exe was not replaced"
        started_again(wine, app.pid)
        entry = uninstall_entry(wine)
        assert entry["DisplayVersion"] == "1.0.0"
        files = sum(p.stat().st_size for p in installation.folder.iterdir())
        assert abs(int(entry["EstimatedSize"], 16) - files // 1024) <= 1, (entry["EstimatedSize"], files)
        assert run_value(wine) is None, "Snapmoth starts with Windows only when the user asks"
    finally:
        uninstall(wine, installation)


def test_a_silent_setup_that_cannot_write_a_file_fails_and_changes_nothing(wine, snapmoth, installation):
    exe = make_old(installation)
    wine.reg_set_sz(UNINSTALL_KEY, "DisplayVersion", "0.9")
    path = installation.windows_folder + r"\Snapmoth.exe"
    wine.inspect("hold-file", path)  # open, shared with no one
    try:
        assert run_setup(wine, "/S") == 2
        assert exe.read_bytes().endswith(OLD)
        assert uninstall_entry(wine)["DisplayVersion"] == "0.9", "Add/Remove Programs shows a version not installed"
    finally:
        wine.inspect("release-file", path)
        uninstall(wine, installation)


def test_the_setups_pages_close_a_running_snapmoth_then_run_the_new_one_and_can_start_it_with_windows(
        wine, snapmoth, installation):
    exe = make_old(installation)
    app = start_from(wine, snapmoth, exe)
    setup = wine.start(wine.win_dir / "Snapmoth-Setup.exe")
    try:
        page = setup_page(wine)
        assert shows(page, "&Next >")
        branding = [c["text"] for c in page["children"] if "nullsoft" in c["text"].lower()]
        assert branding == [], "the installer's branding shows"
        press(wine, page, "Return")
        wait_for(lambda: shows(setup_page(wine), "&Install"), 10, "the folder page")
        press(wine, setup_page(wine), "Return")

        box = wait_message_box(wine, None, SETUP_TITLE)
        assert (box.text, box.buttons) == ("Snapmoth is running. It will be closed, then updated.", ["OK", "Cancel"])
        box.click("Cancel")  # back to the folder page: nothing happens yet
        box.wait_closed()
        assert app.process.running() and shows(setup_page(wine), "&Install")
        assert exe.read_bytes().endswith(OLD)

        press(wine, setup_page(wine), "Return")
        wait_message_box(wine, None, SETUP_TITLE).click("OK")
        assert app.process.wait(15) == 0
        wait_for(lambda: shows(setup_page(wine), "&Finish"), 30, "the finish page")
        page = setup_page(wine)
        run = child(page, text="&Run Snapmoth", cls="Button")
        start = child(page, text="Start Snapmoth with Windows", cls="Button")
        checks = wine.button_checks(page["hwnd"])
        assert (checks[run["hwnd"]], checks[start["hwnd"]]) == (1, 0)
        assert exe.read_bytes() == (wine.win_dir / "Snapmoth.exe").read_bytes()
        assert snapmoths(wine) == [], "Snapmoth started before the user finished"

        click(wine, page, start)
        wait_for(lambda: wine.button_checks(page["hwnd"])[start["hwnd"]] == 1, 5, "the option to be set")
        press(wine, page, "Return")  # Finish
        assert setup.wait(30) == 0
        started_again(wine, app.pid)
        assert run_value(wine) == rf'"{installation.windows_folder}\Snapmoth.exe"'
    finally:
        if setup.running():
            wine.forget(setup)
        uninstall(wine, installation)
    assert run_value(wine) is None, "the uninstaller left Snapmoth starting with Windows"


def test_a_file_the_setup_cannot_write_stops_it_when_the_user_cancels(wine, snapmoth, installation):
    exe = make_old(installation)
    wine.reg_set_sz(UNINSTALL_KEY, "DisplayVersion", "0.9")
    path = installation.windows_folder + r"\Snapmoth.exe"
    wine.inspect("hold-file", path)
    setup = wine.start(wine.win_dir / "Snapmoth-Setup.exe")
    try:
        press(wine, setup_page(wine), "Return")
        wait_for(lambda: shows(setup_page(wine), "&Install"), 10, "the folder page")
        press(wine, setup_page(wine), "Return")
        wait_message_box(wine, None, SETUP_TITLE).click("Cancel")
        wait_for(lambda: shows(setup_page_any(wine), "Installation Aborted"), 30, "the setup to say it stopped")
        page = setup_page_any(wine)
        click(wine, page, child(page, text="Cancel", cls="Button"))
        assert setup.wait(30) == 2
        assert exe.read_bytes().endswith(OLD)
        assert uninstall_entry(wine)["DisplayVersion"] == "0.9"
    finally:
        wine.inspect("release-file", path)
        if setup.running():
            wine.forget(setup)
        uninstall(wine, installation)


def test_a_file_the_setup_cannot_write_is_reported_and_can_be_retried(wine, snapmoth, installation):
    exe = make_old(installation)
    path = installation.windows_folder + r"\Snapmoth.exe"
    wine.inspect("hold-file", path)
    held = True
    setup = wine.start(wine.win_dir / "Snapmoth-Setup.exe")
    try:
        press(wine, setup_page(wine), "Return")
        wait_for(lambda: shows(setup_page(wine), "&Install"), 10, "the folder page")
        press(wine, setup_page(wine), "Return")
        box = wait_message_box(wine, None, SETUP_TITLE)
        assert box.text == f"This file could not be written:\r\n{path}\r\n\r\nRetry, or Cancel to stop the installation."
        assert box.buttons == ["Retry", "Cancel"]
        wine.inspect("release-file", path)
        held = False
        box.click("Retry")
        wait_for(lambda: shows(setup_page(wine), "&Finish"), 30, "the finish page")
        page = setup_page(wine)
        click(wine, page, child(page, text="&Run Snapmoth", cls="Button"))  # not now
        press(wine, page, "Return")
        assert setup.wait(30) == 0
        assert exe.read_bytes() == (wine.win_dir / "Snapmoth.exe").read_bytes()
        assert snapmoths(wine) == []
    finally:
        if held:
            wine.inspect("release-file", path)
        if setup.running():
            wine.forget(setup)
        uninstall(wine, installation)
