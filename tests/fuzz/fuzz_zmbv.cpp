// Feeds any bytes to the ZMBV decoder as a stream, frame after frame, as a player hands it the
// frames of a file: the sanitizers see every read and write, and every picture it says it has is
// whole and can be written out at both depths.
//
// Input: width and height (16 bits each, little-endian, taken modulo 512, plus one), then frames,
// each a 32-bit little-endian length and that many bytes (cut short at the end of the input).
#include "codec/zmbv_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

std::uint32_t le(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using snapmoth::zmbv::Decoder;
    if (size < 4) return 0;
    const int width = static_cast<int>(le(data, 2) % 512) + 1, height = static_cast<int>(le(data + 2, 2) % 512) + 1;
    Decoder decoder;
    check(decoder.begin(width, height));
    std::vector<std::uint8_t> out24(static_cast<std::size_t>(width) * height * 3), out32(static_cast<std::size_t>(width) * height * 4);
    std::size_t at = 4;
    while (at + 4 <= size) {
        const std::size_t length = std::min<std::size_t>(le(data + at, 4), size - at - 4);
        // A copy of the frame's own size: reading past it is a fault the sanitizer sees.
        const std::vector<std::uint8_t> frame(data + at + 4, data + at + 4 + length);
        at += 4 + length;
        const Decoder::Result result = decoder.decode(frame);
        if (result != Decoder::Result::Decoded) continue;
        check(decoder.hasPicture());
        check(decoder.picture().size() ==
              static_cast<std::size_t>(width) * height * snapmoth::zmbv::BytesPerPixel(decoder.format()));
        check(decoder.writeBgr(out24.data(), width * 3, 24));
        check(decoder.writeBgr(out32.data() + out32.size() - width * 4, -width * 4, 32));
    }
    return 0;
}
