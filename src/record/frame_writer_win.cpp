#include "record/frame_writer_win.h"

#include "app/file_writes_win.h"
#include "record/frame_rows.h"
#include "record/frame_schedule.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace snapmoth {
namespace {

bool isDiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// Pixels go to the file in pieces (kFileWritePiece), as WriteInPieces writes them; between two,
// a stop abandons the file, so a stop waits for one piece at most.
FrameWrite writeAll(HANDLE file, const std::uint8_t* data, std::size_t size, const std::atomic<bool>& abandon) {
    while (size > 0) {
        if (abandon.load(std::memory_order_relaxed)) return FrameWrite::Abandoned;
        const DWORD piece = static_cast<DWORD>(std::min(size, kFileWritePiece));
        DWORD written = 0;
        if (!WriteFile(file, data, piece, &written, nullptr))
            return isDiskFull(GetLastError()) ? FrameWrite::DiskFull : FrameWrite::CannotWrite;
        if (written != piece) return FrameWrite::DiskFull;  // a short write: the volume ran out
        data += piece;
        size -= piece;
    }
    return FrameWrite::Written;
}

UniqueFile createFile(const std::wstring& path) {
    // A new file where there is none: replacing one truncates it, which makes Linux's ext4 flush
    // the new data as the file closes (5% of a frame's CPU under Wine).
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && GetLastError() == ERROR_FILE_EXISTS)
        file.reset(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file;
}

// The headers and the rows packed from 32 bits, the headers in the first piece.
FrameWrite writePacked(HANDLE file, const FrameSection& section, const std::atomic<bool>& abandon,
                       std::vector<std::uint8_t>& piece) {
    const BmpLayout& layout = section.file();
    const std::vector<std::uint8_t>& headers = section.headers();
    const std::size_t rowsPerPiece = std::max<std::size_t>(1, kFileWritePiece / layout.rowBytes);
    piece.resize(std::max(piece.size(), headers.size() + rowsPerPiece * layout.rowBytes));
    std::memcpy(piece.data(), headers.data(), headers.size());
    std::size_t start = headers.size();
    const auto rows = static_cast<std::size_t>(layout.height);
    for (std::size_t row = 0; row < rows; row += rowsPerPiece) {
        if (abandon.load(std::memory_order_relaxed)) return FrameWrite::Abandoned;
        const std::size_t count = std::min(rowsPerPiece, rows - row);
        PackRowsTo24Bits(section.bits() + row * section.stride(), section.stride(), piece.data() + start,
                         layout.rowBytes, static_cast<std::size_t>(layout.width), count);
        const FrameWrite result = writeAll(file, piece.data(), start + count * layout.rowBytes, abandon);
        if (result != FrameWrite::Written) return result;
        start = 0;
    }
    return FrameWrite::Written;
}

}  // namespace

FrameTime FrameTimeNow() {
    // Exact to the microsecond where the system offers it (Windows 8 on), to its tick before.
    using PreciseTimeFunction = VOID(WINAPI*)(LPFILETIME);
    static const auto precise = reinterpret_cast<PreciseTimeFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
    FrameTime now;
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    now.counter = counter.QuadPart;
    if (precise) precise(&now.clock);
    else GetSystemTimeAsFileTime(&now.clock);
    return now;
}

FrameWrite WriteFrameFile(const FrameSection& section, const std::wstring& path, const std::atomic<bool>& abandon,
                          std::vector<std::uint8_t>& piece, const FILETIME* takenAt) {
    FrameWrite result = FrameWrite::CannotWrite;
    {
        const UniqueFile file = createFile(path);
        if (!file) return isDiskFull(GetLastError()) ? FrameWrite::DiskFull : FrameWrite::CannotWrite;
        if (section.packed()) {
            result = writePacked(file.get(), section, abandon, piece);
        } else {
            result = writeAll(file.get(), section.headers().data(), section.headers().size(), abandon);
            if (result == FrameWrite::Written)
                result = writeAll(file.get(), section.bits(), section.file().pixelBytes, abandon);
        }
        if (result == FrameWrite::Written && takenAt) SetFileTime(file.get(), nullptr, nullptr, takenAt);
    }
    if (result != FrameWrite::Written) DeleteFileW(path.c_str());  // no truncated frame stays behind
    return result;
}

FrameWriter::FrameWriter(std::wstring_view tempDir, std::function<void(std::int32_t)> written)
    : tempDir_(tempDir), written_(std::move(written)), freed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      thread_([this] { run(); }) {}

FrameWriter::~FrameWriter() { finish(); }

void FrameWriter::hand(FrameSection& section, std::int32_t n, const FrameTime& taken) {
    lock_.lock();
    if (failure_ == FrameWrite::Written && !quit_) {
        queue_.push_back({&section, n, taken, section.fileBytes()});
        pending_ += section.fileBytes();
    }
    lock_.unlock();
    work_.wakeAll();
}

bool FrameWriter::busy(const FrameSection* section) const {
    return std::any_of(queue_.begin(), queue_.end(), [&](const Job& job) { return !section || job.section == section; });
}

bool FrameWriter::waitUntil(const FrameSection* section, HANDLE stopEvent) {
    for (;;) {
        lock_.lock();
        const bool failed = failure_ != FrameWrite::Written;
        const bool free = failed || !busy(section);
        waiting_ = !free;
        lock_.unlock();
        if (free) return !failed;
        const HANDLE waits[] = {stopEvent, freed_.get()};
        if (!freed_ || WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
            lock_.lock();
            waiting_ = false;
            lock_.unlock();
            return false;
        }
    }
}

bool FrameWriter::waitUntilFree(const FrameSection& section, HANDLE stopEvent) { return waitUntil(&section, stopEvent); }

bool FrameWriter::waitUntilIdle(HANDLE stopEvent) { return waitUntil(nullptr, stopEvent); }

std::uint64_t FrameWriter::pendingBytes() {
    lock_.lock();
    const std::uint64_t pending = pending_;
    lock_.unlock();
    return pending;
}

FrameWrite FrameWriter::failure() {
    lock_.lock();
    const FrameWrite failure = failure_;
    lock_.unlock();
    return failure;
}

FrameWriter::Frames FrameWriter::finish() {
    if (!thread_.joinable()) return frames_;
    abandon_.store(true);
    lock_.lock();
    quit_ = true;
    lock_.unlock();
    work_.wakeAll();
    thread_.join();
    return frames_;
}

void FrameWriter::run() {
    std::vector<std::uint8_t> piece;
    FrameFilePaths paths(tempDir_);
    lock_.lock();
    for (;;) {
        work_.wait(lock_, [this] { return quit_ || !queue_.empty(); });
        if (quit_) break;
        const Job job = queue_.front();  // stays queued, and its section busy, until written
        lock_.unlock();
        const FrameWrite result =
            WriteFrameFile(*job.section, paths.pathOf(job.frame), abandon_, piece, &job.taken.clock);
        if (result == FrameWrite::Written) {
            if (frames_.last == 0) frames_.firstTaken = job.taken.counter;
            frames_.last = job.frame;
            frames_.lastTaken = job.taken.counter;
            try {
                written_(job.frame);
            } catch (...) {  // no memory to post the report: the next one tells this frame too
            }
        }
        lock_.lock();
        queue_.pop_front();
        pending_ -= job.bytes;
        if (result != FrameWrite::Written) {
            if (result != FrameWrite::Abandoned) failure_ = result;
            queue_.clear();
            pending_ = 0;
            quit_ = true;
        }
        if (waiting_) SetEvent(freed_.get());
    }
    lock_.unlock();
}

}  // namespace snapmoth
