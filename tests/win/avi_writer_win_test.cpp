// Files of the program's AVI writer, written through a Win32 file handle, read back frame for
// frame by the platform's own AVI library, which knows only AVI 1.0: finished, cut off after any
// write of the writer, and continued through the program's own file class.
#include "avi/avi_writer.h"

#include "../unit/avi_riff_reader.h"
#include "../unit/avi_writer_plans.h"
#include "app/handles_win.h"
#include "avi_handles_win.h"
#include "capture/bmp_file_win.h"
#include "avi/avi_output_win.h"

#include "scratch_folder.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <vfw.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace snapmoth {
namespace {

// A file written through a Win32 handle with 64-bit offsets. With a capacity it stands for a
// disk that fills up: a write that would grow the file past it writes nothing and fails, as
// WriteFile does on a full disk.
class HandleOutput final : public AviOutput {
public:
    explicit HandleOutput(const std::wstring& path, std::uint64_t capacity = std::numeric_limits<std::uint64_t>::max())
        : file_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)),
          capacity_(capacity) {}
    bool isOpen() const { return static_cast<bool>(file_); }

    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        if (offset + bytes.size() > capacity_) return false;
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        if (!SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN)) return false;
        while (!bytes.empty()) {
            const DWORD n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            DWORD written = 0;
            if (!WriteFile(file_.get(), bytes.data(), n, &written, nullptr) || written != n) return false;
            bytes = bytes.subspan(n);
        }
        return true;
    }
    bool truncate(std::uint64_t size) override {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(size);
        return SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(file_.get());
    }

private:
    UniqueFile file_;
    std::uint64_t capacity_;
};

std::vector<std::uint8_t> BitmapInfo(LONG width, LONG height, WORD bits, DWORD compression, DWORD colours) {
    BITMAPINFOHEADER h = BitmapInfo256(width, height, bits).header;
    h.biCompression = compression;
    h.biSizeImage = ((width * bits + 31) / 32) * 4 * height;
    h.biClrUsed = colours;  // given, so that the library has nothing to fill in when it reads it
    std::vector<std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(&h), reinterpret_cast<const std::uint8_t*>(&h + 1));
    for (DWORD i = 0; i < colours; ++i) {
        const RGBQUAD q{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i / 2), 0};
        b.insert(b.end(), reinterpret_cast<const std::uint8_t*>(&q), reinterpret_cast<const std::uint8_t*>(&q + 1));
    }
    return b;
}

std::vector<std::uint8_t> FrameBytes(std::size_t i, std::size_t size) {
    std::vector<std::uint8_t> b(size);
    for (std::size_t j = 0; j < size; ++j) b[j] = static_cast<std::uint8_t>(i * 37 + j * 11 + (j >> 8));
    return b;
}

class AviWriterWinTest : public testing::Test {
protected:
    void SetUp() override { AVIFileInit(); }
    void TearDown() override { AVIFileExit(); }
    ScratchFolder folder_{L"snapmoth-avi"};
};

