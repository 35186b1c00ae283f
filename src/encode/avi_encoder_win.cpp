// The encoder's steps for one frame (load, stretch, save the scaled frame, reload it, write it,
// delete its files) overlap across frames: scalers take the next frames side by side, the writer
// puts them into the video in order and hands their files to the deleters, through a handful of
// buffers that go round; the window thread waits for them with its messages flowing and shows
// what they report.
#include "encode/avi_encoder_win.h"

#include "app/handles_win.h"
#include "app/temp_files.h"
#include "app/toolkit_win.h"
#include "capture/bmp_file.h"
#include "capture/bmp_file_win.h"
#include "encode/c_dib.h"
#include "encode/c_dib_win.h"
#include "encode/frame_scaler_win.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace snapmoth {
namespace {

constexpr std::wstring_view kWriteError = L"There was an error writing the file.";
constexpr std::wstring_view kFirstFrameError = L"Could not load first bitmap file in list!";

// Scalers working side by side at most, however many processors there are.
constexpr unsigned kMostScalers = 4;
// The frames taken by scalers and not yet written are at most the slots they hold (the scalers'
// and the two waiting), so this many frames ahead of the one written no scaler has begun.
constexpr std::int32_t kScaledFilesAhead = kMostScalers + 3;
// Headers and index of the video are brought up to date this often.
constexpr ULONGLONG kFlushIntervalMs = 1000;

// A small copy of the output buffer for the indicator's Image1, which stretches it to its size.
class Preview {
public:
    explicit Preview(SIZE size) : info_(std::max<LONG>(size.cx, 1), std::max<LONG>(size.cy, 1), 24) {
        dc_.reset(CreateCompatibleDC(nullptr));
        bitmap_.reset(CreateDIBSection(dc_.get(), info_.info(), DIB_RGB_COLORS, &bits_, nullptr, 0));
        if (bitmap_) {
            selection_.emplace(dc_.get(), bitmap_.get());
            // Rows and columns dropped, not averaged: averaging a full screen into the thumbnail
            // costs more than the rest of the frame's encoding together.
            SetStretchBltMode(dc_.get(), COLORONCOLOR);
        }
        layout_ = BmpLayoutFor(info_.header.biWidth, info_.header.biHeight, 24);
    }

    void take(const FrameScaler& output) {
        if (!bits_) return;
        const BITMAPINFOHEADER& from = output.format()->bmiHeader;
        StretchDIBits(dc_.get(), 0, 0, info_.header.biWidth, info_.header.biHeight, 0, 0, from.biWidth,
                      std::abs(from.biHeight), output.bits(), output.format(), DIB_RGB_COLORS, SRCCOPY);
        GdiFlush();
        const auto* bytes = static_cast<const std::uint8_t*>(bits_);
        pixels_.assign(bytes, bytes + layout_.pixelBytes);
    }
    const BITMAPINFO* format() const { return info_.info(); }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

private:
    BitmapInfo256 info_;
    BmpLayout layout_;
    UniqueDc dc_;
    UniqueBitmap bitmap_;
    std::optional<ScopedSelect> selection_;
    void* bits_ = nullptr;
    std::vector<std::uint8_t> pixels_;  // what the window thread shows; read under the encoder's lock
};

AviStreamHeader streamHeader(const FrameRate& rate, const cDib& firstScaled) {
    AviStreamHeader header;
    header.fccType = kStreamTypeVideo;
    header.dwScale = rate.scale;
    header.dwRate = rate.rate;
    header.dwSuggestedBufferSize = static_cast<std::uint32_t>(firstScaled.SizeImage());
    header.rcFrame = {0, 0, static_cast<std::int16_t>(firstScaled.Width()), static_cast<std::int16_t>(firstScaled.Height())};
    return header;
}

std::span<const std::uint8_t> formatOf(const cDib& dib) {
    return {dib.PointerToBitmapInfo(), static_cast<std::size_t>(dib.SizeBitmapInfo())};
}

std::span<const std::uint8_t> pixelsOf(const cDib& dib) {
    return {dib.PointerToBits(), static_cast<std::size_t>(std::max(dib.SizeImage(), 0))};
}

UINT iconStyle(DibMessages::Icon icon) {
    return icon == DibMessages::Icon::Critical ? MB_ICONERROR : MB_ICONINFORMATION;
}

// The loader's reports on the window thread, right away.
class HostDibMessages final : public DibMessages {
public:
    explicit HostDibMessages(EncoderHost& host) : host_(host) {}
    void show(std::wstring_view text, Icon icon) override { host_.showMessage(text, iconStyle(icon)); }

private:
    EncoderHost& host_;
};

// What the workers share with each other and with the window thread, under one lock.
class Pipeline {
public:
    // A scaled frame on its way from a scaler to the writer.
    struct Slot {
        Slot(DibFileSystem& files, DibMessages& messages) : dib(files, messages) {}
        cDib dib;
        std::int32_t frame = 0;
        bool repeat = false;  // its frame file did not load: it repeats the frame before it
        bool loaded = false;  // its scaled frame loaded again
    };

