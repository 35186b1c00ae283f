#!/usr/bin/env bash
# Says which programs this desktop opens Snapmoth's captures (image/bmp) and recordings
# (video/x-msvideo) with, and says so plainly when it has none: Wine hands both to xdg-open,
# and without a program for the type the file is written and nothing shows it.
# Looks only: it changes no setting. Exits 0 either way; run.sh calls it before Snapmoth starts.
set -uo pipefail

# The program a desktop entry starts, when the entry is one of the XDG data folders'.
program_of() {
    local entry=$1 dir file
    local IFS=:
    for dir in ${XDG_DATA_HOME:-$HOME/.local/share} ${XDG_DATA_DIRS:-/usr/local/share:/usr/share}; do
        file=$dir/applications/$entry
        if [ -f "$file" ]; then
            sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$file" | head -n 1
            return
        fi
    done
}

report() {
    local mime=$1 what=$2 entry program
    if ! command -v xdg-open >/dev/null; then
        echo "No xdg-open here (Debian's xdg-utils): $what will be saved but not opened."
        return
    fi
    entry=$(xdg-mime query default "$mime" 2>/dev/null)
    if [ -z "$entry" ]; then
        echo "No program opens $mime here: $what will be saved but not opened (install a viewer" \
             "for $mime or make one the default: xdg-mime default NAME.desktop $mime)."
        return
    fi
    program=$(program_of "$entry")
    if [ -n "$program" ] && ! command -v "$program" >/dev/null; then
        echo "$mime opens with $entry, whose program $program is not installed: $what will be" \
             "saved but not opened."
        return
    fi
    echo "${what^} ($mime) open with $entry."
}

report image/bmp captures
report video/x-msvideo recordings
