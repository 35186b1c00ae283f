// Every report an encoding makes to the user is shown by the window thread: at once when said
// there, and from a worker through the window thread's task channel, the worker waiting for the
// answer as a modal box holds up the encoding. Boxes come one at a time.
#pragma once

#include "encode/c_dib.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace snapmoth {

class UserReports final : public DibMessages {
public:
    // show(text, style) shows one report on the window thread (the encoder's host).
    explicit UserReports(std::function<void(std::wstring_view, UINT)> show) : show_(std::move(show)) {}

    // The loader's reports.
    void show(std::wstring_view text, Icon icon) override;
    // Shows text (style: icon and buttons) and returns once the user has answered it. Once the
    // video's writer has stopped, the workers' reports go nowhere (the frames still being scaled
    // go nowhere either); the writer's own still come (fromWriter).
    void say(std::wstring_view text, UINT style, bool fromWriter = false);
    void writerStopped();
    // The session ends: nothing more is shown, and a worker waiting for an answer goes on.
    void sessionEnding();

private:
    std::function<void(std::wstring_view, UINT)> show_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool showing_ = false;
    bool writerStopped_ = false;
    bool sessionEnding_ = false;
    std::uint64_t asked_ = 0;     // reports handed to the window thread
    std::uint64_t answered_ = 0;  // and answered there
};

}  // namespace snapmoth
