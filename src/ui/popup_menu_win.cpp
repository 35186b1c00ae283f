#include "ui/popup_menu_win.h"

#include <string>

namespace snapmoth {
namespace {

// Positions of the submenus inside mnuMenu.
constexpr UINT kHotPosition = 1;
constexpr UINT kHotVPosition = 2;
constexpr UINT kCaptPosition = 3;

UINT positionOf(PopupMenu::Submenu which) {
    switch (which) {
    case PopupMenu::Submenu::mnuHot: return kHotPosition;
    case PopupMenu::Submenu::mnuHotV: return kHotVPosition;
    case PopupMenu::Submenu::mnuCapt: return kCaptPosition;
    }
    return kCaptPosition;
}

void appendItem(HMENU menu, UINT id, const wchar_t* caption) { AppendMenuW(menu, MF_STRING, id, caption); }

}  // namespace

PopupMenu::PopupMenu() : mnuMenu_(CreatePopupMenu()) {
    HMENU root = mnuMenu_.get();
    appendItem(root, menu_id::mnuAbout, L"About Shot2Draw");
    appendSubmenu(L"&HotKey", {{menu_id::mnuKey, L"Other Key ..."}});
    appendSubmenu(L"&ViedoKey", {{menu_id::mnuKeyV, L"Other Key ..."}});
    appendSubmenu(L"Capture", {{menu_id::mnuActive, L"ActiveWindow"}, {menu_id::mnuEntire, L"EntireWindow"}});
    AppendMenuW(root, MF_SEPARATOR, 0, nullptr);  // mnuSpace
    appendItem(root, menu_id::mnuMask, L"Mask");
    appendItem(root, menu_id::mnuQuit, L"Quit");
}

void PopupMenu::appendSubmenu(const wchar_t* caption, std::initializer_list<Item> items) {
    UniqueMenu menu(CreatePopupMenu());
    if (!menu) return;
    for (const Item& item : items) appendItem(menu.get(), item.id, item.caption);
    // From here the tree owns it, and destroys it with mnuMenu.
    if (AppendMenuW(mnuMenu_.get(), MF_POPUP, reinterpret_cast<UINT_PTR>(menu.get()), caption)) menu.release();
}

HMENU PopupMenu::submenu(Submenu which) const { return GetSubMenu(mnuMenu_.get(), static_cast<int>(positionOf(which))); }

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
    setItemText(mnuMenu_.get(), positionOf(which), true, caption);
}

void PopupMenu::check(UINT id, bool checked) {
    CheckMenuItem(mnuMenu_.get(), id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

UINT PopupMenu::show(HWND owner, POINT at) const {
    // The owner must be in front, or the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(owner);
    const BOOL chosen = TrackPopupMenuEx(mnuMenu_.get(), TPM_RETURNCMD, at.x, at.y, owner, nullptr);
    PostMessageW(owner, WM_NULL, 0, 0);
    return static_cast<UINT>(chosen);
}

}  // namespace snapmoth
