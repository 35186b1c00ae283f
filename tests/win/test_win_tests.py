"""Runs the cross-built GoogleTest suite (registry, grab, loader, encoder...) inside the test
session, with its display and prefix; and the frame recorder's tests once more on a display of
256 colours, where frames are 8-bit files with a colour table."""
import os
from pathlib import Path

import pytest

from harness import WineSession

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("SNAPMOTH_BUILD", REPO / "build")).resolve()


def run_win_tests(wine, frame_bits: int, *gtest_args: str) -> None:
    exe = wine.win_dir / "tests" / "win_tests.exe"
    assert exe.is_file(), f"{exe} is missing: build the Windows tree first"
    result = wine.wine(exe, "--gtest_brief=1", *gtest_args, timeout=600, cwd=wine.root,
                       env={"SNAPMOTH_EXPECT_FRAME_BITS": str(frame_bits)})
    output = result.stdout + result.stderr
    assert result.returncode == 0, f"win_tests.exe failed (exit code {result.returncode}):\n{output}"
    assert "[  PASSED  ]" in output and "[  PASSED  ] 0 tests" not in output, \
        f"win_tests.exe ran no tests:\n{output}"


def test_win_tests_pass(wine):
    run_win_tests(wine, 24)


@pytest.fixture(scope="module")
def palette_wine():
    with WineSession(BUILD, name="palette-win-tests", screen="640x480x8") as session:
        yield session


def test_frame_recorder_tests_pass_on_a_256_colour_display(palette_wine):
    run_win_tests(palette_wine, 8, "--gtest_filter=FrameRecorderTest.*")
