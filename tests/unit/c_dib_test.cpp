#include "encode/c_dib.h"

#include "crafted_bmp.h"
#include "dib_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// Everything a loaded cDib hands out.
struct DibState {
    std::int32_t FileType = 0, SizeFileHeader = 0, BitOffset = 0;
    std::int32_t SizeInfoHeader = 0, Width = 0, Height = 0, Planes = 0, BitCount = 0, Compression = 0,
                 SizeImage = 0, XPPM = 0, YPPM = 0, ClrUsed = 0, ClrImportant = 0;
    std::vector<std::uint8_t> infoBlock;
    std::vector<std::uint8_t> pixels;
    bool operator==(const DibState&) const = default;
};

void PrintTo(const DibState& s, std::ostream* os) {
    *os << "{type " << s.FileType << ", bfSize " << s.SizeFileHeader << ", offBits " << s.BitOffset << ", biSize "
        << s.SizeInfoHeader << ", " << s.Width << "x" << s.Height << ", planes " << s.Planes << ", bits "
        << s.BitCount << ", compression " << s.Compression << ", sizeImage " << s.SizeImage << ", ppm " << s.XPPM
        << "/" << s.YPPM << ", colours " << s.ClrUsed << "/" << s.ClrImportant << ", info block "
        << s.infoBlock.size() << " bytes, pixels " << s.pixels.size() << " bytes}";
}

std::vector<std::uint8_t> bytesAt(const std::uint8_t* p, std::int32_t n) {
    if (n <= 0) return {};
    return {p, p + n};
}

DibState stateOf(const cDib& dib) {
    return {dib.FileType(),     dib.SizeFileHeader(), dib.BitOffset(),  dib.SizeInfoHeader(), dib.Width(),
            dib.Height(),       dib.Planes(),         dib.BitCount(),   dib.Compression(),    dib.SizeImage(),
            dib.XPPM(),         dib.YPPM(),           dib.ClrUsed(),    dib.ClrImportant(),
            bytesAt(dib.PointerToBitmapInfo(), dib.SizeBitmapInfo()), bytesAt(dib.PointerToBits(), dib.SizeImage())};
}

// What a load of the crafted file must give, with pixelBytes the size the loader settles on: the
// information block as in the file, but for biSizeImage, which tells that size.
DibState expectedState(const CraftedBmp& c, std::uint32_t pixelBytes) {
    std::vector<std::uint8_t> file = c.bytes();
    for (int i = 0; i < 4; ++i) file[14 + 20 + i] = static_cast<std::uint8_t>(pixelBytes >> (8 * i));
    return {static_cast<std::int16_t>(c.type),
            static_cast<std::int32_t>(c.fileSize != 0 ? c.fileSize : c.fileLength()),
            static_cast<std::int32_t>(c.offBits),
            static_cast<std::int32_t>(c.infoSize),
            c.width,
            c.height,
            static_cast<std::int16_t>(c.planes),
            static_cast<std::int16_t>(c.bitCount),
            static_cast<std::int32_t>(c.compression),
            static_cast<std::int32_t>(pixelBytes),
            c.xppm,
            c.yppm,
            static_cast<std::int32_t>(c.clrUsed),
            static_cast<std::int32_t>(c.clrImportant),
            std::vector<std::uint8_t>(file.begin() + 14, file.begin() + c.offBits),
            std::vector<std::uint8_t>(file.begin() + c.offBits, file.begin() + c.offBits + pixelBytes)};
}

// The same state with the file header of another file: what a load that read it leaves.
DibState withFileHeaderOf(DibState state, const std::vector<std::uint8_t>& file) {
    std::uint8_t header[14] = {};
    std::copy_n(file.begin(), std::min<std::size_t>(file.size(), 14), header);
    auto s32 = [&](int at) {
        return static_cast<std::int32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                                         static_cast<std::uint32_t>(header[at + 3]) << 24);
    };
    state.FileType = static_cast<std::int16_t>(header[0] | header[1] << 8);
    state.SizeFileHeader = s32(2);
    state.BitOffset = s32(10);
    return state;
}

