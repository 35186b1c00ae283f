"""Snapmoth's own ZMBV codec (snapmoth-zmbv.dll) as a user meets it: Snapmoth-Setup.exe /S registers
it, the real "Video Compression" dialog offers it, a recording made with it opens in the player,
and FFmpeg reads it as ZMBV with every frame, each one pixel for pixel what "Full Frames (Uncompressed)"
would have stored for it. The uninstaller takes away the registration and the DLL; a ZMBV codec
registered by something else is left untouched by both."""
from __future__ import annotations

import shutil
import subprocess
from pathlib import Path

import pytest

from harness import HarnessError, wait_for
from test_recording import check_video, decoded_frames, recorder  # noqa: F401 (recorder is a fixture)

DRIVERS32 = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32"
CODEC_VALUE = "vidc.ZMBV"
CODEC_DLL = "snapmoth-zmbv.dll"
CODEC_NAME = "Snapmoth Screen (lossless)"
INSTALLED = r"C:\Program Files\Snapmoth"


def registered(wine) -> str | None:
    """The DLL Drivers32 names as the ZMBV compressor, None when none is."""
    value = wine.reg_dump(DRIVERS32).values.get(CODEC_VALUE)
    return value.text() if value else None


def system_dll(wine) -> Path:
    return wine.prefix / "drive_c" / "windows" / "system32" / CODEC_DLL


def install(wine) -> None:
    setup = wine.wine(wine.win_dir / "Snapmoth-Setup.exe", "/S", timeout=120)
    assert setup.returncode == 0, setup.stderr


def uninstall(wine) -> None:
    result = wine.wine(INSTALLED + r"\unins000.exe", "/S", timeout=120)
    assert result.returncode == 0, result.stderr


def unregister(wine) -> None:
    wine.wine("reg", "delete", DRIVERS32.replace("HKLM", "HKEY_LOCAL_MACHINE"), "/v", CODEC_VALUE, "/f")


@pytest.fixture
def installed(wine, snapmoth):
    """Snapmoth installed silently with its codec; uninstalled afterwards if the test did not."""
    assert registered(wine) is None, "a ZMBV codec is registered before the installation"
    install(wine)
    yield
    if (wine.prefix / "drive_c" / "Program Files" / "Snapmoth" / "unins000.exe").exists():
        uninstall(wine)
    if registered(wine) is not None:
        unregister(wine)


def full_frames_video(wine, frames: Path, count: int, out: Path) -> None:
    """The same frame files encoded by the program's encoder as "Full Frames (Uncompressed)"."""
    result = wine.wine(wine.support_dir / "encode_frames.exe", wine.to_windows_path(frames), str(count),
                       str(wine.width - 4), str(wine.height - 4), wine.to_windows_path(out), "Full Frames", timeout=300)
    assert result.returncode == 0 and "message:" not in result.stdout, result.stdout + result.stderr


def test_a_recording_with_the_installed_codec_plays_and_decodes_to_the_full_frames(wine, installed, recorder):
    assert registered(wine) == CODEC_DLL
    assert system_dll(wine).read_bytes() == (wine.win_dir / "codec" / CODEC_DLL).read_bytes()

    counted = recorder.record(at_least=10)
    recorder.press("End")
    dialog = recorder.dialog()
    (combo,) = [c for c in dialog["children"] if c["class"] == "ComboBox"]
    assert CODEC_NAME in combo["items"], combo["items"]
    frames, span = recorder.check_stopped_before_dialog(counted, wine.width, wine.height, bits=24)
    # The recorded frames, kept for encoding them once more as full frames.
    kept = recorder.temp.parent / "frames"
    kept.mkdir()
    for n in range(1, frames + 1):
        shutil.copy(recorder.temp / f"~screen{n}.bmp", kept / f"~screen{n}.bmp")

    recorder.answer_dialog(CODEC_NAME)
    recorder.wait_opened(recorder.player)
    video = recorder.temp / "capture.avi"
    assert recorder.files() == ["capture.avi"], "the recording was not encoded"
    check_video(video, frames, wine.width, wine.height, codec="zmbv", span=span)

    full = kept / "full frames.avi"
    full_frames_video(wine, kept, frames, full)
    ours = decoded_frames(video, wine.width - 4, wine.height - 4)
    theirs = decoded_frames(full, wine.width - 4, wine.height - 4)
    assert len(ours) == len(theirs) == frames
    differing = [n + 1 for n, (a, b) in enumerate(zip(ours, theirs)) if a != b]
    assert differing == [], f"frames {differing} differ from the full frames"
    # Lossless, and far smaller than the full frames.
    assert video.stat().st_size * 10 < full.stat().st_size, (video.stat().st_size, full.stat().st_size)


def test_the_uninstaller_removes_the_codec(wine, installed):
    assert registered(wine) == CODEC_DLL and system_dll(wine).exists()
    uninstall(wine)
    assert registered(wine) is None
    assert not system_dll(wine).exists()
    assert not wine.reg_dump(r"HKLM\Software\Orvelin\Snapmoth\Codec").exists


def test_a_zmbv_codec_registered_by_something_else_is_left_alone(wine, snapmoth):
    assert registered(wine) is None
    wine.reg_set_sz(DRIVERS32, CODEC_VALUE, "otherzmbv.dll")
    try:
        install(wine)
        assert registered(wine) == "otherzmbv.dll"
        assert not system_dll(wine).exists(), "our DLL was copied for a codec it does not serve"
        uninstall(wine)
        assert registered(wine) == "otherzmbv.dll"
        wait_for(lambda: not (wine.prefix / "drive_c" / "Program Files" / "Snapmoth").exists(), 10,
                 "the program's folder to go")
    finally:
        unregister(wine)