    Pipeline(std::int32_t first, std::int32_t last) : next_(first), last_(last), wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    void addSlot(std::unique_ptr<Slot> slot, bool free) {
        if (free) free_.push_back(slot.get());
        slots_.push_back(std::move(slot));
    }

    // -- the scalers --
    // A free slot, then the next frame to scale in it, in that order: a scaler that holds a frame
    // number holds a slot, so the writer's next frame always comes. Nothing once every frame is
    // taken or the writer has stopped.
    std::optional<std::pair<Slot*, std::int32_t>> takeWork() {
        auto held = lock();
        changed_.wait(held, [&] { return stopped_ || next_ > last_ || !free_.empty(); });
        if (stopped_ || next_ > last_) return std::nullopt;
        Slot* slot = free_.front();
        free_.pop_front();
        return std::pair{slot, next_++};
    }
    void ready(Slot* slot) {
        {
            const auto held = lock();
            ready_[slot->frame] = slot;
        }
        changed_.notify_all();
    }
    void scalerDone() {
        {
            const auto held = lock();
            ++scalersDone_;
        }
        changed_.notify_all();
        SetEvent(wake_.get());
    }

    // -- the writer --
    // Frame k's slot once it is scaled; null when it never will be (the scalers stopped).
    Slot* takeFrame(std::int32_t k, int scalers) {
        auto held = lock();
        changed_.wait(held, [&] { return ready_.contains(k) || scalersDone_ == scalers; });
        const auto found = ready_.find(k);
        if (found == ready_.end()) return nullptr;
        Slot* slot = found->second;
        ready_.erase(found);
        return slot;
    }
    void giveBack(Slot* slot) {
        {
            const auto held = lock();
            free_.push_back(slot);
        }
        changed_.notify_all();
    }
    // A file that goes once its frame is in the video; the writer runs at most a few frames ahead.
    void toDelete(std::wstring path) {
        auto held = lock();
        changed_.wait(held, [&] { return deletions_.size() < kDeletionsAhead; });
        deletions_.push_back(std::move(path));
        changed_.notify_all();
    }
    void writingDone(EncodeOutcome outcome) {
        {
            const auto held = lock();
            stopped_ = true;
            outcome_ = outcome;
        }
        changed_.notify_all();
        SetEvent(wake_.get());
    }

    // -- the deleters --
    // The next file to delete; nothing once the writer has stopped and all are gone.
    std::optional<std::wstring> takeDeletion() {
        auto held = lock();
        changed_.wait(held, [&] { return !deletions_.empty() || stopped_; });
        if (deletions_.empty()) return std::nullopt;
        std::wstring path = std::move(deletions_.front());
        deletions_.pop_front();
        changed_.notify_all();
        return path;
    }
    void deleterDone() {
        {
            const auto held = lock();
            ++deletersDone_;
        }
        SetEvent(wake_.get());
    }

