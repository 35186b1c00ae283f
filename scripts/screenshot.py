#!/usr/bin/env python3
"""Saves the whole screen of an X display as a PNG: screenshot.py OUTPUT.png [DISPLAY]."""
import sys

from PIL import Image
from Xlib import X, display


def grab(display_name=None):
    d = display.Display(display_name)
    root = d.screen().root
    geometry = root.get_geometry()
    raw = root.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    image = Image.frombytes("RGB", (geometry.width, geometry.height), raw.data, "raw", "BGRX")
    d.close()
    return image


if __name__ == "__main__":
    grab(sys.argv[2] if len(sys.argv) > 2 else None).save(sys.argv[1])
