// Answers the platform's compression dialog from another thread, as a user would: picks the
// compressor whose name contains the text (or cancels when the text is empty) and presses the
// button. For tests and benchmarks that run the dialog in their own process.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace snapmoth {

class DialogAnswer {
public:
    explicit DialogAnswer(std::wstring compressor) : compressor_(std::move(compressor)) {
        thread_ = std::thread([this] { answer(); });
    }
    ~DialogAnswer() { thread_.join(); }
    bool answered() const { return answered_; }
    // When the answer was given, the moment the user's click would be.
    std::chrono::steady_clock::time_point answeredAt() const { return answeredAt_; }

private:
    struct Search {
        DWORD process;
        HWND found;
    };

    static BOOL CALLBACK visit(HWND window, LPARAM param) {
        auto* search = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != search->process || !IsWindowVisible(window) ||
            !FindWindowExW(window, nullptr, L"ComboBox", nullptr))
            return TRUE;
        search->found = window;
        return FALSE;
    }

    static HWND findDialog(DWORD process) {
        Search search{process, nullptr};
        EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    void answer() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        HWND dialog = nullptr;
        while (!(dialog = findDialog(GetCurrentProcessId())) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!dialog) return;
        if (compressor_.empty()) {
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            answered_ = true;
            return;
        }
        HWND list = FindWindowExW(dialog, nullptr, L"ComboBox", nullptr);
        const auto count = SendMessageW(list, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t name[256] = {};
            SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
            if (std::wstring(name).find(compressor_) != std::wstring::npos) {
                SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                answeredAt_ = std::chrono::steady_clock::now();
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                answered_ = true;
                return;
            }
        }
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }

    std::wstring compressor_;
    std::atomic<bool> answered_{false};
    std::chrono::steady_clock::time_point answeredAt_;  // written before answered_ is set
    std::thread thread_;
};

}  // namespace snapmoth
