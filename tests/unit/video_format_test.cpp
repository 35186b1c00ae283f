#include "encode/video_format.h"

#include "app/temp_files.h"
#include "crafted_bmp.h"
#include "dib_fakes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace snapmoth {
namespace {

std::vector<std::uint8_t> table(std::uint8_t shade, std::size_t entries = 256) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < entries; ++i) bytes.insert(bytes.end(), {shade, static_cast<std::uint8_t>(i), 0, 0});
    return bytes;
}

TEST(ChooseVideoFormat, FollowsTheDepthOfMostFramesNotOfTheFirst) {
    const FrameShape rgb{24, {}};
    const FrameShape screen8{8, table(1)};
    const FrameShape grey8{8, table(2)};
    const struct {
        const char* what;
        std::vector<FrameShape> frames;
        VideoFormat format;
    } cases[] = {
        {"a true-colour screen", {rgb, rgb, rgb}, {24, {}}},
        {"an 8-bit grey frame 1 on a true-colour screen", {grey8, rgb, rgb, rgb}, {24, {}}},
        {"a 1-bit frame 1", {{1, table(3, 2)}, rgb, rgb}, {24, {}}},
        {"a 4-bit frame 1", {{4, table(3, 16)}, rgb, rgb}, {24, {}}},
        {"32-bit and 16-bit frames", {{32, {}}, {16, {}}}, {24, {}}},
        {"a 256-colour screen", {screen8, screen8, screen8}, {8, table(1)}},
        {"a 256-colour screen and a user's grey frame 1", {grey8, screen8, screen8}, {8, table(1)}},
        {"a 256-colour screen and a 1-bit frame 1", {{1, table(3, 2)}, screen8, screen8}, {8, table(1)}},
        {"half the frames 8-bit", {screen8, rgb, screen8, rgb}, {24, {}}},
        {"two tables as often: the first one's", {grey8, screen8, grey8, screen8, rgb}, {8, table(2)}},
        {"no frame read", {}, {24, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChooseVideoFormat(c.frames), c.format);
    }
}

TEST(SampledFrames, FirstLastAndEvenlyBetween) {
    const struct {
        std::int32_t first, last, count;
        std::vector<std::int32_t> frames;
    } cases[] = {
        {1, 1, 9, {1}},
        {1, 4, 9, {1, 2, 3, 4}},
        {1, 155, 9, {1, 20, 39, 58, 78, 97, 116, 135, 155}},
        {41, 43, 2, {41, 43}},
        {2147483600, 2147483647, 3, {2147483600, 2147483623, 2147483647}},
        {5, 4, 9, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        EXPECT_EQ(SampledFrames(c.first, c.last, c.count), c.frames);
    }
}

TEST(ReadFrameShape, TheHeadersAndColourTableOnly) {
    MemoryDibFiles files;
    const CraftedBmp rgb{.width = 4, .height = 2, .sizeImage = 24};
    const CraftedBmp grey{.offBits = 1078, .width = 4, .height = 2, .bitCount = 8, .sizeImage = 8};
    const CraftedBmp few{.offBits = 54 + 16, .width = 4, .height = 2, .bitCount = 8, .sizeImage = 8, .clrUsed = 4};
    const CraftedBmp tableCut{.offBits = 54 + 1000, .width = 4, .height = 2, .bitCount = 8, .sizeImage = 8};
    files.files[L"rgb"] = rgb.bytes();
    files.files[L"grey"] = grey.bytes();
    files.files[L"few"] = few.bytes();
    files.files[L"cut"] = tableCut.bytes();
    files.files[L"not bm"] = CraftedBmp{.type = 0x4141}.bytes();
    files.files[L"15 bits"] = CraftedBmp{.bitCount = 15}.bytes();
    files.files[L"short"] = {'B', 'M', 0, 0};
    const std::vector<std::uint8_t> greyFile = grey.bytes();
    const std::vector<std::uint8_t> fewFile = few.bytes();

    EXPECT_EQ(ReadFrameShape(files, L"rgb"), (FrameShape{24, {}}));
    EXPECT_EQ(ReadFrameShape(files, L"grey"), (FrameShape{8, {greyFile.begin() + 54, greyFile.begin() + 1078}}));
    EXPECT_EQ(ReadFrameShape(files, L"few"), (FrameShape{8, {fewFile.begin() + 54, fewFile.begin() + 70}}));
    for (const wchar_t* refused : {L"cut", L"not bm", L"15 bits", L"short", L"missing"})
        EXPECT_EQ(ReadFrameShape(files, refused), std::nullopt) << std::wstring(refused);
    EXPECT_EQ(files.readsPastTheEnd, 0);
    EXPECT_EQ(files.openFiles, 0);
}

// The recording's frames decide, from a few of them, read no further than their colour tables.
TEST(ChooseVideoFormat, FromTheFramesOnDisk) {
    MemoryDibFiles files;
    const CraftedBmp rgb{.width = 64, .height = 48, .sizeImage = 64 * 48 * 3};
    const CraftedBmp grey{.offBits = 1078, .width = 4, .height = 2, .bitCount = 8, .sizeImage = 8};
    files.files[FrameFilePath(L"T", 1)] = grey.bytes();
    for (std::int32_t n = 2; n <= 40; ++n) files.files[FrameFilePath(L"T", n)] = rgb.bytes();
    files.files.erase(FrameFilePath(L"T", 20));  // missing: judged without it

    EXPECT_EQ(ChooseVideoFormat(files, L"T", 1, 40), (VideoFormat{24, {}}));
    EXPECT_LE(files.bytesRead, kSampledFrames * 54 + 1024u);
    EXPECT_EQ(ChooseVideoFormat(files, L"T", 1, 1).bitCount, 8);
}

}  // namespace
}  // namespace snapmoth
