#include "video/c_dib.h"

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

// A BMP file written field by field, so that a test can state any header, sound or not. The
// bytes after the 54 bytes of headers (colour table, masks, pixels) follow a pattern that makes
// every offset's byte different from its neighbours'.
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

    std::size_t fileLength() const { return length.value_or(std::size_t{offBits} + sizeImage); }

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> file(std::max<std::size_t>(fileLength(), 54));
        for (std::size_t i = 54; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 31 + fill);
        std::size_t at = 0;
        auto put = [&](std::uint64_t value, int width) {
            for (int i = 0; i < width; ++i) file[at++] = static_cast<std::uint8_t>(value >> (8 * i));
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
        file.resize(fileLength());
        return file;
    }
};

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

// What a load of the crafted file must give, with pixelBytes the size the loader settles on.
DibState expectedState(const CraftedBmp& c, std::uint32_t pixelBytes) {
    const std::vector<std::uint8_t> file = c.bytes();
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

const CraftedBmp kSoundBitmaps[] = {
    {.name = "24-bit bottom-up, pixels at 54"},
    {.name = "8-bit with 256 colours", .offBits = 1078, .width = 5, .height = 2, .bitCount = 8, .sizeImage = 16,
     .clrUsed = 256, .clrImportant = 256},
    {.name = "24-bit top-down", .width = 4, .height = -3, .sizeImage = 36},
    {.name = "32-bit with colour masks", .offBits = 66, .width = 2, .bitCount = 32, .compression = 3, .sizeImage = 16},
    {.name = "bytes after the pixels", .length = 54 + 24 + 100},
    {.name = "pixels padded beyond their rows", .sizeImage = 40},
    // Nothing beyond the sizes is checked: odd fields come back as the signed numbers they are.
    {.name = "odd fields", .type = 0x4D42, .fileSize = 0xFFFFFFF0, .reserved1 = 7, .reserved2 = 0xFFFF,
     .infoSize = 124, .width = -3, .height = kInt32Min, .planes = 0x8001, .bitCount = 0xFFFF,
     .compression = 0xFFFFFFFF, .sizeImage = 10, .xppm = -1, .yppm = kInt32Max, .clrUsed = 0x80000000,
     .clrImportant = 0xFFFFFFFF},
};

TEST_F(DibTest, LoadsTheHeadersAndPixelsOfSoundBitmaps) {
    for (const CraftedBmp& c : kSoundBitmaps) {
        SCOPED_TRACE(c.name);
        files = MemoryDibFiles{};
        messages.shown.clear();
        files.files[kFile] = c.bytes();

        EXPECT_TRUE(dib.CreateFromFile(kFile));
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(stateOf(dib), expectedState(c, c.sizeImage));
        EXPECT_EQ(dib.SizeBitmapInfo(), static_cast<std::int32_t>(c.offBits) - 14);
        EXPECT_LE(files.reads, 3);
        expectEveryReadInsideAndFileClosed();
    }
}

struct ComputedSizeCase {
    CraftedBmp bitmap;
    std::uint32_t pixelBytes;
};

// biSizeImage 0 in an uncompressed bitmap: the rows' size, each row padded to 4 bytes.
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
    {{.name = "no rows", .width = 3, .height = 0, .sizeImage = 0, .length = 54}, 0},
    {{.name = "compressed: no rule, no pixels", .offBits = 1078, .width = 4, .height = 4, .bitCount = 8,
      .compression = 1, .sizeImage = 0, .length = 1078 + 30}, 0},
};

TEST_F(DibTest, GivesUncompressedPixelsWithoutADeclaredSizeTheSizeOfTheirRows) {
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

// Each of these is "not a supported bitmap format": the file header has been read, nothing else.
const CraftedBmp kUnsupported[] = {
    {.name = "not BM", .type = 0x4241},
    {.name = "BM the wrong way round", .type = 0x424D},
    {.name = "empty file", .length = 0},
    {.name = "shorter than the file header", .length = 10},
    {.name = "pixels inside the file header", .offBits = 0, .length = 78},
    {.name = "pixels inside the information header", .offBits = 53, .length = 78},
    {.name = "pixels past the end of the file", .offBits = 1000, .length = 78},
    {.name = "pixel offset negative", .offBits = 0xFFFFFFFF, .length = 78},
    {.name = "pixel offset 2 GiB", .offBits = 0x80000000, .length = 78},
    {.name = "pixels one byte beyond the end", .length = 54 + 23},
    {.name = "declared size negative", .sizeImage = 0xFFFFFFFF, .length = 78},
    {.name = "declared size 2 GiB less one", .sizeImage = 0x7FFFFFFF, .length = 78},
    {.name = "rows beyond the end", .width = 3, .height = 3, .sizeImage = 0, .length = 54 + 24},
    {.name = "negative width and no size", .width = -1, .sizeImage = 0, .length = 78},
    {.name = "largest rows times most rows", .width = kInt32Max, .height = kInt32Min, .bitCount = 0xFFFF,
     .sizeImage = 0, .length = 78},
    {.name = "one row wider than 2 GiB", .width = kInt32Max, .height = 1, .bitCount = 32, .sizeImage = 0,
     .length = 78},
    {.name = "2^31 rows of 4 bytes", .width = 1, .height = kInt32Min, .bitCount = 1, .sizeImage = 0, .length = 78},
    {.name = "2^31 rows of 2^33 bytes: 2^64", .width = 1 << 21, .height = kInt32Min, .bitCount = 0x8000,
     .sizeImage = 0, .length = 78},
};

TEST_F(DibTest, RejectsFilesThatAreNoBitmapOrContradictTheirHeaders) {
    for (const CraftedBmp& c : kUnsupported) {
        SCOPED_TRACE(c.name);
        files = MemoryDibFiles{};
        const DibState previous = loadPrevious();
        const std::vector<std::uint8_t> file = c.bytes();
        files.files[kFile] = file;

        EXPECT_FALSE(dib.CreateFromFile(kFile));
        EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{
                                      {L"File is not a supported bitmap format:\r\n" + std::wstring(kFile),
                                       DibMessages::Icon::Information}}));
        EXPECT_EQ(stateOf(dib), withFileHeaderOf(previous, file));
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

}  // namespace
}  // namespace snapmoth
