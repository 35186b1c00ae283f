"""The floor plan of src/ (README.md, Layout), read off the sources: every include is resolved to the
file it names, however it is spelt (quoted, angled, relative), and checked against the room it lands
in; portable files are followed through everything they include, so none reaches Win32."""
from __future__ import annotations

import re
from dataclasses import dataclass, field
from pathlib import Path

# From the ground up; the rooms of one floor know nothing of each other. res/ holds the resource
# script and the identifiers the windows share with it; the codec, a DLL loaded into other
# programs, stands on the ground and so includes nothing of the program's.
FLOORS: list[list[str]] = [
    ["app", "codec", "res"],
    ["hotkeys", "viewers", "avi"],
    ["capture"],
    ["record", "encode"],
    ["finish"],
    ["ui"],
    ["program"],
]

WIN32_HEADERS = {"windows.h", "windowsx.h", "shellapi.h", "commctrl.h", "commdlg.h", "vfw.h", "ocidl.h",
                 "olectl.h", "objbase.h", "mmsystem.h", "oleacc.h", "uiautomation.h", "shlwapi.h", "wincodec.h",
                 "shlobj.h", "shobjidl.h", "winuser.h", "wingdi.h", "winreg.h", "ole2.h", "msacm.h"}
# Made by the build, not kept in the tree.
GENERATED = {"version.h"}
SOURCE_SUFFIXES = {".h", ".cpp", ".rc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def floor_of(room: str) -> int:
    return next(level for level, rooms in enumerate(FLOORS) if room in rooms)


def is_win32_header(name: str) -> bool:
    return name.lower() in WIN32_HEADERS or name.lower().startswith("wrl/")


@dataclass
class Tree:
    """The sources of one checkout: src/ with its rooms, and res/ beside it."""
    top: Path
    problems: list[str] = field(default_factory=list)

    @property
    def src(self) -> Path:
        return self.top / "src"

    def rooms(self) -> list[str]:
        return sorted(p.name for p in self.src.iterdir() if p.is_dir())

    def sources(self) -> list[Path]:
        files = [p for p in self.src.rglob("*") if p.suffix in SOURCE_SUFFIXES]
        files += [p for p in (self.top / "res").glob("*") if p.suffix in SOURCE_SUFFIXES]
        return sorted(files)

    def room_of(self, path: Path) -> str:
        rel = path.relative_to(self.top)
        return rel.parts[0] if rel.parts[0] == "res" else rel.parts[1]

    def name(self, path: Path) -> str:
        return str(path.relative_to(self.top))

    def resolve(self, path: Path, kind: str, spelt: str) -> Path | None:
        """The file of the tree an include names, as the compiler would find it with src/ and res/
        on its include path; None for a header of the system or of a library."""
        bases = ([path.parent] if kind == '"' else []) + [self.src, self.top / "res"]
        for base in bases:
            candidate = (base / spelt).resolve()
            if candidate.is_file() and (self.src in candidate.parents or self.top / "res" in candidate.parents):
                return candidate
        return None

    def includes(self, path: Path) -> list[tuple[str, str, Path | None]]:
        found = INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace"))
        return [(kind, spelt, self.resolve(path, kind, spelt)) for kind, spelt in found]


def check(top: Path) -> list[str]:
    """Every breach of the floor plan in the checkout at top, one line each."""
    tree = Tree(top)
    problems: list[str] = []
    known = {room for rooms in FLOORS for room in rooms}
    problems += [f"src/{room} is no room of the floor plan" for room in tree.rooms() if room not in known]
    problems += [f"the floor plan's room {room} is not in src/" for room in known - {"res"} - set(tree.rooms())]
    sources = [p for p in tree.sources() if tree.room_of(p) in known]

    graph: dict[Path, list[Path]] = {}
    for path in sources:
        room = tree.room_of(path)
        graph[path] = []
        for kind, spelt, target in tree.includes(path):
            where = f"{tree.name(path)} includes {kind}{spelt}"
            if ".." in Path(spelt).parts:
                problems.append(f"{where}: a path that climbs")
            if target is None:
                if kind == '"' and spelt not in GENERATED:
                    problems.append(f"{where}: no such file in the tree")
                continue
            graph[path].append(target)
            to_room = tree.room_of(target)
            if to_room not in known:
                continue
            if to_room != room and floor_of(to_room) >= floor_of(room):
                problems.append(f"{where}: {to_room} is not below {room}")

    # A portable file builds without Win32: nothing it reaches, however far, is a _win file or
    # includes a Win32 header.
    win32_direct = {p for p in sources if any(kind == "<" and target is None and is_win32_header(spelt)
                                              for kind, spelt, target in tree.includes(p))}
    for path in sources:
        if path.stem.endswith("_win") or path.suffix == ".rc":
            continue
        seen: set[Path] = set()
        stack = [path]
        while stack:
            current = stack.pop()
            if current in seen:
                continue
            seen.add(current)
            if current != path and current.stem.endswith("_win"):
                problems.append(f"{tree.name(path)} is portable but reaches {tree.name(current)}")
            elif current in win32_direct:
                problems.append(f"{tree.name(path)} is portable but reaches Win32 through {tree.name(current)}")
            stack += graph.get(current, [])
    return sorted(set(problems))
