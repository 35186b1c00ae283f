#include "ui/recorder_win.h"

#include "app/temp_files.h"
#include "app/toolkit_win.h"
#include "app/ui_tasks_win.h"
#include "ui/lang_text.h"
#include "encode/avi_video_file_win.h"
#include "finish/leftover_frames.h"
#include "viewers/association_win.h"
#include "viewers/program_start_win.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace snapmoth {
namespace {

// The output buffer keeps a sunken border of 2 pixels on each side inside the screen's size.
constexpr int kOutputBorder = 2;

// Posted to the owner when the indicator, put away, is to be unloaded.
constexpr UINT kUnloadIndicatorMessage = WM_APP + 1;
// Posted to the owner at start, to look for frames an interrupted recording left.
constexpr UINT kLeftoverFramesMessage = WM_APP + 2;

// What the encoder needs on disk to begin, which a recording stopped by a full disk leaves free:
// the scaled frame files in flight at once (those of the scalers, of the frames waiting for the
// writer, and a few more) and the first frames in the video, with room for its index.
std::uint64_t encoderReserve(SIZE screen) {
    constexpr std::uint64_t kScaledFilesAtOnce = 12;
    constexpr std::uint64_t kIndexAndHeaders = 1 << 20;
    const std::uint64_t scaledFrame = static_cast<std::uint64_t>(std::max<LONG>(screen.cx - 4, 1)) * 3 *
                                      static_cast<std::uint64_t>(std::max<LONG>(screen.cy - 4, 1));
    return kScaledFilesAtOnce * scaledFrame + kIndexAndHeaders;
}

// File times count in 100-nanosecond steps.
constexpr std::int64_t kFileTimeTicksPerSecond = 10'000'000;

std::int64_t lastWriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
}

// The platform's AVI library, held for one encoding.
class AviLibrary {
public:
    AviLibrary() { AVIFileInit(); }
    ~AviLibrary() { AVIFileExit(); }
    AviLibrary(const AviLibrary&) = delete;
    AviLibrary& operator=(const AviLibrary&) = delete;
};

}  // namespace

Recorder::Recorder(AppState& state, StoredSettings& settings, HWND owner)
    : state_(state), settings_(settings), owner_(owner), frmVideo(state, recording_) {}

