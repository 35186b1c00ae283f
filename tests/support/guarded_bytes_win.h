// A copy of some bytes that ends where a page ends, followed by reserved pages that fault on
// any access: a reader that goes past the end is caught in the act. The fault is counted and the
// page it hit made readable (zeros), so the reader carries on and the test can report the
// over-read instead of the process dying in it.
#pragma once

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace snapmoth {

class GuardedBytes {
public:
    explicit GuardedBytes(std::span<const std::uint8_t> bytes) : size_(bytes.size()) {
        const std::size_t dataBytes = (size_ + kPage - 1) / kPage * kPage;
        base_ = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, dataBytes + kGuardBytes, MEM_RESERVE, PAGE_NOACCESS));
        if (!base_) return;
        if (dataBytes != 0) VirtualAlloc(base_, dataBytes, MEM_COMMIT, PAGE_READWRITE);
        guard_ = base_ + dataBytes;
        data_ = guard_ - size_;
        if (size_ != 0) std::memcpy(data_, bytes.data(), size_);
        watch(this);
    }
    ~GuardedBytes() {
        unwatch(this);
        if (base_) VirtualFree(base_, 0, MEM_RELEASE);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    explicit operator bool() const { return base_ != nullptr; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Accesses past the end so far: how many pages they hit, and how far past the end the first was.
    int pagesTouched() const { return pagesTouched_; }
    std::size_t firstTouchPastEnd() const { return firstTouch_; }

private:
    static constexpr std::size_t kPage = 4096;
    // An over-read that starts further out than this may land in other memory unseen: GDI
    // starts a bottom-up frame at its last row, so a header claiming a screen of rows where a
    // few bytes lie makes it read a few MiB past them first.
    static constexpr std::size_t kGuardBytes = std::size_t{16} << 20;

    static std::array<GuardedBytes*, 8>& watched() {
        static std::array<GuardedBytes*, 8> live{};
        return live;
    }
    static void watch(GuardedBytes* guard) {
        static const PVOID handler = AddVectoredExceptionHandler(1, onException);
        (void)handler;
        auto& live = watched();
        if (const auto free = std::find(live.begin(), live.end(), nullptr); free != live.end()) *free = guard;
    }
    static void unwatch(GuardedBytes* guard) {
        auto& live = watched();
        std::replace(live.begin(), live.end(), guard, static_cast<GuardedBytes*>(nullptr));
    }

    static LONG CALLBACK onException(EXCEPTION_POINTERS* exception) {
        const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
        if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2)
            return EXCEPTION_CONTINUE_SEARCH;
        const auto* address = reinterpret_cast<const std::uint8_t*>(record.ExceptionInformation[1]);
        for (GuardedBytes* guard : watched()) {
            if (!guard || address < guard->guard_ || address >= guard->guard_ + kGuardBytes) continue;
            if (guard->pagesTouched_++ == 0) guard->firstTouch_ = static_cast<std::size_t>(address - guard->guard_);
            auto* page = guard->base_ + (address - guard->base_) / kPage * kPage;
            VirtualAlloc(page, kPage, MEM_COMMIT, PAGE_READONLY);
            return EXCEPTION_CONTINUE_EXECUTION;
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    std::size_t size_;
    std::uint8_t* base_ = nullptr;
    std::uint8_t* guard_ = nullptr;
    std::uint8_t* data_ = nullptr;
    int pagesTouched_ = 0;
    std::size_t firstTouch_ = 0;
};

}  // namespace snapmoth
