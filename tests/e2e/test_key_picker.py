"""The hotkey picker of the real Snapmoth.exe, opened by a real click on Modify or from the tray
menu and fed real key presses under Wine: the name, board button and colour of each key (dialog
keys included), Apply with what it stores and updates, and Undo."""
from __future__ import annotations


import pytest

from desktop import (Viewer, child_at, choose, click_control, click_tray_icon, close_box, item, open_tray_menu,
                     screen_rect, settled, wait_no_menu, wine_draws_captions)
from harness import REG_SZ, SETTINGS_KEY, HarnessError, sz, wait_for

GREEN, ORANGE, RED = (0, 192, 0), (255, 128, 0), (255, 0, 0)

# The picker's controls at 96 dots per inch ([left, top, right, bottom] in their container).
PICKER = {
    "Label2": ("Static", None, (0, 8, 873, 49)),              # 0, 120, 13095, 615
    "Picture2": ("Static", None, (2, 56, 870, 209)),          # 30, 840, 13020, 2295
    "lblWarning": ("Static", None, (8, 232, 305, 281)),       # 120, 3480, 4455, 735
    "fraHot": ("Button", None, (320, 216, 585, 290)),         # 4800, 3240, 3975, 1110
    "Label1": ("Static", "fraHot", (8, 11, 257, 36)),         # 120, 165, 3735, 375
    "lblStringKey": ("Static", "fraHot", (4, 36, 261, 64)),   # 60, 540, 3855, 420
    "lblKey": ("Static", None, (592, 240, 633, 265)),         # 8880, 3600, 615, 375
    "Picture1": ("Static", None, (680, 240, 868, 271)),       # 10200, 3600, 2820, 460
    "cmdUndo": ("Button", "Picture1", (0, 0, 89, 25)),        # 0, 0, 1335, 375
    "cmdApply": ("Button", "Picture1", (96, 0, 185, 25)),     # 1440, 0, 1335, 375
}

TEXTS = {
    "2": {
        0: ("Shot2Draw - HotKey", "type the new key you want to coinfigurer screenshot", "Your Shot2Draw Key :"),
        1: ("Shot2Film - HotKey", "type the new key you want to coinfigurer start/stop video capture",
            "Your Shot2Film Key :"),
        "buttons": ("Undo", "Apply"),
        "warning": "Select your preferred key in a key that you do not normally use",
    },
    "1": {
        0: ("Shot2Draw - Touche de raccourcis",
            "tapez la nouvelle touche que vous voulez configurer pour la capture d'écran", "Votre touche Shot2Draw :"),
        1: ("Shot2Film - Touche de raccourcis",
            "tapez la nouvelle touche que vous voulez coinfigurer pour démarrer/arreter une capture vidéo",
            "Votre touche Shot2Film :"),
        "buttons": ("Annuler", "Appliquer"),
        "warning": "Selectionnez votre touche en préférant une touche que vous n'utilisez pas habituellement",
    },
}


def settings(**values: str) -> dict:
    return {name: (REG_SZ, sz(text)) for name, text in values.items()}