    // -- reports to the window thread --
    // Shows the message there and waits until the user has answered it. Once the writer has
    // stopped, nothing more is shown: the frames still being scaled go nowhere.
    void showAndWait(std::wstring text, UINT style, bool fromWriter = false) {
        auto held = lock();
        changed_.wait(held, [&] { return !message_; });
        if (stopped_ && !fromWriter) return;
        message_ = Message{std::move(text), style};
        SetEvent(wake_.get());
        changed_.wait(held, [&] { return !message_; });
    }
    void progress(std::int32_t frame) {
        {
            const auto held = lock();
            progress_.push_back(frame);
        }
        SetEvent(wake_.get());
    }
    // A scaler renders a preview only when the window thread has shown the last one.
    bool previewWanted() {
        const auto held = lock();
        return !previewFresh_;
    }
    void previewReady() {
        {
            const auto held = lock();
            previewFresh_ = true;
        }
        SetEvent(wake_.get());
    }

    // -- the window thread --
    // Waits for the workers to end, its messages flowing meanwhile, and shows what they report.
    EncodeOutcome serve(EncoderHost& host, const Preview& preview, int scalers, int deleters) {
        bool quit = false;
        int quitCode = 0;
        for (;;) {
            const HANDLE wake = wake_.get();
            MsgWaitForMultipleObjectsEx(1, &wake, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    quit = true;
                    quitCode = static_cast<int>(msg.wParam);
                    continue;
                }
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            auto held = lock();
            if (message_) {
                const Message message = *message_;
                held.unlock();
                host.showMessage(message.text, message.style);
                held.lock();
                message_.reset();
                changed_.notify_all();
            }
            if (previewFresh_) {
                host.showPreview(preview.format(), preview.pixels().data());
                previewFresh_ = false;
            }
            // Every frame written is counted on the label, as the encoding goes.
            while (!progress_.empty()) {
                const std::int32_t frame = progress_.front();
                progress_.pop_front();
                held.unlock();
                host.showProgress(L"Please wait : Encoding picture " + std::to_wstring(frame) + L" / " +
                                  std::to_wstring(last_));
                held.lock();
            }
            if (stopped_ && deletersDone_ == deleters && scalersDone_ == scalers && !message_) {
                if (quit) PostQuitMessage(quitCode);
                return outcome_;
            }
        }
    }

private:
    static constexpr std::size_t kDeletionsAhead = 4;

    struct Message {
        std::wstring text;
        UINT style;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::int32_t next_;
    const std::int32_t last_;
    UniqueHandle wake_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::deque<Slot*> free_;
    std::map<std::int32_t, Slot*> ready_;
    std::deque<std::wstring> deletions_;
    int scalersDone_ = 0;
    int deletersDone_ = 0;
    bool stopped_ = false;
    EncodeOutcome outcome_ = EncodeOutcome::Finished;
    std::optional<Message> message_;
    std::deque<std::int32_t> progress_;
    bool previewFresh_ = false;
};

// The loader's reports from a worker: shown by the window thread while the worker waits, as a
// modal box holds up the encoding.
class WorkerDibMessages final : public DibMessages {
public:
    explicit WorkerDibMessages(Pipeline& pipeline) : pipeline_(pipeline) {}
    void show(std::wstring_view text, Icon icon) override { pipeline_.showAndWait(std::wstring(text), iconStyle(icon)); }

private:
    Pipeline& pipeline_;
};

class Encoding {
public:
    Encoding(const std::wstring& path, const FramesToEncode& frames, AppState& state, VideoFile& video,
             EncoderHost& host, SIZE outputSize)
        : path_(path), frames_(frames), state_(state), video_(video), host_(host), outputSize_(outputSize),
          messages_(host) {}