class DibTest : public testing::Test {
protected:
    static constexpr const wchar_t* kPrevious = L"C:\\Temp\\~video1.bmp";
    static constexpr const wchar_t* kFile = L"C:\\Temp\\~video2.bmp";

    // A different bitmap loaded first, so that a failure shows what it keeps.
    DibState loadPrevious() {
        const CraftedBmp previous{
            .name = "previous", .width = 2, .height = 3, .sizeImage = 24, .xppm = 11, .yppm = 12, .fill = 100};
        files.files[kPrevious] = previous.bytes();
        messages.shown.clear();
        EXPECT_TRUE(dib.CreateFromFile(kPrevious));
        EXPECT_TRUE(messages.shown.empty());
        files.reads = 0;
        const DibState state = stateOf(dib);
        EXPECT_EQ(state, expectedState(previous, 24));
        return state;
    }

    void expectEveryReadInsideAndFileClosed() {
        EXPECT_EQ(files.readsPastTheEnd, 0);
        EXPECT_EQ(files.openFiles, 0);
    }

    MemoryDibFiles files;
    RecordingDibMessages messages;
    cDib dib{files, messages};
};

TEST_F(DibTest, StartsEmpty) {
    EXPECT_EQ(stateOf(dib), DibState{});
    EXPECT_EQ(dib.PointerToBits(), nullptr);
    EXPECT_EQ(dib.PointerToBitmapInfo(), nullptr);
    EXPECT_EQ(dib.SizeBitmapInfo(), 0);
}

// File offsets of the fields the hostile headers below set beyond the 40-byte header.
constexpr std::size_t kMasksAt = 54;            // BI_BITFIELDS' three masks, after a 40-byte header
constexpr std::size_t kV5ColourSpaceAt = 14 + 56;  // bV5CSType
constexpr std::uint32_t kSrgb = 0x73524742;        // 'sRGB'
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'
constexpr std::uint32_t kProfileLinked = 0x4C494E4B;    // 'LINK'
const std::vector<std::pair<std::size_t, std::uint32_t>> kRgb565 = {
    {kMasksAt, 0xF800}, {kMasksAt + 4, 0x07E0}, {kMasksAt + 8, 0x001F}};

const CraftedBmp kSoundBitmaps[] = {
    {.name = "24-bit bottom-up, pixels at 54"},
    {.name = "8-bit with 256 colours", .offBits = 1078, .width = 5, .height = 2, .bitCount = 8, .sizeImage = 16,
     .clrUsed = 256, .clrImportant = 256},
    {.name = "8-bit with 2 colours", .offBits = 62, .width = 5, .height = 2, .bitCount = 8, .sizeImage = 16,
     .clrUsed = 2},
    {.name = "4-bit with 16 colours", .offBits = 118, .width = 3, .height = 1, .bitCount = 4, .sizeImage = 4},
    {.name = "1-bit with 2 colours", .offBits = 62, .width = 33, .height = 2, .bitCount = 1, .sizeImage = 16},
    {.name = "24-bit top-down", .width = 4, .height = -3, .sizeImage = 36},
    {.name = "32-bit with colour masks", .offBits = 66, .width = 2, .bitCount = 32, .compression = 3, .sizeImage = 16},
    {.name = "16-bit with colour masks", .offBits = 66, .width = 2, .bitCount = 16, .compression = 3, .sizeImage = 8,
     .words = kRgb565},
    {.name = "32-bit V5 header, masks inside, sRGB", .offBits = 14 + 124, .infoSize = 124, .width = 2,
     .bitCount = 32, .compression = 3, .sizeImage = 16, .words = {{kV5ColourSpaceAt, kSrgb}}},
    {.name = "24-bit with a 2-colour table to optimise for", .offBits = 62, .clrUsed = 2},
    {.name = "bytes after the pixels", .length = 54 + 24 + 100},
    // Fields GDI does not draw from come back as the signed numbers they are.
    {.name = "odd fields", .fileSize = 0xFFFFFFF0, .reserved1 = 7, .reserved2 = 0xFFFF, .xppm = -1,
     .yppm = kInt32Max, .clrImportant = 0xFFFFFFFF},
};

