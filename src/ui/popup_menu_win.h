// The tray icon's popup menu: mnuMenu's items, built as real menus, with the ids below.
#pragma once

#include "app/handles_win.h"

#include <windows.h>

#include <initializer_list>
#include <string_view>

namespace snapmoth {

namespace menu_id {
inline constexpr UINT mnuAbout = 100;
inline constexpr UINT mnuKey = 200;   // mnuKey(i) is mnuKey + i, i = 0..12
inline constexpr UINT mnuKeyV = 300;  // mnuKeyV(i) likewise
inline constexpr UINT mnuActive = 401;
inline constexpr UINT mnuEntire = 402;
inline constexpr UINT mnuMask = 501;
inline constexpr UINT mnuQuit = 502;
}  // namespace menu_id

class PopupMenu {
public:
    // The submenus, which have no command of their own.
    enum class Submenu { mnuHot, mnuHotV, mnuCapt };

    // The design: every item with its design caption; the preset items come with addPresetItem.
    PopupMenu();

    // Appends mnuKey(index) or mnuKeyV(index) with the caption.
    void addPresetItem(Submenu list, int index, std::wstring_view caption);

    void setCaption(UINT id, std::wstring_view caption);
    void setCaption(Submenu submenu, std::wstring_view caption);
    void check(UINT id, bool checked);

    // Opens at the point (screen coordinates) and returns the id of the item chosen, 0 for none.
    UINT show(HWND owner, POINT at) const;

private:
    // A submenu belongs to the tree once appended; it is looked up there, not kept.
    struct Item {
        UINT id;
        const wchar_t* caption;
    };
    HMENU submenu(Submenu which) const;
    void appendSubmenu(const wchar_t* caption, std::initializer_list<Item> items);

    UniqueMenu mnuMenu_;  // owns the whole tree
};

}  // namespace snapmoth
