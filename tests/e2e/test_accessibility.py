"""What a screen reader reads of the real Snapmoth.exe under Wine: the Active Accessibility name
(and role) of every control of the settings window and the hotkey picker, asked from another
process as a screen reader asks. Each name says what the control does, in the window's
language, while what the controls draw stays as it was."""
from __future__ import annotations

import pytest

from desktop import child_at, click_control
from harness import REG_SZ, sz, wait_for

ROLE_SYSTEM_LINK = 30
EVENT_OBJECT_NAMECHANGE = 0x800C
OBJID_CLIENT = -4

# Controls of the settings window by their place at 96 dots per inch ([left, top, right, bottom] in
# the window's client area), with the name a screen reader gives them in English and in French.
MAIN_NAMES = [
    ("Button", (8, 216, 308, 354), "Hotkeys", "Touches de raccourci"),
    ("Static", (16, 227, 225, 252), "Your Shot2Draw Key :", "Votre touche Shot2Draw :"),
    ("Static", (228, 224, 301, 248), "Your Shot2Draw Key", "Votre touche Shot2Draw"),
    ("Button", (228, 228, 298, 245), "Modify the Shot2Draw key", "Modifier la touche Shot2Draw"),
    ("Static", (12, 252, 301, 280), "Your Shot2Draw Key : HOME", "Votre touche Shot2Draw : HOME"),
    ("Static", (20, 296, 229, 321), "Your Shot2Film Key :", "Votre touche Shot2Film :"),
    ("Button", (232, 296, 302, 313), "Modify the Shot2Film key", "Modifier la touche Shot2Film"),
    ("Static", (16, 321, 305, 349), "Your Shot2Film Key : END", "Votre touche Shot2Film : END"),
    ("Button", (312, 216, 612, 289), "Capture screen", "Capture d'écran"),
    ("Static", (320, 252, 601, 285), "Capture screen", "Capture d'écran"),
    ("Button", (360, 252, 465, 280), "Entire Screen", "Ecran complet"),
    ("Button", (464, 252, 569, 280), "Active Window", "Fenêtre active"),
    ("Static", (472, 304, 612, 327), "Open Screenshot with : Mspaint.exe", "Ouvrir l'image écran avec : Mspaint.exe"),
    ("Static", (472, 328, 612, 351), "Open video with : wmplayer.exe", "Ouvrir la vidéo avec : wmplayer.exe"),
    ("Button", (8, 568, 361, 589), "Show as next start", "Afficher au prochain démarrage"),
    ("Static", (371, 568, 620, 585), "Uninstall Snapmoth", "Désinstaller Snapmoth"),
]
LINKS = {(472, 304, 612, 327), (472, 328, 612, 351), (371, 568, 620, 585)}

# The picker's arrow keys show pictures; their names are the keys'.
ARROWS = {  # place in the picker's client area: name
    (524, 165, 573, 190): "LEFT ARROW",
    (572, 179, 613, 204): "DOWN ARROW",
    (572, 155, 613, 180): "UP ARROW",
    (613, 165, 662, 190): "RIGHT ARROW",
}


def names_of(wine, window: dict) -> dict[int, dict]:
    """{hwnd: {name, role, state}} of every visible control of the window."""
    controls = [c["hwnd"] for c in window["children"] if c["visible"]]
    return {o["hwnd"]: o for o in wine.inspect("accessible", *map(str, controls))["objects"]}


def names_of_windows(wine, *hwnds: int) -> dict[int, dict]:
    return {o["hwnd"]: o for o in wine.inspect("accessible", *map(str, hwnds))["objects"]}


def at(window: dict, cls: str, rect) -> dict:
    found = [c for c in window["children"] if c["class"] == cls and c["rect_in_top"] == list(rect)]
    assert len(found) == 1, f"{len(found)} {cls} controls at {rect}"
    return found[0]


