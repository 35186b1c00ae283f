#include "encode/encode_pipeline_win.h"

#include "app/handles_win.h"
#include "app/temp_files.h"
#include "app/thread_sync_win.h"
#include "app/toolkit_win.h"
#include "app/ui_tasks_win.h"
#include "capture/bmp_file.h"
#include "encode/avi_encoder_win.h"
#include "encode/c_dib_win.h"
#include "encode/frame_scaler_win.h"
#include "encode/thumbnail.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace snapmoth {
namespace {


// Scalers working side by side at most, however many processors there are.
constexpr unsigned kMostScalers = 4;
// A scaled file, once its frame is in the video, is renamed for the frame this many further on,
// whose scaler writes over it in place. No scaler is handed that frame before the renaming is
// done (the two meeting would leave the file under the name, and the frame under a spare one);
// with the frames the scalers hold and the writer's lead over the deleter, scalers seldom wait.
constexpr std::int32_t kScaledFilesAhead = kMostScalers + 3;
// Headers and index of the video are brought up to date this often.
constexpr ULONGLONG kFlushIntervalMs = 1000;
// A frame's files go on a thread of their own, the deleter, which deletes the frame file and
// renames or deletes the scaled one: each takes round trips to the server under Wine, which the
// writer no longer waits for. One thread, so that the scaled files are renamed in the order of
// their frames (a rename must come before the one of the frame it makes room for); it is idle
// most of the time.
// The writer runs at most this many frames ahead of the deleter (each frame's two files), which
// bounds the files on disk.
constexpr std::size_t kDeletionsAhead = 2;

// A scaled frame on its way from a scaler to the writer. Its frame, and a scaler's, is loaded in
// place, in one frame's memory: one that fails to load is never used (the frame before repeats).
struct Slot {
    std::unique_ptr<cDib> dib;
    std::int32_t frame = 0;
    bool repeat = false;    // its frame file did not load, or could not be stretched: it repeats the frame before it
    std::wstring scaled;    // its scaled frame file, loaded into dib; empty when none could be made
};

// A frame in the video, whose files the deleter retires.
struct Retirement {
    std::int32_t frame = 0;
    std::wstring scaled;  // its scaled frame file; empty when the frame was a repeat
};

// The indicator's preview: a scaler makes it when the window thread has shown the last one, and
// hands it over through the channel.
class Preview {
public:
    Preview(SIZE size, EncoderHost& host)
        : info_(std::max<LONG>(size.cx, 1), std::max<LONG>(size.cy, 1), 24),
          layout_(BmpLayoutFor(info_.header.biWidth, info_.header.biHeight, 24)),
          host_(host) {}

    // On a scaler, after it drew a frame.
    void offer(const FrameScaler& output) {
        {
            const std::lock_guard held(mutex_);
            if (pending_) return;
            pending_ = true;
        }
        const BITMAPINFOHEADER& format = output.format()->bmiHeader;
        const auto table = std::span(reinterpret_cast<const std::uint8_t*>(output.format()->bmiColors),
                                     format.biBitCount == 8 ? 256 * sizeof(RGBQUAD) : 0);
        MakeThumbnail({BmpLayoutFor(format.biWidth, format.biHeight, format.biBitCount), output.pixels(), table}, layout_,
                      drawn_);
        {
            const std::lock_guard held(mutex_);
            std::swap(drawn_, ready_);
        }
        ui_task::Post([this] { show(); });
    }

private:
    // On the window thread.
    void show() {
        std::vector<std::uint8_t> pixels;
        {
            const std::lock_guard held(mutex_);
            pixels.swap(ready_);
        }
        if (pixels.size() == layout_.pixelBytes) host_.showPreview(info_.info(), pixels.data());
        const std::lock_guard held(mutex_);
        if (ready_.empty()) ready_.swap(pixels);  // its buffer serves again
        pending_ = false;
    }

    BitmapInfo256 info_;
    BmpLayout layout_;
    EncoderHost& host_;
    SlimLock mutex_;
    bool pending_ = false;              // one made and not yet shown: no scaler makes another
    std::vector<std::uint8_t> drawn_;   // the offering scaler's (only one offers at a time)
    std::vector<std::uint8_t> ready_;   // made, for the window thread
};

// What the workers share with each other, under one lock.
class Pipeline {
public:
    Pipeline(std::int32_t first, std::int32_t last)
        : next_(first), last_(last), retired_(first - 1), ended_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    bool ready() const { return static_cast<bool>(ended_); }
    HANDLE ended() const { return ended_.get(); }

    void addSlot(std::unique_ptr<Slot> slot, bool free) {
        if (free) free_.push_back(slot.get());
        slots_.push_back(std::move(slot));
    }

