"""The floor plan holds in this checkout, and the check itself sees each way an include can break it."""
from __future__ import annotations

import shutil
from pathlib import Path

import pytest

from floor_plan import check

TOP = Path(__file__).resolve().parents[2]


def test_the_tree_keeps_its_floor_plan():
    assert check(TOP) == []


@pytest.fixture
def tree(tmp_path: Path) -> Path:
    """A copy of src/ and res/ to plant faults in."""
    for part in ("src", "res"):
        shutil.copytree(TOP / part, tmp_path / part, ignore=shutil.ignore_patterns("*.bmp", "*.ico", "*.png"))
    return tmp_path


# Each planted include, the file it goes into, and what the check must say of it.
PLANTED = [
    ("relative climb", "src/capture/bmp_file.cpp", '#include "../ui/lang_text.h"', "a path that climbs"),
    ("relative climb to a higher floor", "src/capture/bmp_file.cpp", '#include "../ui/lang_text.h"', "ui is not below capture"),
    ("angled include of a higher floor", "src/capture/bmp_file.cpp", "#include <ui/lang_text.h>", "ui is not below capture"),
    ("portable file reaching a _win header", "src/app/numeric_text.cpp", "#include <app/settings_win.h>",
     "is portable but reaches src/app/settings_win.h"),
    ("portable file reaching Win32 through a portable header", "src/app/numeric_text.h", '#include "app/file_name.h"',
     "is portable but reaches Win32 through src/app/file_name.h"),
    ("sibling room on the same floor", "src/hotkeys/key_names.cpp", '#include "viewers/association.h"',
     "viewers is not below hotkeys"),
    ("resource identifiers from a room below them is fine, but res/ may not reach up", "res/resource_ids.h",
     '#include "ui/layout.h"', "ui is not below res"),
    ("the codec reaching into the program", "src/codec/zmbv_decoder.cpp", '#include "app/file_name.h"',
     "app is not below codec"),
    ("a quoted include of nothing", "src/app/file_name.cpp", '#include "app/no_such_header.h"', "no such file in the tree"),
]


@pytest.mark.parametrize("what,file,line,expected", PLANTED, ids=[p[0] for p in PLANTED])
def test_the_check_finds_a_planted_include(tree: Path, what, file, line, expected):
    if what.startswith("portable file reaching Win32 through"):
        (tree / "src/app/file_name.h").write_text((tree / "src/app/file_name.h").read_text() + "\n#include <windows.h>\n")
    path = tree / file
    path.write_text(line + "\n" + path.read_text())
    problems = check(tree)
    assert any(expected in p for p in problems), problems


def test_the_check_finds_a_room_missing_from_the_plan(tree: Path):
    (tree / "src" / "gadgets").mkdir()
    assert "src/gadgets is no room of the floor plan" in check(tree)


def test_a_file_that_uses_win32_is_named_so(tree: Path):
    path = tree / "src/hotkeys/key_names.cpp"
    path.write_text("#include <windows.h>\n" + path.read_text())
    assert any("key_names.cpp is portable but reaches Win32" in p for p in check(tree))
