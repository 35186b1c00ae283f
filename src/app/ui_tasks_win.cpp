#include "app/ui_tasks_win.h"

#include "app/handles_win.h"
#include "app/thread_sync_win.h"

#include <windows.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

namespace snapmoth::ui_task {
namespace {

constexpr UINT kRunTasksMessage = WM_APP;
constexpr wchar_t kWindowClass[] = L"SnapmothTasks";

struct Channel {
    SlimLock mutex;  // taken for every frame report: the system's slim lock waits within the process
    std::deque<std::function<void()>> tasks;
    bool wakePosted = false;  // a kRunTasksMessage is on its way: no other is needed
    HWND window = nullptr;
    DWORD thread = 0;
};

Channel channel;
std::atomic<bool> open{false};

// Workers may post faster than their tasks run (each repaints): the thread comes back to its
// messages this often, or a message sent to its windows (the end of the session) would wait for
// the workers to be done.
constexpr ULONGLONG kLongestRunMs = 50;

// Takes the tasks queued when it begins, one at a time (when woken, for kLongestRunMs at most);
// the rest, and one posted meanwhile (by a task, or while one shows a message box), run in their
// turn at the next wake.
void runQueued(bool woken) {
    std::size_t queued = 0;
    {
        const std::lock_guard held(channel.mutex);
        queued = channel.tasks.size();
    }
    const ULONGLONG start = GetTickCount64();
    for (; queued > 0 && (!woken || GetTickCount64() - start < kLongestRunMs); --queued) {
        std::function<void()> task;
        {
            const std::lock_guard held(channel.mutex);
            if (channel.tasks.empty()) break;
            task = std::move(channel.tasks.front());
            channel.tasks.pop_front();
        }
        task();
    }
    const std::lock_guard held(channel.mutex);
    channel.wakePosted = !channel.tasks.empty() && channel.window &&
                         PostMessageW(channel.window, kRunTasksMessage, 0, 0) != FALSE;
}

LRESULT CALLBACK channelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunTasksMessage) {
        runQueued(true);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

bool Open() {
    if (open.load()) return true;
    static const ATOM windowClass = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = channelProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kWindowClass;
        return RegisterClassExW(&wc);
    }();
    if (!windowClass) return false;
    const HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    if (!window) return false;
    {
        const std::lock_guard held(channel.mutex);
        channel.window = window;
        channel.thread = GetCurrentThreadId();
        channel.wakePosted = false;
    }
    open.store(true);
    return true;
}

void Close() {
    if (!open.exchange(false)) return;
    std::deque<std::function<void()>> dropped;
    HWND window;
    {
        const std::lock_guard held(channel.mutex);
        dropped.swap(channel.tasks);
        window = std::exchange(channel.window, nullptr);
        channel.thread = 0;
    }
    DestroyWindow(window);
}

void Post(std::function<void()> task) {
    const std::lock_guard held(channel.mutex);
    channel.tasks.push_back(std::move(task));
    if (channel.wakePosted || !channel.window) return;
    // A refused wake (the thread's queue is full) is tried again by the next post.
    channel.wakePosted = PostMessageW(channel.window, kRunTasksMessage, 0, 0) != FALSE;
}

void RunPending() {
    SNAPMOTH_ON_WINDOW_THREAD();
    runQueued(false);
}

bool OnWindowThread() {
    if (!open.load()) return true;
    return GetCurrentThreadId() == channel.thread;
}

#ifndef NDEBUG
[[noreturn]] void detail::offThread(const char* function) {
    OutputDebugStringA(function);
    OutputDebugStringA(": called off the window thread\n");
    std::abort();
}
#endif

}  // namespace snapmoth::ui_task