    // -- starting and ending --
    void workerStarted(bool scaler) {
        const std::lock_guard held(mutex_);
        ++running_;
        if (scaler) ++scalersRunning_;
    }
    // Every worker that was to start has (or could not): the last to end says so from now on.
    void launched() {
        const std::lock_guard held(mutex_);
        launched_ = true;
        if (running_ == 0) SetEvent(ended_.get());
    }
    void workerEnded(bool scaler) {
        {
            const std::lock_guard held(mutex_);
            --running_;
            if (scaler) --scalersRunning_;
            if (running_ == 0 && launched_) SetEvent(ended_.get());
        }
        changed_.wakeAll();
    }
    // A worker could not start: every other one stops as soon as it can.
    void abort() {
        {
            const std::lock_guard held(mutex_);
            stopped_ = true;
            outcome_ = EncodeOutcome::Partial;
            aborted_ = true;
        }
        changed_.wakeAll();
    }
    bool aborted() {
        const std::lock_guard held(mutex_);
        return aborted_;
    }
    // The session ends: every worker stops as soon as it can, the writer after the frame it writes.
    void endSession() {
        {
            const std::lock_guard held(mutex_);
            stopped_ = true;
            sessionEnding_ = true;
        }
        changed_.wakeAll();
    }
    bool sessionEnding() {
        const std::lock_guard held(mutex_);
        return sessionEnding_;
    }
    EncodeOutcome outcome() {
        const std::lock_guard held(mutex_);
        return outcome_;
    }

    // -- the scalers --
    // A free slot, then the next frame to scale in it, in that order: a scaler that holds a frame
    // number holds a slot, so the writer's next frame always comes. A frame is handed out only once
    // the files of the frame whose scaled file may become its own have been retired, so that no
    // renaming meets the frame's own saving. Nothing once every frame is taken or the writer has
    // stopped.
    std::optional<std::pair<Slot*, std::int32_t>> takeWork() {
        std::unique_lock held(mutex_);
        changed_.wait(held, [&] {
            return stopped_ || next_ > last_ || (!free_.empty() && next_ - kScaledFilesAhead <= retired_);
        });
        if (stopped_ || next_ > last_) return std::nullopt;
        Slot* slot = free_.front();
        free_.pop_front();
        return std::pair{slot, next_++};
    }
    void scaled(Slot* slot) {
        {
            const std::lock_guard held(mutex_);
            scaled_[slot->frame] = slot;
        }
        changed_.wakeAll();
    }

    // -- the writer --
    // Frame k's slot once it is scaled; null when it never will be (the scalers ended, or the
    // encoding was aborted).
    Slot* takeFrame(std::int32_t k) {
        std::unique_lock held(mutex_);
        changed_.wait(held, [&] { return scaled_.contains(k) || scalersRunning_ == 0 || stopped_; });
        const auto found = scaled_.find(k);
        if (stopped_ || found == scaled_.end()) return nullptr;
        Slot* slot = found->second;
        scaled_.erase(found);
        return slot;
    }
    void giveBack(Slot* slot) {
        {
            const std::lock_guard held(mutex_);
            free_.push_back(slot);
        }
        changed_.wakeAll();
    }
    // Frame k is in the video: its files go (done here when no deleter runs). The writer runs at
    // most a few frames ahead of the deleter, and leaves it every round trip to the server a
    // file's deletion or renaming takes.
    template <class Retire>
    void toRetire(Retirement done, Retire retire) {
        std::unique_lock held(mutex_);
        changed_.wait(held, [&] { return deletions_.size() < kDeletionsAhead || !deleterRunning_; });
        if (!deleterRunning_) {
            held.unlock();
            retire(done);
            return;
        }
        deletions_.push_back(std::move(done));
        changed_.wakeAll();
    }
    void writingDone(EncodeOutcome outcome) {
        {
            const std::lock_guard held(mutex_);
            stopped_ = true;
            if (!aborted_) outcome_ = outcome;
        }
        changed_.wakeAll();
    }