    EncodeOutcome run() {
        const bool appending = !frames_.appendTo.empty();
        if (!appending && !video_.open(path_)) return failedBeforeTheFirstFrame();
        const std::int32_t last = state_.FrameCount;

        // The video begins at the first frame that loads; the first frame's failure is reported.
        cDib frame(files_, messages_);
        std::int32_t first = frames_.first;
        for (; first <= last; ++first) {
            const std::wstring file = FrameFilePath(state_.TempDir, first);
            if (!toolkit::FileExists(file)) continue;
            if (frame.CreateFromFile(file)) break;
            if (first == frames_.first) host_.showMessage(kFirstFrameError, MB_OK | MB_ICONEXCLAMATION);
        }
        if (first > last) {
            video_.close();  // a video without a stream (an unfinished one stays as it is)
            return EncodeOutcome::NothingRecorded;
        }

        FrameScaler output(outputSize_, frame);
        if (!output) return failedBeforeTheFirstFrame();
        output.draw(frame);
        host_.showPreview(output.format(), output.bits());
        const std::wstring firstScaled = ScaledFramePath(state_.TempDir, first);
        output.save(firstScaled);
        auto firstSlot = std::make_unique<Pipeline::Slot>(files_, messages_);
        if (!firstSlot->dib.CreateFromFile(firstScaled)) {
            host_.showMessage(kFirstFrameError, MB_OK | MB_ICONEXCLAMATION);
            video_.close();
            return EncodeOutcome::NothingRecorded;
        }
        const AviStreamHeader header = streamHeader(frames_.rate, firstSlot->dib);

        if (appending) {
            // The rest of a recording whose encoding was cut off: its video goes on as it was begun.
            host_.enableDialogTimer(false);
            if (!video_.resume(path_, formatOf(firstSlot->dib)) || !video_.writeFrame(pixelsOf(firstSlot->dib)))
                return failedBeforeTheFirstFrame();
        }
        // A compressor that cannot take these frames costs nothing but a message: the dialog
        // comes again, and the user picks another one or cancels.
        while (!appending) {
            const VideoFile::Choice choice = video_.chooseCompressor(header);
            if (choice != VideoFile::Choice::Chosen) {
                state_.CompressionCancelled = true;
                if (choice == VideoFile::Choice::Failed) host_.showMessage(kWriteError, MB_OK | MB_ICONINFORMATION);
                video_.close();
                return EncodeOutcome::Cancelled;
            }
            const bool begun = video_.begin(header, formatOf(firstSlot->dib)) && video_.writeFrame(pixelsOf(firstSlot->dib));
            host_.enableDialogTimer(false);
            if (begun) break;
            host_.showMessage(kWriteError, MB_OK | MB_ICONINFORMATION);
            if (!video_.open(path_)) return failedBeforeTheFirstFrame();
            host_.enableDialogTimer(true);
        }
        video_.flush();
        host_.prepareProgressWindow();
        deleteFilesOf(first, last);

        const EncodeOutcome outcome =
            first == last ? EncodeOutcome::Finished : encodeTheRest(first, last, frame, std::move(firstSlot));
        const bool closed = video_.close();
        if (outcome == EncodeOutcome::Finished && !closed) {
            host_.showMessage(kWriteError, MB_OK | MB_ICONINFORMATION);
            return EncodeOutcome::Partial;
        }
        if (outcome == EncodeOutcome::Finished) host_.unloadIndicator();
        return outcome;
    }

private:
    // The file could not be made or begun: every frame stays where it is.
    EncodeOutcome failedBeforeTheFirstFrame() {
        video_.close();
        host_.showMessage(kWriteError, MB_OK | MB_ICONINFORMATION);
        return EncodeOutcome::NotEncoded;
    }

    // Frame k is in the video: its scaled frame file goes. Rather than free its pages, it becomes
    // the scaled frame file of a frame so far ahead that no scaler has it yet, which will be
    // written over it in place; near the end, it is deleted.
    template <class Delete>
    void retireScaledFile(std::int32_t k, std::int32_t last, Delete remove) const {
        const std::wstring scaled = ScaledFramePath(state_.TempDir, k);
        const std::int32_t ahead = k + kScaledFilesAhead;
        if (ahead > last || !MoveFileExW(scaled.c_str(), ScaledFramePath(state_.TempDir, ahead).c_str(), 0))
            remove(scaled);
    }

    void deleteFilesOf(std::int32_t k, std::int32_t last) const {
        DeleteFileW(FrameFilePath(state_.TempDir, k).c_str());
        retireScaledFile(k, last, [](const std::wstring& path) { DeleteFileW(path.c_str()); });
    }

