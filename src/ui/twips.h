// Window layouts are given in twips (1/1440 inch): 15 to a pixel at 96 dots per inch.
#pragma once

namespace snapmoth {

inline constexpr int kTwipsPerInch = 1440;

// Rounded to the nearest pixel at the given dots per inch.
constexpr int TwipsToPixels(int twips, unsigned dpi) {
    const long long scaled = static_cast<long long>(twips) * dpi;
    return static_cast<int>(scaled >= 0 ? (scaled + kTwipsPerInch / 2) / kTwipsPerInch
                                        : -((-scaled + kTwipsPerInch / 2) / kTwipsPerInch));
}

}  // namespace snapmoth
