#include "ui/layout_builder_win.h"

#include "app/toolkit_win.h"
#include "resource_ids.h"
#include "ui/clickable_label_win.h"
#include "ui/twips.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

namespace snapmoth {
namespace {

static_assert(static_cast<int>(SystemColour::Highlight) == COLOR_HIGHLIGHT);
static_assert(static_cast<int>(SystemColour::HighlightText) == COLOR_HIGHLIGHTTEXT);
static_assert(static_cast<int>(SystemColour::GrayText) == COLOR_GRAYTEXT);

// Control ids start above the ones dialogs reserve (IDOK, IDCANCEL, ...).
constexpr int kFirstControlId = 1000;

// A drop-down list is created as tall as its open list; the closed box takes its own height.
constexpr int kOpenListTwips = 2400;

// The program icon is drawn at its own size, 48 pixels at 96 dots per inch.
constexpr int kProgramIconPixels = 48;

bool isContainer(ControlKind kind) { return kind == ControlKind::Frame || kind == ControlKind::PictureBox; }

COLORREF colourRef(Colour colour) {
    switch (colour.kind) {
    case Colour::Kind::System: return GetSysColor(static_cast<int>(colour.value));
    case Colour::Kind::Rgb: return static_cast<COLORREF>(colour.value);
    case Colour::Kind::Default: break;
    }
    return 0;
}

int resourceOf(ControlPicture picture) {
    switch (picture) {
    case ControlPicture::ArrowLeft: return IDB_ARROW_LEFT;
    case ControlPicture::ArrowRight: return IDB_ARROW_RIGHT;
    case ControlPicture::ArrowUp: return IDB_ARROW_UP;
    case ControlPicture::ArrowDown: return IDB_ARROW_DOWN;
    case ControlPicture::Stop: return IDB_STOP;
    case ControlPicture::ProgramIcon: return IDI_SNAPMOTH;
    case ControlPicture::None: break;
    }
    return 0;
}

struct WindowClass {
    const wchar_t* name;
    DWORD style;
    DWORD exStyle;
};

WindowClass windowClassOf(const ControlDesign& design) {
    using namespace control_flag;
    const DWORD picture = design.picture != ControlPicture::None ? BS_BITMAP : 0;
    const DWORD wrap = design.has(kWordWrap) ? BS_MULTILINE : 0;
    switch (design.kind) {
    case ControlKind::Label: {
        const DWORD align = design.has(kCentred) ? SS_CENTER : design.has(kRightAligned) ? SS_RIGHT : SS_LEFT;
        // A clickable label is reached with Tab like a button.
        return {WC_STATICW,
                align | (design.has(kSingleBorder) ? WS_BORDER : 0u) |
                    (design.has(kClickable) ? SS_NOTIFY | WS_TABSTOP : 0u),
                0};
    }
    case ControlKind::Frame: return {WC_BUTTONW, BS_GROUPBOX | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT};
    case ControlKind::PictureBox: {
        // The icon is drawn by the set, at its own size in the top left corner: a static icon
        // control would stretch it over the whole box.
        const DWORD type = design.picture == ControlPicture::ProgramIcon ? SS_OWNERDRAW : SS_LEFT;
        return {WC_STATICW, type | WS_CLIPCHILDREN,
                WS_EX_CONTROLPARENT | (design.has(kNoBorder) ? 0u : WS_EX_CLIENTEDGE)};
    }
    case ControlKind::CommandButton: return {WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP | picture | wrap, 0};
    case ControlKind::OptionPushButton: return {WC_BUTTONW, BS_AUTORADIOBUTTON | BS_PUSHLIKE | picture | wrap, 0};
    case ControlKind::CheckBox: return {WC_BUTTONW, BS_AUTOCHECKBOX | WS_TABSTOP, 0};
    case ControlKind::DropDownList: return {WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0};
    case ControlKind::Image: return {WC_STATICW, SS_BITMAP | SS_REALSIZECONTROL, 0};
    }
    return {WC_STATICW, SS_LEFT, 0};
}

// Frames and picture boxes hold controls; their notifications and colour and drawing requests
// go to the form, whose procedure handles every control of the window.
LRESULT CALLBACK forwardToForm(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                               DWORD_PTR form) {
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
        return SendMessageW(reinterpret_cast<HWND>(form), message, wParam, lParam);
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, &forwardToForm, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}


void drawAccessUnderline(HWND button, HDC dc, std::size_t letter) {
    const std::wstring text = toolkit::WindowText(button);
    if (letter >= text.size()) return;
    const ScopedSelect font(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(button, WM_GETFONT, 0, 0)));
    SIZE whole{}, before{}, under{};
    TEXTMETRICW metrics{};
    if (!GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &whole) ||
        !GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(letter), &before) ||
        !GetTextExtentPoint32W(dc, text.c_str() + letter, 1, &under) || !GetTextMetricsW(dc, &metrics))
        return;
    RECT client{};
    GetClientRect(button, &client);
    const LONG left = (client.left + client.right - whole.cx) / 2 + before.cx;
    const LONG baseline = (client.top + client.bottom - metrics.tmHeight) / 2 + metrics.tmAscent;
    const LONG thickness = std::max<LONG>(1, metrics.tmHeight / 16);
    const RECT line{left, baseline + 1, left + under.cx, baseline + 1 + thickness};
    FillRect(dc, &line, GetSysColorBrush(IsWindowEnabled(button) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
}

// A disabled button draws its picture greyed, and keeps as background only the white pixels: the
// pictures' own background becomes white there, or the whole picture would turn into a grey block.
UniqueBitmap loadPicture(HINSTANCE module, ControlPicture picture, bool greyed) {
    UniqueBitmap bitmap(static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(resourceOf(picture)), IMAGE_BITMAP,
                                                        0, 0, greyed ? LR_CREATEDIBSECTION : LR_DEFAULTCOLOR)));
    DIBSECTION dib{};
    if (!greyed || !bitmap || GetObjectW(bitmap.get(), sizeof dib, &dib) != sizeof dib) return bitmap;
    const int bytesPerPixel = dib.dsBm.bmBitsPixel / 8;
    if (bytesPerPixel != 3 && bytesPerPixel != 4) return bitmap;
    GdiFlush();
    auto* const bits = static_cast<BYTE*>(dib.dsBm.bmBits);
    const BYTE background[3] = {bits[0], bits[1], bits[2]};  // a corner pixel
    for (int y = 0; y < dib.dsBm.bmHeight; ++y) {
        BYTE* pixel = bits + static_cast<std::ptrdiff_t>(y) * dib.dsBm.bmWidthBytes;
        for (int x = 0; x < dib.dsBm.bmWidth; ++x, pixel += bytesPerPixel) {
            if (pixel[0] == background[0] && pixel[1] == background[1] && pixel[2] == background[2]) {
                pixel[0] = pixel[1] = pixel[2] = 0xFF;
            }
        }
    }
    return bitmap;
}