@pytest.mark.parametrize("lng", ["2", "1"], ids=["English", "French"])
def test_every_control_of_the_settings_window_has_a_name_that_says_what_it_does(wine, snapmoth, lng):
    app = snapmoth({"Lng": (REG_SZ, sz(lng))})
    window = wine.wait_window("Snapmoth", pid=app.pid, visible=True)
    names = names_of(wine, window)

    problems = [f"{c['class']} at {c['rect_in_top']} ({c['text'][:20]!r}) has no name"
                for c in window["children"] if c["visible"] and not names[c["hwnd"]].get("name")]
    for cls, rect, english, french in MAIN_NAMES:
        control = at(window, cls, rect)
        read = names[control["hwnd"]]
        expected = english if lng == "2" else french
        if read.get("name") != expected:
            problems.append(f"{cls} at {rect} is read as {read.get('name')!r}, not {expected!r}")
        if (read.get("role") == ROLE_SYSTEM_LINK) != (rect in LINKS):
            problems.append(f"{cls} at {rect} has the role {read.get('role')}")
    assert not problems, "\n".join(problems)

    # The names are not drawn: both buttons still show the one word.
    modify = "Modify" if lng == "2" else "Modifier"
    assert [at(window, "Button", r)["text"] for r in ((228, 228, 298, 245), (232, 296, 302, 313))] == [modify] * 2


def test_the_names_follow_what_the_window_shows(wine, snapmoth):
    app = snapmoth({"HotKey": (REG_SZ, sz("116")), "PrgVideo": (REG_SZ, sz(r"C:\Tools\my player.exe"))})
    window = wine.wait_window("Snapmoth", pid=app.pid, visible=True)
    names = names_of(wine, window)
    assert names[at(window, "Static", (12, 252, 301, 280))["hwnd"]]["name"] == "Your Shot2Draw Key : F5"
    assert names[at(window, "Static", (472, 328, 612, 351))["hwnd"]]["name"] == "Open video with : my player.exe"


def test_every_control_of_the_picker_has_a_name_and_the_arrow_keys_are_named_after_their_keys(wine, snapmoth):
    app = snapmoth()
    main = wine.wait_window("Snapmoth", pid=app.pid, visible=True)
    click_control(wine, main, at(main, "Button", (228, 228, 298, 245)))
    picker = wine.wait_window("Shot2Draw - HotKey", visible=True)
    names = names_of(wine, picker)

    problems = [f"{c['class']} at {c['rect_in_top']} ({c['text'][:20]!r}) has no name"
                for c in picker["children"] if c["visible"] and not names[c["hwnd"]].get("name")]
    for rect, expected in ARROWS.items():
        arrow = at(picker, "Button", rect)
        if arrow["text"] != "" or names[arrow["hwnd"]].get("name") != expected:
            problems.append(f"the arrow at {rect} shows {arrow['text']!r} and is read as "
                            f"{names[arrow['hwnd']].get('name')!r}, not {expected!r}")
    board = child_at(picker, "Static", (2, 56, 870, 209))
    frame = child_at(picker, "Button", (320, 216, 585, 290))
    key_name = child_at(picker, "Static", (4, 36, 261, 64), frame)
    read = {what: names[control["hwnd"]].get("name")
            for what, control in (("board", board), ("frame", frame), ("key", key_name))}
    assert read == {"board": "Special keys", "frame": "Your Shot2Draw Key", "key": "Your Shot2Draw Key : HOME"}
    assert not problems, "\n".join(problems)

    # The buttons say which Alt combination clicks them.
    buttons = child_at(picker, "Static", (680, 240, 868, 271))
    shortcuts = {names[c["hwnd"]]["name"]: names[c["hwnd"]]["shortcut"]
                 for c in picker["children"] if c["parent"] == buttons["hwnd"]}
    assert shortcuts == {"Undo": "Alt+U", "Apply": "Alt+A"}

    # The name of the key shown follows each key pressed, and a screen reader hears of it at once:
    # the form, which has the focus, is named by it too.
    assert names_of_windows(wine, picker["hwnd"])[picker["hwnd"]]["name"] == "Your Shot2Draw Key : HOME"
    wine.listen(app.pid, EVENT_OBJECT_NAMECHANGE)
    wine.key(wine.x11_window("Shot2Draw - HotKey"), "F5")
    wait_for(lambda: wine.inspect("accessible", str(key_name["hwnd"]))["objects"][0].get("name")
             == "Your Shot2Draw Key : F5", 5, "the key's name to follow the key pressed")
    told = wait_for(lambda: {(e["hwnd"], e["object"]) for e in wine.heard()} >= {(key_name["hwnd"], OBJID_CLIENT),
                                                                              (picker["hwnd"], OBJID_CLIENT)}, 5,
                    "screen readers to hear of the new name")
    wine.heard(stop=True)
    assert told
    assert wine.focus_window() == picker["hwnd"]
    assert names_of_windows(wine, picker["hwnd"])[picker["hwnd"]]["name"] == "Your Shot2Draw Key : F5"
