#include "ui/popup_menu_win.h"

#include <string>

namespace snapmoth {
namespace {

// Positions of the submenus inside mnuMenu.
constexpr UINT kHotPosition = 1;
constexpr UINT kHotVPosition = 2;
constexpr UINT kCaptPosition = 3;

void appendItem(HMENU menu, UINT id, const wchar_t* caption) { AppendMenuW(menu, MF_STRING, id, caption); }

}  // namespace

PopupMenu::PopupMenu() : mnuMenu_(CreatePopupMenu()) {
    mnuHot_ = CreatePopupMenu();
    mnuHotV_ = CreatePopupMenu();
    mnuCapt_ = CreatePopupMenu();
    HMENU root = mnuMenu_.get();

    appendItem(root, menu_id::mnuAbout, L"About Shot2Draw");
    AppendMenuW(root, MF_POPUP, reinterpret_cast<UINT_PTR>(mnuHot_), L"&HotKey");
    appendItem(mnuHot_, menu_id::mnuKey, L"Other Key ...");
    AppendMenuW(root, MF_POPUP, reinterpret_cast<UINT_PTR>(mnuHotV_), L"&ViedoKey");
    appendItem(mnuHotV_, menu_id::mnuKeyV, L"Other Key ...");
    AppendMenuW(root, MF_POPUP, reinterpret_cast<UINT_PTR>(mnuCapt_), L"Capture");
    appendItem(mnuCapt_, menu_id::mnuActive, L"ActiveWindow");
    appendItem(mnuCapt_, menu_id::mnuEntire, L"EntireWindow");
    AppendMenuW(root, MF_SEPARATOR, 0, nullptr);  // mnuSpace
    appendItem(root, menu_id::mnuMask, L"Mask");
    appendItem(root, menu_id::mnuQuit, L"Quit");
}

HMENU PopupMenu::submenu(Submenu which) const {
    switch (which) {
    case Submenu::mnuHot: return mnuHot_;
    case Submenu::mnuHotV: return mnuHotV_;
    case Submenu::mnuCapt: return mnuCapt_;
    }
    return nullptr;
}

void PopupMenu::addPresetItem(Submenu list, int index, std::wstring_view caption) {
    const UINT id = (list == Submenu::mnuHotV ? menu_id::mnuKeyV : menu_id::mnuKey) + static_cast<UINT>(index);
    appendItem(submenu(list), id, std::wstring(caption).c_str());
}

namespace {

// Only the text: ModifyMenu would also reset the item's check mark.
void setItemText(HMENU menu, UINT item, bool byPosition, std::wstring_view caption) {
    std::wstring text(caption);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = text.data();
    SetMenuItemInfoW(menu, item, byPosition, &info);
}

}  // namespace

void PopupMenu::setCaption(UINT id, std::wstring_view caption) { setItemText(mnuMenu_.get(), id, false, caption); }

void PopupMenu::setCaption(Submenu which, std::wstring_view caption) {
    const UINT position = which == Submenu::mnuHot ? kHotPosition : which == Submenu::mnuHotV ? kHotVPosition
                                                                                             : kCaptPosition;
    setItemText(mnuMenu_.get(), position, true, caption);
}

void PopupMenu::check(UINT id, bool checked) {
    CheckMenuItem(mnuMenu_.get(), id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void PopupMenu::show(HWND owner, POINT at) const {
    // The owner must be in front, or the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(owner);
    TrackPopupMenuEx(mnuMenu_.get(), 0, at.x, at.y, owner, nullptr);
    PostMessageW(owner, WM_NULL, 0, 0);
}

}  // namespace snapmoth
