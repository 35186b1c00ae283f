"""The floor plan of src/, as README.md's Layout describes it, checked on the sources themselves:
a folder includes headers only from its own floor and the floors below, and every file that touches
the Win32 API says so with the _win suffix (the rest builds natively, without windows.h)."""
from __future__ import annotations

import re
from pathlib import Path

SRC = Path(__file__).resolve().parents[2] / "src"

# From the ground up.
FLOORS = ["app", "codec", "hotkeys", "viewers", "capture", "video", "ui", "program"]

WIN32_HEADERS = {"windows.h", "windowsx.h", "shellapi.h", "commctrl.h", "commdlg.h", "vfw.h", "ocidl.h",
                 "olectl.h", "objbase.h", "mmsystem.h", "oleacc.h", "uiautomation.h", "shlwapi.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def sources() -> list[Path]:
    return sorted(p for p in SRC.rglob("*") if p.suffix in (".h", ".cpp"))


def includes(path: Path) -> list[tuple[str, str]]:
    return INCLUDE.findall(path.read_text(encoding="utf-8"))


def test_every_folder_of_src_is_a_floor():
    assert sorted(p.name for p in SRC.iterdir() if p.is_dir()) == sorted(FLOORS)


def test_no_include_climbs_to_a_higher_floor():
    climbing = []
    for path in sources():
        floor = FLOORS.index(path.parent.name)
        climbing += [f"{path.relative_to(SRC)} includes {name}" for kind, name in includes(path)
                     if kind == '"' and name.split("/")[0] in FLOORS and FLOORS.index(name.split("/")[0]) > floor]
    assert climbing == []


def test_the_codec_includes_nothing_of_the_program():
    # The codec is a DLL of its own, loaded into other programs: it stands on no floor of Snapmoth's.
    others = [f"{path.relative_to(SRC)} includes {name}" for path in sources() if path.parent.name == "codec"
              for kind, name in includes(path)
              if kind == '"' and name.split("/")[0] in FLOORS and name.split("/")[0] != "codec"]
    assert others == []


def test_a_file_that_uses_win32_is_named_so():
    misnamed = []
    for path in sources():
        if path.stem.endswith("_win"):
            continue
        misnamed += [f"{path.relative_to(SRC)} includes {name}" for kind, name in includes(path)
                     if (kind == "<" and (name.lower() in WIN32_HEADERS or name.startswith("wrl/")))
                     or (kind == '"' and Path(name).stem.endswith("_win"))]
    assert misnamed == []
