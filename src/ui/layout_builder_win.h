// Turns a window's layout table into real child controls of standard classes (STATIC, BUTTON,
// COMBOBOX), and keeps what they need while they live: fonts, colours, pictures and tooltips.
#pragma once

#include "app/handles_win.h"
#include "ui/accessible_name_win.h"
#include "ui/layout.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace snapmoth {

namespace detail {
// A child window the set made: gone already when its form was destroyed first, which takes its
// children with it.
inline void destroyLiveWindow(HWND window) {
    if (IsWindow(window)) DestroyWindow(window);
}
}  // namespace detail
using UniqueChildWindow = Unique<HWND, detail::destroyLiveWindow>;

// The controls of one form, by their enumerator's number. It owns their fonts, brushes, pictures
// and tooltip window; it destroys the controls themselves when it goes while the form still
// lives. ControlSet<Id> below is the typed face the windows use.
class ControlSetBase {
public:
    HWND form() const { return form_; }
    UINT dpi() const { return dpi_; }

    // The form's window procedure offers every message here first: the colours of the controls
    // (WM_CTLCOLORSTATIC, WM_CTLCOLORBTN), the drawing of the program icon (WM_DRAWITEM) and of
    // the buttons' access letters (NM_CUSTOMDRAW). nullopt: not handled, pass the message on.
    std::optional<LRESULT> HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // For WM_CTLCOLORSTATIC and WM_CTLCOLORBTN: sets the text and background colours on the DC
    // and returns the background brush, or nullptr when the control keeps the system's colours.
    HBRUSH ControlColour(HDC dc, HWND control);

    // After the form moved to a monitor of another DPI: new fonts, every control placed again.
    void ApplyDpi(UINT dpi);

protected:
    ControlSetBase() = default;
    ~ControlSetBase() = default;
    ControlSetBase(ControlSetBase&&) noexcept = default;
    ControlSetBase& operator=(ControlSetBase&&) noexcept = default;

    // Creates every control of the layout inside form, in table order, placed at dpi.
    void build(HWND form, const FormLayout& layout, UINT dpi, HINSTANCE resources);

    HWND window(int id) const;
    int controlId(int id) const;                       // the id WM_COMMAND carries; 0 for none
    std::optional<int> idOfControl(int controlId) const;
    void setBackColour(int id, COLORREF colour);
    void setBounds(int id, const TwipsRect& bounds);
    TwipsRect bounds(int id) const;
    void setToolTip(int id, std::wstring_view text);
    void setPicture(int id, UniqueBitmap picture);
    void setAccessibleName(int id, AccessibleName name);
    void resetBackColour(int id);
    void setAccessLetter(int id, std::size_t position);

private:
    struct Control {
        ControlDesign design;
        HWND window = nullptr;  // nullptr: not built
        TwipsRect bounds;
        Colour backColour;
        UniqueBitmap picture;
        std::unique_ptr<AccessibleName> accessibleName;  // where the control's answer finds it
        std::size_t accessLetter = std::wstring_view::npos;  // the caption's letter shown underlined
    };
    struct Font {
        FontDesign design;
        UniqueFont font;
    };
    struct Brush {
        COLORREF colour;
        UniqueBrush brush;
    };

    const Control* find(int id) const;
    Control* find(int id);
    const Control* find(HWND window) const;
    HFONT fontFor(const FontDesign& design);
    HBRUSH brushFor(Colour colour);
    void place(const Control& control) const;
    bool drawItem(const DRAWITEMSTRUCT& item);
    std::optional<LRESULT> customDraw(const NMHDR& header);

    HWND form_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    HINSTANCE resources_ = nullptr;
    std::vector<Control> controls_;  // indexed by id
    std::vector<Font> fonts_;
    std::vector<Brush> brushes_;
    UniqueIcon programIcon_;
    // The windows last, so that they go first: they use the fonts, brushes and pictures above.
    UniqueChildWindow toolTips_;                   // created with the first tip
    std::vector<UniqueChildWindow> formChildren_;  // the controls placed on the form itself
};

template <class Id>
class ControlSet : public ControlSetBase {
public:
    ControlSet() = default;

    // Creates every control of the layout inside form, in table order, placed at dpi. Pictures
    // come from the resources of the given module (the program's own by default).
    static ControlSet Build(HWND form, const FormLayoutOf<Id>& layout, UINT dpi, HINSTANCE resources = nullptr) {
        ControlSet set;
        set.build(form, layout, dpi, resources);
        return set;
    }

    HWND operator[](Id control) const { return window(number(control)); }
    int ControlIdOf(Id control) const { return controlId(number(control)); }
    // The control a WM_COMMAND came from (LOWORD(wParam)); nullopt for none of this set.
    std::optional<Id> ControlOf(int id) const {
        const std::optional<int> found = idOfControl(id);
        if (!found) return std::nullopt;
        return static_cast<Id>(*found);
    }

    void SetBackColour(Id control, COLORREF colour) { setBackColour(number(control), colour); }
    // Back to the background colour of the layout.
    void ResetBackColour(Id control) { resetBackColour(number(control)); }
    // Places a control in its container, in twips at the set's DPI.
    void SetBounds(Id control, const TwipsRect& rect) { setBounds(number(control), rect); }
    TwipsRect Bounds(Id control) const { return bounds(number(control)); }  // as built or last set
    void SetToolTip(Id control, std::wstring_view text) { setToolTip(number(control), text); }
    // The picture an Image control shows, stretched to its size; the set keeps it while shown.
    void SetPicture(Id control, UniqueBitmap picture) { setPicture(number(control), std::move(picture)); }
    // What screen readers call the control, asked each time they ask (so it follows the texts
    // shown), and optionally the role they announce.
    void SetAccessibleName(Id control, std::function<std::wstring()> name, long role = 0) {
        setAccessibleName(number(control), {std::move(name), role, {}});
    }
    // The same with every part of the answer (a keyboard shortcut, for one).
    void SetAccessible(Id control, AccessibleName answer) { setAccessibleName(number(control), std::move(answer)); }
    // A button's letter that Alt clicks it with, underlined in its caption, whose text stays as
    // it is (no & in it: what the button says is the table's text). The position is the letter's
    // in that text; npos for none.
    void SetAccessLetter(Id control, std::size_t position) { setAccessLetter(number(control), position); }

private:
    static constexpr int number(Id control) { return static_cast<int>(control); }
};

template <class Id>
ControlSet<Id> BuildControls(HWND form, const FormLayoutOf<Id>& layout, UINT dpi, HINSTANCE resources = nullptr) {
    return ControlSet<Id>::Build(form, layout, dpi, resources);
}

}  // namespace snapmoth
