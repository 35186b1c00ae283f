// The reductions from 24 bits a pixel, and the making of the recording's palette.
#include "encode/frame_reduction.h"

#include "capture/bmp_file.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace snapmoth {
namespace {

// Colours are kept as blue | green << 8 | red << 16, the order of their bytes in a row; a hash slot
// holds one with this bit added, so that black differs from an empty slot.
constexpr std::uint32_t kUsed = 0x01000000;
constexpr std::size_t kCells = 32 * 32 * 32;
constexpr int kLaterCubeLevels = 3;  // kept beside the first frame's own colours when it has many

constexpr std::uint8_t expandFiveBits(unsigned level) {
    return static_cast<std::uint8_t>(level << 3 | level >> 2);
}

constexpr int distance(int a, int b) { return a < b ? b - a : a - b; }

constexpr std::array<std::uint8_t, 256> makeFiveBitLevels() {
    std::array<std::uint8_t, 256> levels{};
    for (int value = 0; value < 256; ++value) {
        unsigned best = 0;
        for (unsigned level = 1; level < 32; ++level)
            if (distance(expandFiveBits(level), value) < distance(expandFiveBits(best), value)) best = level;
        levels[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(best);
    }
    return levels;
}
constexpr std::array<std::uint8_t, 256> kFiveBitLevels = makeFiveBitLevels();

std::uint32_t colourAt(const std::uint8_t* pixel) {
    return static_cast<std::uint32_t>(pixel[0]) | static_cast<std::uint32_t>(pixel[1]) << 8 |
           static_cast<std::uint32_t>(pixel[2]) << 16;
}
unsigned blueOf(std::uint32_t colour) { return colour & 0xFF; }
unsigned greenOf(std::uint32_t colour) { return colour >> 8 & 0xFF; }
unsigned redOf(std::uint32_t colour) { return colour >> 16 & 0xFF; }
std::uint32_t colourOf(unsigned blue, unsigned green, unsigned red) { return blue | green << 8 | red << 16; }

// The cell of 8x8x8 colours a colour lies in: 5 bits of red, of green, then of blue.
std::uint32_t cellOf(std::uint32_t colour) {
    return (redOf(colour) >> 3) << 10 | (greenOf(colour) >> 3) << 5 | blueOf(colour) >> 3;
}

std::uint32_t hashSlot(std::uint32_t colour, unsigned bits) { return (colour * 0x9E3779B1u) >> (32 - bits); }

std::size_t rowCount(std::int32_t height) {
    return static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(height)));
}

bool fits(std::size_t bytes, const BmpLayout& layout) { return layout.pixelBytes != 0 && bytes == layout.pixelBytes; }

// Calls perRow(input row, output row) for every row, once both spans are the sizes of their rows.
template <class PerRow>
bool forEachRow(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, std::int32_t width,
                std::int32_t height, std::uint16_t outputBits, PerRow perRow) {
    const BmpLayout in = BmpLayoutFor(width, height, 24);
    const BmpLayout out = BmpLayoutFor(width, height, outputBits);
    if (!fits(input.size(), in) || !fits(output.size(), out)) return false;
    for (std::size_t y = 0; y < rowCount(height); ++y) {
        std::uint8_t* row = output.data() + y * out.rowBytes;
        const std::size_t used = static_cast<std::size_t>(width) * outputBits / 8;
        std::fill(row + used, row + out.rowBytes, std::uint8_t{0});
        perRow(input.data() + y * in.rowBytes, row);
    }
    return true;
}

// Calls perRun(colour, pixels) for each run of equal pixels along the rows.
template <class PerRun>
void forEachRun(std::span<const std::uint8_t> rows, std::int32_t width, std::int32_t height, PerRun perRun) {
    const BmpLayout layout = BmpLayoutFor(width, height, 24);
    for (std::size_t y = 0; y < rowCount(height); ++y) {
        const std::uint8_t* pixel = rows.data() + y * layout.rowBytes;
        std::uint32_t colour = colourAt(pixel);
        std::uint32_t run = 1;
        for (std::int32_t x = 1; x < width; ++x) {
            const std::uint32_t next = colourAt(pixel + 3 * x);
            if (next == colour) {
                ++run;
                continue;
            }
            perRun(colour, run);
            colour = next;
            run = 1;
        }
        perRun(colour, run);
    }
}

