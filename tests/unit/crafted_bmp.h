// A BMP file written field by field, so that a test can state any header, sound or not.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace snapmoth {

// The bytes after the 54 bytes of headers (colour table, masks, pixels) follow a pattern that
// makes every offset's byte different from its neighbours'.
struct CraftedBmp {
    const char* name = "";
    std::uint16_t type = 0x4D42;
    std::uint32_t fileSize = 0;  // bfSize; 0 writes the real length
    std::uint16_t reserved1 = 0;
    std::uint16_t reserved2 = 0;
    std::uint32_t offBits = 54;
    std::uint32_t infoSize = 40;
    std::int32_t width = 3;
    std::int32_t height = 2;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 24;
    std::int32_t xppm = 2835;
    std::int32_t yppm = 2835;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
    // Bytes of the whole file; by default the headers, up to offBits, and sizeImage pixel bytes.
    std::optional<std::size_t> length = std::nullopt;
    std::uint8_t fill = 7;  // makes the bytes past the headers differ from another file's
    // 32-bit words written over the file last, at these file offsets (masks, a V5 colour space).
    std::vector<std::pair<std::size_t, std::uint32_t>> words = {};

    std::size_t fileLength() const { return length.value_or(std::size_t{offBits} + sizeImage); }

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> file(std::max<std::size_t>(fileLength(), 54));
        for (std::size_t i = 54; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 31 + fill);
        std::size_t at = 0;
        auto put = [&](std::uint64_t value, int width) {
            for (int i = 0; i < width && at < file.size(); ++i)
                file[at++] = static_cast<std::uint8_t>(value >> (8 * i));
        };
        put(type, 2);
        put(fileSize != 0 ? fileSize : fileLength(), 4);
        put(reserved1, 2);
        put(reserved2, 2);
        put(offBits, 4);
        put(infoSize, 4);
        put(static_cast<std::uint32_t>(width), 4);
        put(static_cast<std::uint32_t>(height), 4);
        put(planes, 2);
        put(bitCount, 2);
        put(compression, 4);
        put(sizeImage, 4);
        put(static_cast<std::uint32_t>(xppm), 4);
        put(static_cast<std::uint32_t>(yppm), 4);
        put(clrUsed, 4);
        put(clrImportant, 4);
        for (const auto& [offset, value] : words) {
            at = offset;
            put(value, 4);
        }
        file.resize(fileLength());
        return file;
    }
};

}  // namespace snapmoth
