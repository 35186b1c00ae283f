// The names screen readers give the controls, read back through Active Accessibility as a
// screen reader reads them: the program's name and role for the control itself, asked anew at
// each question, and the system's answers for everything else; and the recording indicator's
// picture button and preview, which show no text.
#include "ui/accessible_name_win.h"
#include "ui/video_indicator_win.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <oleacc.h>

#include <memory>
#include <string>

namespace snapmoth {
namespace {

struct Read {
    HRESULT found = E_FAIL;
    std::wstring name;
    long role = 0;
    std::wstring shortcut;
};

Read read(HWND window) {
    Read answer;
    IAccessible* object = nullptr;
    answer.found = AccessibleObjectFromWindow(window, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&object));
    if (FAILED(answer.found) || !object) return answer;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    if (object->get_accName(self, &name) == S_OK && name) {
        answer.name.assign(name, SysStringLen(name));
        SysFreeString(name);
    }
    VARIANT value{};
    if (SUCCEEDED(object->get_accRole(self, &value)) && value.vt == VT_I4) answer.role = value.lVal;
    VariantClear(&value);
    BSTR shortcut = nullptr;
    if (object->get_accKeyboardShortcut(self, &shortcut) == S_OK && shortcut) {
        answer.shortcut.assign(shortcut, SysStringLen(shortcut));
        SysFreeString(shortcut);
    }
    object->Release();
    return answer;
}

struct WindowDestroyer {
    void operator()(HWND window) const { DestroyWindow(window); }
};
using Window = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

TEST(AccessibleName, TheControlIsReadWithTheNameOfTheMomentAndItsOwnTextStays) {
    // A popup without caption: Wine destroys it without waiting for a window manager.
    const Window form(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr));
    const HWND button = CreateWindowExW(0, L"BUTTON", L"Modify", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 80, 20,
                                        form.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
    const HWND label = CreateWindowExW(0, L"STATIC", L"Mspaint.exe", WS_CHILD | WS_VISIBLE, 0, 30, 80, 20,
                                       form.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(button && label);
    const Read before = read(button);
    ASSERT_HRESULT_SUCCEEDED(before.found);
    EXPECT_EQ(before.name, L"Modify");

    std::wstring key = L"Shot2Draw";
    const AccessibleName modify{[&] { return L"Modify the " + key + L" key"; }, 0, {}};
    const AccessibleName link{[] { return std::wstring(L"Open Screenshot with : Mspaint.exe"); }, ROLE_SYSTEM_LINK, {}};
    AnswerWithName(button, &modify);
    AnswerWithName(label, &link);

    const Read named = read(button);
    EXPECT_EQ(named.name, L"Modify the Shot2Draw key");
    EXPECT_EQ(named.role, before.role) << "the role stays the system's";
    key = L"Shot2Film";
    EXPECT_EQ(read(button).name, L"Modify the Shot2Film key") << "the name is asked anew";

    const Read linked = read(label);
    EXPECT_EQ(linked.name, L"Open Screenshot with : Mspaint.exe");
    EXPECT_EQ(linked.role, ROLE_SYSTEM_LINK);

    wchar_t text[32] = {};
    GetWindowTextW(button, text, 32);
    EXPECT_STREQ(text, L"Modify") << "what the button shows does not change";
}

TEST(AccessibleName, AShortcutAloneLeavesTheNameToTheSystem) {
    const Window form(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr));
    const HWND button = CreateWindowExW(0, L"BUTTON", L"Apply", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 80, 20,
                                        form.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(button);
    const Read before = read(button);
    ASSERT_HRESULT_SUCCEEDED(before.found);
    EXPECT_EQ(before.shortcut, L"") << "a caption without & has no shortcut of the system's";

    const AccessibleName apply{{}, 0, L"Alt+A"};
    AnswerWithName(button, &apply);
    const Read named = read(button);
    EXPECT_EQ(named.name, L"Apply");
    EXPECT_EQ(named.role, before.role);
    EXPECT_EQ(named.shortcut, L"Alt+A");
}

HWND childOfClass(HWND parent, const wchar_t* cls, LONG styleBits) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        if (CompareStringOrdinal(name, -1, cls, -1, TRUE) == CSTR_EQUAL &&
            (GetWindowLongW(child, GWL_STYLE) & styleBits) == styleBits) {
            return child;
        }
    }
    return nullptr;
}

TEST(AccessibleName, TheIndicatorsStopButtonAndPreviewAreNamedInTheLanguage) {
    AppState state;
    state.LanguageNumber = kEnglish;
    RecordingState recording;
    VideoIndicator indicator(state, recording);
    indicator.Load();
    ASSERT_TRUE(indicator.isLoaded());
    const HWND stop = childOfClass(indicator.hwnd(), L"Button", BS_BITMAP);
    const HWND preview = childOfClass(indicator.hwnd(), L"Static", SS_BITMAP);
    ASSERT_TRUE(stop && preview);
    EXPECT_EQ(read(stop).name, L"Stop");
    EXPECT_EQ(read(preview).name, L"Preview");
    state.LanguageNumber = kFrench;
    EXPECT_EQ(read(stop).name, L"Arr\u00eater");
    EXPECT_EQ(read(preview).name, L"Aper\u00e7u");
    indicator.Unload();
}

}  // namespace
}  // namespace snapmoth
