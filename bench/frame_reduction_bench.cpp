// What the colour reductions cost and keep, on screen-like frames of 1916 x 1076 (the video of a
// 1920 x 1080 screen): frame_reduction_bench [rounds].
//
// Quality: PSNR of the RGB555 reduction, of the recording's palette, and of the alternative it was
// chosen over, a fixed 6x6x6 cube with 40 greys, on flat UI colours, anti-aliased text, a
// photo-like picture, and on later frames whose new colours the first frame did not have.
// Speed: milliseconds a frame for each reduction, against copying the 24-bit frame (the peer),
// interleaved; the ratios are the medians of the per-round ratios.
#include "../tests/support/screen_pictures.h"
#include "capture/bmp_file.h"
#include "encode/frame_reduction.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace snapmoth {
namespace {

constexpr std::int32_t kWidth = 1916, kHeight = 1076;

// The alternative: a table that depends on no frame, each colour to the entry nearest its cell's
// centre through a 32x32x32 table.
class FixedCubePalette {
public:
    FixedCubePalette() {
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b) addEntry(b * 51, g * 51, r * 51);
        for (int k = 1; k <= 40; ++k) {
            const int grey = (k * 255 + 20) / 41;
            addEntry(grey, grey, grey);
        }
        for (std::size_t cell = 0; cell < cells_.size(); ++cell) {
            const int red = static_cast<int>(cell >> 10) * 8 + 4, green = static_cast<int>(cell >> 5 & 31) * 8 + 4;
            const int blue = static_cast<int>(cell & 31) * 8 + 4;
            int best = 0, bestDistance = 1 << 30;
            for (int i = 0; i < 256; ++i) {
                const int db = table_[4 * i] - blue, dg = table_[4 * i + 1] - green, dr = table_[4 * i + 2] - red;
                if (db * db + dg * dg + dr * dr < bestDistance) {
                    bestDistance = db * db + dg * dg + dr * dr;
                    best = i;
                }
            }
            cells_[cell] = static_cast<std::uint8_t>(best);
        }
    }
    std::span<const std::uint8_t> colourTable() const { return table_; }
    void reduce(const pictures::Picture& in, std::vector<std::uint8_t>& out) const {
        const BmpLayout layout = BmpLayoutFor(in.width, in.height, 8);
        for (int y = 0; y < in.height; ++y) {
            const std::uint8_t* p = in.at(0, y);
            std::uint8_t* q = out.data() + static_cast<std::size_t>(y) * layout.rowBytes;
            for (int x = 0; x < in.width; ++x, p += 3) q[x] = cells_[(p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3];
        }
    }

private:
    void addEntry(int blue, int green, int red) {
        table_[4 * size_] = static_cast<std::uint8_t>(blue);
        table_[4 * size_ + 1] = static_cast<std::uint8_t>(green);
        table_[4 * size_ + 2] = static_cast<std::uint8_t>(red);
        ++size_;
    }
    std::array<std::uint8_t, 1024> table_{};
    std::array<std::uint8_t, 32768> cells_{};
    int size_ = 0;
};

std::vector<std::uint8_t> show8(const std::vector<std::uint8_t>& rows8, std::span<const std::uint8_t> table) {
    const BmpLayout in = BmpLayoutFor(kWidth, kHeight, 8), out = BmpLayoutFor(kWidth, kHeight, 24);
    std::vector<std::uint8_t> rows(out.pixelBytes);
    for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t x = 0; x < kWidth; ++x)
            std::memcpy(rows.data() + y * out.rowBytes + 3 * x, table.data() + 4 * rows8[y * in.rowBytes + x], 3);
    return rows;
}

std::vector<std::uint8_t> show555(const std::vector<std::uint8_t>& rows16) {
    const BmpLayout in = BmpLayoutFor(kWidth, kHeight, 16), out = BmpLayoutFor(kWidth, kHeight, 24);
    std::vector<std::uint8_t> rows(out.pixelBytes);
    auto expand = [](unsigned level) { return static_cast<std::uint8_t>(level << 3 | level >> 2); };
    for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t x = 0; x < kWidth; ++x) {
            const unsigned pixel = rows16[y * in.rowBytes + 2 * x] | rows16[y * in.rowBytes + 2 * x + 1] << 8;
            std::uint8_t* q = rows.data() + y * out.rowBytes + 3 * x;
            q[0] = expand(pixel & 31);
            q[1] = expand(pixel >> 5 & 31);
            q[2] = expand(pixel >> 10);
        }
    return rows;
}

double milliseconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace
}  // namespace snapmoth