void initCommonControls() {
    static const bool done = [] {
        INITCOMMONCONTROLSEX classes{sizeof classes, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
        return InitCommonControlsEx(&classes) != FALSE;
    }();
    (void)done;
}

}  // namespace

const ControlSetBase::Control* ControlSetBase::find(int id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= controls_.size()) return nullptr;
    const Control& control = controls_[static_cast<std::size_t>(id)];
    return control.window ? &control : nullptr;
}

ControlSetBase::Control* ControlSetBase::find(int id) { return const_cast<Control*>(std::as_const(*this).find(id)); }

const ControlSetBase::Control* ControlSetBase::find(HWND window) const {
    if (!window) return nullptr;
    // A control's window id is its enumerator's number past kFirstControlId; another window
    // (a message box's, a control of another set) may carry the same id, so it is checked.
    const Control* control = find(GetDlgCtrlID(window) - kFirstControlId);
    return control && control->window == window ? control : nullptr;
}

HWND ControlSetBase::window(int id) const {
    const Control* c = find(id);
    return c ? c->window : nullptr;
}

int ControlSetBase::controlId(int id) const { return find(id) ? kFirstControlId + id : 0; }

std::optional<int> ControlSetBase::idOfControl(int controlId) const {
    const int id = controlId - kFirstControlId;
    if (!find(id)) return std::nullopt;
    return id;
}

HFONT ControlSetBase::fontFor(const FontDesign& design) {
    for (const Font& f : fonts_) {
        if (f.design == design) return f.font.get();
    }
    LOGFONTW font{};
    font.lfHeight = -static_cast<LONG>(std::lround(design.points * dpi_ / 72.0));
    font.lfWeight = design.bold ? FW_BOLD : FW_NORMAL;
    font.lfUnderline = design.underline ? TRUE : FALSE;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    design.face.copy(font.lfFaceName, LF_FACESIZE - 1);
    fonts_.push_back({design, UniqueFont(CreateFontIndirectW(&font))});
    return fonts_.back().font.get();
}

