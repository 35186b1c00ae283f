"""Start-up of the real Snapmoth.exe under Wine: the defaults of a first start, how every stored
form of each setting is kept or repaired, the hidden start, and the single instance."""
from __future__ import annotations

from dataclasses import dataclass
from typing import Optional

import pytest

from harness import REG_BINARY, REG_DWORD, REG_EXPAND_SZ, REG_SZ, SETTINGS_KEY, RegKey, dword, sz, wait_for

DEFAULTS = {
    "HotKey": "36", "VideoKey": "35", "Window": "1", "Lng": "2",
    "Main": "1", "PrgImg": "Mspaint.exe", "PrgVideo": "wmplayer.exe", "FormatImg": "0",
}


def text(t: str) -> tuple[int, bytes]:
    return REG_SZ, sz(t)


@dataclass(frozen=True)
class Cell:
    """One setting's stored form and what start-up must make of it."""
    stored: Optional[tuple[int, bytes]]   # (type, raw data); None: no value at all
    kept: bool
    # The main window's load stores Window, Lng, FormatImg (and Main, when it shows) again through
    # its handlers, as the text of the value in effect; a kept value may end as that text.
    reloaded: Optional[str] = None


def K(stored, reloaded=None):
    return Cell(stored, True, reloaded)


def R(stored):
    return Cell(stored, False)


TYPE_NAMES = {REG_SZ: "REG_SZ", REG_EXPAND_SZ: "REG_EXPAND_SZ", REG_BINARY: "REG_BINARY", REG_DWORD: "REG_DWORD"}


def shown(stored: Optional[tuple[int, bytes]]) -> str:
    """A short readable form of a stored value (some are 64 KB long)."""
    if stored is None:
        return "no value"
    type_, data = stored
    head = data[:48].hex() + ("..." if len(data) > 48 else "")
    return f"{TYPE_NAMES.get(type_, type_)} of {len(data)} bytes {head}"


def settings_problems(key: RegKey, cells: dict[str, Cell]) -> list[str]:
    """Everything about the settings key that differs from what the cells expect."""
    problems = []
    if not key.exists:
        return ["the settings key does not exist"]
    if set(key.values) != set(DEFAULTS):
        problems.append(f"values are {sorted(key.values)}, expected exactly {sorted(DEFAULTS)}")
    for name, cell in cells.items():
        value = key.values.get(name)
        got = None if value is None else (value.type, value.data)
        if cell.kept:
            allowed = [cell.stored]
            if cell.reloaded is not None:
                allowed.append(text(cell.reloaded))
            if got not in allowed:
                problems.append(f"{name}: should be kept as {shown(cell.stored)}, is {shown(got)}")
        else:
            default = DEFAULTS[name]
            if got != text(default) or value.data_a != default.encode("ascii") + b"\0":
                problems.append(f"{name}: should be the default {default!r} as REG_SZ, is {shown(got)}")
    replaced = {name for name, cell in cells.items() if not cell.kept}
    if set(key.subkeys) != replaced:
        problems.append(f"subkeys are {sorted(key.subkeys)}, expected those of the replaced values "
                        f"{sorted(replaced)}")
    for name, sub in key.subkeys.items():
        if sub.values or sub.subkeys:
            problems.append(f"subkey {name} is not empty: {sub}")
    return problems


def check_settings(key: RegKey, cells: dict[str, Cell]) -> None:
    problems = settings_problems(key, cells)
    assert not problems, "\n".join(problems)


def start_with(snapmoth, cells: dict[str, Cell]):
    return snapmoth({name: cell.stored for name, cell in cells.items() if cell.stored is not None})


def test_first_start_writes_the_eight_defaults_and_shows_the_window(wine, snapmoth):
    app = start_with(snapmoth, {})
    key = wine.reg_dump(SETTINGS_KEY)
    check_settings(key, {name: R(None) for name in DEFAULTS})
    for name, default in DEFAULTS.items():
        value = key.values[name]
        assert value.data == (default + "\0").encode("utf-16-le"), name  # the text and one NUL
        assert value.data_a == default.encode("ascii") + b"\0", name
    assert app.window["visible"]


LONG = 32767  # characters: 64 KB of UTF-16 with the NUL

