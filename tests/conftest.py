"""Fixtures of the Wine tests: one WineSession (display and prefix) for the whole run, and a
`snapmoth` factory that starts the real program on fresh settings and ends it after the test."""
from __future__ import annotations

import os
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

import pytest

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "support"))

from harness import SETTINGS_KEY, HarnessError, Process, WineSession, wait_for  # noqa: E402

BUILD = Path(os.environ.get("SNAPMOTH_BUILD", REPO / "build")).resolve()
ORVELIN_KEY = r"Software\Orvelin"
MAIN_TITLE = "Snapmoth"


@pytest.fixture(scope="session")
def wine():
    with WineSession(BUILD) as session:
        yield session


@dataclass
class Snapmoth:
    process: Process
    window: dict      # the main window as windows() reported it once the start had finished

    @property
    def pid(self) -> int:
        return self.process.pid


def _end_every_snapmoth(wine: WineSession) -> None:
    """Ends any Snapmoth.exe of this session by its id (ours or one a test started itself)."""
    def running():
        return [p["pid"] for p in wine.processes() if p["exe"].lower() == "snapmoth.exe"]
    for pid in running():
        wine.inspect("kill", str(pid), check=False)
    wait_for(lambda: not running(), 10, "every Snapmoth.exe to end")


@pytest.fixture
def snapmoth(wine: WineSession):
    """start(values=None, env=None, fresh=True) starts build/win/Snapmoth.exe and returns once its
    start has run to the message loop. values: {name: (type, data bytes)} written under the
    settings key first; fresh deletes the whole HKCU\\Software\\Orvelin tree before that."""
    exe = wine.win_dir / "Snapmoth.exe"
    if not exe.is_file():
        raise HarnessError(f"{exe} is missing: build the Windows tree first")
    _end_every_snapmoth(wine)  # a failed earlier test must not leave its instance in the way

    started: list[Process] = []

    def start(values: Optional[dict[str, tuple[int, bytes]]] = None, *, env=None, fresh: bool = True) -> Snapmoth:
        if fresh:
            wine.reg_delete(ORVELIN_KEY)
        for name, (type_, data) in (values or {}).items():
            wine.reg_set(SETTINGS_KEY, name, type_, data)
        process = wine.start(exe, env=env)
        started.append(process)
        if process.pid is None:
            raise HarnessError(f"Snapmoth.exe ended at once (exit code {process.poll()})")
        wine.wait_window(MAIN_TITLE, pid=process.pid)
        wine.wait_idle(process)
        return Snapmoth(process, wine.wait_window(MAIN_TITLE, pid=process.pid))

    yield start

    for process in started:
        wine.forget(process)
    _end_every_snapmoth(wine)


@pytest.fixture
def small_disk(wine: WineSession):
    """mount(megabytes) gives a file system of that size of its own (a tmpfs; mounting needs root,
    which the test command has), unmounted after the test."""
    mounts = []

    def mount(megabytes: int) -> Path:
        path = wine.root / f"small-disk-{len(mounts)}"
        path.mkdir()
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={megabytes}m", "tmpfs", str(path)],
                                capture_output=True, text=True)
        if result.returncode != 0:
            path.rmdir()
            pytest.skip(f"cannot mount a small file system here: {result.stderr.strip()}")
        mounts.append(path)
        return path

    yield mount
    for path in mounts:
        subprocess.run(["umount", str(path)], check=True)
        path.rmdir()
