#include "encode/user_reports_win.h"

#include "app/ui_tasks_win.h"

namespace snapmoth {

void UserReports::show(std::wstring_view text, Icon icon) {
    say(text, icon == Icon::Critical ? MB_ICONERROR : MB_ICONINFORMATION);
}

void UserReports::say(std::wstring_view text, UINT style, bool fromWriter) {
    if (ui_task::OnWindowThread()) {
        show_(text, style);
        return;
    }
    std::unique_lock held(mutex_);
    changed_.wait(held, [&] { return !showing_ || sessionEnding_; });
    if ((writerStopped_ && !fromWriter) || sessionEnding_) return;
    showing_ = true;
    const std::uint64_t ticket = ++asked_;
    ui_task::Post([this, text = std::wstring(text), style, ticket] {
        show_(text, style);
        {
            const std::lock_guard answered(mutex_);
            answered_ = ticket;
            showing_ = false;
        }
        changed_.notify_all();
    });
    changed_.wait(held, [&] { return answered_ >= ticket || sessionEnding_; });
}

void UserReports::sessionEnding() {
    {
        const std::lock_guard held(mutex_);
        sessionEnding_ = true;
    }
    changed_.notify_all();
}

void UserReports::writerStopped() {
    {
        const std::lock_guard held(mutex_);
        writerStopped_ = true;
    }
    changed_.notify_all();
}

}  // namespace snapmoth
