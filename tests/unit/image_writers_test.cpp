// The TGA and PCX writers, read back by decoders written here from the formats' descriptions:
// every pixel comes back, the packets keep to their rows and planes, and the headers say what a
// reader needs.
#include "capture/image_file.h"
#include "capture/pcx_file.h"
#include "capture/pixel_forms.h"
#include "capture/targa_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

// A picture as the saver hands it over: BMP rows (padded to 4 bytes, bottom-up for a positive
// height) and, for 8 bits, a colour table.
struct Picture {
    BmpLayout layout;
    std::vector<std::byte> table;
    std::vector<std::uint8_t> pixels;
    ImageRows rows() const { return {layout, table, pixels}; }
};

// Top-down blue, green, red pixels without padding.
using Bgr = std::vector<std::uint8_t>;

enum class Content { Noise, Flat, Stripes, HighBytes };

std::uint8_t valueAt(Content content, std::uint32_t x, std::uint32_t y, std::uint32_t c) {
    switch (content) {
    case Content::Noise: return static_cast<std::uint8_t>((x * 7919u + y * 104729u + c * 31u) * 2654435761u >> 24);
    case Content::Flat: return static_cast<std::uint8_t>(40 + 60 * c);
    case Content::Stripes: return static_cast<std::uint8_t>((x / 9 + y / 5 + c) % 2 ? 255 : 0);
    case Content::HighBytes: return static_cast<std::uint8_t>(0xC0 + (x + c) % 64);
    }
    return 0;
}

Picture makePicture(std::int32_t width, std::int32_t height, std::uint16_t bits, Content content) {
    Picture p{BmpLayoutFor(width, height, bits), {}, {}};
    p.pixels.assign(p.layout.pixelBytes, 0xEE);  // the padding must never show
    const std::uint32_t rows = static_cast<std::uint32_t>(height < 0 ? -height : height);
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint32_t stored = height > 0 ? rows - 1 - y : y;
        std::uint8_t* row = p.pixels.data() + stored * p.layout.rowBytes;
        for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(width); ++x) {
            if (bits == 24) {
                for (std::uint32_t c = 0; c < 3; ++c) row[x * 3 + c] = valueAt(content, x, y, c);
            } else {
                row[x] = valueAt(content, x, y, 0);
            }
        }
    }
    if (bits == 8) {
        for (int i = 0; i < 256; ++i) {
            for (std::byte b : {std::byte(i), std::byte(255 - i), std::byte(i * 3), std::byte(0)}) p.table.push_back(b);
        }
    }
    return p;
}

// What the picture shows, resolving indexes through the table.
Bgr expectedPixels(const Picture& p) {
    const ImageRows rows = p.rows();
    Bgr out;
    for (std::uint32_t y = 0; y < rows.height(); ++y) {
        const std::uint8_t* row = rows.rowFromTop(y);
        for (std::uint32_t x = 0; x < rows.width(); ++x) {
            if (p.layout.bitCount == 24) {
                out.insert(out.end(), row + x * 3, row + x * 3 + 3);
            } else {
                std::uint8_t bgr[3];
                rows.colour(row[x], bgr);
                out.insert(out.end(), bgr, bgr + 3);
            }
        }
    }
    return out;
}

std::uint16_t u16(const std::vector<std::uint8_t>& f, std::size_t at) {
    return static_cast<std::uint16_t>(f.at(at) | f.at(at + 1) << 8);
}

struct Decoded {
    std::uint32_t width = 0, height = 0;
    Bgr pixels;  // top-down
};

