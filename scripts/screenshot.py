#!/usr/bin/env python3
"""Saves the whole screen of an X display as a PNG:

    screenshot.py OUTPUT.png [DISPLAY] [--every SECONDS]

With --every it saves the screen again and again until the display goes away or the process is
ended; each picture replaces the last in one step, so a reader never sees half a file."""
import argparse
import os
import time

from PIL import Image
from Xlib import X, display
from Xlib.error import ConnectionClosedError, DisplayError


def grab(display_name=None, d=None):
    own = d is None
    d = d or display.Display(display_name)
    try:
        root = d.screen().root
        geometry = root.get_geometry()
        raw = root.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
        return Image.frombytes("RGB", (geometry.width, geometry.height), raw.data, "raw", "BGRX")
    finally:
        if own:
            d.close()


def save(image, path):
    partial = f"{path}.partial.png"
    image.save(partial)
    os.replace(partial, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("display", nargs="?")
    parser.add_argument("--every", type=float, metavar="SECONDS")
    args = parser.parse_args()
    if args.every is None:
        grab(args.display).save(args.output)
        return
    d = display.Display(args.display)
    try:
        while True:
            save(grab(d=d), args.output)
            time.sleep(args.every)
    except (ConnectionClosedError, DisplayError, OSError):
        pass  # the display ended: so does this


if __name__ == "__main__":
    main()