void Recorder::start() {
    frameWriteFailed_ = false;
    if (std::exchange(indicatorPutAway_, false)) frmVideo.Unload();
    frmVideo.Show();
    frmVideo.setLabel(L"Start capture...");
    const SIZE screen{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    frames_.start(
        state_.TempDir, state_.ActiveWindowMode,
        [this](FrameRecorder::Report report, std::int32_t frame) { onFrameReport(report, frame); },
        encoderReserve(screen));
}

void Recorder::stopFrameClock() {
    if (frames_.running()) recorded_ = frames_.stop();
    recording_.FrameCount = recorded_.lastFrame;
}

void Recorder::onFrameReport(FrameRecorder::Report report, std::int32_t frame) {
    // A report that was on its way when the recording stopped tells nothing new.
    if (!frames_.running()) return;
    if (report == FrameRecorder::kFrameWritten) {
        recording_.FrameCount = frame;
        frmVideo.setLabel(L"Capture " + std::to_wstring(recording_.FrameCount) + L" picture");
        return;
    }
    // The disk is full or a frame file cannot be written: the recording ends with the frames that
    // were written, and the next poll encodes them as if Stop had been pressed. No message box
    // here: its loop would run that poll, and the finish, underneath it.
    stopFrameClock();
    frameWriteFailed_ = true;
    recording_.StopRequested = true;
}

void Recorder::stop() {
    stopFrameClock();
    putIndicatorAway();
    // As unloading it would: the encoder's indicator shows no count of the recording, and no
    // progress before the second frame.
    if (frmVideo.isLoaded()) frmVideo.setLabel(L"");
    // While the finish waits in the compression dialog, the poll keeps running: it must not
    // start a recording over the frames being encoded.
    finishing_ = true;
    if (std::exchange(frameWriteFailed_, false)) {
        // Told here, once, rather than in the frame timer: the recording has really ended now, and
        // the finish that follows still encodes and opens what was recorded.
        toolkit::MsgBox(LangText(kRecordingStoppedText, state_) + state_.TempDir, MB_OK | MB_ICONEXCLAMATION);
    }
    const FramesToEncode frames{1, RecordedFrameRate(recorded_.lastFrame, recorded_.firstFrameTime,
                                                     recorded_.lastFrameTime, recorded_.ticksPerSecond),
                                {}};
    FinishRecording(state_, recording_, *this, frames);
    finishing_ = false;
}

void Recorder::unloadIndicator() {
    putIndicatorAway();
    if (indicatorPutAway_) PostMessageW(owner_, kUnloadIndicatorMessage, 0, 0);
}

void Recorder::putIndicatorAway() {
    if (!frmVideo.isLoaded() || indicatorPutAway_) return;
    indicatorPutAway_ = true;
    frmVideo.setOutOfSight(true);
}

void Recorder::endSession() {
    // Windows gives a program a few seconds before it tells the user the program holds up the end.
    constexpr DWORD kEncodingStopMs = 3000;
    if (frames_.running()) stopFrameClock();
    if (finishing_) EndEncodingForSession(kEncodingStopMs);
}

void Recorder::offerLeftoverFrames() { PostMessageW(owner_, kLeftoverFramesMessage, 0, 0); }

FramesToEncode Recorder::leftoverFramesToEncode(const LeftoverFrames& leftover) {
    // Frames that do not begin at 1 are the rest of an encoding that was cut off: the video it
    // left holds the ones before them (and maybe some of these, whose files had yet to go), and
    // goes on with the rest when it can; otherwise it stays, and the rest become a video of their
    // own.
    if (leftover.first > 1) {
        for (std::int32_t n = 1; n <= kLastVideoName; ++n) {
            const std::wstring video = VideoFilePath(state_.TempDir, n);
            if (!fileExists(video)) continue;
            const std::optional<AviExisting> unfinished = ReadUnfinishedVideo(video);
            if (!unfinished) continue;
            const auto inVideo = static_cast<std::int32_t>(unfinished->frames);
            if (inVideo + 1 < leftover.first || inVideo >= leftover.last) continue;
            return {inVideo + 1, {unfinished->header.dwRate, unfinished->header.dwScale}, video};
        }
    }
    // They play at the rate their files were written at.
    const FrameRate rate = RecordedFrameRate(leftover.count(), lastWriteTime(FrameFilePath(state_.TempDir, leftover.first)),
                                             lastWriteTime(FrameFilePath(state_.TempDir, leftover.last)),
                                             kFileTimeTicksPerSecond);
    return {leftover.first, rate, {}, leftover.first > 1};
}

void Recorder::completeCutOffFrame(const LeftoverFrames& leftover) {
    struct Frame {
        UniqueFile file;
        std::vector<std::uint8_t> headers;
        std::uint64_t length = 0;
    };
    const auto open = [&](std::int32_t n, DWORD access) {
        Frame frame;
        const std::wstring path = FrameFilePath(state_.TempDir, n);
        frame.file.reset(CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        LARGE_INTEGER size{};
        if (!frame.file || !GetFileSizeEx(frame.file.get(), &size)) return Frame{};
        frame.length = static_cast<std::uint64_t>(size.QuadPart);
        frame.headers.resize(static_cast<std::size_t>(std::min<std::uint64_t>(frame.length, kMostFrameHeaderBytes)));
        DWORD got = 0;
        if (!ReadFile(frame.file.get(), frame.headers.data(), static_cast<DWORD>(frame.headers.size()), &got, nullptr))
            got = 0;
        frame.headers.resize(got);
        return frame;
    };
    Frame last = open(leftover.last, GENERIC_READ | GENERIC_WRITE);
    if (!last.file) return;
    Frame previous = leftover.last > leftover.first ? open(leftover.last - 1, GENERIC_READ) : Frame{};
    const std::optional<CutOffFrame> cut = FindCutOffFrame(last.headers, last.length, previous.headers, previous.length);
    if (!cut) return;
    // The frame keeps the time it was taken at: the video's rate comes from the frames' times.
    FILETIME taken{};
    const bool timeKnown = GetFileTime(last.file.get(), nullptr, nullptr, &taken);
    std::vector<std::uint8_t> chunk(1 << 20);
    for (std::uint64_t at = cut->length; cut->fromPrevious && at < cut->declared;) {
        const auto wanted = static_cast<DWORD>(std::min<std::uint64_t>(chunk.size(), cut->declared - at));
        OVERLAPPED from{};
        from.Offset = static_cast<DWORD>(at);
        from.OffsetHigh = static_cast<DWORD>(at >> 32);
        OVERLAPPED to = from;
        DWORD got = 0, written = 0;
        if (!ReadFile(previous.file.get(), chunk.data(), wanted, &got, &from) || got != wanted ||
            !WriteFile(last.file.get(), chunk.data(), wanted, &written, &to) || written != wanted)
            break;
        at += wanted;
    }
    // What could not come from the frame before is black.
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(cut->declared);
    if (SetFilePointerEx(last.file.get(), end, nullptr, FILE_BEGIN)) SetEndOfFile(last.file.get());
    if (timeKnown) SetFileTime(last.file.get(), nullptr, nullptr, &taken);
}

void Recorder::finishLeftoverFrames() {
    const std::vector<std::wstring> names = toolkit::FilesMatching(FrameFilePattern(state_.TempDir));
    const std::optional<LeftoverFrames> leftover = FindLeftoverFrames(names);
    if (!leftover || recording_.IsRecording || finishing_) return;
    // While the user decides, no recording may start over these frames.
    finishing_ = true;
    const std::wstring question =
        LangText(kLeftoverFramesText, state_) + state_.TempDir + LangText(kLeftoverQuestionText, state_);
    if (toolkit::MsgBox(question, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        recording_.FrameCount = leftover->last;
        const FramesToEncode frames = leftoverFramesToEncode(*leftover);
        completeCutOffFrame(*leftover);
        FinishRecording(state_, recording_, *this, frames);
    } else {
        DeleteRecordingFiles(state_.TempDir, *this, leftover->last, false);
    }
    finishing_ = false;
    state_.SkipNextPoll = true;
}

bool Recorder::handleMessage(UINT message, WPARAM wParam) {
    if (message == kLeftoverFramesMessage) {
        finishLeftoverFrames();
        return true;
    }
    if (message == kUnloadIndicatorMessage) {
        if (std::exchange(indicatorPutAway_, false)) frmVideo.Unload();
        return true;
    }
    if (message != WM_TIMER) return false;
    if (wParam == Timer4Id) {
        Timer4_Timer();
        return true;
    }
    return false;
}

void Recorder::Timer4_Timer() {
    if (toolkit::AppActivate(L"Compression")) enableDialogTimer(false);
}

void Recorder::sizeOutputBufferToScreen() {
    outputSize_ = {GetSystemMetrics(SM_CXSCREEN) - 2 * kOutputBorder, GetSystemMetrics(SM_CYSCREEN) - 2 * kOutputBorder};
}

bool Recorder::fileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool Recorder::removeFile(const std::wstring& path) {
    return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

std::vector<std::wstring> Recorder::filesMatching(const std::wstring& pattern) { return toolkit::FilesMatching(pattern); }

void Recorder::enableDialogTimer(bool enabled) {
    if (enabled)
        SetTimer(owner_, Timer4Id, kDialogTimerMs, nullptr);
    else
        KillTimer(owner_, Timer4Id);
}

EncodeOutcome Recorder::encodeFramesToAvi(const std::wstring& path, const FramesToEncode& frames) {
    const AviLibrary library;
    AviVideoFile video;
    return EncodeFramesToAvi(path, frames, state_, recording_, video, *this, outputSize_);
}

void Recorder::reportFramesKept() {
    toolkit::MsgBox(LangText(kFramesKeptText, state_) + state_.TempDir, MB_OK | MB_ICONEXCLAMATION);
}

void Recorder::reportNothingKept() {
    toolkit::MsgBox(LangText(kNothingKeptText, state_) + state_.TempDir, MB_OK | MB_ICONEXCLAMATION);
}

bool Recorder::programExists(const std::wstring& path) { return ProgramExists(path); }

std::wstring Recorder::defaultVideoProgram() { return DefaultVideoProgram(state_.TempDir, settings_); }

void Recorder::openInProgram(const std::wstring& program, const std::wstring& file) { StartProgram(program, file); }

// The encoder's host calls, which its workers make through the window thread's channel.
SIZE Recorder::previewSize() {
    SNAPMOTH_ON_WINDOW_THREAD();
    return frmVideo.previewSize();
}

void Recorder::showPreview(const BITMAPINFO* format, const void* bits) {
    SNAPMOTH_ON_WINDOW_THREAD();
    frmVideo.setPreview(format, bits);
}

void Recorder::showProgress(const std::wstring& text) {
    SNAPMOTH_ON_WINDOW_THREAD();
    frmVideo.setLabel(text);
    frmVideo.repaint();
}

void Recorder::prepareProgressWindow() {
    SNAPMOTH_ON_WINDOW_THREAD();
    // Still loaded since the stop, out of sight: it comes back where it was.
    if (std::exchange(indicatorPutAway_, false)) frmVideo.setOutOfSight(false);
    frmVideo.prepareForEncoding();
    frmVideo.Show();
}

}  // namespace snapmoth