// TGA: an 18-byte header, the colour map, then packets: a count byte (top bit: one pixel
// repeated; else that many raw pixels, each count plus one). A packet must end with its row.
std::optional<Decoded> readTarga(const std::vector<std::uint8_t>& f, std::string& problem) {
    if (f.size() < 18 + 26) return problem = "too short", std::nullopt;
    const bool indexed = f[2] == 9;
    if (f[2] != 9 && f[2] != 10) return problem = "image type " + std::to_string(f[2]), std::nullopt;
    if (f[0] != 0 || f[1] != (indexed ? 1 : 0)) return problem = "id or colour map type", std::nullopt;
    const std::size_t mapLength = u16(f, 5), mapEntryBits = f[7];
    if (indexed && (mapEntryBits != 24 || u16(f, 3) != 0)) return problem = "colour map fields", std::nullopt;
    Decoded d{u16(f, 12), u16(f, 14), {}};
    const std::size_t depth = f[16] / 8;
    if (f[16] != (indexed ? 8 : 24)) return problem = "pixel depth", std::nullopt;
    if ((f[17] & 0x0F) != 0 || (f[17] & 0xC0) != 0) return problem = "descriptor", std::nullopt;
    const bool topDown = f[17] & 0x20;
    std::size_t at = 18 + (indexed ? mapLength * 3 : 0);
    const std::string footer(f.end() - 18, f.end());
    if (footer != std::string("TRUEVISION-XFILE.\0", 18) || u16(f, f.size() - 26) || u16(f, f.size() - 22))
        return problem = "footer", std::nullopt;
    const std::size_t end = f.size() - 26;
    std::vector<Bgr> rows;
    for (std::uint32_t r = 0; r < d.height; ++r) {
        Bgr row;
        while (row.size() < d.width * 3) {
            if (at >= end) return problem = "data ends in row " + std::to_string(r), std::nullopt;
            const std::uint8_t head = f[at++];
            const std::size_t count = (head & 0x7F) + 1u;
            if (row.size() / 3 + count > d.width) return problem = "a packet crosses row " + std::to_string(r), std::nullopt;
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t pixel = (head & 0x80) ? at : at + i * depth;
                if (pixel + depth > end) return problem = "packet beyond the data", std::nullopt;
                if (indexed) {
                    const std::size_t entry = f[pixel];
                    if (entry >= mapLength) return problem = "index beyond the map", std::nullopt;
                    row.insert(row.end(), f.begin() + 18 + entry * 3, f.begin() + 18 + entry * 3 + 3);
                } else {
                    row.insert(row.end(), f.begin() + pixel, f.begin() + pixel + 3);
                }
            }
            at += (head & 0x80) ? depth : count * depth;
        }
        rows.push_back(row);
    }
    if (at != end) return problem = "bytes left after the pixels", std::nullopt;
    for (std::uint32_t y = 0; y < d.height; ++y) {
        const Bgr& row = rows[topDown ? y : d.height - 1 - y];
        d.pixels.insert(d.pixels.end(), row.begin(), row.end());
    }
    return d;
}

// PCX: a 128-byte header, then for each row each plane's bytesPerLine bytes, where a byte with
// its two top bits set repeats the next one (its low six bits) times; a run must end with its
// plane's line. 8-bit files end in 0x0C and 768 bytes of red, green, blue.
std::optional<Decoded> readPcx(const std::vector<std::uint8_t>& f, std::string& problem) {
    if (f.size() < 128) return problem = "too short", std::nullopt;
    if (f[0] != 0x0A || f[1] != 5 || f[2] != 1 || f[3] != 8) return problem = "manufacturer, version, encoding or bits", std::nullopt;
    if (u16(f, 4) != 0 || u16(f, 6) != 0) return problem = "origin", std::nullopt;
    Decoded d{u16(f, 8) + 1u, u16(f, 10) + 1u, {}};
    const std::size_t planes = f[65], line = u16(f, 66);
    if ((planes != 1 && planes != 3) || line % 2 || line < d.width) return problem = "planes or line", std::nullopt;
    if (u16(f, 68) != 1) return problem = "palette info", std::nullopt;
    const bool indexed = planes == 1;
    const std::size_t end = indexed ? f.size() - 769 : f.size();
    if (indexed && (f.size() < 128 + 769 || f[end] != 0x0C)) return problem = "no 256-colour palette", std::nullopt;
    std::size_t at = 128;
    for (std::uint32_t y = 0; y < d.height; ++y) {
        std::vector<Bgr> lines;
        for (std::size_t p = 0; p < planes; ++p) {
            Bgr bytes;
            while (bytes.size() < line) {
                if (at >= end) return problem = "data ends in row " + std::to_string(y), std::nullopt;
                std::size_t count = 1;
                if ((f[at] & 0xC0) == 0xC0) {
                    count = f[at++] & 0x3F;
                    if (at >= end) return problem = "count at the end", std::nullopt;
                }
                if (bytes.size() + count > line) return problem = "a run crosses a line in row " + std::to_string(y), std::nullopt;
                bytes.insert(bytes.end(), count, f[at++]);
            }
            lines.push_back(bytes);
        }
        for (std::uint32_t x = 0; x < d.width; ++x) {
            if (indexed) {
                const std::size_t entry = lines[0][x];
                for (int c = 2; c >= 0; --c) d.pixels.push_back(f[end + 1 + entry * 3 + static_cast<std::size_t>(c)]);
            } else {
                for (int c = 2; c >= 0; --c) d.pixels.push_back(lines[static_cast<std::size_t>(c)][x]);  // B, G, R
            }
        }
    }
    if (at != end) return problem = "bytes left after the pixels", std::nullopt;
    return d;
}

