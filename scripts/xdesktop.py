#!/usr/bin/env python3
"""Two steps of scripts/run.sh on its private X display:

    xdesktop.py DISPLAY wait-owners SELECTION... [--timeout SECONDS]
        waits until every named selection has an owner, e.g. WM_S0 (a window manager runs) and
        _NET_SYSTEM_TRAY_S0 (a notification area takes icons); fails naming those without one.
    xdesktop.py DISPLAY close-windows [--timeout SECONDS]
        asks the window manager to close every window it manages, as their close boxes would,
        and waits until their programs (by _NET_WM_PID) have ended: they end on their own
        instead of losing their display."""
import argparse
import os
import sys
import time

from Xlib import X, Xatom, display
from Xlib.error import XError
from Xlib.protocol import event


def wait(condition, timeout):
    deadline = time.monotonic() + timeout
    while not (result := condition()):
        if time.monotonic() >= deadline:
            return result
        time.sleep(0.05)
    return result


def unowned(d, names):
    return [n for n in names if d.get_selection_owner(d.intern_atom(n)) == X.NONE]


def clients(d):
    prop = d.screen().root.get_full_property(d.intern_atom("_NET_CLIENT_LIST"), Xatom.WINDOW)
    return list(prop.value) if prop else []


def running(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def close_windows(d, timeout):
    root = d.screen().root
    close = d.intern_atom("_NET_CLOSE_WINDOW")
    pids = set()
    for xid in clients(d):
        window = d.create_resource_object("window", xid)
        pid = window.get_full_property(d.intern_atom("_NET_WM_PID"), Xatom.CARDINAL)
        if pid:
            pids.add(int(pid.value[0]))
        # _NET_CLOSE_WINDOW: timestamp 0 (now), source 2 (a pager or similar, like a user's action).
        message = event.ClientMessage(window=window, client_type=close, data=(32, [0, 2, 0, 0, 0]))
        root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    d.flush()
    # A program may close its last window some time before it lets go of the display.
    return wait(lambda: not clients(d) and not any(running(p) for p in pids), timeout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("display")
    parser.add_argument("command", choices=["wait-owners", "close-windows"])
    parser.add_argument("selections", nargs="*")
    parser.add_argument("--timeout", type=float, default=20)
    args = parser.parse_args()
    d = display.Display(args.display)
    if args.command == "wait-owners":
        if not wait(lambda: not unowned(d, args.selections), args.timeout):
            sys.exit(f"no owner of {', '.join(unowned(d, args.selections))} on {args.display} "
                     f"after {args.timeout:g} s")
    else:
        try:
            close_windows(d, args.timeout)
        except XError:
            pass  # a window went while being asked: the next look finds it gone


if __name__ == "__main__":
    main()