HBRUSH ControlSetBase::brushFor(Colour colour) {
    if (colour.kind == Colour::Kind::System) return GetSysColorBrush(static_cast<int>(colour.value));
    if (colour.isDefault()) return GetSysColorBrush(COLOR_BTNFACE);
    const COLORREF rgb = colourRef(colour);
    for (const Brush& b : brushes_) {
        if (b.colour == rgb) return b.brush.get();
    }
    brushes_.push_back({rgb, UniqueBrush(CreateSolidBrush(rgb))});
    return brushes_.back().brush.get();
}

HBRUSH ControlSetBase::ControlColour(HDC dc, HWND window) {
    const Control* control = find(window);
    if (!control) return nullptr;
    const Colour fore = control->design.foreColour;
    const Colour back = control->backColour;
    if (fore.isDefault() && back.isDefault()) return nullptr;
    // The system's choice for whichever of the two the table leaves open, as DefWindowProc would.
    SetTextColor(dc, fore.isDefault() ? GetSysColor(COLOR_WINDOWTEXT) : colourRef(fore));
    SetBkColor(dc, back.isDefault() ? GetSysColor(COLOR_BTNFACE) : colourRef(back));
    return brushFor(back);
}

bool ControlSetBase::drawItem(const DRAWITEMSTRUCT& item) {
    const Control* control = find(item.hwndItem);
    if (!control || control->design.picture != ControlPicture::ProgramIcon) return false;
    FillRect(item.hDC, &item.rcItem, brushFor(control->backColour));
    const int size = MulDiv(kProgramIconPixels, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
    if (programIcon_) {
        DrawIconEx(item.hDC, item.rcItem.left, item.rcItem.top, programIcon_.get(), size, size, 0, nullptr, DI_NORMAL);
    }
    return true;
}

std::optional<LRESULT> ControlSetBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        if (HBRUSH brush = ControlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam))) {
            return reinterpret_cast<LRESULT>(brush);
        }
        return std::nullopt;
    case WM_DRAWITEM:
        if (drawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return TRUE;
        return std::nullopt;
    case WM_NOTIFY:
        return customDraw(*reinterpret_cast<const NMHDR*>(lParam));
    default:
        return std::nullopt;
    }
}

void ControlSetBase::setBackColour(int id, COLORREF colour) {
    Control* control = find(id);
    if (!control) return;
    control->backColour = {Colour::Kind::Rgb, colour};
    InvalidateRect(control->window, nullptr, TRUE);
}

void ControlSetBase::resetBackColour(int id) {
    Control* control = find(id);
    if (!control) return;
    control->backColour = control->design.backColour;
    InvalidateRect(control->window, nullptr, TRUE);
}

void ControlSetBase::setAccessLetter(int id, std::size_t position) {
    Control* control = find(id);
    if (!control) return;
    control->accessLetter = position;
    InvalidateRect(control->window, nullptr, TRUE);
}

