// Turns a window's layout table into real child controls of standard classes (STATIC, BUTTON,
// COMBOBOX), and keeps what they need while they live: fonts, colours, pictures and tooltips.
#pragma once

#include "app/handles_win.h"
#include "ui/layout.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace snapmoth {

// The controls of one form. It owns their fonts, brushes, pictures and tooltip window; it
// destroys the controls themselves when it goes while the form still lives.
class ControlSet {
public:
    ControlSet() = default;
    ~ControlSet();
    ControlSet(ControlSet&& other) noexcept;
    ControlSet& operator=(ControlSet&& other) noexcept;
    ControlSet(const ControlSet&) = delete;
    ControlSet& operator=(const ControlSet&) = delete;

    HWND form() const { return form_; }
    UINT dpi() const { return dpi_; }

    // nullptr / 0 / nullopt when the layout has no such control.
    HWND Get(ControlRef control) const;
    HWND Get(std::wstring_view name, int index = kNoIndex) const { return Get(ControlRef{name, index}); }
    int IdOf(ControlRef control) const;
    std::optional<ControlRef> ControlOf(int id) const;  // e.g. LOWORD(wParam) of WM_COMMAND

    // The form's window procedure offers every message here first: the colours of the controls
    // (WM_CTLCOLORSTATIC, WM_CTLCOLORBTN) and the drawing of the program icon (WM_DRAWITEM).
    // nullopt: not handled, pass the message on.
    std::optional<LRESULT> HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // For WM_CTLCOLORSTATIC and WM_CTLCOLORBTN: sets the text and background colours on the DC
    // and returns the background brush, or nullptr when the control keeps the system's colours.
    HBRUSH ControlColour(HDC dc, HWND control);

    void SetBackColour(ControlRef control, COLORREF colour);

    // Places a control in its container, in twips at the set's DPI.
    void SetBounds(ControlRef control, const TwipsRect& bounds);
    TwipsRect Bounds(ControlRef control) const;  // as built or last set

    void SetToolTip(ControlRef control, std::wstring_view text);

    // The picture an Image control shows, stretched to its size; the set keeps it while shown.
    void SetPicture(ControlRef control, UniqueBitmap picture);

    // After the form moved to a monitor of another DPI: new fonts, every control placed again.
    void ApplyDpi(UINT dpi);

private:
    friend ControlSet BuildControls(HWND form, const FormLayout& layout, UINT dpi, HINSTANCE resources);

    struct Control {
        ControlDesign design;
        HWND window = nullptr;
        int id = 0;
        TwipsRect bounds;
        Colour backColour;
        UniqueBitmap picture;
    };
    struct Font {
        FontDesign design;
        UniqueFont font;
    };
    struct Brush {
        COLORREF colour;
        UniqueBrush brush;
    };

    const Control* find(ControlRef control) const;
    Control* find(ControlRef control);
    const Control* find(HWND window) const;
    HFONT fontFor(const FontDesign& design);
    HBRUSH brushFor(Colour colour);
    void place(const Control& control) const;
    bool drawItem(const DRAWITEMSTRUCT& item);
    void destroy();

    HWND form_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    HINSTANCE resources_ = nullptr;
    std::vector<Control> controls_;
    std::vector<Font> fonts_;
    std::vector<Brush> brushes_;
    UniqueIcon programIcon_;
    HWND toolTips_ = nullptr;  // owned by the form, created with the first tip
};

// Creates every control of the layout inside form, in table order, placed at dpi. Pictures come
// from the resources of the given module (the program's own by default).
ControlSet BuildControls(HWND form, const FormLayout& layout, UINT dpi, HINSTANCE resources = nullptr);

}  // namespace snapmoth