struct WriterCase {
    const char* what;
    std::int32_t width, height;
    std::uint16_t bits;
    Content content;
};

constexpr WriterCase kCases[] = {
    {"true colour noise, bottom-up", 37, 11, 24, Content::Noise},
    {"true colour flat: runs longer than any packet", 300, 4, 24, Content::Flat},
    {"true colour stripes, top-down", 41, -9, 24, Content::Stripes},
    {"bytes that look like counts", 70, 3, 24, Content::HighBytes},
    {"one pixel", 1, 1, 24, Content::Noise},
    {"one column", 1, 17, 24, Content::Stripes},
    {"256 colours, noise", 33, 7, 8, Content::Noise},
    {"256 colours, flat", 500, 2, 8, Content::Flat},
    {"256 colours, high indexes, top-down", 65, -5, 8, Content::HighBytes},
};

TEST(ImageWriters, EveryPixelComesBackFromTheTgaAndThePcxFile) {
    for (const WriterCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const Picture picture = makePicture(c.width, c.height, c.bits, c.content);
        const Bgr expected = expectedPixels(picture);
        const std::uint32_t height = static_cast<std::uint32_t>(c.height < 0 ? -c.height : c.height);
        for (const bool targa : {true, false}) {
            SCOPED_TRACE(targa ? "TGA" : "PCX");
            const std::vector<std::uint8_t> file = targa ? TargaFile(picture.rows()) : PcxFile(picture.rows());
            std::string problem;
            const std::optional<Decoded> decoded = targa ? readTarga(file, problem) : readPcx(file, problem);
            ASSERT_TRUE(decoded) << problem;
            // From the top left corner: readers that take a bottom-left origin for the picture's
            // orientation (ImageMagick) would show the rows as stored otherwise.
            if (targa) {
                EXPECT_EQ(file[17], 0x20);
            }
            EXPECT_EQ(decoded->width, static_cast<std::uint32_t>(c.width));
            EXPECT_EQ(decoded->height, height);
            EXPECT_EQ(decoded->pixels, expected);
        }
    }
}

TEST(ImageWriters, RunsMakeFlatPicturesSmall) {
    const Picture flat = makePicture(1024, 768, 24, Content::Flat);
    // 1024 pixels a row: 8 packets of 4 bytes in TGA; 3 planes of 17 runs of 2 bytes in PCX.
    EXPECT_EQ(TargaFile(flat.rows()).size(), 18u + 768 * 8 * 4 + 26);
    EXPECT_EQ(PcxFile(flat.rows()).size(), 128u + 768 * 3 * 17 * 2);
}