int main(int argc, char** argv) {
    using namespace snapmoth;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const pictures::Picture ui = pictures::FlatUi(kWidth, kHeight);
    const pictures::Picture text = pictures::AntiAliasedText(kWidth, kHeight);
    const pictures::Picture photo = pictures::PhotoLike(kWidth, kHeight);
    pictures::Picture uiWithPhoto = ui, uiWithText = ui;
    uiWithPhoto.paste(photo, 300, 200, 1300, 900);
    uiWithText.paste(text, 0, 500, kWidth, 800);

    const BmpLayout layout8 = BmpLayoutFor(kWidth, kHeight, 8), layout16 = BmpLayoutFor(kWidth, kHeight, 16);
    std::vector<std::uint8_t> rows8(layout8.pixelBytes), rows16(layout16.pixelBytes);
    const FixedCubePalette fixed;

    std::printf("PSNR in dB of one %dx%d frame (inf: every pixel unchanged)\n", kWidth, kHeight);
    std::printf("%-34s %8s %14s %12s\n", "frame (palette made from)", "RGB555", "recording pal.", "fixed cube");
    struct Row {
        const char* name;
        const pictures::Picture* frame;
        const pictures::Picture* first;
    } rows[] = {{"flat UI colours", &ui, &ui},
                {"anti-aliased text", &text, &text},
                {"photo-like", &photo, &photo},
                {"later: photo over UI (UI)", &uiWithPhoto, &ui},
                {"later: text over UI (UI)", &uiWithText, &ui}};
    for (const Row& row : rows) {
        ReduceTo555(row.frame->rows, kWidth, kHeight, rows16);
        const double p555 = pictures::Psnr(*row.frame, show555(rows16).data(), row.frame->layout.rowBytes);
        RecordingPalette palette(row.first->rows, kWidth, kHeight);
        palette.reduce(row.frame->rows, kWidth, kHeight, rows8);
        const double pPalette =
            pictures::Psnr(*row.frame, show8(rows8, palette.colourTable()).data(), row.frame->layout.rowBytes);
        fixed.reduce(*row.frame, rows8);
        const double pFixed = pictures::Psnr(*row.frame, show8(rows8, fixed.colourTable()).data(), row.frame->layout.rowBytes);
        std::printf("%-34s %8.2f %14.2f %12.2f   (%zu of the first frame's colours kept exactly)\n", row.name, p555,
                    pPalette, pFixed, palette.frameColours());
    }

    std::vector<std::uint8_t> copy(ui.rows.size());
    struct Work {
        const char* name;
        std::function<void(const pictures::Picture&)> run;
        std::vector<double> ms, ratios;
    };
    std::vector<RecordingPalette> palettes;
    Work work[] = {
        {"copy of the 24-bit frame (peer)", [&](const pictures::Picture& f) { std::memcpy(copy.data(), f.rows.data(), copy.size()); }, {}, {}},
        {"RGB555", [&](const pictures::Picture& f) { ReduceTo555(f.rows, kWidth, kHeight, rows16); }, {}, {}},
        {"recording palette, made (once)", [&](const pictures::Picture& f) { palettes.emplace_back(f.rows, kWidth, kHeight); }, {}, {}},
        // The first frame also finds, once for each cell of colours it shows, the entry nearest to it.
        {"recording palette, first frame", [&](const pictures::Picture& f) { palettes.back().reduce(f.rows, kWidth, kHeight, rows8); }, {}, {}},
        {"recording palette, next frame", [&](const pictures::Picture& f) { palettes.back().reduce(f.rows, kWidth, kHeight, rows8); }, {}, {}},
        {"fixed cube, a frame", [&](const pictures::Picture& f) { fixed.reduce(f, rows8); }, {}, {}},
    };
    for (const auto* frame : {&ui, &text, &photo}) {
        for (Work& w : work) w.ms.clear(), w.ratios.clear();
        for (int round = 0; round < rounds; ++round) {
            palettes.clear();
            double peer = 0;
            for (Work& w : work) {
                const double ms = milliseconds([&] { w.run(*frame); });
                if (&w == &work[0]) peer = ms;
                w.ms.push_back(ms);
                w.ratios.push_back(ms / peer);
            }
        }
        const char* name = frame == &ui ? "flat UI" : frame == &text ? "anti-aliased text" : "photo-like";
        std::printf("\n%s, %d rounds: median ms a frame, median ratio to the copy\n", name, rounds);
        for (const Work& w : work) std::printf("  %-34s %7.2f ms  x %.2f\n", w.name, median(w.ms), median(w.ratios));
    }
    return 0;
}
