"""The tray icon, its popup menu and the settings window of the real Snapmoth.exe, driven by real
clicks and keys under Wine: what the menu shows in both languages, Mask, Quit, the close box, a
preset chosen from the menu, and the settings window's controls where the layout puts them."""
from __future__ import annotations

import pytest

from desktop import (Viewer, child_at, choose, click_item, click_tray_icon, close_box, item, open_tray_menu,
                     outline, tray_icons, wait_no_menu, wine_draws_captions)
from harness import SETTINGS_KEY, REG_SZ, sz, wait_for

PRESETS = ["HOME", "CANCEL", "BACKSPACE", "TAB", "SHIFT", "CTRL", "PAUSE", "ESC", "SPACEBAR", "END", "PAGE UP",
           "PAGE DOWN"]
PRESET_CODES = [36, 3, 8, 9, 16, 17, 19, 27, 32, 35, 33, 34]

TEXTS = {  # language: (about, image key, video key, other key, capture, active, entire, mask, quit)
    "2": ("About Snapmoth", "Image capture Key", "Vidéo capture Key", "Other Key...", "Capture", "Active Window",
          "Entire Screen", "Mask", "Quit"),
    "1": ("A propos de Snapmoth", "Touche capture Image", "Touche capture Vidéo", "Autre touche...", "Capture",
          "Fenêtre active", "Ecran complet", "Masquer", "Quitter"),
}


def settings(**values: str) -> dict:
    return {name: (REG_SZ, sz(text)) for name, text in values.items()}


def expected_menu(lng: str, image_key: int, video_key: int, active_window: bool) -> list:
    about, hot, hot_v, other, capt, active, entire, mask, quit_ = TEXTS[lng]

    def key_list(code):
        return [(other, False)] + [(name, c == code) for name, c in zip(PRESETS, PRESET_CODES)]
    return [
        (about, False),
        (hot, False, key_list(image_key)),
        (hot_v, False, key_list(video_key)),
        (capt, False, [(active, active_window), (entire, not active_window)]),
        "-",
        (mask, False),
        (quit_, False),
    ]


@pytest.mark.parametrize("lng, image_key, video_key, window, button", [
    pytest.param("2", 36, 35, "1", 1, id="English, HOME, left button"),
    pytest.param("1", 65, 33, "0", 3, id="French, A (no preset), right button"),
])
def test_a_click_on_the_icon_opens_the_menu_and_mask_only_closes_it(wine, snapmoth, lng, image_key, video_key,
                                                                    window, button):
    app = snapmoth(settings(Main="0", Lng=lng, HotKey=str(image_key), VideoKey=str(video_key), Window=window))
    assert not app.window["visible"]
    menu = open_tray_menu(wine, app.pid, button=button)
    assert outline(menu["menu"]["items"]) == expected_menu(lng, image_key, video_key, window == "1")

    before = wine.reg_dump(SETTINGS_KEY)
    click_item(wine, menu, TEXTS[lng][7])
    wait_no_menu(wine, app.pid)
    assert app.process.running()
    assert not wine.wait_window("Snapmoth", pid=app.pid)["visible"]
    assert wine.reg_dump(SETTINGS_KEY) == before
    assert len(tray_icons(wine)) == 1


@pytest.mark.parametrize("how", ["click", "keys"])
def test_quit_removes_the_icon_and_ends_the_process(wine, snapmoth, how):
    app = snapmoth(settings(Main="0"))
    menu = open_tray_menu(wine, app.pid)
    if how == "click":
        click_item(wine, menu, "Quit")
    else:
        wine.press("Up", "Return")  # from no selection, Up wraps round to the last item
    assert app.process.wait(10) == 0
    wait_for(lambda: not tray_icons(wine), 10, "the icon to leave the tray")
    assert not [p for p in wine.processes() if p["exe"].lower() == "snapmoth.exe"]


