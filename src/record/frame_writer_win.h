// The frame files of a recording, written on a thread of their own from the sections the clock
// grabbed into, in the order of the grabs: the clock never waits for a file. A file that takes
// long (the system finding fresh pages for it, the disk catching up) holds up only the files
// behind it, for as long as a section is left for the next grab.
#pragma once

#include "app/handles_win.h"
#include "app/thread_sync_win.h"
#include "record/frame_surface_win.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace snapmoth {

enum class FrameWrite { Written, CannotWrite, DiskFull, Abandoned };

// When a frame was taken: on the performance counter, and as the time its file is given.
struct FrameTime {
    std::int64_t counter = 0;
    FILETIME clock{};
};

// Now, for a frame taken now.
FrameTime FrameTimeNow();

// Writes the frame file of what the section holds, replacing one of that name, in pieces (the
// rows of a packed section packed into `piece` on the way, which keeps its size from one file to
// the next), and gives it the time the frame was taken (takenAt, when not null) as the time it
// was last written: the files' times are the frames', however long each waited to be written. A
// file not written whole is removed; Abandoned when abandon was set before it was complete.
FrameWrite WriteFrameFile(const FrameSection& section, const std::wstring& path, const std::atomic<bool>& abandon,
                          std::vector<std::uint8_t>& piece, const FILETIME* takenAt = nullptr);

// Made, used and finished by one thread, the recorder's capture thread; it touches no GDI object,
// only the memory of the sections handed to it, until they are free again.
class FrameWriter {
public:
    // Frame files go into tempDir; written(n) is called on the writer's thread as soon as frame
    // file n is complete, in the order of the frames.
    FrameWriter(std::wstring_view tempDir, std::function<void(std::int32_t)> written);
    ~FrameWriter();  // finishes
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Frame n, grabbed into the section at the time `taken`, goes to its file after the frames
    // handed before it. Dropped once a file could not be written.
    void hand(FrameSection& section, std::int32_t n, const FrameTime& taken);
    // Waits until the writer is done with the section; false when stopEvent is set first or a
    // file could not be written.
    bool waitUntilFree(const FrameSection& section, HANDLE stopEvent);
    // The same for every section.
    bool waitUntilIdle(HANDLE stopEvent);
    // The bytes of the frame files handed and not yet written whole.
    std::uint64_t pendingBytes();
    // Written as long as every file has been; else why one could not be (nothing is written after).
    FrameWrite failure();

    struct Frames {
        std::int32_t last = 0;  // frame files 1..last are complete
        std::int64_t firstTaken = 0;
        std::int64_t lastTaken = 0;
    };
    // Gives up the file being written (it is removed) and those handed after it, and ends the
    // writer's thread; what was written.
    Frames finish();

private:
    struct Job {
        const FrameSection* section;
        std::int32_t frame;
        FrameTime taken;
        std::uint64_t bytes;
    };
    void run();
    bool busy(const FrameSection* section) const;  // with the lock held; any when null
    bool waitUntil(const FrameSection* section, HANDLE stopEvent);

    const std::wstring tempDir_;
    const std::function<void(std::int32_t)> written_;
    SlimLock lock_;
    SlimCondition work_;
    std::deque<Job> queue_;      // the front one is being written
    std::uint64_t pending_ = 0;  // bytes of the files queued
    FrameWrite failure_ = FrameWrite::Written;
    bool waiting_ = false;  // the capture thread waits for freed_
    bool quit_ = false;
    std::atomic<bool> abandon_{false};
    UniqueHandle freed_;  // set when a section comes free while the capture thread waits
    Frames frames_;       // the writer thread's, read once it has ended
    std::thread thread_;  // last: starts once the rest is there
};

}  // namespace snapmoth