TEST_F(DibTest, LoadsTheHeadersAndPixelsOfSoundBitmaps) {
    for (const CraftedBmp& c : kSoundBitmaps) {
        SCOPED_TRACE(c.name);
        files = MemoryDibFiles{};
        messages.shown.clear();
        const std::vector<std::uint8_t> file = c.bytes();
        files.files[kFile] = file;

        EXPECT_TRUE(dib.CreateFromFile(kFile));
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(stateOf(dib), expectedState(c, c.sizeImage));
        // Sizes that agree leave the information block as the file has it.
        EXPECT_EQ(stateOf(dib).infoBlock, std::vector<std::uint8_t>(file.begin() + 14, file.begin() + c.offBits));
        EXPECT_EQ(dib.SizeBitmapInfo(), static_cast<std::int32_t>(c.offBits) - 14);
        EXPECT_LE(files.reads, 3);
        expectEveryReadInsideAndFileClosed();
    }
}

struct ComputedSizeCase {
    CraftedBmp bitmap;
    std::uint32_t pixelBytes;
};

// biSizeImage 0: the rows' size, each row padded to 4 bytes.
const ComputedSizeCase kComputedSizes[] = {
    {{.name = "24-bit, 9-byte rows", .width = 3, .height = 2, .sizeImage = 0, .length = 54 + 24}, 24},
    {{.name = "24-bit top-down", .width = 4, .height = -3, .sizeImage = 0, .length = 54 + 36}, 36},
    {{.name = "1-bit, 33 pixels a row", .offBits = 62, .width = 33, .height = 2, .bitCount = 1, .sizeImage = 0,
      .length = 62 + 16}, 16},
    {{.name = "4-bit", .offBits = 118, .width = 3, .height = 1, .bitCount = 4, .sizeImage = 0, .length = 118 + 4}, 4},
    {{.name = "8-bit with 256 colours", .offBits = 1078, .width = 5, .height = 2, .bitCount = 8, .sizeImage = 0,
      .length = 1078 + 16}, 16},
    {{.name = "32-bit with colour masks", .offBits = 66, .width = 2, .height = 2, .bitCount = 32, .compression = 3,
      .sizeImage = 0, .length = 66 + 16}, 16},
    {{.name = "more bytes in the file than the rows take", .width = 1, .height = 1, .sizeImage = 0,
      .length = 54 + 100}, 4},
};

TEST_F(DibTest, GivesPixelsWithoutADeclaredSizeTheSizeOfTheirRows) {
    for (const ComputedSizeCase& c : kComputedSizes) {
        SCOPED_TRACE(c.bitmap.name);
        files = MemoryDibFiles{};
        files.files[kFile] = c.bitmap.bytes();

        EXPECT_TRUE(dib.CreateFromFile(kFile));
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(stateOf(dib), expectedState(c.bitmap, c.pixelBytes));
        EXPECT_EQ(dib.SizeImage(), static_cast<std::int32_t>(c.pixelBytes));
        expectEveryReadInsideAndFileClosed();
    }
}

struct HostileCase {
    CraftedBmp bitmap;
    // The pixel bytes a load keeps; nothing when the file is "not a supported bitmap format".
    std::optional<std::uint32_t> loaded;
};

constexpr std::optional<std::uint32_t> kRefused = std::nullopt;

