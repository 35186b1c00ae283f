// The encoder on real frame files in a folder of its own, with the video file and the windows as
// fakes: which steps reach the video and in what order, the samples it receives, what the user is
// told, and which temporary files are left on disk at each step.
#include "encode/avi_encoder_win.h"

#include "app/handles_win.h"
#include "app/temp_files.h"
#include "capture/bmp_file.h"
#include "capture/bmp_file_win.h"

#include <gmock/gmock.h>
#include "address_space_taken.h"
#include "scratch_folder.h"
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace snapmoth {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr SIZE kOutput{16, 12};
constexpr std::uint32_t kOutputBytes24 = 16 * 3 * 12;  // rows of 48 bytes need no padding

struct Colour {
    std::uint8_t blue, green, red;
    bool operator==(const Colour&) const = default;
};
constexpr Colour kRed{0, 0, 255};
constexpr Colour kGreen{0, 255, 0};
constexpr Colour kBlue{255, 0, 0};
constexpr Colour kGrey{128, 128, 128};
constexpr Colour kWhite{255, 255, 255};

// Records every step as a word; a sample keeps a copy of the bytes it was given. Frames arrive
// on the encoder's writing worker.
class FakeVideoFile final : public VideoFile {
public:
    struct Sample {
        LONG index;
        std::vector<std::uint8_t> bytes;
    };

    std::vector<std::string> steps;
    AviStreamHeader header{};
    std::vector<std::uint8_t> format;
    std::vector<Sample> samples;
    std::vector<Choice> choices{Choice::Chosen};  // what the dialog answers, one after the other
    std::vector<bool> begins{true};               // whether begin() takes the frames, likewise
    bool resumes = true;                          // whether an unfinished video can be continued
    std::optional<LONG> failingSample;            // writing this sample fails
    std::function<void(LONG)> beforeWrite;        // looks at the disk as each sample arrives

    bool open(const std::wstring&) override {
        step("open");
        samples.clear();
        return true;
    }
    Choice chooseCompressor(const AviStreamHeader& h) override {
        header = h;
        step("dialog");
        return next(choices);
    }
    bool begin(const AviStreamHeader& h, std::span<const std::uint8_t> f) override {
        header = h;
        format.assign(f.begin(), f.end());
        step("begin");
        return next(begins);
    }
    bool writeFrame(std::span<const std::uint8_t> pixels) override {
        const auto sample = static_cast<LONG>(samples.size());
        if (beforeWrite) beforeWrite(sample);
        step("write " + std::to_string(sample));
        if (failingSample == sample) return false;
        samples.push_back({sample, std::vector<std::uint8_t>(pixels.begin(), pixels.end())});
        return true;
    }
    bool resume(const std::wstring&, std::span<const std::uint8_t> f) override {
        format.assign(f.begin(), f.end());
        step("resume");
        samples.clear();
        return resumes;
    }
    void flush() override {}
    bool close() override {
        step("close");
        return true;
    }

private:
    template <class T>
    static T next(std::vector<T>& answers) {
        const T answer = answers.front();
        if (answers.size() > 1) answers.erase(answers.begin());
        return answer;
    }
    void step(std::string name) { steps.push_back(std::move(name)); }
};

// The windows, as the encoder may only reach them: on the window thread (the test's), which
// every call checks.
class FakeHost final : public EncoderHost {
public:
    struct Message {
        std::wstring text;
        UINT style;
    };
    std::vector<std::wstring> progress;
    std::vector<Message> messages;
    int previews = 0;
    bool preparedBeforeFirstSample = false;
    bool unloaded = false;
    FakeVideoFile* video = nullptr;
    std::vector<std::string> callsOffTheWindowThread;

    SIZE previewSize() override { return onWindowThread("previewSize"), SIZE{8, 6}; }
    void showPreview(const BITMAPINFO*, const void*) override { onWindowThread("showPreview"), ++previews; }
    void showProgress(const std::wstring& text) override { onWindowThread("showProgress"), progress.push_back(text); }
    // The indicator is prepared once the first sample is in; no other sample yet.
    void prepareProgressWindow() override {
        onWindowThread("prepareProgressWindow");
        preparedBeforeFirstSample = video->samples.size() == 1;
    }
    void unloadIndicator() override { onWindowThread("unloadIndicator"), unloaded = true; }
    void enableDialogTimer(bool) override { onWindowThread("enableDialogTimer"); }
    void showMessage(std::wstring_view text, UINT style) override {
        onWindowThread("showMessage");
        messages.push_back({std::wstring(text), style});
    }

private:
    void onWindowThread(const char* call) {
        if (GetCurrentThreadId() != windowThread_) callsOffTheWindowThread.push_back(call);
    }
    DWORD windowThread_ = GetCurrentThreadId();
};

class EncoderTest : public testing::Test {
protected:
    void SetUp() override {
        state_.TempDir = folder_.wstring();
        host_.video = &video_;
    }
    void TearDown() override { EXPECT_THAT(host_.callsOffTheWindowThread, IsEmpty()); }

    // Frame file n: a width x height picture of one colour, 24 bits a pixel.
    void writeFrame(std::int32_t n, int width, int height, Colour colour) {
        const BmpLayout layout = BmpLayoutFor(width, height, 24);
        std::vector<std::uint8_t> pixels(layout.pixelBytes);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::memcpy(&pixels[y * layout.rowBytes + x * 3], &colour, 3);
        ASSERT_TRUE(WriteBitmapFile(FrameFilePath(state_.TempDir, n), layout, {}, pixels));
    }

    EncodeOutcome encode(std::int32_t frameCount, FrameRate rate = kSingleFrameRate, std::int32_t first = 1,
                         bool appending = false) {
        recording_.FrameCount = frameCount;
        const std::wstring video = (folder_ / L"capture.avi").wstring();
        return EncodeFramesToAvi(video, {first, rate, appending ? video : L""}, state_, recording_, video_, host_, kOutput);
    }

    // Frame file n: a width x height picture of 8 bits a pixel, every pixel the entry index.
    void writePaletteFrame(std::int32_t n, int width, int height, std::span<const RGBQUAD> table, std::uint8_t index) {
        const BmpLayout layout = BmpLayoutFor(width, height, 8);
        std::vector<std::uint8_t> pixels(layout.pixelBytes, index);
        ASSERT_TRUE(WriteBitmapFile(FrameFilePath(state_.TempDir, n), layout, std::as_bytes(table), pixels));
    }

    std::vector<std::wstring> messageTexts() const {
        std::vector<std::wstring> texts;
        for (const FakeHost::Message& m : host_.messages) texts.push_back(m.text);
        return texts;
    }

    bool exists(const std::wstring& path) const { return std::filesystem::exists(path); }
    std::vector<std::wstring> filesLeft() const {
        std::vector<std::wstring> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) names.push_back(entry.path().filename().wstring());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchFolder folder_{L"snapmoth-encoder"};
    AppState state_;
    RecordingState recording_;
    FakeVideoFile video_;
    FakeHost host_;
};

const BITMAPINFOHEADER& headerOf(const std::vector<std::uint8_t>& format) {
    return *reinterpret_cast<const BITMAPINFOHEADER*>(format.data());
}

// Every pixel of a 24-bit sample of the output size has the colour.
::testing::AssertionResult isFilledWith(const FakeVideoFile::Sample& sample, Colour colour) {
    if (sample.bytes.size() != kOutputBytes24)
        return ::testing::AssertionFailure() << "sample " << sample.index << " has " << sample.bytes.size() << " bytes";
    for (std::size_t i = 0; i < sample.bytes.size(); i += 3) {
        const Colour got{sample.bytes[i], sample.bytes[i + 1], sample.bytes[i + 2]};
        if (!(got == colour))
            return ::testing::AssertionFailure() << "sample " << sample.index << " pixel " << i / 3 << " is b"
                                                 << int(got.blue) << " g" << int(got.green) << " r" << int(got.red);
    }
    return ::testing::AssertionSuccess();
}

TEST_F(EncoderTest, OneFrameIsChosenForInTheDialogAndBecomesSampleZero) {
    writeFrame(1, 20, 10, kRed);
    EXPECT_EQ(encode(1), EncodeOutcome::Finished);

    EXPECT_THAT(video_.steps, ElementsAre("open", "dialog", "begin", "write 0", "close"));
    EXPECT_EQ(video_.header.fccType, kStreamTypeVideo);
    EXPECT_EQ(video_.header.fccHandler, 0u);
    EXPECT_EQ(video_.header.dwScale, 1u);
    EXPECT_EQ(video_.header.dwRate, 18u);
    EXPECT_EQ(video_.header.dwSuggestedBufferSize, kOutputBytes24);
    EXPECT_EQ(video_.header.rcFrame.right, kOutput.cx);
    EXPECT_EQ(video_.header.rcFrame.bottom, kOutput.cy);
    // The format is scaled frame 1 as the loader read it: the information header alone at 24 bits.
    ASSERT_EQ(video_.format.size(), sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(headerOf(video_.format).biWidth, kOutput.cx);
    EXPECT_EQ(headerOf(video_.format).biHeight, kOutput.cy);
    EXPECT_EQ(headerOf(video_.format).biBitCount, 24);
    ASSERT_EQ(video_.samples.size(), 1u);
    EXPECT_TRUE(isFilledWith(video_.samples[0], kRed));

    EXPECT_THAT(host_.progress, IsEmpty());
    EXPECT_TRUE(host_.preparedBeforeFirstSample);
    EXPECT_TRUE(host_.unloaded);
    EXPECT_THAT(host_.messages, IsEmpty());
    EXPECT_FALSE(recording_.CompressionCancelled);
    EXPECT_THAT(filesLeft(), IsEmpty());  // the frame and its scaled copy went with their sample
}

// A recording stopped before its first frame, or with no frame file left: the file is created and
// left without a stream; nothing is asked and nothing is said.
TEST_F(EncoderTest, WithoutAnyFrameTheFileStaysEmptyAndNothingIsShown) {
    struct Case {
        const char* name;
        std::int32_t frameCount;
    };
    const Case cases[] = {
        {"stopped before the first frame", 0},
        {"every frame file gone", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        video_ = FakeVideoFile();
        host_ = FakeHost();
        host_.video = &video_;
        EXPECT_EQ(encode(c.frameCount), EncodeOutcome::NothingRecorded);
        EXPECT_THAT(video_.steps, ElementsAre("open", "close"));
        EXPECT_EQ(host_.previews, 0);
        EXPECT_THAT(host_.messages, IsEmpty());
        EXPECT_FALSE(recording_.CompressionCancelled);
    }
}

// The video lasts as long as the recording: it declares the rate its frames were taken at.
TEST_F(EncoderTest, TheStreamDeclaresTheFramesOwnRate) {
    writeFrame(1, 4, 4, kBlue);
    encode(1, {1'000'000, 44'100});
    EXPECT_EQ(video_.header.dwRate, 1'000'000u);
    EXPECT_EQ(video_.header.dwScale, 44'100u);
}

// Active-window recordings: every frame has the size of its window at that tick.
TEST_F(EncoderTest, FramesOfAnySizeComeOutStretchedToTheOutputSize) {
    writeFrame(1, 4, 2, kRed);
    writeFrame(2, 300, 200, kGreen);
    writeFrame(3, 1, 1, kBlue);
    writeFrame(4, 16, 12, kGrey);
    encode(4);

    ASSERT_EQ(video_.samples.size(), 4u);
    const Colour expected[] = {kRed, kGreen, kBlue, kGrey};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(video_.samples[i].index, static_cast<LONG>(i));
        EXPECT_TRUE(isFilledWith(video_.samples[i], expected[i]));
    }
    EXPECT_THAT(host_.messages, IsEmpty());
}

TEST_F(EncoderTest, ADialogNotConfirmedWritesNothing) {
    struct Case {
        const char* name;
        VideoFile::Choice dialogResult;
        std::vector<std::wstring> messages;
    };
    const Case cases[] = {
        {"cancelled", VideoFile::Choice::Cancelled, {}},
        {"failed", VideoFile::Choice::Failed, {L"There was an error writing the file."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        video_ = FakeVideoFile();
        video_.choices = {c.dialogResult};
        host_ = FakeHost();
        host_.video = &video_;
        recording_.CompressionCancelled = false;
        writeFrame(1, 8, 8, kRed);
        writeFrame(2, 8, 8, kRed);
        EXPECT_EQ(encode(2), EncodeOutcome::Cancelled);
        EXPECT_THAT(video_.steps, ElementsAre("open", "dialog", "close"));
        EXPECT_TRUE(recording_.CompressionCancelled);
        EXPECT_EQ(messageTexts(), c.messages);
        EXPECT_THAT(host_.progress, IsEmpty());
    }
}

TEST_F(EncoderTest, ProgressCountsFromTheSecondFrameToTheLast) {
    for (std::int32_t n = 1; n <= 5; ++n) writeFrame(n, 8, 6, kWhite);
    encode(5);
    EXPECT_THAT(host_.progress,
                ElementsAre(L"Please wait : Encoding picture 2 / 5", L"Please wait : Encoding picture 3 / 5",
                            L"Please wait : Encoding picture 4 / 5", L"Please wait : Encoding picture 5 / 5"));
    EXPECT_TRUE(host_.preparedBeforeFirstSample);
    EXPECT_TRUE(host_.unloaded);
    EXPECT_EQ(video_.samples.size(), 5u);
}

TEST_F(EncoderTest, AFailingWriteEndsTheEncodingWithOneMessage) {
    for (std::int32_t n = 1; n <= 5; ++n) writeFrame(n, 8, 6, kWhite);
    video_.failingSample = 2;
    EXPECT_EQ(encode(5), EncodeOutcome::Partial);

    EXPECT_THAT(video_.steps, ElementsAre("open", "dialog", "begin", "write 0", "write 1", "write 2", "close"));
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].text, L"There was an error writing the file.");
    EXPECT_EQ(host_.messages[0].style & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_FALSE(host_.unloaded);  // the finish unloads the indicator
    EXPECT_FALSE(recording_.CompressionCancelled);
    // The frames not in the video stay: the finish keeps them for the next start.
    for (std::int32_t n = 3; n <= 5; ++n) EXPECT_TRUE(exists(FrameFilePath(state_.TempDir, n))) << n;
}

TEST_F(EncoderTest, AFrameMissingFromTheSequenceRepeatsTheOneBefore) {
    writeFrame(1, 8, 6, kRed);
    writeFrame(2, 8, 6, kGreen);
    writeFrame(4, 8, 6, kBlue);
    encode(4);

    ASSERT_EQ(video_.samples.size(), 4u);
    EXPECT_TRUE(isFilledWith(video_.samples[0], kRed));
    EXPECT_TRUE(isFilledWith(video_.samples[1], kGreen));
    EXPECT_TRUE(isFilledWith(video_.samples[2], kGreen));
    EXPECT_TRUE(isFilledWith(video_.samples[3], kBlue));
    EXPECT_THAT(host_.messages, IsEmpty());
    EXPECT_THAT(filesLeft(), IsEmpty());
}

// A frame that does not load is reported by the loader from the scaler that met it, through the
// window thread, and repeats the frame before it.
TEST_F(EncoderTest, AFrameThatDoesNotLoadIsReportedFromTheWindowThread) {
    writeFrame(1, 8, 6, kRed);
    writeFrame(2, 8, 6, kGreen);
    std::ofstream(std::filesystem::path(FrameFilePath(state_.TempDir, 3)), std::ios::binary) << "XX not a bitmap";
    writeFrame(4, 8, 6, kBlue);
    encode(4);

    ASSERT_EQ(video_.samples.size(), 4u);
    EXPECT_TRUE(isFilledWith(video_.samples[2], kGreen));
    EXPECT_TRUE(isFilledWith(video_.samples[3], kBlue));
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].text, L"File is not a supported bitmap format:\r\n" + FrameFilePath(state_.TempDir, 3));
}

// The disk holds at most the frames not yet in the video (and the last few written, whose files
// are on their way out), and the scaled copies of the one going in and of the few the scalers have
// made ahead of it.
TEST_F(EncoderTest, EachFrameLeavesTheDiskOnceItsSampleIsWritten) {
    constexpr std::int32_t kFrames = 12;
    constexpr std::int32_t kAhead = 8;   // the scalers' frames, the two waiting, the files made ready
    constexpr std::int32_t kBehind = 3;  // deleted a few frames after they are written
    for (std::int32_t n = 1; n <= kFrames; ++n) writeFrame(n, 8, 6, kRed);
    std::vector<std::string> problems;
    video_.beforeWrite = [&](LONG sample) {
        const std::int32_t k = sample + 1;  // the frame being written
        for (std::int32_t n = 1; n <= kFrames; ++n) {
            const bool frame = exists(FrameFilePath(state_.TempDir, n));
            const bool scaled = exists(ScaledFramePath(state_.TempDir, n));
            if ((frame && n < k - kBehind) || (!frame && n >= k) || (scaled && (n < k - kBehind || n > k + kAhead)) ||
                (n == k && !scaled))
                problems.push_back("at sample " + std::to_string(sample) + ": frame " + std::to_string(n) +
                                   (frame ? " on disk" : " gone") + ", scaled " + (scaled ? "on disk" : "gone"));
        }
    };
    encode(kFrames);
    EXPECT_THAT(problems, IsEmpty());
    EXPECT_EQ(video_.samples.size(), static_cast<std::size_t>(kFrames));
    EXPECT_THAT(filesLeft(), IsEmpty());
}

// A compressor that cannot take the frames costs no frame: it is reported, the dialog comes
// again, and what is chosen then (here, full frames) gets the whole recording.
TEST_F(EncoderTest, ACompressorThatRefusesTheFramesBringsTheDialogBack) {
    for (std::int32_t n = 1; n <= 3; ++n) writeFrame(n, 8, 6, kGreen);
    video_.begins = {false, true};
    EXPECT_EQ(encode(3), EncodeOutcome::Finished);
    EXPECT_THAT(video_.steps, ElementsAre("open", "dialog", "begin", "open", "dialog", "begin", "write 0", "write 1",
                                          "write 2", "close"));
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_EQ(host_.messages[0].text, L"There was an error writing the file.");
    EXPECT_EQ(video_.samples.size(), 3u);
    EXPECT_THAT(filesLeft(), IsEmpty());

    // The first frame refused counts as the compressor refusing; Cancel then ends as Cancel does.
    video_ = FakeVideoFile();
    host_ = FakeHost();
    host_.video = &video_;
    for (std::int32_t n = 1; n <= 3; ++n) writeFrame(n, 8, 6, kGreen);
    video_.failingSample = 0;
    video_.choices = {VideoFile::Choice::Chosen, VideoFile::Choice::Cancelled};
    EXPECT_EQ(encode(3), EncodeOutcome::Cancelled);
    EXPECT_THAT(video_.steps, ElementsAre("open", "dialog", "begin", "write 0", "open", "dialog", "close"));
    EXPECT_TRUE(recording_.CompressionCancelled);
    for (std::int32_t n = 1; n <= 3; ++n) EXPECT_TRUE(exists(FrameFilePath(state_.TempDir, n))) << n;
}

// A damaged first frame is reported as the loader and the encoder always have; the video then
// begins with the first frame that loads, so the recording is not lost.
TEST_F(EncoderTest, ADamagedFirstFrameIsReportedAndTheVideoBeginsAtTheFirstGoodOne) {
    std::ofstream(std::filesystem::path(FrameFilePath(state_.TempDir, 1)), std::ios::binary) << "not a bitmap at all";
    writeFrame(2, 8, 6, kBlue);
    writeFrame(3, 8, 6, kRed);
    EXPECT_EQ(encode(3), EncodeOutcome::Finished);
    EXPECT_THAT(messageTexts(), ElementsAre(L"File is not a supported bitmap format:\r\n" + FrameFilePath(state_.TempDir, 1),
                                   L"Could not load first bitmap file in list!"));
    ASSERT_EQ(video_.samples.size(), 2u);
    EXPECT_TRUE(isFilledWith(video_.samples[0], kBlue));
    EXPECT_TRUE(isFilledWith(video_.samples[1], kRed));
}

// On a 256-colour screen the frames are 8-bit bitmaps with their colour table; the video's
// format carries that table and every sample is one byte a pixel.
TEST_F(EncoderTest, PaletteFramesKeepTheirColourTable) {
    std::array<RGBQUAD, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i / 2), 0};
    for (std::int32_t n = 1; n <= 2; ++n) {
        const BmpLayout layout = BmpLayoutFor(10, 7, 8);
        std::vector<std::uint8_t> pixels(layout.pixelBytes, static_cast<std::uint8_t>(40 * n));
        ASSERT_TRUE(WriteBitmapFile(FrameFilePath(state_.TempDir, n), layout, std::as_bytes(std::span(table)), pixels));
    }
    encode(2);

    ASSERT_EQ(video_.format.size(), 1064u);
    EXPECT_EQ(headerOf(video_.format).biBitCount, 8);
    EXPECT_EQ(std::memcmp(video_.format.data() + sizeof(BITMAPINFOHEADER), table.data(), sizeof table), 0);
    const std::uint32_t rowBytes = 16;  // 16 pixels of one byte
    ASSERT_EQ(video_.samples.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("sample " + std::to_string(i));
        ASSERT_EQ(video_.samples[i].bytes.size(), rowBytes * kOutput.cy);
        EXPECT_EQ(video_.samples[i].bytes,
                  std::vector<std::uint8_t>(rowBytes * kOutput.cy, static_cast<std::uint8_t>(40 * (i + 1))));
    }
}

// Another program's folder, or its file held open, takes the name of a scaled frame file: the frame
// is scaled under a spare name, no frame is lost or repeated, nothing is said, and what holds the
// name is left where it is. One such name costs one spare, never a frame further on.
TEST_F(EncoderTest, AScaledFrameWhoseNameIsTakenIsMadeUnderASpareOne) {
    struct Case {
        const char* name;
        std::int32_t taken;
        bool folder;
    };
    const Colour colours[] = {kRed, kGreen, kBlue, kGrey, kWhite, kRed, kGreen, kBlue, kGrey, kWhite, kRed, kGreen,
                              kBlue, kGrey, kWhite, kRed, kGreen, kBlue, kGrey, kWhite};
    constexpr std::int32_t kFrames = std::size(colours);
    for (const Case& c : {Case{"frame 1, a folder", 1, true}, Case{"frame 5, a folder", 5, true},
                          Case{"frame 1, held open", 1, false}, Case{"frame 5, held open", 5, false}}) {
        SCOPED_TRACE(c.name);
        video_ = FakeVideoFile();
        host_ = FakeHost();
        host_.video = &video_;
        for (std::int32_t n = 1; n <= kFrames; ++n) writeFrame(n, 8, 6, colours[n - 1]);
        const std::wstring taken = ScaledFramePath(state_.TempDir, c.taken);
        UniqueFile holder;
        if (c.folder) {
            ASSERT_TRUE(CreateDirectoryW(taken.c_str(), nullptr));
        } else {
            holder.reset(CreateFileW(taken.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            ASSERT_TRUE(holder);
        }
        EXPECT_EQ(encode(kFrames), EncodeOutcome::Finished);
        ASSERT_EQ(video_.samples.size(), static_cast<std::size_t>(kFrames));
        for (std::int32_t n = 1; n <= kFrames; ++n) EXPECT_TRUE(isFilledWith(video_.samples[n - 1], colours[n - 1]));
        EXPECT_THAT(messageTexts(), IsEmpty());
        EXPECT_THAT(filesLeft(), ElementsAre(std::filesystem::path(taken).filename().wstring()));
        EXPECT_EQ(std::filesystem::is_directory(taken), c.folder);
        holder.reset();
        std::filesystem::remove(taken);
    }
}

// A scaled frame that can be made under no name (as on a full disk: here its own name and the
// spare both taken): frame 1 leaves every frame where it is; a later one ends the video before
// it, with one message, and it stays with those after it.
TEST_F(EncoderTest, AFrameWhoseScaledFileCanBeMadeNowhereStaysOnDisk) {
    constexpr std::int32_t kFrames = 6;
    for (const std::int32_t stuck : {1, 4}) {
        SCOPED_TRACE(testing::Message() << "frame " << stuck);
        video_ = FakeVideoFile();
        host_ = FakeHost();
        host_.video = &video_;
        for (std::int32_t n = 1; n <= kFrames; ++n) writeFrame(n, 8, 6, kBlue);
        for (const std::int32_t name : {stuck, kFrames + stuck})
            ASSERT_TRUE(CreateDirectoryW(ScaledFramePath(state_.TempDir, name).c_str(), nullptr));
        if (stuck == 1) {
            EXPECT_EQ(encode(kFrames), EncodeOutcome::NotEncoded);
            EXPECT_THAT(video_.steps, ElementsAre("open", "close"));
        } else {
            EXPECT_EQ(encode(kFrames), EncodeOutcome::Partial);
            EXPECT_EQ(video_.samples.size(), static_cast<std::size_t>(stuck - 1));
        }
        EXPECT_THAT(messageTexts(), ElementsAre(L"There was an error writing the file."));
        for (std::int32_t n = stuck; n <= kFrames; ++n) EXPECT_TRUE(exists(FrameFilePath(state_.TempDir, n))) << n;
        for (const std::int32_t name : {stuck, kFrames + stuck})
            std::filesystem::remove_all(ScaledFramePath(state_.TempDir, name));
        for (std::int32_t n = 1; n <= 2 * kFrames; ++n) {
            std::filesystem::remove(FrameFilePath(state_.TempDir, n));
            std::filesystem::remove(ScaledFramePath(state_.TempDir, n));
        }
    }
}

// The video's format is that of most frames: an odd frame 1 of another depth is converted to it
// instead of turning the video into its own.
TEST_F(EncoderTest, TheVideoTakesTheDepthOfMostFramesNotOfTheFirst) {
    std::array<RGBQUAD, 256> grey{};
    for (int i = 0; i < 256; ++i) grey[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    writePaletteFrame(1, 8, 6, grey, 128);
    writeFrame(2, 8, 6, kRed);
    writeFrame(3, 8, 6, kBlue);
    encode(3);
    EXPECT_EQ(headerOf(video_.format).biBitCount, 24);
    ASSERT_EQ(video_.samples.size(), 3u);
    EXPECT_TRUE(isFilledWith(video_.samples[0], kGrey));
    EXPECT_TRUE(isFilledWith(video_.samples[1], kRed));
    EXPECT_TRUE(isFilledWith(video_.samples[2], kBlue));

    // A 256-colour screen's frames after a 1-bit frame 1: their colour table is the video's.
    std::array<RGBQUAD, 256> screen{};
    for (int i = 0; i < 256; ++i) screen[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), 7, 0};
    video_ = FakeVideoFile();
    host_ = FakeHost();
    host_.video = &video_;
    const BmpLayout oneBit = BmpLayoutFor(8, 6, 1);
    const std::array<RGBQUAD, 2> blackWhite{RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    ASSERT_TRUE(WriteBitmapFile(FrameFilePath(state_.TempDir, 1), oneBit, std::as_bytes(std::span(blackWhite)),
                                std::vector<std::uint8_t>(oneBit.pixelBytes, 0)));
    writePaletteFrame(2, 8, 6, screen, 40);
    writePaletteFrame(3, 8, 6, screen, 41);
    encode(3);
    ASSERT_EQ(video_.format.size(), 1064u);
    EXPECT_EQ(std::memcmp(video_.format.data() + sizeof(BITMAPINFOHEADER), screen.data(), sizeof screen), 0);
    ASSERT_EQ(video_.samples.size(), 3u);
    EXPECT_EQ(video_.samples[1].bytes, std::vector<std::uint8_t>(16 * kOutput.cy, 40));
    EXPECT_EQ(video_.samples[2].bytes, std::vector<std::uint8_t>(16 * kOutput.cy, 41));
}

// The unfinished video to add to does not take these frames: nothing is written, nothing said,
// every frame stays for a video of their own.
TEST_F(EncoderTest, AnUnfinishedVideoThatCannotBeContinuedIsLeftAsItIs) {
    for (std::int32_t n = 41; n <= 43; ++n) writeFrame(n, 8, 6, kGreen);
    video_.resumes = false;
    EXPECT_EQ(encode(43, kSingleFrameRate, 41, true), EncodeOutcome::NotContinued);
    EXPECT_THAT(video_.steps, ElementsAre("resume"));
    EXPECT_THAT(messageTexts(), IsEmpty());
    for (std::int32_t n = 41; n <= 43; ++n) EXPECT_TRUE(exists(FrameFilePath(state_.TempDir, n))) << n;

    video_ = FakeVideoFile();
    EXPECT_EQ(encode(43, kSingleFrameRate, 41, true), EncodeOutcome::Finished);
    EXPECT_THAT(video_.steps, ElementsAre("resume", "write 0", "write 1", "write 2", "close"));
}

bool aThreadStarts() {
    try {
        std::thread([] {}).join();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// No worker can be started: the encoding ends as a failed write, reported once, with the first
// frame in the video and every other frame left on disk, and never through std::terminate.
TEST_F(EncoderTest, WorkersThatCannotStartEndTheEncodingAsAFailedWrite) {
    constexpr std::int32_t kFrames = 5;
    for (std::int32_t n = 1; n <= kFrames; ++n) writeFrame(n, 8, 6, kRed);
    bool threadsKept = false;
    EncodeOutcome outcome = EncodeOutcome::Finished;
    {
        // Blocks as large as the stack a thread reserves (2 MiB, as the header of the program says).
        const AddressSpaceTaken taken(std::size_t{2} << 20);
        threadsKept = !aThreadStarts();
        if (threadsKept) outcome = encode(kFrames);
    }
    ASSERT_TRUE(threadsKept) << "threads still start: the test cannot keep the encoder's from starting";
    EXPECT_EQ(outcome, EncodeOutcome::Partial);
    EXPECT_THAT(messageTexts(), ElementsAre(L"There was an error writing the file."));
    EXPECT_EQ(video_.samples.size(), 1u);
    for (std::int32_t n = 2; n <= kFrames; ++n) EXPECT_TRUE(exists(FrameFilePath(state_.TempDir, n))) << n;
}

}  // namespace
}  // namespace snapmoth