// How often each colour of a frame comes, for its first kMostTracked distinct colours; a frame of
// more counts as incomplete.
class ColourCounts {
public:
    ColourCounts() : keys_(kSlots), counts_(kSlots) {}

    void add(std::uint32_t colour, std::uint32_t pixels) {
        std::uint32_t slot = hashSlot(colour, kBits);
        while (keys_[slot] != 0 && keys_[slot] != (colour | kUsed)) slot = (slot + 1) & (kSlots - 1);
        if (keys_[slot] != 0) {
            counts_[slot] += pixels;
        } else if (tracked_ < kMostTracked) {
            keys_[slot] = colour | kUsed;
            counts_[slot] = pixels;
            ++tracked_;
        } else {
            complete_ = false;
        }
    }
    bool complete() const { return complete_; }

    // The colours with their counts, the most frequent first (the lower colour first on a tie).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byFrequency() const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> colours;
        colours.reserve(tracked_);
        for (std::size_t slot = 0; slot < kSlots; ++slot)
            if (keys_[slot] != 0) colours.emplace_back(keys_[slot] & ~kUsed, counts_[slot]);
        std::sort(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        return colours;
    }

private:
    static constexpr unsigned kBits = 16;
    static constexpr std::size_t kSlots = std::size_t{1} << kBits;
    static constexpr std::size_t kMostTracked = kSlots / 2;

    std::vector<std::uint32_t> keys_;
    std::vector<std::uint32_t> counts_;
    std::size_t tracked_ = 0;
    bool complete_ = true;
};

// The pixels of one cell of the histogram the median cut divides.
struct CellPixels {
    std::uint32_t cell = 0;
    std::uint64_t count = 0;
    std::uint64_t blue = 0, green = 0, red = 0;  // sums of the pixels' channels

    unsigned coordinate(int channel) const {  // 0 blue, 1 green, 2 red, in cell units
        return cell >> (5 * channel) & 31;
    }
};

// Divides the cells into at most boxCount boxes, again and again halving (by pixels, along its
// longest side) the box where pixels times that side is largest, and returns each box's mean.
std::vector<std::uint32_t> medianCut(std::vector<CellPixels> cells, std::size_t boxCount) {
    struct Box {
        std::size_t begin, end;
        std::uint64_t pixels;
        int channel;         // its longest side
        std::uint64_t score; // pixels times that side; 0 when it cannot be halved
    };
    auto measure = [&](std::size_t begin, std::size_t end) {
        Box box{begin, end, 0, 0, 0};
        unsigned low[3] = {31, 31, 31}, high[3] = {0, 0, 0};
        for (std::size_t i = begin; i < end; ++i) {
            box.pixels += cells[i].count;
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], cells[i].coordinate(c));
                high[c] = std::max(high[c], cells[i].coordinate(c));
            }
        }
        for (int c = 1; c < 3; ++c)
            if (high[c] - low[c] > high[box.channel] - low[box.channel]) box.channel = c;
        box.score = box.pixels * (high[box.channel] - low[box.channel]);
        return box;
    };

    std::vector<Box> boxes;
    if (cells.empty() || boxCount == 0) return {};
    boxes.push_back(measure(0, cells.size()));
    while (boxes.size() < boxCount) {
        const auto widest = std::max_element(boxes.begin(), boxes.end(),
                                             [](const Box& a, const Box& b) { return a.score < b.score; });
        if (widest->score == 0) break;
        const Box box = *widest;
        std::sort(cells.begin() + static_cast<std::ptrdiff_t>(box.begin),
                  cells.begin() + static_cast<std::ptrdiff_t>(box.end), [&](const CellPixels& a, const CellPixels& b) {
                      return a.coordinate(box.channel) != b.coordinate(box.channel)
                                 ? a.coordinate(box.channel) < b.coordinate(box.channel)
                                 : a.cell < b.cell;
                  });
        std::uint64_t below = 0;
        std::size_t split = box.begin + 1;
        for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
            below += cells[i].count;
            split = i + 1;
            if (2 * below >= box.pixels) break;
        }
        *widest = measure(box.begin, split);
        boxes.push_back(measure(split, box.end));
    }

    std::vector<std::uint32_t> means;
    for (const Box& box : boxes) {
        std::uint64_t sums[3] = {0, 0, 0};
        for (std::size_t i = box.begin; i < box.end; ++i) {
            sums[0] += cells[i].blue;
            sums[1] += cells[i].green;
            sums[2] += cells[i].red;
        }
        auto mean = [&](std::uint64_t sum) { return static_cast<unsigned>((sum + box.pixels / 2) / box.pixels); };
        means.push_back(colourOf(mean(sums[0]), mean(sums[1]), mean(sums[2])));
    }
    return means;
}

}  // namespace