TEST(ImageWriters, PicturesNoFileCanHoldGiveNone) {
    const struct {
        const char* what;
        Picture picture;
    } cases[] = {
        {"wider than 65535", makePicture(65536, 1, 24, Content::Flat)},
        {"taller than 65535", makePicture(1, 65536, 8, Content::Flat)},
        {"16 bits a pixel", {BmpLayoutFor(4, 4, 16), {}, std::vector<std::uint8_t>(32)}},
        {"rows missing", {BmpLayoutFor(4, 4, 24), {}, std::vector<std::uint8_t>(47)}},
        {"no layout", {BmpLayoutFor(0, 4, 24), {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(TargaFile(c.picture.rows()).empty());
        EXPECT_TRUE(PcxFile(c.picture.rows()).empty());
    }
    // The largest sides that fit.
    EXPECT_FALSE(TargaFile(makePicture(65535, 1, 8, Content::Flat).rows()).empty());
    EXPECT_FALSE(PcxFile(makePicture(1, 65535, 24, Content::Flat).rows()).empty());
}

// Top-down rows without the BMP padding, from a buffer whose rows are padded to 4 bytes.
Bgr unpadded(const PixelBuffer& buffer, std::uint32_t bytesPerPixel) {
    Bgr out;
    for (std::uint32_t y = 0; y < buffer.height; ++y) {
        const auto row = buffer.bytes.begin() + static_cast<std::ptrdiff_t>(y) * buffer.stride;
        out.insert(out.end(), row, row + buffer.width * bytesPerPixel);
    }
    return out;
}

TEST(PixelForms, TheRowsComeTopDownInEveryForm) {
    for (const WriterCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const Picture picture = makePicture(c.width, c.height, c.bits, c.content);
        const Bgr expected = expectedPixels(picture);
        const PixelBuffer colour = TrueColourRows(picture.rows());
        EXPECT_EQ(colour.stride % 4, 0u);
        EXPECT_EQ(unpadded(colour, 3), expected);

        const PixelBuffer asStored = TopDownRows(picture.rows());
        const Bgr stored = unpadded(asStored, c.bits / 8);
        Bgr resolved;
        for (std::size_t i = 0; i < stored.size(); i += c.bits / 8) {
            std::uint8_t bgr[3] = {stored[i], 0, 0};
            if (c.bits == 24) {
                bgr[1] = stored[i + 1];
                bgr[2] = stored[i + 2];
            } else {
                picture.rows().colour(stored[i], bgr);
            }
            resolved.insert(resolved.end(), bgr, bgr + 3);
        }
        EXPECT_EQ(resolved, expected);

        // A picture of few colours is exactly its indexes and their colours.
        const std::optional<IndexedPixels> own = OwnColours(picture.rows());
        std::set<std::array<std::uint8_t, 3>> distinct;
        for (std::size_t i = 0; i < expected.size(); i += 3) distinct.insert({expected[i], expected[i + 1], expected[i + 2]});
        const bool fewColours = c.bits == 24 && distinct.size() <= 256;
        ASSERT_EQ(own.has_value(), fewColours);
        if (!own) continue;
        EXPECT_EQ(own->colours.size(), distinct.size());
        Bgr fromIndexes;
        for (const std::uint8_t index : unpadded(own->indexes, 1)) {
            ASSERT_LT(index, own->colours.size());
            fromIndexes.insert(fromIndexes.end(), own->colours[index].begin(), own->colours[index].end());
        }
        EXPECT_EQ(fromIndexes, expected);
    }
}

TEST(PixelForms, OwnColoursStopAtTheMostAsked) {
    // 256 colours in the first 16 rows; the last row repeats one of them.
    Picture picture = makePicture(16, 17, 24, Content::Flat);
    for (std::size_t i = 0; i < 256; ++i) picture.pixels[(i / 16) * picture.layout.rowBytes + (i % 16) * 3] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(OwnColours(picture.rows()));
    EXPECT_EQ(OwnColours(picture.rows())->colours.size(), 256u);
    EXPECT_FALSE(OwnColours(picture.rows(), 255));
    picture.pixels[16 * picture.layout.rowBytes + 1] = 7;  // a 257th colour
    EXPECT_FALSE(OwnColours(picture.rows()));
    EXPECT_FALSE(OwnColours(makePicture(4, 4, 8, Content::Flat).rows())) << "a picture with a table has its own";
}

TEST(ImageFileType, TheExtensionNamesTheFormat) {
    const struct {
        std::int16_t format;
        ImageFileType type;
    } cases[] = {
        {0, ImageFileType::Bmp},   {1, ImageFileType::Png}, {2, ImageFileType::Jpeg}, {3, ImageFileType::Pcx},
        {4, ImageFileType::Targa}, {5, ImageFileType::Gif}, {6, ImageFileType::Tiff}, {7, ImageFileType::Bmp},
        {-1, ImageFileType::Bmp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "FormatImg " << c.format);
        EXPECT_EQ(ImageFileTypeOf(c.format), c.type);
    }
}

}  // namespace
}  // namespace snapmoth
