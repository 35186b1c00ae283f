#!/usr/bin/env bash
# Installs what building and testing Snapmoth needs from Debian's packages, if anything is
# missing, and with each named set what that set adds:
#   run      what scripts/run.sh needs on any display: xdg-open, to which Wine's winebrowser
#            hands captures and recordings, and `file`, by which xdg-mime tells their types
#            when no desktop environment is known;
#   desktop  the desktop of run.sh's private display: the JWM window manager with its tray,
#            the x11vnc server, and gpicview to show captures (ffplay, of ffmpeg, plays the
#            recordings).
# Runs apt-get as root, through sudo when started by another user.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang libclang-rt-dev libgtest-dev libgmock-dev libbenchmark-dev
    mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix googletest
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix zlib1g-dev libz-mingw-w64-dev
    wine wine32:i386 xvfb xdotool x11-utils
    python3 python3-pytest python3-pytest-xdist python3-xlib python3-pil
    ffmpeg nsis imagemagick
)
for set in "$@"; do
    case $set in
        run) packages+=(xdg-utils file) ;;
        desktop) packages+=(jwm x11vnc gpicview) ;;
        *) echo "deps.sh: no package set named '$set' (run, desktop)" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

echo "Installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
fi
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