// Frame files anyone may have replaced: each is refused, or loaded as a header that describes
// exactly the bytes loaded (biSizeImage telling their size), which is all GDI and the video get.
const HostileCase kHostileFiles[] = {
    // The files of the report: each made the encoder's StretchDIBits (or its copy of the colour
    // table) read far beyond what had been loaded.
    {{.name = "reported: 30000 x 30000 x 24, biSizeImage 16, 16 bytes", .width = 30000, .height = 30000,
      .sizeImage = 16}, kRefused},
    {{.name = "reported: 8-bit header with biSize -2^30", .offBits = 1078, .infoSize = 0xC0000000, .width = 4,
      .height = 4, .bitCount = 8, .sizeImage = 16}, kRefused},
    {{.name = "reported: 1280 x 1024 x 24, biSizeImage 16, 16 bytes", .width = 1280, .height = 1024,
      .sizeImage = 16}, kRefused},

    // The file header.
    {{.name = "not BM", .type = 0x4241}, kRefused},
    {{.name = "BM the wrong way round", .type = 0x424D}, kRefused},
    {{.name = "empty file", .length = 0}, kRefused},
    {{.name = "shorter than the file header", .length = 10}, kRefused},
    {{.name = "pixels inside the file header", .offBits = 0, .length = 78}, kRefused},
    {{.name = "pixels inside the information header", .offBits = 53, .length = 78}, kRefused},
    {{.name = "pixels past the end of the file", .offBits = 1000, .length = 78}, kRefused},
    {{.name = "pixel offset negative", .offBits = 0xFFFFFFFF, .length = 78}, kRefused},
    {{.name = "pixel offset 2 GiB", .offBits = 0x80000000, .length = 78}, kRefused},
    {{.name = "information block of 64 KiB", .offBits = 14 + 65536}, 24},
    {{.name = "information block of 64 KiB and a byte", .offBits = 14 + 65537}, kRefused},

    // biSize: at least the 40-byte header, and inside the block.
    {{.name = "12-byte core header", .infoSize = 12}, kRefused},
    {{.name = "39-byte header", .infoSize = 39}, kRefused},
    {{.name = "biSize negative", .infoSize = 0xFFFFFFFF}, kRefused},
    {{.name = "124-byte header claimed, 40 present", .infoSize = 124}, kRefused},
    {{.name = "41-byte header, 40 present", .infoSize = 41}, kRefused},
    {{.name = "44-byte header filling the block", .offBits = 58, .infoSize = 44}, 24},

    // Width and height: 1 to 32768 each.
    {{.name = "width 0", .width = 0, .sizeImage = 0, .length = 78}, kRefused},
    {{.name = "width negative", .width = -3}, kRefused},
    {{.name = "width 32768", .offBits = 62, .width = 32768, .height = 1, .bitCount = 1, .sizeImage = 0,
      .length = 62 + 4096}, 4096},
    {{.name = "width 32769", .offBits = 62, .width = 32769, .height = 1, .bitCount = 1, .sizeImage = 0,
      .length = 62 + 4100}, kRefused},
    {{.name = "8192 x 8192: the most pixels", .offBits = 62, .width = 8192, .height = -8192, .bitCount = 1,
      .sizeImage = 0, .length = 62 + 1024 * 8192}, 1024 * 8192},
    {{.name = "8192 x 8193: one row more", .offBits = 62, .width = 8192, .height = 8193, .bitCount = 1,
      .sizeImage = 0, .length = 62 + 1024 * 8193}, kRefused},
    {{.name = "32768 x 2049", .offBits = 62, .width = 32768, .height = 2049, .bitCount = 1, .sizeImage = 0,
      .length = 62 + 4096 * 2049}, kRefused},
    {{.name = "height 0", .height = 0, .sizeImage = 0, .length = 54}, kRefused},
    {{.name = "height -32768, top-down", .offBits = 62, .width = 1, .height = -32768, .bitCount = 1,
      .sizeImage = 0, .length = 62 + 4 * 32768}, 4 * 32768},
    {{.name = "height 32769", .offBits = 62, .width = 1, .height = 32769, .bitCount = 1, .sizeImage = 0,
      .length = 62 + 4 * 32769}, kRefused},
    {{.name = "height -32769", .offBits = 62, .width = 1, .height = -32769, .bitCount = 1, .sizeImage = 0,
      .length = 62 + 4 * 32769}, kRefused},
    {{.name = "height -2^31", .height = kInt32Min, .sizeImage = 0, .length = 78}, kRefused},
    {{.name = "largest rows times most rows", .width = kInt32Max, .height = kInt32Min, .bitCount = 0xFFFF,
      .sizeImage = 0, .length = 78}, kRefused},
    {{.name = "one row wider than 2 GiB", .width = kInt32Max, .height = 1, .bitCount = 32, .sizeImage = 0,
      .length = 78}, kRefused},
    {{.name = "2^31 rows of 2^33 bytes: 2^64", .width = 1 << 21, .height = kInt32Min, .bitCount = 0x8000,
      .sizeImage = 0, .length = 78}, kRefused},

    // Planes and bit count.
    {{.name = "no planes", .planes = 0}, kRefused},
    {{.name = "2 planes", .planes = 2}, kRefused},
    {{.name = "planes -1", .planes = 0xFFFF}, kRefused},
    {{.name = "0 bits", .bitCount = 0, .sizeImage = 0, .length = 54 + 24}, kRefused},
    {{.name = "2 bits", .offBits = 70, .width = 3, .height = 2, .bitCount = 2, .sizeImage = 8}, kRefused},
    {{.name = "15 bits", .width = 3, .height = 2, .bitCount = 15, .sizeImage = 16}, kRefused},
    {{.name = "48 bits", .width = 3, .height = 2, .bitCount = 48, .sizeImage = 40}, kRefused},
    {{.name = "-1 bits", .bitCount = 0xFFFF}, kRefused},

    // Compression: uncompressed only, masks where they belong and present.
    {{.name = "RLE8", .offBits = 1078, .width = 4, .height = 4, .bitCount = 8, .compression = 1, .sizeImage = 30},
     kRefused},
    {{.name = "RLE4", .offBits = 118, .width = 4, .height = 4, .bitCount = 4, .compression = 2, .sizeImage = 30},
     kRefused},
    {{.name = "JPEG", .compression = 4}, kRefused},
    {{.name = "compression -1", .compression = 0xFFFFFFFF}, kRefused},
    {{.name = "colour masks at 24 bits", .offBits = 66, .compression = 3}, kRefused},
    {{.name = "colour masks at 8 bits", .offBits = 1078 + 12, .width = 4, .bitCount = 8, .compression = 3,
      .sizeImage = 8}, kRefused},
    {{.name = "colour masks missing", .width = 2, .bitCount = 32, .compression = 3, .sizeImage = 16}, kRefused},
    {{.name = "two of three colour masks", .offBits = 62, .width = 2, .bitCount = 32, .compression = 3,
      .sizeImage = 16}, kRefused},
    {{.name = "44-byte header, then the rest of the masks", .offBits = 66, .infoSize = 44, .width = 2,
      .bitCount = 32, .compression = 3, .sizeImage = 16}, 16},

    // The colour table: no more entries than the bit count has, all of them in the block.
    {{.name = "8-bit without colour table", .width = 4, .bitCount = 8, .sizeImage = 8}, kRefused},
    {{.name = "8-bit with 255 of 256 colours", .offBits = 1074, .width = 4, .bitCount = 8, .sizeImage = 8},
     kRefused},
    {{.name = "8-bit, 2 colours named, 1 present", .offBits = 58, .width = 4, .bitCount = 8, .sizeImage = 8,
      .clrUsed = 2}, kRefused},
    {{.name = "8-bit with 257 colours", .offBits = 54 + 257 * 4, .width = 4, .bitCount = 8, .sizeImage = 8,
      .clrUsed = 257}, kRefused},
    {{.name = "8-bit with 2^31 colours", .offBits = 1078, .width = 4, .bitCount = 8, .sizeImage = 8,
      .clrUsed = 0x80000000}, kRefused},
    {{.name = "1-bit with 3 colours", .offBits = 66, .width = 3, .bitCount = 1, .sizeImage = 8, .clrUsed = 3},
     kRefused},
    {{.name = "24-bit, 1 colour named, none present", .clrUsed = 1}, kRefused},
    {{.name = "table after a 64-byte header", .offBits = 14 + 64 + 8, .infoSize = 64, .width = 4, .bitCount = 1,
      .sizeImage = 8}, 8},
    {{.name = "table after a 64-byte header, 1 of 2 colours present", .offBits = 14 + 64 + 4, .infoSize = 64,
      .width = 4, .bitCount = 1, .sizeImage = 8}, kRefused},
    {{.name = "colour masks, then a colour", .offBits = 70, .width = 2, .bitCount = 32, .compression = 3,
      .sizeImage = 16, .clrUsed = 1}, 16},
    {{.name = "colour masks, then no colour", .offBits = 66, .width = 2, .bitCount = 32, .compression = 3,
      .sizeImage = 16, .clrUsed = 1}, kRefused},

    // A colour profile elsewhere in the file.
    {{.name = "V5 header with an embedded profile", .offBits = 14 + 124, .infoSize = 124,
      .words = {{kV5ColourSpaceAt, kProfileEmbedded}}}, kRefused},
    {{.name = "V5 header with a linked profile", .offBits = 14 + 124, .infoSize = 124,
      .words = {{kV5ColourSpaceAt, kProfileLinked}}}, kRefused},

    // The pixels: biSizeImage at least the rows, and inside the file; only the rows are kept.
    {{.name = "declared size one byte short of the rows", .sizeImage = 23}, kRefused},
    {{.name = "declared size one byte short of the rows, rows present", .sizeImage = 23, .length = 54 + 24},
     kRefused},
    {{.name = "declared size beyond the rows", .sizeImage = 40}, 24},
    {{.name = "declared size beyond the rows and the file", .sizeImage = 40, .length = 54 + 30}, kRefused},
    {{.name = "rows one byte beyond the end", .length = 54 + 23}, kRefused},
    {{.name = "rows beyond the end", .width = 3, .height = 3, .sizeImage = 0, .length = 54 + 24}, kRefused},
    {{.name = "declared size negative", .sizeImage = 0xFFFFFFFF, .length = 78}, kRefused},
    {{.name = "declared size 2 GiB less one", .sizeImage = 0x7FFFFFFF, .length = 78}, kRefused},
};