// The button draws itself as always (themed or not); then the underline goes under the access
// letter of its centred caption, where a & in its text would have put it.
std::optional<LRESULT> ControlSetBase::customDraw(const NMHDR& header) {
    if (header.code != NM_CUSTOMDRAW) return std::nullopt;
    const Control* control = find(header.hwndFrom);
    if (!control || control->accessLetter == std::wstring_view::npos) return std::nullopt;
    const auto& draw = reinterpret_cast<const NMCUSTOMDRAW&>(header);
    if (draw.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYPOSTPAINT;
    if (draw.dwDrawStage == CDDS_POSTPAINT) drawAccessUnderline(control->window, draw.hdc, control->accessLetter);
    return CDRF_DODEFAULT;
}

void ControlSetBase::place(const Control& control) const {
    const TwipsRect& b = control.bounds;
    const int openList = control.design.kind == ControlKind::DropDownList ? kOpenListTwips : 0;
    SetWindowPos(control.window, nullptr, TwipsToPixels(b.left, dpi_), TwipsToPixels(b.top, dpi_),
                 TwipsToPixels(b.width, dpi_), TwipsToPixels(b.height + openList, dpi_),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void ControlSetBase::setBounds(int id, const TwipsRect& bounds) {
    Control* control = find(id);
    if (!control) return;
    control->bounds = bounds;
    place(*control);
}

TwipsRect ControlSetBase::bounds(int id) const {
    const Control* control = find(id);
    return control ? control->bounds : TwipsRect{};
}

void ControlSetBase::setToolTip(int id, std::wstring_view text) {
    const Control* control = find(id);
    if (!control) return;
    if (!toolTips_) {
        toolTips_.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form_, nullptr,
                                        GetModuleHandleW(nullptr), nullptr));
        if (!toolTips_) return;
    }
    std::wstring tip(text);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = GetParent(control->window);
    tool.uId = reinterpret_cast<UINT_PTR>(control->window);
    tool.lpszText = tip.data();
    SendMessageW(toolTips_.get(), TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(toolTips_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void ControlSetBase::setPicture(int id, UniqueBitmap picture) {
    Control* control = find(id);
    if (!control) return;
    const HBITMAP bitmap = picture.get();
    if (control->design.kind == ControlKind::Image || control->design.kind == ControlKind::PictureBox) {
        SendMessageW(control->window, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    } else {
        SendMessageW(control->window, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    }
    // The control has let go of the previous picture only now.
    control->picture = std::move(picture);
}

void ControlSetBase::setAccessibleName(int id, AccessibleName name) {
    Control* control = find(id);
    if (!control) return;
    auto kept = std::make_unique<AccessibleName>(std::move(name));
    AnswerWithName(control->window, kept.get());
    // The control answers with the new one now; the old one can go.
    control->accessibleName = std::move(kept);
}

void ControlSetBase::ApplyDpi(UINT dpi) {
    dpi_ = dpi;
    std::vector<Font> previous = std::move(fonts_);
    fonts_.clear();
    for (const Control& control : controls_) {
        if (!control.window) continue;
        SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(fontFor(control.design.font)), TRUE);
        place(control);
    }
    if (programIcon_) {
        const int size = MulDiv(kProgramIconPixels, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
        programIcon_.reset(static_cast<HICON>(
            LoadImageW(resources_, MAKEINTRESOURCEW(IDI_SNAPMOTH), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
        for (const Control& control : controls_) {
            if (control.window && control.design.picture == ControlPicture::ProgramIcon) {
                InvalidateRect(control.window, nullptr, TRUE);
            }
        }
    }
}

void ControlSetBase::build(HWND form, const FormLayout& layout, UINT dpi, HINSTANCE resources) {
    initCommonControls();
    form_ = form;
    dpi_ = dpi;
    resources_ = resources ? resources : GetModuleHandleW(nullptr);
    controls_.clear();
    controls_.resize(static_cast<std::size_t>(layout.controlCount));

    std::vector<const ControlDesign*> built;  // in creation order
    built.reserve(layout.controls.size());
    for (const ControlDesign& design : layout.controls) {
        if (design.id < 0 || design.id >= layout.controlCount) continue;
        const HWND parent = design.container == kFormId ? form : window(design.container);
        if (!parent) continue;

        // Option buttons that follow each other in one container form one group; the first
        // control after them closes it.
        const ControlDesign* previous = nullptr;
        for (auto c = built.rbegin(); c != built.rend(); ++c) {
            if ((*c)->container == design.container) {
                previous = *c;
                break;
            }
        }
        const bool isOption = design.kind == ControlKind::OptionPushButton;
        const bool afterOption = previous && previous->kind == ControlKind::OptionPushButton;
        DWORD group = 0;
        if (isOption && !afterOption) group = WS_GROUP | WS_TABSTOP;
        if (!isOption && afterOption) group = WS_GROUP;

        const WindowClass cls = windowClassOf(design);
        const DWORD style = WS_CHILD | cls.style | group | (design.has(control_flag::kHidden) ? 0u : WS_VISIBLE) |
                            (design.has(control_flag::kDisabled) ? WS_DISABLED : 0u);
        const std::wstring caption(design.caption);
        const HWND child =
            CreateWindowExW(cls.exStyle, cls.name, caption.c_str(), style, 0, 0, 0, 0, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + design.id)), resources_,
                            nullptr);
        if (!child) continue;
        if (design.container == kFormId) formChildren_.emplace_back(child);
        Control& control = controls_[static_cast<std::size_t>(design.id)];
        control = {design, child, design.bounds, design.backColour, {}, {}};
        built.push_back(&control.design);
        place(control);
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(fontFor(design.font)), FALSE);
        if (isContainer(design.kind)) SetWindowSubclass(child, &forwardToForm, 0, reinterpret_cast<DWORD_PTR>(form));
        if (design.kind == ControlKind::Label && design.has(control_flag::kClickable)) {
            MakeClickableLabel(child);
        }

        if (design.picture == ControlPicture::ProgramIcon) {
            if (!programIcon_) {
                const int size = MulDiv(kProgramIconPixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
                programIcon_.reset(static_cast<HICON>(
                    LoadImageW(resources_, MAKEINTRESOURCEW(IDI_SNAPMOTH), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
            }
        } else if (design.picture != ControlPicture::None) {
            setPicture(design.id, loadPicture(resources_, design.picture, design.has(control_flag::kDisabled)));
        }
        if (!design.toolTip.empty()) setToolTip(design.id, design.toolTip);
    }
}

}  // namespace snapmoth
