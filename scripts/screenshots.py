#!/usr/bin/env python3
"""Takes the README's pictures of the real Snapmoth.exe under Wine in a private Xvfb display: the
settings window, the tray menu with its image-key list open, and the hotkey picker after a press
of F5; the whole screen with the settings window and the picker over it at 96, 120, 144 and 192
dots per inch, each on a screen of a size such displays have; then the desktop that scripts/run.sh
gives it when there is no display, with a capture open in the image viewer and the tray icon's menu
open. Build the Windows tree first (scripts/build.sh), then:

    /usr/bin/python3 scripts/screenshots.py [OUTPUT_DIR]     (default docs/screenshots)

The build tree is $SNAPMOTH_BUILD, or build/."""
from __future__ import annotations

import os
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "support"))

import screenshot  # noqa: E402  (this folder's)

from desktop import child_at, click_control, click_item, open_tray_menu, settled, tray_icons, wait_menus  # noqa: E402
from harness import REG_DWORD, SETTINGS_KEY, WineSession, dword, wait_for  # noqa: E402
from run_script import RunScript, close_box  # noqa: E402

MARGIN = 8


def client_box(window: dict) -> tuple[int, int, int, int]:
    """Without a window manager nothing draws a caption: the X window is the client area."""
    x, y = window["client_origin"]
    w, h = window["client_size"]
    return x, y, x + w, y + h


def start(wine: WineSession, show: bool):
    wine.reg_delete(r"Software\Orvelin")
    wine.reg_set_sz(SETTINGS_KEY, "Main", "1" if show else "0")
    app = wine.start(wine.win_dir / "Snapmoth.exe")
    wine.wait_window("Snapmoth", pid=app.pid)
    wine.wait_idle(app)
    return app


def run_desktop(build: Path, out: Path) -> None:
    """run.sh's private desktop: HOME pressed in the settings window, which then is closed, and
    the tray icon clicked."""
    run = RunScript(build, build / "screenshots-run")
    try:
        run.start()
        run.key(run.settings_window(), "Home")
        viewer, _ = wait_for(lambda: run.viewer_of("gpicview", "~screen.BMP"), 30, "the capture in gpicview")
        wait_for(lambda: "%" in run.desktop.describe(viewer.xid).title, 10, "gpicview to show the picture")
        settings = run.settings_window()
        run.click(*close_box(run.desktop, settings))
        run.wait_hidden(settings, 10)
        run.open_tray_menu()
        settled(lambda: screenshot.grab(run.display)).save(out / "desktop.png")
    finally:
        run.stop()
        run.end_leftovers()


# Dots per inch and the screen they are shown on (as tests/e2e/test_dpi.py).
DPI_SCREENS = [(96, "1024x768x24"), (120, "1280x800x24"), (144, "1280x1024x24"), (192, "1920x1200x24")]


def dpi_screens(build: Path, out: Path) -> list[Path]:
    """The settings window with the picker open over it, at each DPI."""
    saved = []
    for dpi, screen in DPI_SCREENS:
        with WineSession(build, name=f"screenshots-{dpi}", screen=screen, managed=True) as wine:
            wine.reg_set(r"Control Panel\Desktop", "LogPixels", REG_DWORD, dword(dpi))
            app = start(wine, show=True)
            main = wine.wait_window("Snapmoth", pid=app.pid, visible=True)
            modify = next(c for c in main["children"] if c["class"] == "Button" and c["text"] == "Modify")
            click_control(wine, main, modify)
            wine.wait_window("Shot2Draw - HotKey", visible=True, pid=app.pid)
            path = out / f"dpi-{dpi}.png"
            settled(wine.grab_screen).save(path)
            saved.append(path)
            wine.forget(app)
    return saved


def main() -> None:
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else REPO / "docs" / "screenshots"
    out.mkdir(parents=True, exist_ok=True)
    build = Path(os.environ.get("SNAPMOTH_BUILD", REPO / "build"))
    # Managed as before, so that the pictures stay as the README shows them: no captions.
    with WineSession(build, name="screenshots", managed=True) as wine:
        app = start(wine, show=True)
        window = wine.wait_window("Snapmoth", pid=app.pid, visible=True)
        settled(wine.grab_screen, client_box(window)).save(out / "settings.png")
        wine.forget(app)

        app = start(wine, show=False)
        menu = open_tray_menu(wine, app.pid)
        click_item(wine, menu, "Image capture Key")
        menus = wait_menus(wine, app.pid, 2)
        tray = wine.wait_window("Wine System Tray", visible=True)
        boxes = [client_box(tray)] + [m["rect"] for m in menus]
        box = (max(0, min(b[0] for b in boxes) - MARGIN), max(0, min(b[1] for b in boxes) - MARGIN),
               max(b[2] for b in boxes) + MARGIN, max(b[3] for b in boxes) + MARGIN)
        settled(wine.grab_screen, box).save(out / "tray-menu.png")
        click_item(wine, menus[0], "Other Key...")

        picker = wine.wait_window("Shot2Draw - HotKey", visible=True)
        wine.key(wine.x11_window("Shot2Draw - HotKey"), "F5")
        frame = child_at(picker, "Button", (320, 216, 585, 290))
        wait_for(lambda: child_at(wine.wait_window("Shot2Draw - HotKey"), "Static", (4, 36, 261, 64), frame)["text"]
                 == "F5", 10, "F5 in the picker")
        settled(wine.grab_screen, client_box(picker)).save(out / "picker.png")
        undo = child_at(picker, "Button", (0, 0, 89, 25), child_at(picker, "Static", (680, 240, 868, 271)))
        click_control(wine, picker, undo)
        wine.forget(app)
        wait_for(lambda: not tray_icons(wine), 10, "the icon to go")
    run_desktop(build, out)
    for name in ("settings.png", "tray-menu.png", "picker.png", "desktop.png"):
        print(out / name)
    for path in dpi_screens(build, out):
        print(path)


if __name__ == "__main__":
    main()
