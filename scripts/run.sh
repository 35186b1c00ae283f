#!/usr/bin/env bash
# Builds Snapmoth.exe and runs it under Wine in the foreground, until Ctrl+C (or the tray menu's
# Quit). On $DISPLAY when there is one: the desktop's own viewers open captures and recordings,
# and nothing of the desktop's settings changes. Otherwise in a private Xvfb display with a small
# desktop of its own: the JWM window manager, whose tray holds Snapmoth's icon in its notification
# area; a VNC server on localhost to see and use it; gpicview and ffplay as the programs that
# captures and recordings open in, set for this run only. Its screen is also saved to screen.png
# every few seconds.
# Everything of a run lives in build/run (or $SNAPMOTH_RUN). The Wine prefix there is kept
# between runs, so settings persist like on Windows.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SNAPMOTH_BUILD:-$PWD/build}
run=${SNAPMOTH_RUN:-$build/run}

private=
[ -n "${DISPLAY:-}" ] || private=1
scripts/deps.sh run ${private:+desktop}
if [ ! -f "$build/win/CMakeCache.txt" ]; then
    cmake -S . -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
fi
cmake --build "$build/win" -j "$(nproc)" --target Snapmoth

mkdir -p "$run"
run=$(cd "$run" && pwd)
# Wine's own messages stay quiet, but winebrowser's errors show: they tell when no program
# could be started to open a capture. winemenubuilder stays off, as it writes menu entries and
# file types into the Linux home.
export WINEPREFIX="$run/prefix" WINEARCH=win32 WINEDEBUG=-all,err+winebrowser \
       WINEDLLOVERRIDES="mscoree=d;mshtml=d;winemenubuilder.exe=d"

started=()  # the pids of what this script started, ended last first
app=
desktop=    # set once the private display has its window manager
cleanup() {
    trap - EXIT INT TERM
    # Wine first (this prefix's server and programs), while its display is still there; then
    # the viewers it opened there, which are no children of this script; the display last.
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
    fi
    if [ -n "$app" ]; then
        wait "$app" 2>/dev/null || true
    fi
    if [ -n "$desktop" ]; then
        /usr/bin/python3 scripts/xdesktop.py "$DISPLAY" close-windows --timeout 5 2>/dev/null || true
    fi
    local i
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        kill "${started[i]}" 2>/dev/null || true
        wait "${started[i]}" 2>/dev/null || true
    done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -n "$private" ]; then
    # Nothing of the user's desktop session may reach the programs of this display.
    unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP \
          DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID MATE_DESKTOP_SESSION_ID \
          LXQT_SESSION_CONFIG

    exec {fd}<> <(:)
    Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
    started+=($!)
    read -r -t 30 -u "$fd" number
    exec {fd}>&-
    export DISPLAY=":$number"

    # The window manager and its tray, before Wine: Wine docks its tray icons only in a tray
    # that is there when the icon is added, else it shows its own "Wine System Tray" window.
    jwm -f "$PWD/scripts/jwmrc" >"$run/jwm.log" 2>&1 &
    started+=($!)
    /usr/bin/python3 scripts/xdesktop.py "$DISPLAY" wait-owners WM_S0 _NET_SYSTEM_TRAY_S0 --timeout 30
    desktop=1

    # A VNC server on this machine only, with a password made for this run.
    password=$(head -c 6 /dev/urandom | base64 | tr '+/' 'xy')
    (umask 077 && printf '%s\n' "$password" >"$run/vnc-password")
    rm -f "$run/vnc-port"
    x11vnc -display "$DISPLAY" -localhost -noipv6 -passwdfile "rm:$run/vnc-password" -forever \
           -shared -noxdamage >"$run/vnc-port" 2>"$run/x11vnc.log" &
    started+=($!)
    for ((tries = 0; tries < 300; tries++)); do
        grep -q '^PORT=' "$run/vnc-port" 2>/dev/null && break
        kill -0 "${started[-1]}" 2>/dev/null || break
        sleep 0.1
    done
    port=$(sed -n 's/^PORT=//p' "$run/vnc-port")
    if [ -z "$port" ]; then
        echo "x11vnc did not start (see $run/x11vnc.log)" >&2
        exit 1
    fi

    /usr/bin/python3 scripts/screenshot.py "$run/screen.png" "$DISPLAY" --every 3 &
    started+=($!)

    # Captures and recordings open in gpicview and ffplay: the defaults of image/bmp and
    # video/x-msvideo (as `file` names an AVI; video/vnd.avi as shared-mime-info does) in
    # private XDG folders, which xdg-open reads, while the user's own stay untouched.
    export XDG_CONFIG_HOME="$run/xdg/config" XDG_DATA_HOME="$run/xdg/data" XDG_CACHE_HOME="$run/xdg/cache"
    applications="$XDG_DATA_HOME/applications"
    mkdir -p "$applications" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
    entry() {  # NAME TITLE COMMAND MIME-TYPES
        printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nMimeType=%s\nNoDisplay=true\n' \
               "$2" "$3" "$4" >"$applications/$1.desktop"
    }
    entry snapmoth-image-viewer "Image viewer" "gpicview %f" "image/bmp;"
    entry snapmoth-video-player "Video player" "ffplay -hide_banner -loglevel error -nostats %f" \
          "video/x-msvideo;video/vnd.avi;"
    xdg-mime default snapmoth-image-viewer.desktop image/bmp
    xdg-mime default snapmoth-video-player.desktop video/x-msvideo video/vnd.avi

    echo "Snapmoth runs in the private display $DISPLAY, with a window manager and a tray."
    echo "See and use it with a VNC viewer on this machine (password $password):"
    echo "    vncviewer localhost::$port"
    echo "or from another machine through SSH: ssh -L $port:localhost:$port THIS-MACHINE, then the same."
    echo "Its screen is also saved to $run/screen.png every 3 seconds."
else
    echo "Snapmoth runs on the display $DISPLAY."
fi

if [ ! -d "$WINEPREFIX" ]; then
    wineboot -i
    # Wine has no paint program or media player: pictures and videos go to the desktop's
    # viewers instead (winebrowser hands a file to xdg-open), through the .bmp and .avi
    # associations Snapmoth looks up when its configured programs are not on disk.
    for extension in bmp avi; do
        wine reg add "HKLM\\Software\\Classes\\.$extension" /ve /d "Snapmoth.desktop.$extension" /f >/dev/null
        wine reg add "HKLM\\Software\\Classes\\Snapmoth.desktop.$extension\\shell\\open\\command" /ve \
            /d 'C:\windows\system32\winebrowser.exe "%1"' /f >/dev/null
    done
fi
scripts/viewers.sh
echo "Starting Snapmoth (Ctrl+C ends it)."
wine "$build/win/Snapmoth.exe" &
app=$!
wait "$app" || true
# Then what Snapmoth started in Wine, until the prefix's server ends.
wineserver -w &
started+=($!)
wait $! || true