def test_while_the_window_shows_the_icon_brings_it_forward_and_the_close_box_hides_it(wine, snapmoth):
    with wine_draws_captions(wine):
        app = snapmoth()
    other = wine.start(wine.support_dir / "patternwin.exe", "Elsewhere", "300", "300", "200", "150")
    try:
        elsewhere = wine.wait_window("Elsewhere", visible=True)
        wait_for(lambda: wine.foreground() == elsewhere["hwnd"], 10, "the other window to take the foreground")
        click_tray_icon(wine)
        wait_for(lambda: wine.foreground() == app.window["hwnd"], 10, "the settings window to come forward")
        assert not wine.popup_menus(app.pid), "a menu opened while the window shows"
    finally:
        wine.forget(other)

    shown = wine.wait_window("Snapmoth", pid=app.pid, visible=True)
    wine.click(*close_box(wine, shown))
    hidden = wine.wait_window("Snapmoth", pid=app.pid, visible=False)
    assert hidden["iconic"]
    assert app.process.running()
    assert len(tray_icons(wine)) == 1
    # Hidden now, so the icon opens the menu again.
    open_tray_menu(wine, app.pid)
    wine.press("Escape")
    wait_no_menu(wine, app.pid)


def test_a_preset_chosen_from_the_menu_is_stored_and_fires_at_the_next_poll(wine, snapmoth):
    viewer = Viewer(wine, "preset")
    app = snapmoth(settings(Main="0", PrgImg=viewer.windows_path))
    choose(wine, app.pid, "Image capture Key", "PAGE UP")
    wait_no_menu(wine, app.pid)
    assert wine.reg_dump(SETTINGS_KEY).values["HotKey"].text() == "33"
    main = wine.wait_window("Snapmoth", pid=app.pid)
    assert "[PAGE UP]" in [c["text"] for c in main["children"] if c["text"].startswith("Snapmoth is")][0]

    menu = open_tray_menu(wine, app.pid)
    image_keys = item(menu, "Image capture Key")["submenu"]
    assert [i["text"] for i in image_keys if i["checked"]] == ["PAGE UP"]
    wine.press("Escape")
    wait_no_menu(wine, app.pid)

    wine.clear_temp()
    target = wine.start(wine.support_dir / "patternwin.exe", "Target", "300", "200", "320", "240")
    try:
        wine.wait_window("Target", visible=True)
        wine.key(wine.x11_window("Target"), "Prior")
        wait_for(lambda: viewer.starts(), 10, "the image program to open the capture")
    finally:
        wine.forget(target)
    assert viewer.starts() == [f'"{viewer.windows_path}" "{wine.temp_windows}\\~screen.BMP"']


# The settings window at 96 dots per inch: a twip is 1/15 pixel. Each row: name, class, container,
# [left, top, right, bottom] in pixels of the container's client area, worked out by hand from the
# layout's twips (left, top, width, height) in the comment.
LAYOUT = [
    ("lblDescr", "Static", None, (16, 24, 609, 209)),           # 240, 360, 8895, 2775
    ("fraHot", "Button", None, (8, 216, 308, 354)),             # 120, 3240, 4500, 2070
    ("Label1(0)", "Static", "fraHot", (8, 11, 217, 36)),        # 120, 165, 3135, 375
    ("Picture3", "Static", "fraHot", (220, 8, 293, 32)),        # 3300, 120, 1095, 360
    ("cmdModify(0)", "Button", "Picture3", (0, 4, 70, 21)),     # 0, 60, 1050, 255
    ("lblStringKey(0)", "Static", "fraHot", (4, 36, 293, 64)),  # 60, 540, 4335, 420
    ("cmdModify(1)", "Button", "fraHot", (224, 80, 294, 97)),   # 3360, 1200, 1050, 255
    ("Frame1", "Button", None, (312, 216, 612, 289)),           # 4680, 3240, 4500, 1095
    ("Picture2", "Static", "Frame1", (8, 36, 289, 69)),         # 120, 540, 4215, 495
    ("optScreen(1)", "Button", "Picture2", (144, 0, 249, 28)),  # 2160, 0, 1575, 420
    ("lblPrg", "Static", None, (472, 304, 612, 327)),           # 7080, 4560, 2100, 345
    ("lblActionV", "Static", None, (312, 328, 473, 353)),       # 4680, 4920, 2415, 375
    ("chkShowMe", "Button", None, (8, 568, 361, 589)),          # 120, 8520, 5295, 315
    ("lblUninstall", "Static", None, (371, 568, 620, 585)),     # 5560, 8520, 3735, 255
    ("lblLng", "Static", None, (407, 4, 488, 21)),              # 6105, 55, 1215, 255 (hidden)
    ("Label3", "Static", None, (312, 384, 369, 409)),           # 4680, 5760, 855, 375 (hidden)
]