class Picker:
    """The open picker as the inspector sees it now."""

    def __init__(self, wine, title: str):
        self.wine = wine
        self.title = title
        self.refresh()

    def refresh(self) -> "Picker":
        self.window = self.wine.wait_window(self.title, visible=True)
        self.controls = {}
        for name, (cls, container, rect) in PICKER.items():
            self.controls[name] = child_at(self.window, cls, rect,
                                           self.controls[container] if container else None)
        return self

    def text(self, name: str) -> str:
        return self.controls[name]["text"]

    def selected(self) -> list[str]:
        """Captions of the board buttons shown pressed (an arrow's caption is empty)."""
        board = self.controls["Picture2"]["hwnd"]
        checks = self.wine.button_checks(board)
        return [c["text"] for c in self.window["children"] if c["parent"] == board and checks.get(c["hwnd"]) == 1]

    def name_colour(self) -> tuple[int, int, int]:
        """The background of lblStringKey, from a pixel of the screen just inside its border."""
        left, top, _, bottom = screen_rect(self.window, self.controls["lblStringKey"])
        return self.wine.grab_screen().getpixel((left + 3, (top + bottom) // 2))

    def press(self, keysym: str) -> None:
        self.wine.key(self.wine.x11_window(self.title), keysym)

    def click(self, name: str) -> None:
        click_control(self.wine, self.window, self.controls[name])


def main_controls(wine, pid) -> dict:
    """The main window's hotkey names and description, found by their places."""
    main = wine.wait_window("Snapmoth", pid=pid)
    frame = child_at(main, "Button", (8, 216, 308, 354))
    return {
        "image": child_at(main, "Static", (4, 36, 293, 64), frame)["text"],
        "video": child_at(main, "Static", (8, 105, 297, 133), frame)["text"],  # 120, 1575, 4335, 420
        "description": child_at(main, "Static", (16, 24, 609, 209))["text"],
        "enabled": main["enabled"],
    }


def open_picker_with_modify(wine, app, index: int, title: str) -> Picker:
    main = wine.wait_window("Snapmoth", pid=app.pid, visible=True)
    frame = child_at(main, "Button", (8, 216, 308, 354))
    if index == 0:
        button = child_at(main, "Button", (0, 4, 70, 21), child_at(main, "Static", (220, 8, 293, 32), frame))
    else:
        button = child_at(main, "Button", (224, 80, 294, 97), frame)
    click_control(wine, main, button)
    return Picker(wine, title)


def check_opened(picker: Picker, lng: str, which: int, name: str, code: int) -> None:
    title, instruction, label = TEXTS[lng][which]
    undo, apply_ = TEXTS[lng]["buttons"]
    assert (picker.window["title"], picker.text("Label2"), picker.text("Label1")) == (title, instruction, label)
    assert (picker.text("cmdUndo"), picker.text("cmdApply"), picker.text("lblWarning")) == \
        (undo, apply_, TEXTS[lng]["warning"])
    assert (picker.text("lblStringKey"), picker.text("lblKey")) == (name, str(code))
    assert not picker.controls["lblKey"]["visible"]
    assert not picker.controls["cmdApply"]["enabled"]
    assert picker.selected() == []


# keysym: what the picker must show (name, code, the board button pressed, background)
KEYS = [
    ("F5", "F5", 116, ["F5"], GREEN),
    ("a", "A", 65, [], ORANGE),
    ("space", "SPACEBAR", 32, ["SPACEBAR"], ORANGE),
    ("semicolon", "", 186, [], RED),                     # VK_OEM_1 has no name
    ("KP_Add", "PLUS SIGN (+)", 107, ["+"], GREEN),
    ("Control_L", "CTRL", 17, ["CTRL"], GREEN),          # the shift state plays no part
    ("Left", "LEFT ARROW", 37, [""], GREEN),             # the arrow buttons have pictures, no caption
    ("Print", "SNAPSHOT", 44, ["SNAPSHOT"], GREEN),      # reported when released
    # Keys a dialog would use to move the focus, press a button or close: here they are picked.
    ("Tab", "TAB", 9, ["TAB"], GREEN),
    ("Return", "ENTER", 13, [], ORANGE),
    ("Escape", "ESC", 27, ["ESC"], GREEN),
]


def test_each_pressed_key_shows_its_name_button_and_colour(wine, snapmoth):
    app = snapmoth()
    picker = open_picker_with_modify(wine, app, 0, "Shot2Draw - HotKey")
    check_opened(picker, "2", 0, "HOME", 36)
    assert not main_controls(wine, app.pid)["enabled"], "the picker is not modal"
    focus = wine.focus_window()
    assert focus == picker.window["hwnd"]

    problems = []
    for keysym, name, code, selected, colour in KEYS:
        picker.press(keysym)
        try:
            wait_for(lambda: picker.refresh().text("lblKey") == str(code), 5, f"{keysym} to be shown")
            wait_for(lambda: picker.name_colour() == colour, 5, f"the colour of {keysym}")
        except HarnessError as e:
            problems.append(f"{keysym}: {e}")
            continue
        shown = (picker.text("lblStringKey"), picker.selected(), picker.controls["cmdApply"]["enabled"],
                 wine.focus_window())
        if shown != (name, selected, True, focus):
            problems.append(f"{keysym}: shows {shown}, expected {(name, selected, True, focus)}")
    assert not problems, "\n".join(problems)
    assert app.process.running()


def assert_no_capture_within(viewer: Viewer, seconds: float) -> None:
    """Nothing opened the image program during that time (three polls for 1.5 s)."""
    with pytest.raises(HarnessError):
        wait_for(lambda: viewer.starts(), seconds, "a capture")
    assert viewer.starts() == []


def test_apply_from_the_menu_stores_the_key_updates_the_window_and_fires_only_when_pressed_again(wine, snapmoth):
    viewer = Viewer(wine, "apply")
    app = snapmoth(settings(Main="0", PrgImg=viewer.windows_path))
    choose(wine, app.pid, "Image capture Key", "Other Key...")
    wait_no_menu(wine, app.pid)
    picker = Picker(wine, "Shot2Draw - HotKey")
    check_opened(picker, "2", 0, "HOME", 36)

    picker.press("Next")  # PAGE DOWN, a preset
    wait_for(lambda: picker.refresh().text("lblKey") == "34", 5, "PAGE DOWN to be shown")
    picker.click("cmdApply")
    wait_for(lambda: not wine.windows(title="Shot2Draw - HotKey"), 10, "the picker to close")

    assert wine.reg_dump(SETTINGS_KEY).values["HotKey"].text() == "34"
    shown = main_controls(wine, app.pid)
    assert (shown["image"], shown["video"]) == ("PAGE DOWN", "END")
    assert "[PAGE DOWN] Key or Shot2Film with [END] Key." in shown["description"]
    menu = open_tray_menu(wine, app.pid)
    checked = [i["text"] for i in item(menu, "Image capture Key")["submenu"] if i["checked"]]
    wine.press("Escape")
    wait_no_menu(wine, app.pid)
    assert checked == ["PAGE DOWN"]

    # The press that chose the key fires nothing; a new press of it captures once.
    assert_no_capture_within(viewer, 1.5)
    target = wine.start(wine.support_dir / "patternwin.exe", "Target", "300", "200", "320", "240")
    try:
        wine.wait_window("Target", visible=True)
        wine.key(wine.x11_window("Target"), "Next")
        wait_for(lambda: viewer.starts(), 10, "the new hotkey to capture")
    finally:
        wine.forget(target)
    assert len(viewer.starts()) == 1


def test_in_french_the_video_key_picker_applies_a_key_that_is_no_preset(wine, snapmoth):
    app = snapmoth(settings(Main="0", Lng="1"))
    choose(wine, app.pid, "Touche capture Vidéo", "Autre touche...")
    wait_no_menu(wine, app.pid)
    picker = Picker(wine, "Shot2Film - Touche de raccourcis")
    check_opened(picker, "1", 1, "END", 35)

    # While the picker is open, the icon opens no menu (a second picker, or a hotkey changed under
    # this one): the key pressed next still reaches the picker.
    click_tray_icon(wine)
    picker.press("a")
    wait_for(lambda: picker.refresh().text("lblKey") == "65", 5, "A to be shown")
    assert not wine.popup_menus(app.pid)
    picker.click("cmdApply")
    wait_for(lambda: not wine.windows(title=picker.title), 10, "the picker to close")

    values = wine.reg_dump(SETTINGS_KEY).values
    assert (values["HotKey"].text(), values["VideoKey"].text()) == ("36", "65")
    shown = main_controls(wine, app.pid)
    assert (shown["image"], shown["video"]) == ("HOME", "A")
    assert shown["description"].endswith("[HOME] ou Shot2Film avec la touche [A].")
    menu = open_tray_menu(wine, app.pid)
    video_checked = [i["text"] for i in item(menu, "Touche capture Vidéo")["submenu"] if i["checked"]]
    image_checked = [i["text"] for i in item(menu, "Touche capture Image")["submenu"] if i["checked"]]
    wine.press("Escape")
    wait_no_menu(wine, app.pid)
    assert (video_checked, image_checked) == ([], ["HOME"])


@pytest.mark.parametrize("how", ["Undo", "Alt+F4"])
def test_undo_or_alt_f4_closes_the_picker_and_changes_nothing(wine, snapmoth, how):
    app = snapmoth()
    before = (wine.reg_dump(r"Software\Orvelin"), main_controls(wine, app.pid))
    picker = open_picker_with_modify(wine, app, 1, "Shot2Film - HotKey")
    check_opened(picker, "2", 1, "END", 35)
    picker.press("F5")
    wait_for(lambda: picker.refresh().text("lblKey") == "116", 5, "F5 to be shown")
    if how == "Undo":
        picker.click("cmdUndo")
    else:
        picker.press("alt+F4")  # Alt and F4 are keys to pick; together they close the window
    wait_for(lambda: not wine.windows(title=picker.title), 10, "the picker to close")
    assert (wine.reg_dump(r"Software\Orvelin"), main_controls(wine, app.pid)) == before
    assert app.process.running()


# What the picker gets before Alt with a letter (keysyms), the combination, and what is stored
# as the video key then (None: nothing changes, as with Undo).
ALT_CASES = [
    pytest.param("2", ["F5"], "alt+a", "116", id="Alt+A applies"),
    pytest.param("2", ["F5"], "alt+u", None, id="Alt+U undoes"),
    pytest.param("1", ["F5"], "alt+a", "116", id="Alt+A applies Appliquer"),
    pytest.param("1", ["F5"], "alt+n", None, id="Alt+N undoes Annuler"),
    pytest.param("2", ["Tab", "Return", "Escape"], "alt+a", "27", id="after dialog keys, the last one"),
    pytest.param("2", ["Alt_L"], "alt+a", "18", id="Alt alone, then Alt+A: Alt"),
    pytest.param("2", ["F5", "alt+z"], "alt+a", "90", id="Alt with another letter: that letter"),
]


@pytest.mark.parametrize("lng, keys, combination, stored", ALT_CASES)
def test_alt_with_a_buttons_letter_applies_or_undoes_and_is_no_key_to_pick(wine, snapmoth, lng, keys, combination,
                                                                         stored):
    app = snapmoth(settings(Lng=lng))
    before = wine.reg_dump(r"Software\Orvelin")
    title = TEXTS[lng][1][0]
    picker = open_picker_with_modify(wine, app, 1, title)
    for keysym in keys:
        picker.press(keysym)
    last = {"F5": "116", "Escape": "27", "Alt_L": "18", "alt+z": "90"}[keys[-1]]
    wait_for(lambda: picker.refresh().text("lblKey") == last, 5, f"{keys[-1]} to be shown")
    picker.press(combination)
    wait_for(lambda: not wine.windows(title=title), 10, "the picker to close")
    if stored is None:
        assert wine.reg_dump(r"Software\Orvelin") == before
    else:
        assert wine.reg_dump(SETTINGS_KEY).values["VideoKey"].text() == stored
    assert app.process.running()


def test_alt_a_before_any_key_applies_nothing_and_the_picker_stays(wine, snapmoth):
    app = snapmoth()
    picker = open_picker_with_modify(wine, app, 1, "Shot2Film - HotKey")
    picker.press("alt+a")
    picker.press("F6")  # a key after it: the picker still takes keys
    wait_for(lambda: picker.refresh().text("lblKey") == "117", 5, "F6 to be shown")
    assert wine.reg_dump(SETTINGS_KEY).values["VideoKey"].text() == "35"
    picker.press("alt+u")
    wait_for(lambda: not wine.windows(title=picker.title), 10, "the picker to close")


def underline_span(image) -> tuple[int, int]:
    """The columns of the lowest row of dark pixels of a button's caption: the underline of its
    access letter, as a caption without descenders has nothing else that low."""
    width, height = image.size
    dark = [[x for x in range(width) if sum(image.getpixel((x, y))) < 200] for y in range(height)]
    rows = [y for y in range(height) if dark[y]]
    assert rows, "the button shows no text"
    lowest = dark[rows[-1]]
    return min(lowest), max(lowest)


@pytest.mark.parametrize("lng, letter", [("2", 0), ("1", 1)], ids=["Undo: U", "Annuler: n"])
def test_the_access_letter_is_underlined_and_the_caption_keeps_its_text(wine, snapmoth, lng, letter):
    app = snapmoth(settings(Lng=lng))
    picker = open_picker_with_modify(wine, app, 1, TEXTS[lng][1][0])
    undo = TEXTS[lng]["buttons"][0]
    assert picker.text("cmdUndo") == undo
    left, top, right, bottom = screen_rect(picker.window, picker.controls["cmdUndo"])
    # Once painted: the same pixels in two grabs in a row, with text in them.
    box = (left + 3, top + 3, right - 3, bottom - 3)
    image = wait_for(lambda: (i := settled(wine.grab_screen, box).convert("RGB")) and
                     any(sum(p) < 200 for p in i.getdata()) and i, 10, "the button to show its caption")
    # The caption's columns, from the pixels darker than the face (the frame left out above).
    columns = [x for x in range(image.width) if any(sum(image.getpixel((x, y))) < 200 for y in range(image.height))]
    start, end = underline_span(image)
    text_width = columns[-1] - columns[0] + 1
    letter_width = text_width / len(undo)
    # Under the one letter: about its width, where that letter is.
    assert end - start + 1 < 2 * letter_width, f"the line {start}..{end} is longer than one letter"
    centre = (start + end) / 2 - columns[0]
    assert letter * letter_width <= centre <= (letter + 1.5) * letter_width, \
        f"the line {start}..{end} is not under letter {letter} of {undo!r} ({columns[0]}..{columns[-1]})"


CLOSINGS = ["Undo", "Alt+F4", "close box"]


@pytest.mark.parametrize("how", CLOSINGS)
def test_closing_the_picker_any_way_forgets_the_keys_pressed_in_it(wine, snapmoth, how):
    viewer = Viewer(wine, "closing")
    with wine_draws_captions(wine):
        app = snapmoth(settings(PrgImg=viewer.windows_path))
    picker = open_picker_with_modify(wine, app, 1, "Shot2Film - HotKey")
    picker.press("Home")  # the image hotkey, pressed as a key to pick
    wait_for(lambda: picker.refresh().text("lblKey") == "36", 5, "HOME to be shown")
    if how == "Undo":
        picker.click("cmdUndo")
    elif how == "Alt+F4":
        picker.press("alt+F4")
    else:
        wine.click(*close_box(wine, picker.window))
    wait_for(lambda: not wine.windows(title=picker.title), 10, "the picker to close")
    assert_no_capture_within(viewer, 1.5)
    assert wine.reg_dump(SETTINGS_KEY).values["VideoKey"].text() == "35"
