#!/usr/bin/env bash
# Builds Snapmoth.exe and starts it under Wine. On $DISPLAY when there is one; otherwise in a
# private Xvfb display, whose screen this script saves to build/run/screen.png every few seconds
# so that you can look at it (or attach any X client to the display it prints).
# The Wine prefix build/run/prefix is kept between runs, so settings persist like on Windows.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SNAPMOTH_BUILD:-$PWD/build}

scripts/deps.sh
if [ ! -f "$build/win/CMakeCache.txt" ]; then
    cmake -S . -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
fi
cmake --build "$build/win" -j "$(nproc)" --target Snapmoth

run="$build/run"
mkdir -p "$run"
export WINEPREFIX="$run/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=d;mshtml=d"

xvfb_pid=
cleanup() {
    [ -n "${snapshot_pid:-}" ] && kill "$snapshot_pid" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
    exec {fd}<> <(:)
    Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
    xvfb_pid=$!
    read -r -u "$fd" number
    export DISPLAY=":$number"
    echo "Snapmoth runs in the private display $DISPLAY (no window manager)."
    echo "Its screen is saved to $run/screen.png every 3 seconds; or attach a viewer, e.g."
    echo "    x11vnc -display $DISPLAY   (then any VNC client)"
    ( while sleep 3; do
          /usr/bin/python3 scripts/screenshot.py "$run/screen-new.png" "$DISPLAY" 2>/dev/null &&
              mv "$run/screen-new.png" "$run/screen.png" || true
      done ) &
    snapshot_pid=$!
fi

if [ ! -d "$WINEPREFIX" ]; then
    wineboot -i
    # Wine has no paint program or media player: pictures and videos go to the desktop's own
    # viewer instead (winebrowser hands a file to xdg-open), through the .bmp and .avi associations
    # Snapmoth looks up when its configured programs are not on disk.
    for extension in bmp avi; do
        wine reg add "HKLM\\Software\\Classes\\.$extension" /ve /d "Snapmoth.desktop.$extension" /f >/dev/null
        wine reg add "HKLM\\Software\\Classes\\Snapmoth.desktop.$extension\\shell\\open\\command" /ve \
            /d 'C:\windows\system32\winebrowser.exe "%1"' /f >/dev/null
    done
fi
echo "Starting Snapmoth (Ctrl+C ends it)."
wine "$build/win/Snapmoth.exe"
wineserver -w
