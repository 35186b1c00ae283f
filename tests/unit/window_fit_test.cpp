// Where a window goes: the DPI its layout is shrunk to and the move that keeps it on its monitor.
#include "ui/window_fit.h"

#include "ui/twips.h"

#include <gtest/gtest.h>

namespace snapmoth {
namespace {

// The picker (13080 x 4425 twips) and the settings window (9465 x 8925 twips).
constexpr PixelSize kPicker{13080, 4425};
constexpr PixelSize kSettings{9465, 8925};

TEST(WindowFit, ALayoutThatFitsKeepsTheMonitorsDpiAndOneThatDoesNotShrinksJustEnough) {
    struct Case {
        const char* what;
        PixelSize client;
        PixelSize frame;
        PixelSize work;
        unsigned dpi;
        unsigned expected;
    };
    const Case cases[] = {
        {"picker at 96 on 1024 x 768", kPicker, {8, 30}, {1024, 768}, 96, 96},
        // 13080 twips are 1308 pixels at 144: too wide for 1280; 1272 + 12 at 140 is too, 1263 at 139 fits.
        {"picker at 144 on 1280 x 1024", kPicker, {12, 40}, {1280, 1024}, 144, 139},
        {"picker at 192 on 1920 x 1200", kPicker, {16, 50}, {1920, 1200}, 192, 192},
        // The height decides: 8925 twips are 1190 pixels at 192.
        {"settings at 192 on 1920 x 1200", kSettings, {16, 50}, {1920, 1200}, 192, 185},
        {"settings at 120 on 1280 x 800", kSettings, {10, 35}, {1280, 800}, 120, 120},
        {"exactly the work area", {1440, 1440}, {0, 0}, {96, 96}, 96, 96},
        {"one pixel too wide", {1440, 1440}, {1, 0}, {96, 96}, 96, 95},
        {"nothing fits", kSettings, {0, 0}, {10, 10}, 144, kSmallestLayoutDpi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned dpi = FittingDpi(c.client, c.frame, c.work, c.dpi);
        EXPECT_EQ(dpi, c.expected);
        if (dpi == c.expected && dpi > kSmallestLayoutDpi) {
            EXPECT_LE(TwipsToPixels(c.client.width, dpi) + c.frame.width, c.work.width);
            EXPECT_LE(TwipsToPixels(c.client.height, dpi) + c.frame.height, c.work.height);
        }
    }
}

TEST(WindowFit, AWindowMovesAsLittleAsItTakesIntoTheWorkArea) {
    constexpr PixelRect kWork{0, 40, 1280, 1024};  // a task bar along the top
    struct Case {
        const char* what;
        PixelRect window;
        PixelRect expected;
    };
    const Case cases[] = {
        {"inside already", {100, 100, 500, 400}, {100, 100, 500, 400}},
        {"past the right edge", {1000, 100, 1400, 400}, {880, 100, 1280, 400}},
        {"past the bottom", {100, 900, 500, 1200}, {100, 724, 500, 1024}},
        {"under the task bar", {100, 0, 500, 300}, {100, 40, 500, 340}},
        {"left of the screen", {-50, 100, 350, 400}, {0, 100, 400, 400}},
        {"wider than the work area: its left edge inside", {200, 100, 1500, 400}, {0, 100, 1300, 400}},
        {"taller than the work area: its caption inside", {0, 300, 400, 1400}, {0, 40, 400, 1140}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlaceInside(c.window, kWork), c.expected);
    }
}

}  // namespace
}  // namespace snapmoth
