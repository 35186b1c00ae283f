// A lock and a condition for threads that hand each other work many times a second: the system's
// slim lock and condition variable, which wait within the process. (Under Wine, the C++ library's
// mutex and condition variable, built on semaphores, make a round trip to the server for every
// wait and every wake.)
#pragma once

#include <windows.h>

#include <mutex>

namespace snapmoth {

class SlimLock {
public:
    SlimLock() = default;
    SlimLock(const SlimLock&) = delete;
    SlimLock& operator=(const SlimLock&) = delete;

    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }
    SRWLOCK* get() { return &lock_; }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

class SlimCondition {
public:
    SlimCondition() = default;
    SlimCondition(const SlimCondition&) = delete;
    SlimCondition& operator=(const SlimCondition&) = delete;

    // Waits, with lock held, until done() holds; the lock is let go while waiting.
    template <class Done>
    void wait(SlimLock& lock, Done done) {
        while (!done()) SleepConditionVariableSRW(&condition_, lock.get(), INFINITE, 0);
    }
    template <class Done>
    void wait(std::unique_lock<SlimLock>& held, Done done) {
        wait(*held.mutex(), done);
    }
    void wakeAll() { WakeAllConditionVariable(&condition_); }

private:
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

}  // namespace snapmoth