    EncodeOutcome encodeTheRest(std::int32_t first, std::int32_t last, const cDib& firstFrame,
                                std::unique_ptr<Pipeline::Slot> firstSlot) {
        // Frames are scaled side by side, each by a scaler with a buffer of its own; the writer
        // puts them in the video in order.
        const int scalers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, kMostScalers + 1) - 1);
        Pipeline pipeline(first + 1, last);
        WorkerDibMessages workerMessages(pipeline);
        Preview preview(host_.previewSize());
        Pipeline::Slot* lastWritten = firstSlot.get();
        pipeline.addSlot(std::move(firstSlot), false);  // the writer's last frame, not free
        for (int i = 0; i < scalers + 2; ++i) pipeline.addSlot(std::make_unique<Pipeline::Slot>(files_, workerMessages), true);
        std::vector<std::unique_ptr<FrameScaler>> buffers;
        for (int i = 0; i < scalers; ++i) buffers.push_back(std::make_unique<FrameScaler>(outputSize_, firstFrame));

        std::vector<std::thread> threads;
        for (int i = 0; i < scalers; ++i) {
            threads.emplace_back([&, &output = *buffers[static_cast<std::size_t>(i)]] {
                cDib frame(files_, workerMessages);
                while (const auto work = pipeline.takeWork()) {
                    auto [slot, k] = *work;
                    slot->frame = k;
                    // A frame file missing from the sequence, or one that does not load, repeats
                    // the frame before it.
                    const std::wstring file = FrameFilePath(state_.TempDir, k);
                    slot->repeat = !(toolkit::FileExists(file) && frame.CreateFromFile(file)) || !output;
                    if (!slot->repeat) {
                        output.draw(frame);
                        if (pipeline.previewWanted()) {
                            {
                                const auto held = pipeline.lock();
                                preview.take(output);
                            }
                            pipeline.previewReady();
                        }
                        const std::wstring scaled = ScaledFramePath(state_.TempDir, k);
                        output.save(scaled);
                        slot->loaded = slot->dib.CreateFromFile(scaled);
                    }
                    pipeline.ready(slot);
                }
                pipeline.scalerDone();
            });
        }

        threads.emplace_back([&] {
            ULONGLONG lastFlush = GetTickCount64();
            EncodeOutcome outcome = EncodeOutcome::Finished;
            for (std::int32_t k = first + 1; k <= last; ++k) {
                Pipeline::Slot* slot = pipeline.takeFrame(k, scalers);
                if (!slot) break;
                // A scaled frame that did not load again repeats the frame before it too.
                const bool fresh = !slot->repeat && slot->loaded;
                if (!video_.writeFrame(pixelsOf((fresh ? slot : lastWritten)->dib))) {
                    pipeline.showAndWait(std::wstring(kWriteError), MB_OK | MB_ICONINFORMATION, true);
                    pipeline.giveBack(slot);
                    outcome = EncodeOutcome::Partial;
                    break;
                }
                pipeline.giveBack(fresh ? std::exchange(lastWritten, slot) : slot);
                pipeline.toDelete(FrameFilePath(state_.TempDir, k));
                retireScaledFile(k, last, [&](std::wstring path) { pipeline.toDelete(std::move(path)); });
                if (GetTickCount64() - lastFlush >= kFlushIntervalMs) {
                    video_.flush();
                    lastFlush = GetTickCount64();
                }
                pipeline.progress(k);
            }
            pipeline.writingDone(outcome);
        });

        // Deleting a file of a frame's size frees its pages, which takes the system longer than
        // writing them: two threads share it.
        constexpr int kDeleters = 2;
        for (int i = 0; i < kDeleters; ++i) {
            threads.emplace_back([&] {
                while (const std::optional<std::wstring> path = pipeline.takeDeletion()) DeleteFileW(path->c_str());
                pipeline.deleterDone();
            });
        }

        const EncodeOutcome outcome = pipeline.serve(host_, preview, scalers, kDeleters);
        for (std::thread& thread : threads) thread.join();
        return outcome;
    }

    const std::wstring& path_;
    const FramesToEncode& frames_;
    AppState& state_;
    VideoFile& video_;
    EncoderHost& host_;
    SIZE outputSize_;
    Win32DibFileSystem files_;
    HostDibMessages messages_;
};

}  // namespace

void EncoderHost::showMessage(std::wstring_view text, UINT style) { toolkit::MsgBox(text, style); }

EncodeOutcome EncodeFramesToAvi(const std::wstring& path, const FramesToEncode& frames, AppState& state,
                                VideoFile& video, EncoderHost& host, SIZE outputSize) {
    return Encoding(path, frames, state, video, host, outputSize).run();
}

}  // namespace snapmoth