TEST_F(DibTest, HostileHeadersAreRefusedOrLoadedAsTheBytesTheyDescribe) {
    for (const HostileCase& c : kHostileFiles) {
        SCOPED_TRACE(c.bitmap.name);
        files = MemoryDibFiles{};
        const DibState previous = loadPrevious();
        const std::vector<std::uint8_t> file = c.bitmap.bytes();
        files.files[kFile] = file;
        files.bytesRead = 0;

        EXPECT_EQ(dib.CreateFromFile(kFile), c.loaded.has_value());
        if (c.loaded) {
            EXPECT_TRUE(messages.shown.empty());
            EXPECT_EQ(stateOf(dib), expectedState(c.bitmap, *c.loaded));
            EXPECT_EQ(files.bytesRead, c.bitmap.offBits + *c.loaded);  // the rows, nothing past them
        } else {
            EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{
                                          {L"File is not a supported bitmap format:\r\n" + std::wstring(kFile),
                                           DibMessages::Icon::Information}}));
            EXPECT_EQ(stateOf(dib), withFileHeaderOf(previous, file));
            EXPECT_LE(files.bytesRead, std::max<std::uint64_t>(c.bitmap.offBits, 14));  // no pixel read
        }
        expectEveryReadInsideAndFileClosed();
    }
}