std::uint8_t FiveBitLevel(std::uint8_t value) { return kFiveBitLevels[value]; }

bool ReduceTo555(std::span<const std::uint8_t> rows24, std::int32_t width, std::int32_t height,
                 std::span<std::uint8_t> rows16) {
    return forEachRow(rows24, rows16, width, height, 16, [width](const std::uint8_t* in, std::uint8_t* out) {
        for (std::int32_t x = 0; x < width; ++x, in += 3, out += 2) {
            const unsigned pixel = kFiveBitLevels[in[2]] << 10 | kFiveBitLevels[in[1]] << 5 | kFiveBitLevels[in[0]];
            out[0] = static_cast<std::uint8_t>(pixel);
            out[1] = static_cast<std::uint8_t>(pixel >> 8);
        }
    });
}

RecordingPalette::RecordingPalette(std::span<const std::uint8_t> firstRows24, std::int32_t width, std::int32_t height)
    : cells_(kCells, kNearestUnknown) {
    const BmpLayout layout = BmpLayoutFor(width, height, 24);
    if (fits(firstRows24.size(), layout)) {
        ColourCounts counts;
        forEachRun(firstRows24, width, height, [&](std::uint32_t colour, std::uint32_t run) { counts.add(colour, run); });
        const auto colours = counts.byFrequency();
        if (counts.complete() && colours.size() <= kEntries) {
            for (const auto& [colour, count] : colours) add(colour);
            frameColours_ = size_;
        } else {
            const std::uint64_t pixels = static_cast<std::uint64_t>(width) * rowCount(height);
            for (const auto& [colour, count] : colours) {
                if (size_ == kMostKeptColours || std::uint64_t{count} * kKeptShare < pixels) break;
                add(colour);
            }
            frameColours_ = size_;

            std::vector<CellPixels> histogram(kCells);
            forEachRun(firstRows24, width, height, [&](std::uint32_t colour, std::uint32_t run) {
                if (has(colour)) return;
                CellPixels& cell = histogram[cellOf(colour)];
                cell.count += run;
                cell.blue += std::uint64_t{blueOf(colour)} * run;
                cell.green += std::uint64_t{greenOf(colour)} * run;
                cell.red += std::uint64_t{redOf(colour)} * run;
            });
            std::vector<CellPixels> used;
            for (std::uint32_t cell = 0; cell < kCells; ++cell) {
                if (histogram[cell].count == 0) continue;
                histogram[cell].cell = cell;
                used.push_back(histogram[cell]);
            }
            constexpr std::size_t kLaterCube = kLaterCubeLevels * kLaterCubeLevels * kLaterCubeLevels;
            // A mean is no colour of the frame: a colour of a later frame that happens to equal one
            // goes to its cell's nearest entry like any other, and the cells of the means, where
            // most of such a frame's pixels lie, need no look for an exact entry.
            for (std::uint32_t mean : medianCut(std::move(used), kEntries - size_ - kLaterCube)) add(mean, false);
            for (int r = 0; r < kLaterCubeLevels; ++r)
                for (int g = 0; g < kLaterCubeLevels; ++g)
                    for (int b = 0; b < kLaterCubeLevels; ++b)
                        add(colourOf(b * 255 / (kLaterCubeLevels - 1), g * 255 / (kLaterCubeLevels - 1),
                                     r * 255 / (kLaterCubeLevels - 1)));
        }
    }
    completeWithSpread();
}

bool RecordingPalette::has(std::uint32_t colour) const {
    std::uint32_t slot = hashSlot(colour, 10);
    while (exactKeys_[slot] != 0) {
        if (exactKeys_[slot] == (colour | kUsed)) return true;
        slot = (slot + 1) & (kExactSlots - 1);
    }
    return false;
}