FORMS = [
    pytest.param({name: R(text("")) for name in DEFAULTS}, True, id="empty text"),
    pytest.param({name: R((REG_SZ, b"")) for name in DEFAULTS}, True, id="REG_SZ without data"),
    pytest.param({
        "HotKey": K((REG_DWORD, dword(65))), "VideoKey": K((REG_DWORD, dword(66))),
        "Window": K((REG_DWORD, dword(0)), "0"), "Lng": K((REG_DWORD, dword(1)), "1"),
        "Main": K((REG_DWORD, dword(1)), "1"), "PrgImg": K((REG_DWORD, dword(7))),
        "PrgVideo": K((REG_DWORD, dword(8))), "FormatImg": K((REG_DWORD, dword(3)), "3"),
    }, True, id="REG_DWORD"),
    pytest.param({name: R((REG_EXPAND_SZ, sz(t))) for name, t in
                  zip(DEFAULTS, ["65", "66", "0", "1", "0", "x.exe", "y.exe", "3"])}, True, id="REG_EXPAND_SZ"),
    pytest.param({name: R((REG_BINARY, sz(t))) for name, t in
                  zip(DEFAULTS, ["65", "66", "0", "1", "0", "x.exe", "y.exe", "3"])}, True, id="REG_BINARY"),
    pytest.param({
        "HotKey": R(text("1" * (LONG - 1))),                       # a number far too big
        "VideoKey": K(text("0" * (LONG - 3) + "66")),
        "Window": K(text("0" * (LONG - 2) + "1"), "1"),
        "Lng": K(text("0" * (LONG - 2) + "1"), "1"),
        "Main": K(text("0" * (LONG - 2) + "1"), "1"),
        "PrgImg": K(text("C:\\" + "a" * (LONG - 8) + ".exe")),
        "PrgVideo": K(text("v" * (LONG - 1))),
        "FormatImg": K(text("0" * (LONG - 2) + "2"), "2"),
    }, True, id="64 KB text"),
    pytest.param({
        "HotKey": R(text("70000")), "VideoKey": R((REG_DWORD, dword(70000))),
        "Window": K(text("70000"), "1"), "Lng": R(text("3")), "Main": K(text("70000"), "1"),
        "PrgImg": K(text("70000")), "PrgVideo": K(text("-1")), "FormatImg": R(text("7")),
    }, True, id="out of range"),
    pytest.param({
        "HotKey": K(text("-32768")), "VideoKey": K(text("32767")), "Window": K(text("-1"), "1"),
        "Lng": R(text("-1")), "Main": K(text("-0")), "PrgImg": K(text(" ")), "PrgVideo": K(text("\t")),
        "FormatImg": R(text("-1")),
    }, False, id="edges of the numbers"),
    pytest.param({
        "HotKey": R(text("abc")), "VideoKey": R(text("12x")), "Window": R(text("x1")), "Lng": R(text("1 2")),
        "Main": R(text("+-1")), "PrgImg": K(text("abc")), "PrgVideo": K(text("not a number")),
        "FormatImg": R(text("0x1")),
    }, True, id="not a number"),
    pytest.param({
        "HotKey": K(text("2.5")), "VideoKey": K(text(" 3.5 ")), "Window": K(text("5"), "1"),
        "Lng": K(text(" 1 "), "1"), "Main": K(text("+1"), "1"), "PrgImg": K(text(" ")),
        "PrgVideo": K(text("C:\\Program Files\\Viewer\\v.exe")), "FormatImg": K(text("2.5"), "2"),
    }, True, id="usable numbers with fractions, signs and blanks"),
    pytest.param({"VideoKey": R(None), **{name: K(text(t)) for name, t in DEFAULTS.items() if name != "VideoKey"}},
                 True, id="only VideoKey missing"),
]


@pytest.mark.parametrize("cells, visible", FORMS)
def test_each_stored_form_is_kept_or_repaired(wine, snapmoth, cells, visible):
    assert set(cells) == set(DEFAULTS)
    app = start_with(snapmoth, cells)
    check_settings(wine.reg_dump(SETTINGS_KEY), cells)
    assert app.window["visible"] == visible, "the main window's visibility does not follow Main"


def test_main_0_starts_hidden(wine, snapmoth):
    app = snapmoth({"Main": text("0")})
    assert not app.window["visible"]
    assert not app.window["ws_visible"]
    assert wine.reg_dump(SETTINGS_KEY).values["Main"].data == sz("0")


def test_second_start_brings_the_first_forward_and_ends_without_touching_the_registry(wine, snapmoth):
    first = snapmoth()
    # Values the second start would repair or store again, had it read the settings.
    wine.reg_set_sz(SETTINGS_KEY, "HotKey", "abc")
    wine.reg_delete(SETTINGS_KEY + r"\HotKey")
    wine.reg_set_sz(SETTINGS_KEY, "Window", "5")
    before = wine.reg_dump(r"Software\Orvelin")

    other = wine.start(wine.support_dir / "patternwin.exe", "Elsewhere", "600", "400", "200", "200")
    try:
        elsewhere = wine.wait_window("Elsewhere", visible=True)
        wait_for(lambda: wine.foreground() == elsewhere["hwnd"], 10, "the other window to take the foreground")

        second = wine.start(wine.win_dir / "Snapmoth.exe")
        second.wait(10)
        running = [p["pid"] for p in wine.processes() if p["exe"].lower() == "snapmoth.exe"]
        assert running == [first.pid]
        wait_for(lambda: wine.foreground() == first.window["hwnd"], 10,
                 "the first instance's window to come forward")
        assert wine.reg_dump(r"Software\Orvelin") == before
    finally:
        wine.forget(other)
