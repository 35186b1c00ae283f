// A form's window on its monitor: the size its layout gets there, and the place that keeps it
// inside the monitor's work area.
#pragma once

#include "ui/layout.h"

#include <windows.h>

namespace snapmoth {

struct FormSize {
    UINT layoutDpi;  // the DPI the controls are laid out at: the monitor's, or less to fit
    SIZE outer;      // the window's size with its frame
};

// For a window of that style on monitor, whose DPI is dpi.
FormSize FitForm(const FormLayout& layout, DWORD style, DWORD exStyle, UINT dpi, HMONITOR monitor);

// The monitor new windows open on when they have no owner.
HMONITOR PrimaryMonitor();

// Moves a shown or hidden (not minimised) window into the work area of its monitor, if it is not
// inside already.
void KeepInsideWorkArea(HWND window);

}  // namespace snapmoth