// A colour already in the table as an exact entry is not added again.
void RecordingPalette::add(std::uint32_t colour, bool exact) {
    if (size_ == kEntries) return;
    std::uint32_t slot = hashSlot(colour, 10);
    while (exactKeys_[slot] != 0) {
        if (exactKeys_[slot] == (colour | kUsed)) return;
        slot = (slot + 1) & (kExactSlots - 1);
    }
    if (exact) {
        exactKeys_[slot] = colour | kUsed;
        exactIndices_[slot] = static_cast<std::uint8_t>(size_);
        cells_[cellOf(colour)] |= kHoldsAnEntry;
    }
    std::uint8_t* entry = table_.data() + 4 * size_;
    entry[0] = static_cast<std::uint8_t>(blueOf(colour));
    entry[1] = static_cast<std::uint8_t>(greenOf(colour));
    entry[2] = static_cast<std::uint8_t>(redOf(colour));
    entry[3] = 0;
    ++size_;
}

// The largest cube of up to 6 levels a side that fits in the room left, then greys, each halving
// the steps between those before it, so that however few fit they spread from black to white.
void RecordingPalette::completeWithSpread() {
    int levels = 1;
    while (levels < 6 && static_cast<std::size_t>((levels + 1) * (levels + 1) * (levels + 1)) <= kEntries - size_)
        ++levels;
    if (levels > 1) {
        auto level = [levels](int i) { return static_cast<unsigned>((i * 255 + (levels - 1) / 2) / (levels - 1)); };
        for (int r = 0; r < levels; ++r)
            for (int g = 0; g < levels; ++g)
                for (int b = 0; b < levels; ++b) add(colourOf(level(b), level(g), level(r)));
    }
    add(colourOf(0, 0, 0));
    add(colourOf(255, 255, 255));
    for (unsigned step = 128; step >= 1 && size_ < kEntries; step /= 2)
        for (unsigned grey = step; grey < 256; grey += 2 * step) add(colourOf(grey, grey, grey));
}

std::uint8_t RecordingPalette::nearestToCell(std::uint32_t cell) const {
    const int red = static_cast<int>(cell >> 10 & 31) * 8 + 4;
    const int green = static_cast<int>(cell >> 5 & 31) * 8 + 4;
    const int blue = static_cast<int>(cell & 31) * 8 + 4;
    std::size_t best = 0;
    int bestDistance = 1 << 30;
    for (std::size_t i = 0; i < size_; ++i) {
        const std::uint8_t* entry = table_.data() + 4 * i;
        const int db = entry[0] - blue, dg = entry[1] - green, dr = entry[2] - red;
        const int distance = db * db + dg * dg + dr * dr;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return static_cast<std::uint8_t>(best);
}

// Most colours of a photograph lie in cells that hold no entry: one look at the cell does.
std::uint8_t RecordingPalette::lookup(std::uint32_t colour) {
    std::uint16_t& cell = cells_[cellOf(colour)];
    if (cell & kHoldsAnEntry) {
        std::uint32_t slot = hashSlot(colour, 10);
        while (exactKeys_[slot] != 0) {
            if (exactKeys_[slot] == (colour | kUsed)) return exactIndices_[slot];
            slot = (slot + 1) & (kExactSlots - 1);
        }
    }
    if (cell & kNearestUnknown) cell = static_cast<std::uint16_t>((cell & kHoldsAnEntry) | nearestToCell(cellOf(colour)));
    return static_cast<std::uint8_t>(cell);
}

std::uint8_t RecordingPalette::indexOf(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    return lookup(colourOf(blue, green, red));
}

bool RecordingPalette::reduce(std::span<const std::uint8_t> rows24, std::int32_t width, std::int32_t height,
                              std::span<std::uint8_t> rows8) {
    return forEachRow(rows24, rows8, width, height, 8, [&](const std::uint8_t* in, std::uint8_t* out) {
        // Screens are runs of equal pixels: a run costs one lookup.
        std::uint32_t previous = colourAt(in);
        std::uint8_t index = lookup(previous);
        for (std::int32_t x = 0; x < width; ++x, in += 3) {
            const std::uint32_t colour = colourAt(in);
            if (colour != previous) {
                previous = colour;
                index = lookup(colour);
            }
            out[x] = index;
        }
    });
}

}  // namespace snapmoth
