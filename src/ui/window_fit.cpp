#include "ui/window_fit.h"

#include "ui/twips.h"

#include <algorithm>

namespace snapmoth {

unsigned FittingDpi(PixelSize clientTwips, PixelSize frame, PixelSize workArea, unsigned dpi) {
    const auto fits = [&](unsigned at) {
        return TwipsToPixels(clientTwips.width, at) + frame.width <= workArea.width &&
               TwipsToPixels(clientTwips.height, at) + frame.height <= workArea.height;
    };
    for (unsigned at = dpi; at > kSmallestLayoutDpi; --at) {
        if (fits(at)) return at;
    }
    return std::min(dpi, kSmallestLayoutDpi);
}

PixelRect PlaceInside(PixelRect window, PixelRect workArea) {
    int dx = 0, dy = 0;
    if (window.right > workArea.right) dx = workArea.right - window.right;
    if (window.left + dx < workArea.left) dx = workArea.left - window.left;
    if (window.bottom > workArea.bottom) dy = workArea.bottom - window.bottom;
    if (window.top + dy < workArea.top) dy = workArea.top - window.top;
    return {window.left + dx, window.top + dy, window.right + dx, window.bottom + dy};
}

}  // namespace snapmoth