// Frames whose every byte is there, but that a 32-bit process cannot hold (or GDI stretch beside
// the rest of an encoding): refused like damaged ones before their rows are read.
TEST_F(DibTest, FramesTooLargeToHoldAreRefusedBeforeTheirRowsAreRead) {
    struct Case {
        const char* name;
        std::int32_t width, height;
        std::uint16_t bitCount;
        std::uint32_t offBits = 54;
    };
    const Case cases[] = {
        {"16384 x 16384 x 32: 1 GiB", 16384, 16384, 32},
        {"17500 x 17500 x 32", 17500, 17500, 32},
        {"19000 x 19000 x 32", 19000, -19000, 32},
        {"23170 x 23170 x 32", 23170, 23170, 32},
        {"32768 x 32768 x 24", 32768, 32768, 24},
        {"12000 x 12000 x 8", 12000, 12000, 8, 1078},
        {"a small frame 1 GiB into the file", 4, 4, 24, (1u << 30) + 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files = MemoryDibFiles{};
        const DibState previous = loadPrevious();
        const std::uint64_t rowBytes = (static_cast<std::uint64_t>(c.width) * c.bitCount + 31) / 32 * 4;
        const std::uint64_t rows = rowBytes * static_cast<std::uint64_t>(std::abs(c.height));
        const CraftedBmp header{.offBits = c.offBits, .width = c.width, .height = c.height, .bitCount = c.bitCount,
                                .sizeImage = static_cast<std::uint32_t>(rows),
                                .length = std::min<std::uint32_t>(c.offBits, 1078)};
        files.files[kFile] = header.bytes();
        files.extendedTo[kFile] = c.offBits + rows;
        files.bytesRead = 0;

        EXPECT_FALSE(dib.CreateFromFile(kFile));
        EXPECT_EQ(messages.shown,
                  (std::vector<ShownMessage>{{DamagedFrameText(kFile), DibMessages::Icon::Information}}));
        EXPECT_EQ(stateOf(dib), withFileHeaderOf(previous, files.files[kFile]));
        EXPECT_LE(files.bytesRead, 1078u);
        expectEveryReadInsideAndFileClosed();
    }
}

struct OpenFailureCase {
    const char* name;
    void (*arrange)(MemoryDibFiles& files, const std::wstring& path);
    ShownMessage message;
};

const OpenFailureCase kOpenFailures[] = {
    {"missing", [](MemoryDibFiles&, const std::wstring&) {},
     {L"File does not exist:\r\nC:\\Temp\\~video2.bmp", DibMessages::Icon::Critical}},
    {"locked against reading",
     [](MemoryDibFiles& files, const std::wstring& path) {
         files.files[path] = CraftedBmp{}.bytes();
         files.locked.insert(path);
     },
     {L"File is locked - cannot access:\r\nC:\\Temp\\~video2.bmp", DibMessages::Icon::Critical}},
    {"other open error",
     [](MemoryDibFiles& files, const std::wstring& path) {
         files.files[path] = CraftedBmp{}.bytes();
         files.openErrors[path] = L"The device is not ready.";
     },
     {L"The device is not ready.", DibMessages::Icon::Information}},
};

TEST_F(DibTest, FilesThatCannotBeOpenedAreReportedAndChangeNothing) {
    for (const OpenFailureCase& c : kOpenFailures) {
        SCOPED_TRACE(c.name);
        for (const bool loadedBefore : {false, true}) {
            SCOPED_TRACE(loadedBefore ? "after a load" : "on a new object");
            files = MemoryDibFiles{};
            cDib fresh{files, messages};
            cDib& target = loadedBefore ? dib : fresh;
            const DibState before = loadedBefore ? loadPrevious() : DibState{};
            messages.shown.clear();
            c.arrange(files, kFile);

            EXPECT_FALSE(target.CreateFromFile(kFile));
            EXPECT_EQ(messages.shown, std::vector<ShownMessage>{c.message});
            EXPECT_EQ(stateOf(target), before);
            EXPECT_EQ(files.reads, 0);
            EXPECT_EQ(files.openFiles, 0);
        }
    }
}

TEST_F(DibTest, AFailingReadIsReportedWithItsDescriptionAndKeepsThePreviousFrame) {
    struct Case {
        const char* name;
        std::uint64_t readableBytes;
        bool fileHeaderRead;
    };
    for (const Case& c : {Case{"in the file header", 5, false}, Case{"in the information block", 30, true},
                          Case{"in the pixels", 54 + 10, true}}) {
        SCOPED_TRACE(c.name);
        files = MemoryDibFiles{};
        const DibState previous = loadPrevious();
        const CraftedBmp next{.width = 4, .height = 3, .sizeImage = 36, .xppm = 99};
        files.files[kFile] = next.bytes();
        files.readableBytes = c.readableBytes;

        EXPECT_FALSE(dib.CreateFromFile(kFile));
        EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{
                                      {L"Data error (cyclic redundancy check).", DibMessages::Icon::Information}}));
        EXPECT_EQ(stateOf(dib), c.fileHeaderRead ? withFileHeaderOf(previous, next.bytes()) : previous);
        expectEveryReadInsideAndFileClosed();
    }
}