    // -- the deleter --
    void deleterStarted() {
        const std::lock_guard held(mutex_);
        deleterRunning_ = true;
    }
    void deleterEnded() {
        {
            const std::lock_guard held(mutex_);
            deleterRunning_ = false;
        }
        changed_.wakeAll();
    }
    // Frame k's files are gone, or renamed for a frame further on (frames are retired in order).
    void retired(std::int32_t k) {
        {
            const std::lock_guard held(mutex_);
            retired_ = k;
        }
        changed_.wakeAll();
    }
    // The next frame whose files go; nothing once the writer has stopped and all are gone.
    std::optional<Retirement> takeDeletion() {
        std::unique_lock held(mutex_);
        changed_.wait(held, [&] { return !deletions_.empty() || stopped_; });
        if (deletions_.empty()) return std::nullopt;
        Retirement done = std::move(deletions_.front());
        deletions_.pop_front();
        changed_.wakeAll();
        return done;
    }

private:
    SlimLock mutex_;
    SlimCondition changed_;  // the workers hand each other frames through it many times a frame
    std::int32_t next_;
    const std::int32_t last_;
    std::int32_t retired_;  // the last frame whose files have been retired
    UniqueHandle ended_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::deque<Slot*> free_;
    std::map<std::int32_t, Slot*> scaled_;
    std::deque<Retirement> deletions_;
    int running_ = 0;
    int scalersRunning_ = 0;
    bool deleterRunning_ = false;
    bool launched_ = false;
    bool stopped_ = false;
    bool aborted_ = false;
    bool sessionEnding_ = false;
    EncodeOutcome outcome_ = EncodeOutcome::Finished;
};

// The encoding whose wait the window thread is in, for the session's end; touched on the window
// thread only.
struct RunningEncoding {
    Pipeline* pipeline = nullptr;
    UserReports* reports = nullptr;
    HANDLE writerDone = nullptr;
};
RunningEncoding g_running;

// Waits on the window thread until every worker has ended, its messages (and so the workers'
// tasks) flowing meanwhile; a WM_QUIT that arrives is put back for the thread's own loop.
void serve(Pipeline& pipeline) {
    bool quit = false;
    int quitCode = 0;
    const HANDLE ended = pipeline.ended();
    while (MsgWaitForMultipleObjectsEx(1, &ended, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);  // the workers' tasks too, a few at a time, as they come
        }
    }
    ui_task::RunPending();
    if (quit) PostQuitMessage(quitCode);
}

