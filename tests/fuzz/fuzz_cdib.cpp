// Feeds any bytes to the bitmap loader as a file, after a sound bitmap, and checks that it never
// reads outside the file, that a load it accepts describes a bitmap GDI draws from the bytes it
// loaded, and that a load it refuses keeps the previous frame.
#include "dib_fakes.h"
#include "dib_oracle.h"
#include "encode/c_dib.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using snapmoth::cDib;

void check(bool condition) {
    if (!condition) std::abort();
}

// 2 x 2 pixels, 24 bits, bottom-up.
const std::vector<std::uint8_t> kPrevious = {
    'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,
    0,   0,   0,  0, 16, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6,
    0,   0,   7,  8, 9, 10, 11, 12, 0, 0,
};

struct Frame {
    std::int32_t width, height, bitCount, sizeImage, sizeBitmapInfo;
    std::vector<std::uint8_t> infoBlock, pixels;
    bool operator==(const Frame&) const = default;
};

Frame frameOf(const cDib& dib) {
    Frame frame{dib.Width(), dib.Height(), dib.BitCount(), dib.SizeImage(), dib.SizeBitmapInfo(), {}, {}};
    frame.infoBlock.assign(dib.PointerToBitmapInfo(), dib.PointerToBitmapInfo() + dib.SizeBitmapInfo());
    frame.pixels.assign(dib.PointerToBits(), dib.PointerToBits() + dib.SizeImage());
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    snapmoth::MemoryDibFiles files;
    snapmoth::RecordingDibMessages messages;
    files.files[L"previous.bmp"] = kPrevious;
    files.files[L"input.bmp"].assign(data, data + size);
    cDib dib(files, messages);
    check(dib.CreateFromFile(L"previous.bmp"));
    const Frame previous = frameOf(dib);

    // Twice, so that the second load runs on the buffers the first one left.
    for (int round = 0; round < 2; ++round) {
        messages.shown.clear();
        const bool loaded = dib.CreateFromFile(L"input.bmp");
        check(files.readsPastTheEnd == 0 && files.openFiles == 0);
        const Frame now = frameOf(dib);
        if (!loaded) {
            check(messages.shown.size() == 1);
            check(now == previous);
            continue;
        }
        check(messages.shown.empty());
        if (const char* fault = snapmoth::acceptedFrameFault(dib, {data, size})) {
            std::fprintf(stderr, "accepted frame: %s\n", fault);
            std::abort();
        }
    }
    return 0;
}