// The encoder's loop: one object, frame after frame, some of them failing, sizes changing.
TEST_F(DibTest, EveryLoadInARunHoldsItsOwnFrame) {
    const CraftedBmp small{.width = 2, .height = 2, .sizeImage = 16};
    const CraftedBmp large{.offBits = 1078, .width = 40, .height = 30, .bitCount = 8, .sizeImage = 1200,
                           .clrUsed = 256};
    const CraftedBmp other{.offBits = 58, .width = 2, .height = 2, .sizeImage = 16, .xppm = 1};
    files.files[L"small"] = small.bytes();
    files.files[L"large"] = large.bytes();
    files.files[L"other"] = other.bytes();
    // Rejected only after its information block was read.
    files.files[L"broken"] = CraftedBmp{.length = 54 + 23}.bytes();

    struct Step {
        const wchar_t* file;
        const CraftedBmp* expected;  // what the object holds afterwards
    };
    const Step steps[] = {{L"small", &small}, {L"large", &large},  {L"other", &other},  {L"large", &large},
                          {L"missing", &large}, {L"small", &small}, {L"small", &small}, {L"large", &large},
                          {L"large", &large}, {L"other", &other}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "loading " << std::wstring(step.file));
        const bool loaded = dib.CreateFromFile(step.file);
        EXPECT_EQ(loaded, std::wstring(step.file) != L"missing");
        EXPECT_EQ(stateOf(dib), expectedState(*step.expected, step.expected->sizeImage));
    }
    EXPECT_FALSE(dib.CreateFromFile(L"broken"));
    EXPECT_EQ(stateOf(dib), withFileHeaderOf(expectedState(other, 16), files.files[L"broken"]));
    for (const CraftedBmp* next : {&large, &small, &large}) {
        EXPECT_TRUE(dib.CreateFromFile(next == &large ? L"large" : L"small"));
        EXPECT_EQ(stateOf(dib), expectedState(*next, next->sizeImage));
    }
    expectEveryReadInsideAndFileClosed();
}