// Starts a worker thread; false when the system has none to give.
bool launch(std::vector<std::thread>& threads, std::function<void()> work) {
    try {
        threads.emplace_back(std::move(work));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

std::optional<std::wstring> MakeScaledFrame(const FrameScaler& output, cDib& scaled, const std::wstring& tempDir,
                                            std::int32_t k, std::int32_t last) {
    std::vector<std::wstring> names{ScaledFramePath(tempDir, k)};
    const std::int64_t spare = static_cast<std::int64_t>(last) + k;
    if (spare <= std::numeric_limits<std::int32_t>::max())
        names.push_back(ScaledFramePath(tempDir, static_cast<std::int32_t>(spare)));
    for (std::wstring& name : names) {
        // A file that was not written leaves the name as it was: another program's.
        if (!output.save(name)) continue;
        if (scaled.CreateFromFile(name)) return std::move(name);
        DeleteFileW(name.c_str());
    }
    return std::nullopt;
}

void RetireFilesOf(const std::wstring& tempDir, std::int32_t k, std::int32_t last, const std::wstring& scaled) {
    DeleteFileW(FrameFilePath(tempDir, k).c_str());
    if (scaled.empty()) return;
    const std::int32_t ahead = k + kScaledFilesAhead;
    if (scaled != ScaledFramePath(tempDir, k) || ahead > last ||
        !MoveFileExW(scaled.c_str(), ScaledFramePath(tempDir, ahead).c_str(), 0))
        DeleteFileW(scaled.c_str());
}

bool EndEncodingForSession(DWORD timeoutMs) {
    SNAPMOTH_ON_WINDOW_THREAD();
    if (!g_running.pipeline || !g_running.writerDone) return false;
    g_running.reports->sessionEnding();
    g_running.pipeline->endSession();
    return WaitForSingleObject(g_running.writerDone, timeoutMs) == WAIT_OBJECT_0;
}

EncodeOutcome EncodeTheRest(const PipelineFrames& frames, std::unique_ptr<cDib> firstScaled, VideoFile& video,
                            EncoderHost& host, UserReports& reports) {
    SNAPMOTH_ON_WINDOW_THREAD();
    // Frames are scaled side by side, each by a scaler with a buffer of its own; the writer puts
    // them in the video in order.
    const int scalers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, kMostScalers + 1) - 1);
    Pipeline pipeline(frames.first + 1, frames.last);
    if (!pipeline.ready()) {
        reports.say(kWriteError, MB_OK | MB_ICONINFORMATION);
        return EncodeOutcome::Partial;
    }
    Win32DibFileSystem files;
    Preview preview(host.previewSize(), host);
    auto first = std::make_unique<Slot>();
    first->dib = std::move(firstScaled);  // its scaled frame file has gone
    Slot* lastWritten = first.get();
    pipeline.addSlot(std::move(first), false);  // the writer's last frame, not free
    for (int i = 0; i < scalers + 2; ++i) {
        auto slot = std::make_unique<Slot>();
        slot->dib = std::make_unique<cDib>(files, reports, cDib::Pixels::InPlace);
        pipeline.addSlot(std::move(slot), true);
    }
    const auto scale = [&] {
        // Each scaler makes its own buffer, in the video's format as the first scaled frame's
        // was: no drawing object crosses threads.
        cDib frame(files, reports, cDib::Pixels::InPlace);
        FrameScaler output(frames.outputSize, frames.format);
        while (const auto work = pipeline.takeWork()) {
            auto [slot, k] = *work;
            slot->frame = k;
            slot->scaled.clear();
            // A frame file missing from the sequence, or one that does not load, repeats the
            // frame before it; so does one GDI cannot stretch (no room for its copy in the
            // buffer's format), reported as the damaged frame it is to the program. A scaler
            // that got no buffer makes no scaled frame: the video ends before the frame, which
            // stays.
            const std::wstring file = FrameFilePath(frames.tempDir, k);
            slot->repeat = !(toolkit::FileExists(file) && frame.CreateFromFile(file));
            if (!slot->repeat && output && !output.draw(frame)) {
                reports.show(DamagedFrameText(file), DibMessages::Icon::Information);
                slot->repeat = true;
            }
            if (!slot->repeat && output) {
                preview.offer(output);
                if (std::optional<std::wstring> scaled =
                        MakeScaledFrame(output, *slot->dib, frames.tempDir, k, frames.last))
                    slot->scaled = std::move(*scaled);
            }
            pipeline.scaled(slot);
        }
        pipeline.workerEnded(true);
    };

    // Frame k is in the video: its files go, and the progress says so. Done by the deleter, whose
    // round trips to the server (one posting the progress wakes the window thread) the writer
    // does not wait for.
    const auto retireFilesOf = [&](const Retirement& done) {
        RetireFilesOf(frames.tempDir, done.frame, frames.last, done.scaled);
        pipeline.retired(done.frame);
        ui_task::Post([&host, k = done.frame, last = frames.last] {
            host.showProgress(L"Please wait : Encoding picture " + std::to_wstring(k) + L" / " + std::to_wstring(last));
        });
    };

    const UniqueHandle writerDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const auto write = [&] {
        ULONGLONG lastFlush = GetTickCount64();
        EncodeOutcome outcome = EncodeOutcome::Finished;
        for (std::int32_t k = frames.first + 1; k <= frames.last; ++k) {
            Slot* slot = pipeline.takeFrame(k);
            if (!slot) {
                // The video as far as it goes reaches the disk; the process ends now.
                if (pipeline.sessionEnding()) video.flush();
                break;
            }
            const bool fresh = !slot->repeat;
            // A sound frame whose scaled file could be made under no name (the disk is full)
            // ends the video before it, as a failed write does: it stays, with those after it.
            if ((fresh && slot->scaled.empty()) || !video.writeFrame(PixelsOf(*(fresh ? slot : lastWritten)->dib))) {
                reports.writerStopped();
                reports.say(kWriteError, MB_OK | MB_ICONINFORMATION, true);
                pipeline.giveBack(slot);
                outcome = EncodeOutcome::Partial;
                break;
            }
            // A repeated frame's slot holds no scaled file of its own.
            Retirement done{k, fresh ? slot->scaled : std::wstring()};
            pipeline.giveBack(fresh ? std::exchange(lastWritten, slot) : slot);
            pipeline.toRetire(std::move(done), retireFilesOf);
            if (GetTickCount64() - lastFlush >= kFlushIntervalMs) {
                video.flush();
                lastFlush = GetTickCount64();
            }
        }
        reports.writerStopped();
        pipeline.writingDone(outcome);
        SetEvent(writerDone.get());
        pipeline.workerEnded(false);
    };

    const auto deleteFiles = [&] {
        while (const std::optional<Retirement> done = pipeline.takeDeletion()) retireFilesOf(*done);
        pipeline.deleterEnded();
        pipeline.workerEnded(false);
    };

    std::vector<std::thread> threads;
    pipeline.workerStarted(false);
    pipeline.deleterStarted();
    bool started = launch(threads, deleteFiles);
    if (!started) {
        pipeline.deleterEnded();
        pipeline.workerEnded(false);
    }
    for (int i = 0; i < scalers && started; ++i) {
        pipeline.workerStarted(true);
        if (!(started = launch(threads, scale))) pipeline.workerEnded(true);
    }
    if (started) {
        pipeline.workerStarted(false);
        if (!(started = launch(threads, write))) pipeline.workerEnded(false);
    }
    if (!started) pipeline.abort();
    pipeline.launched();

    g_running = {&pipeline, &reports, started ? writerDone.get() : nullptr};
    serve(pipeline);
    g_running = {};
    for (std::thread& thread : threads) thread.join();
    if (pipeline.aborted()) reports.say(kWriteError, MB_OK | MB_ICONINFORMATION);
    return pipeline.outcome();
}

}  // namespace snapmoth