CAPTIONS = {  # name: (English, French); None: not checked here
    "Label1(0)": ("Your Shot2Draw Key :", "Votre touche Shot2Draw :"),
    "cmdModify(0)": ("Modify", "Modifier"),
    "cmdModify(1)": ("Modify", "Modifier"),
    "lblStringKey(0)": ("HOME", "HOME"),
    "optScreen(1)": ("Active Window", "Fenêtre active"),
    "lblPrg": ("Mspaint.exe", "Mspaint.exe"),
    "lblActionV": ("Open video with :", "Ouvrir la vidéo avec :"),
    "chkShowMe": ("Show as next start", "Afficher au prochain démarrage"),
    "lblUninstall": ("Uninstall Snapmoth", "Désinstaller Snapmoth"),
    "lblLng": ("Language :", "Langue :"),
    "Label3": ("Format :", "Format :"),
    "fraHot": ("", ""),
}
HIDDEN = {"lblLng", "Label3"}
DESCRIPTION_START = {"2": "Snapmoth is the easiest way", "1": "Snapmoth est la façon la plus simple"}


@pytest.mark.parametrize("lng", ["2", "1"], ids=["English", "French"])
def test_the_settings_window_shows_its_controls_in_place_and_in_the_language(wine, snapmoth, lng):
    app = snapmoth(settings(Lng=lng))
    window = app.window
    assert window["visible"] and not window["has_menu"]
    assert window["client_size"] == [631, 595]  # 9465 x 8925 twips

    found = {}
    for name, cls, container, rect in LAYOUT:
        found[name] = child_at(window, cls, rect, found[container] if container else None)
    problems = []
    for name, control in found.items():
        if name in CAPTIONS and control["text"] != CAPTIONS[name][0 if lng == "2" else 1]:
            problems.append(f"{name} reads {control['text']!r}")
        if control["visible"] == (name in HIDDEN):
            problems.append(f"{name} is {'visible' if control['visible'] else 'hidden'}")
    description = found["lblDescr"]["text"]
    if not description.startswith(DESCRIPTION_START[lng]) or "[HOME]" not in description:
        problems.append(f"lblDescr reads {description[:60]!r}...")
    assert not problems, "\n".join(problems)
    # The lists that hold the language and the image type are never shown.
    combos = [c for c in window["children"] if c["class"] == "ComboBox"]
    assert len(combos) == 2 and not any(c["visible"] for c in combos)

    # Shown at start, the icon's box is a square centred in the window, the icon at its top left.
    boxes = [c for c in window["children"] if c["parent"] == window["hwnd"] and c["rect"][1] == 456]
    assert len(boxes) == 1, boxes
    left, top, right, bottom = boxes[0]["rect"]
    width_twips = (window["rect"][2] - window["rect"][0]) * 15
    assert (left, right - left, bottom - top) == (int((width_twips // 2 - 855 // 2) / 15 + 0.5), 57, 57)
    screen = wine.grab_screen()
    ox, oy = window["client_origin"]
    inner = boxes[0]["rect_in_top"]
    x0, y0 = ox + inner[0] + 2, oy + inner[1] + 2  # inside the sunken border
    background = screen.getpixel((x0 + 50, y0 + 50))
    corners = [screen.getpixel((x0 + dx, y0 + dy)) for dx, dy in ((0, 0), (47, 0), (0, 47), (47, 47))]
    assert corners == [background] * 4, "the icon's transparent corners are not see-through"
    assert screen.getpixel((x0 + 24, y0 + 24)) != background, "no icon in the box"
