// The loader on real files through the Win32 file service: sharing modes, missing files, and
// the handle given back after every load.
#include "encode/c_dib_win.h"

#include "../unit/dib_fakes.h"
#include "address_space_taken.h"
#include "app/handles_win.h"
#include "capture/bmp_file.h"

#include "scratch_folder.h"
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

class DibWinTest : public testing::Test {
protected:
    std::wstring write(const wchar_t* name, const std::vector<std::uint8_t>& bytes) {
        const std::filesystem::path path = folder_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good());
        return path.wstring();
    }

    // An 8-bit frame with its colour table, as the program saves them.
    std::wstring writeFrame(const wchar_t* name) {
        std::array<std::byte, 1024> colours{};
        for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<std::byte>(i / 4);
        const BmpLayout layout = BmpLayoutFor(7, 5, 8);
        headers_ = BmpHeaders(layout, colours);
        pixels_.resize(layout.pixelBytes);
        for (std::size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = static_cast<std::uint8_t>(i * 7 + 1);
        std::vector<std::uint8_t> file = headers_;
        file.insert(file.end(), pixels_.begin(), pixels_.end());
        return write(name, file);
    }

    void expectFrameLoaded() {
        EXPECT_EQ(dib.Width(), 7);
        EXPECT_EQ(dib.Height(), 5);
        EXPECT_EQ(dib.BitCount(), 8);
        EXPECT_EQ(dib.SizeBitmapInfo(), 1064);
        EXPECT_EQ(std::vector<std::uint8_t>(dib.PointerToBitmapInfo(), dib.PointerToBitmapInfo() + dib.SizeBitmapInfo()),
                  std::vector<std::uint8_t>(headers_.begin() + 14, headers_.end()));
        EXPECT_EQ(std::vector<std::uint8_t>(dib.PointerToBits(), dib.PointerToBits() + dib.SizeImage()), pixels_);
    }

    ScratchFolder folder_{L"snapmoth-dib"};
    std::vector<std::uint8_t> headers_;
    std::vector<std::uint8_t> pixels_;
    Win32DibFileSystem files;
    RecordingDibMessages messages;
    cDib dib{files, messages};
};

TEST_F(DibWinTest, LoadsAFrameFromDiskAndLetsGoOfTheFile) {
    const std::wstring path = writeFrame(L"~video1.bmp");
    ASSERT_TRUE(dib.CreateFromFile(path));
    EXPECT_TRUE(messages.shown.empty());
    expectFrameLoaded();

    // Nobody else may hold the file now: the program deletes its frames right after encoding.
    const UniqueFile exclusive(
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(exclusive) << "error " << GetLastError();
}

TEST_F(DibWinTest, AMissingFileOrAFolderDoesNotExist) {
    const std::wstring missing = (folder_ / L"~video9.bmp").wstring();
    const std::wstring folder = folder_.wstring();
    for (const std::wstring& path : {missing, folder}) {
        SCOPED_TRACE(testing::Message() << path);
        messages.shown.clear();
        EXPECT_FALSE(dib.CreateFromFile(path));
        EXPECT_EQ(messages.shown,
                  (std::vector<ShownMessage>{{L"File does not exist:\r\n" + path, DibMessages::Icon::Critical}}));
    }
}

struct HolderCase {
    const char* name;
    DWORD access;
    DWORD share;
    bool locked;
};

// Another program holding the file: only one that denies reading locks it.
constexpr HolderCase kHolders[] = {
    {"reader sharing nothing", GENERIC_READ, 0, true},
    {"writer sharing nothing", GENERIC_WRITE, 0, true},
    {"reader sharing only writing", GENERIC_READ, FILE_SHARE_WRITE, true},
    {"reader sharing reading", GENERIC_READ, FILE_SHARE_READ, false},
    {"writer sharing reading", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, false},
};

TEST_F(DibWinTest, AFileHeldAgainstReadingIsLocked) {
    const std::wstring path = writeFrame(L"~video2.bmp");
    for (const HolderCase& c : kHolders) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        const UniqueFile holder(CreateFileW(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder) << "error " << GetLastError();

        EXPECT_EQ(dib.CreateFromFile(path), !c.locked);
        if (c.locked) {
            EXPECT_EQ(messages.shown, (std::vector<ShownMessage>{
                                          {L"File is locked - cannot access:\r\n" + path, DibMessages::Icon::Critical}}));
        } else {
            EXPECT_TRUE(messages.shown.empty());
            expectFrameLoaded();
        }
    }
}


// A frame the loader takes, 8192 x 8192 at 32 bits, at a moment the process has no room for its
// 256 MiB of rows: a damaged frame, reported as one, and the frame held stays.
TEST_F(DibWinTest, AFrameThatFindsNoRoomIsRefusedAsDamaged) {
    const std::wstring small = writeFrame(L"~screen1.bmp");
    ASSERT_TRUE(dib.CreateFromFile(small));
    const BmpLayout layout = BmpLayoutFor(8192, 8192, 32);
    const std::wstring path = write(L"~screen2.bmp", BmpHeaders(layout));
    {
        const UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        LARGE_INTEGER end{};
        end.QuadPart = 54 + static_cast<LONGLONG>(layout.pixelBytes);
        ASSERT_TRUE(file && SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get()));
    }
    {
        const AddressSpaceTaken taken(std::size_t{16} << 20);
        EXPECT_FALSE(dib.CreateFromFile(path));
        EXPECT_EQ(messages.shown,
                  (std::vector<ShownMessage>{{DamagedFrameText(path), DibMessages::Icon::Information}}));
        expectFrameLoaded();
    }
    messages.shown.clear();
    ASSERT_TRUE(dib.CreateFromFile(path)) << "the frame does not load with room for it either";
    EXPECT_EQ(dib.SizeImage(), static_cast<std::int32_t>(layout.pixelBytes));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(DibWinTest, FailuresOfTheFileServiceCarryTheSystemsDescription) {
    const DibOpenResult missing = files.openForReading((folder_ / L"gone.bmp").wstring());
    EXPECT_FALSE(missing.file);
    EXPECT_FALSE(missing.locked);
    EXPECT_FALSE(missing.errorText.empty());
    EXPECT_EQ(missing.errorText.find_first_of(L"\r\n"), std::wstring::npos);

    const std::wstring path = write(L"short.bmp", {'B', 'M', 1, 2, 3, 4});
    DibOpenResult opened = files.openForReading(path);
    ASSERT_TRUE(opened.file);
    EXPECT_EQ(opened.file->size(), 6u);
    std::array<std::uint8_t, 4> bytes{};
    std::wstring errorText;
    EXPECT_TRUE(opened.file->readAt(2, bytes, errorText));
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_FALSE(opened.file->readAt(4, bytes, errorText));  // two bytes short
    EXPECT_FALSE(errorText.empty());
}

}  // namespace
}  // namespace snapmoth
