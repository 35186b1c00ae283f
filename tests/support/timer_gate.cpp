// timer_gate.dll: holds back one timer of a window from the window's own thread, so that a test
// decides when that timer's work runs. The inspector hooks the thread with this DLL (Wine then
// loads it into that process) and marks the window with the timer's id; the hook turns each
// WM_TIMER of that timer the thread takes from its queue into WM_NULL, and counts it. A WM_TIMER
// sent to the window is no queued message: it still runs, which is how the test runs it.
#include <windows.h>

namespace {

constexpr const wchar_t* kHeldTimerProperty = L"SnapmothTestHeldTimer";  // the timer's id + 1
constexpr const wchar_t* kHeldCountProperty = L"SnapmothTestHeldCount";  // how many were held back

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK TimerGateHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        MSG* message = reinterpret_cast<MSG*>(lParam);
        if (message->message == WM_TIMER && message->hwnd) {
            const auto held = reinterpret_cast<UINT_PTR>(GetPropW(message->hwnd, kHeldTimerProperty));
            if (held != 0 && held - 1 == message->wParam) {
                message->message = WM_NULL;
                if (wParam == PM_REMOVE) {
                    const auto count = reinterpret_cast<UINT_PTR>(GetPropW(message->hwnd, kHeldCountProperty));
                    SetPropW(message->hwnd, kHeldCountProperty, reinterpret_cast<HANDLE>(count + 1));
                }
            }
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
