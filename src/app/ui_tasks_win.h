// The one way from a worker thread to the window thread: tasks queued here run on the thread
// that owns the program's windows, in the order they were posted, from whatever message loop it
// is in (its own, a dialog's or a message box's). Workers never call into windows themselves.
//
//   ui_task::Post([&indicator, n] { indicator.setLabel(...); });   // on a worker
//
// Posting never blocks and never fails for a full message queue: the tasks wait in memory, and
// the window thread is woken by one message however many are waiting.
#pragma once

#include <functional>

namespace snapmoth::ui_task {

// Opens the channel on the calling thread, which from then on is the window thread; once, before
// anything is posted. Close() on the same thread drops what has not run.
bool Open();
void Close();

// Queues task to run on the window thread. From any thread, the window thread included (it then
// runs after the tasks already queued, not at once).
void Post(std::function<void()> task);

// Runs every task queued so far, on the window thread: a wait that must see its workers' last
// reports done before it returns calls it once they have ended.
void RunPending();

// True on the window thread, and on any thread while no channel is open.
bool OnWindowThread();

}  // namespace snapmoth::ui_task

// Code that must run on the window thread says so; a build with assertions stops on a breach.
#ifdef NDEBUG
#define SNAPMOTH_ON_WINDOW_THREAD() ((void)0)
#else
#include <cstdlib>
#define SNAPMOTH_ON_WINDOW_THREAD()                                                                 \
    do {                                                                                            \
        if (!::snapmoth::ui_task::OnWindowThread()) ::snapmoth::ui_task::detail::offThread(__func__); \
    } while (false)
namespace snapmoth::ui_task::detail {
[[noreturn]] void offThread(const char* function);
}
#endif