TEST_F(AviWriterWinTest, ThePlatformLibraryReadsEveryFrameBack) {
    struct Case {
        const char* name;
        std::uint32_t handler;
        std::vector<std::uint8_t> format;
        std::vector<std::size_t> sizes;
        std::vector<bool> keys;
        AviWriterLimits limits;
        double diskShare;  // of the whole file that the disk holds; 1 for no limit
    };
    const std::vector<std::uint8_t> rgb = BitmapInfo(64, 48, 24, BI_RGB, 0);
    const std::vector<std::uint8_t> rle = BitmapInfo(63, 47, 8, BI_RLE8, 256);
    const std::vector<std::size_t> rgbFrames(12, 64 * 48 * 3);
    const Case cases[] = {
        {"uncompressed frames, some not key frames", 0, rgb, rgbFrames,
         {true, false, false, true, false, true, true, false, true, true, false, true}, {}, 1.0},
        {"compressed frames of odd and zero sizes", MakeFourCC('m', 'r', 'l', 'e'), rle,
         {101, 77, 0, 1, 3001, 64, 5}, {}, {}, 1.0},
        {"no frames", 0, rgb, {}, {}, {}, 1.0},
        {"cut short by a full disk", 0, rgb, rgbFrames, {}, {}, 0.7},
        {"several parts: the first part reads", 0, rgb, rgbFrames, {}, {40000, 64}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = (folder_ / L"capture.avi").wstring();
        const auto write = [&](std::uint64_t capacity) {
            HandleOutput out(path, capacity);
            EXPECT_TRUE(out.isOpen());
            AviWriter w(out, c.limits);
            AviStreamHeader h;
            h.fccHandler = c.handler;
            h.dwRate = 18;
            h.dwSuggestedBufferSize = c.sizes.empty() ? 0 : static_cast<std::uint32_t>(c.sizes[0]);
            h.rcFrame = {0, 0, 64, 48};
            EXPECT_TRUE(w.createStream(h));
            EXPECT_TRUE(w.setFormat(c.format));
            std::size_t n = 0;
            while (n < c.sizes.size() && w.writeFrame(FrameBytes(n, c.sizes[n]), c.keys.empty() || c.keys[n])) ++n;
            w.close();
            return n;
        };
        std::size_t written = write(std::numeric_limits<std::uint64_t>::max());
        ASSERT_EQ(written, c.sizes.size());
        if (c.diskShare < 1) {
            written = write(static_cast<std::uint64_t>(std::filesystem::file_size(path) * c.diskShare));
            ASSERT_GT(written, 0u);
            ASSERT_LT(written, c.sizes.size());
        }

        // What the file holds, read chunk by chunk: an AVI 1.0 reader can reach the first part.
        avitest::MemoryFile copy;
        std::ifstream in(std::filesystem::path(path), std::ios::binary);
        copy.data.assign(std::istreambuf_iterator<char>(in), {});
        const avitest::AviFile layout = avitest::ReadAvi(copy);
        const bool severalParts = c.limits.partBytes != AviWriterLimits{}.partBytes;
        EXPECT_EQ(layout.parts.size() > 1, severalParts);
        EXPECT_EQ(layout.openDml, severalParts) << "one part is a plain AVI 1.0";
        const LONG readable = static_cast<LONG>(layout.parts[0].frames.size());

        UniqueAviFile file;
        ASSERT_EQ(AVIFileOpenW(file.put(), path.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr), 0);
        AVIFILEINFOW fileInfo{};
        ASSERT_EQ(AVIFileInfoW(file.get(), &fileInfo, sizeof fileInfo), 0);
        EXPECT_EQ(fileInfo.dwStreams, 1u);

        UniqueAviStream stream;
        ASSERT_EQ(AVIFileGetStream(file.get(), stream.put(), streamtypeVIDEO, 0), 0);
        AVISTREAMINFOW info{};
        ASSERT_EQ(AVIStreamInfoW(stream.get(), &info, sizeof info), 0);
        EXPECT_EQ(info.fccType, streamtypeVIDEO);
        EXPECT_EQ(info.dwScale, 1u);
        EXPECT_EQ(info.dwRate, 18u);
        EXPECT_EQ(info.dwLength, written);
        EXPECT_EQ(info.rcFrame.right, 64);
        EXPECT_EQ(info.rcFrame.bottom, 48);
        EXPECT_EQ(AVIStreamStart(stream.get()), 0);

        LONG formatSize = 0;
        ASSERT_EQ(AVIStreamReadFormat(stream.get(), 0, nullptr, &formatSize), 0);
        std::vector<std::uint8_t> format(static_cast<std::size_t>(formatSize));
        ASSERT_EQ(AVIStreamReadFormat(stream.get(), 0, format.data(), &formatSize), 0);
        EXPECT_EQ(format, c.format);

        for (LONG i = 0; i < readable; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const std::vector<std::uint8_t> want = FrameBytes(static_cast<std::size_t>(i), c.sizes[i]);
            LONG bytes = -1, samples = -1;
            ASSERT_EQ(AVIStreamRead(stream.get(), i, 1, nullptr, 0, &bytes, &samples), 0);
            ASSERT_EQ(bytes, static_cast<LONG>(want.size()));
            std::vector<std::uint8_t> got(want.size() + 1);
            ASSERT_EQ(AVIStreamRead(stream.get(), i, 1, got.data(), static_cast<LONG>(got.size()), &bytes, &samples), 0);
            EXPECT_EQ(samples, 1);
            got.resize(static_cast<std::size_t>(bytes));
            EXPECT_EQ(got, want);
            // The library takes the first frame as a key frame whatever the index says.
            const bool key = i == 0 || c.keys.empty() || c.keys[static_cast<std::size_t>(i)];
            EXPECT_EQ(AVIStreamIsKeyFrame(stream.get(), i), key);
        }
    }
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

avitest::MemoryFile ReadBytes(const std::filesystem::path& path) {
    avitest::MemoryFile file;
    std::ifstream in(path, std::ios::binary);
    file.data.assign(std::istreambuf_iterator<char>(in), {});
    return file;
}

// Opens the file with the platform's library and reads its first `readable` frames back, each
// of which must be the plan's; gives the stream's length.
LONG ExpectLibraryReads(const std::wstring& path, const avitest::Plan& plan, std::size_t readable) {
    UniqueAviFile file;
    EXPECT_EQ(AVIFileOpenW(file.put(), path.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr), 0);
    if (!file) return -1;
    UniqueAviStream stream;
    EXPECT_EQ(AVIFileGetStream(file.get(), stream.put(), streamtypeVIDEO, 0), 0);
    if (!stream) return -1;
    const LONG length = AVIStreamLength(stream.get());
    for (LONG i = 0; i < static_cast<LONG>(readable) && i < length; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const std::vector<std::uint8_t> want = avitest::FrameBytes(static_cast<std::size_t>(i), plan.sizes[static_cast<std::size_t>(i)]);
        std::vector<std::uint8_t> got(want.size() + 1);
        LONG bytes = -1, samples = -1;
        EXPECT_EQ(AVIStreamRead(stream.get(), i, 1, got.data(), static_cast<LONG>(got.size()), &bytes, &samples), 0);
        got.resize(static_cast<std::size_t>(std::max<LONG>(bytes, 0)));
        EXPECT_EQ(got, want);
        if (i > 0 && AVIStreamIsKeyFrame(stream.get(), i)) {
            EXPECT_TRUE(plan.key(static_cast<std::size_t>(i))) << "a delta frame taken for a key frame";
        }
        if (::testing::Test::HasFailure()) break;
    }
    return length;
}

TEST_F(AviWriterWinTest, EveryCutOpensWithTheFramesUpToTheLastFlush) {
    const std::filesystem::path path = folder_ / L"capture.avi";
    for (const avitest::CutCase& c : avitest::CutCases()) {
        SCOPED_TRACE(c.name);
        avitest::Recording r;
        avitest::Record(c, r);
        ASSERT_FALSE(HasFailure());
        r.log.replay([&](std::size_t writes, const avitest::MemoryFile& cut) {
            if (writes == 0 || HasFailure()) return;
            SCOPED_TRACE("cut after " + std::to_string(writes) + " writes");
            const auto bounds = avitest::Bounds(r.steps, writes);
            const auto least = bounds.first, most = bounds.second;
            WriteBytes(path, cut.data);
            // With a part past the first, the library reads that first part alone, and takes the
            // stream's length from its header, which counts every part (as when finished).
            const avitest::CutView v = avitest::ReadCut(cut);
            const bool severalParts = v.scannedParts.size() > 1;
            const LONG length = ExpectLibraryReads(path.wstring(), c.plan, severalParts ? v.scannedParts[0] : most);
            if (severalParts) {
                EXPECT_GE(length, static_cast<LONG>(v.scannedParts[0]));
            } else {
                EXPECT_GE(length, static_cast<LONG>(least)) << "frames lost";
                EXPECT_LE(length, static_cast<LONG>(most));
            }
        });
    }
}

TEST_F(AviWriterWinTest, AFileLeftUnfinishedIsContinuedThroughTheSameFile) {
    const std::filesystem::path path = folder_ / L"capture.avi";
    for (const avitest::CutCase& c : avitest::CutCases()) {
        SCOPED_TRACE(c.name);
        avitest::Recording r;
        avitest::Record(c, r);
        ASSERT_FALSE(HasFailure());
        // Every seventh cut, and the last before close() begins and ends.
        const std::size_t closing = r.steps[r.steps.size() - 2].writes;
        for (std::size_t writes = 1; writes <= r.log.count(); ++writes) {
            if (writes % 7 != 0 && writes != closing && writes != r.log.count()) continue;
            SCOPED_TRACE("cut after " + std::to_string(writes) + " writes");
            WriteBytes(path, r.log.after(writes).data);
            {
                FileOutput file(path.wstring(), FileOutput::Open::Existing);
                ASSERT_TRUE(file.isOpen());
                AviWriter w(file, c.limits);
                const std::optional<AviExisting> found = w.readBack(file);
                ASSERT_TRUE(found);
                if (!found->unfinished) {
                    EXPECT_FALSE(w.resume());
                    EXPECT_EQ(writes, r.log.count()) << "only close() unmarks the file";
                    continue;
                }
                ASSERT_TRUE(w.resume());
                for (std::size_t i = found->frames; i < c.plan.sizes.size(); ++i)
                    ASSERT_TRUE(w.writeFrame(avitest::FrameBytes(i, c.plan.sizes[i]), c.plan.key(i)));
                ASSERT_TRUE(w.close());
            }
            const avitest::MemoryFile continued = ReadBytes(path);
            const avitest::AviFile f = avitest::ReadAvi(continued);
            const std::vector<avitest::Frame> scanned = f.scanned();
            ASSERT_EQ(scanned.size(), c.plan.sizes.size());
            for (std::size_t i = 0; i < scanned.size(); ++i)
                ASSERT_EQ(continued.bytes(scanned[i].dataPos, scanned[i].size), avitest::FrameBytes(i, c.plan.sizes[i])) << i;
            EXPECT_EQ(f.openDml ? f.bySuperIndex.size() : f.byLegacyIndex.size(), scanned.size());
            ExpectLibraryReads(path.wstring(), c.plan, f.parts[0].frames.size());
        }
    }
}

TEST_F(AviWriterWinTest, TheFileClassOpensExistingFilesAsTheyAre) {
    const std::wstring path = (folder_ / L"capture.avi").wstring();
    EXPECT_FALSE(FileOutput(path, FileOutput::Open::Existing).isOpen()) << "a file that is not there";
    WriteBytes(path, {1, 2, 3, 4, 5});
    {
        FileOutput file(path, FileOutput::Open::Existing);
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(file.size(), 5u);
        std::array<std::uint8_t, 3> three{};
        ASSERT_TRUE(file.readAt(2, three));
        EXPECT_EQ(three, (std::array<std::uint8_t, 3>{3, 4, 5}));
        EXPECT_FALSE(file.readAt(3, three)) << "past the end";
        ASSERT_TRUE(file.writeAt(5, std::vector<std::uint8_t>{6}));
        EXPECT_EQ(file.size(), 6u);
        ASSERT_TRUE(file.truncate(4));
    }
    EXPECT_EQ(ReadBytes(path).data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    {
        FileOutput file(path);
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(file.size(), 0u) << "a file created again starts empty";
    }
}

}  // namespace
}  // namespace snapmoth
