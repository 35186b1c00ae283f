// What a window's controls are, as data: one row per control, in creation order, with its
// container, kind, place in twips, design caption and look. The Win32 builder turns a table
// into child windows; the tests read the same tables.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace snapmoth {

// A control is known by its window's enumerator (MainControl, KeyControl, VideoControl in
// ui/layouts.h); the tables keep it as that enumerator's number.
inline constexpr int kFormId = -1;  // the container of the controls placed on the form itself

enum class ControlKind {
    Label,
    Frame,             // a group box that holds other controls; never has a caption here
    PictureBox,        // sunken 3D border unless NoBorder; may hold other controls
    CommandButton,
    OptionPushButton,  // an option button drawn as a push button (shown pressed when selected)
    CheckBox,
    DropDownList,      // a list to choose from, no typing
    Image,             // shows a picture stretched to its size
};

namespace control_flag {
inline constexpr unsigned kHidden = 1u << 0;
inline constexpr unsigned kDisabled = 1u << 1;
inline constexpr unsigned kSingleBorder = 1u << 2;  // labels: a thin line around
inline constexpr unsigned kNoBorder = 1u << 3;      // picture boxes: no sunken border
inline constexpr unsigned kCentred = 1u << 4;
inline constexpr unsigned kRightAligned = 1u << 5;
inline constexpr unsigned kClickable = 1u << 6;     // labels whose clicks have a handler
inline constexpr unsigned kWordWrap = 1u << 7;      // buttons: a caption too wide goes on to a second line
}  // namespace control_flag

struct FontDesign {
    std::wstring_view face = L"MS Sans Serif";
    double points = 8.25;
    bool bold = false;
    bool underline = false;

    friend constexpr bool operator==(const FontDesign&, const FontDesign&) = default;
};

inline constexpr FontDesign kDefaultFont{};
inline constexpr FontDesign kLinkFont{L"MS Sans Serif", 8.25, true, true};

// Windows' system colour indexes for the colours the layouts use (COLOR_HIGHLIGHT, ...).
enum class SystemColour : int {
    Highlight = 13,
    HighlightText = 14,
    GrayText = 17,
};

struct Colour {
    enum class Kind { Default, System, Rgb };
    Kind kind = Kind::Default;
    std::uint32_t value = 0;  // a SystemColour, or 0x00BBGGRR

    static constexpr Colour system(SystemColour c) { return {Kind::System, static_cast<std::uint32_t>(c)}; }
    static constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return {Kind::Rgb, static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
                               (static_cast<std::uint32_t>(b) << 16)};
    }
    constexpr bool isDefault() const { return kind == Kind::Default; }
    friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

// The program's own images (res/).
enum class ControlPicture { None, ProgramIcon, ArrowLeft, ArrowRight, ArrowUp, ArrowDown, Stop };

struct TwipsRect {
    int left = 0, top = 0, width = 0, height = 0;

    constexpr int right() const { return left + width; }
    constexpr int bottom() const { return top + height; }
    friend constexpr bool operator==(const TwipsRect&, const TwipsRect&) = default;
};

struct ControlDesign {
    int id = 0;                  // the enumerator's number
    int container = kFormId;     // the form, or a Frame or PictureBox earlier in the table
    ControlKind kind = ControlKind::Label;
    TwipsRect bounds;            // relative to the container's client area
    std::wstring_view caption;   // the design caption
    unsigned flags = 0;          // control_flag bits
    FontDesign font;
    Colour foreColour;
    Colour backColour;
    ControlPicture picture = ControlPicture::None;
    std::wstring_view toolTip;   // a tip that never changes

    constexpr bool has(unsigned flag) const { return (flags & flag) != 0; }
};

struct FormLayout {
    std::wstring_view name;      // frmMain, frmKey, frmVideo
    std::wstring_view caption;   // the design caption
    int clientWidth = 0;         // twips
    int clientHeight = 0;
    ControlPicture icon = ControlPicture::None;
    int controlCount = 0;        // the enumerators 0 to controlCount - 1 name the controls
    std::span<const ControlDesign> controls;

    constexpr const ControlDesign* find(int id) const {
        for (const ControlDesign& control : controls) {
            if (control.id == id) return &control;
        }
        return nullptr;
    }
};

// A form's layout together with the enumeration its controls are known by, so that a control of
// one window cannot be asked of another.
template <class Id>
struct FormLayoutOf : FormLayout {};

// Control arrays: the members of an array are consecutive enumerators, member 0 first.
template <class Id>
constexpr Id Member(Id first, int index) {
    return static_cast<Id>(static_cast<int>(first) + index);
}
template <class Id>
constexpr int IndexIn(Id member, Id first) {
    return static_cast<int>(member) - static_cast<int>(first);
}

}  // namespace snapmoth