// Loaded in place, as the encoder's workers load frame after frame of one size: every load that
// succeeds holds its own frame as in the run above, in one buffer for as long as the size holds;
// one that fails among the pixels leaves the frame before's headers, and pixels of its size.
TEST_F(DibTest, LoadedInPlaceEveryFrameOfASizeTakesTheBufferOfTheOneBefore) {
    const CraftedBmp first{.width = 4, .height = 3, .sizeImage = 36, .fill = 1};
    const CraftedBmp second{.width = 4, .height = 3, .sizeImage = 36, .xppm = 5, .fill = 2};
    const CraftedBmp larger{.width = 8, .height = 3, .sizeImage = 72, .fill = 3};
    files.files[L"first"] = first.bytes();
    files.files[L"second"] = second.bytes();
    files.files[L"larger"] = larger.bytes();
    cDib inPlace{files, messages, cDib::Pixels::InPlace};

    ASSERT_TRUE(inPlace.CreateFromFile(L"first"));
    EXPECT_EQ(stateOf(inPlace), expectedState(first, 36));
    const std::uint8_t* buffer = inPlace.PointerToBits();
    ASSERT_TRUE(inPlace.CreateFromFile(L"second"));
    EXPECT_EQ(stateOf(inPlace), expectedState(second, 36));
    EXPECT_EQ(inPlace.PointerToBits(), buffer) << "a frame of the same size was read into a buffer of its own";

    files.readableBytes = 54 + 10;  // the next read fails among the pixels
    EXPECT_FALSE(inPlace.CreateFromFile(L"first"));
    files.readableBytes = std::nullopt;
    DibState failed = stateOf(inPlace);
    const DibState before = withFileHeaderOf(expectedState(second, 36), first.bytes());
    EXPECT_EQ(failed.pixels.size(), before.pixels.size());
    failed.pixels = before.pixels;  // partly the failed file's
    EXPECT_EQ(failed, before);

    for (const CraftedBmp* next : {&larger, &first, &larger}) {
        ASSERT_TRUE(inPlace.CreateFromFile(next == &larger ? L"larger" : L"first"));
        EXPECT_EQ(stateOf(inPlace), expectedState(*next, next->sizeImage));
    }
    expectEveryReadInsideAndFileClosed();
}

}  // namespace
}  // namespace snapmoth
