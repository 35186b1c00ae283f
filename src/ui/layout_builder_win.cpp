#include "ui/layout_builder_win.h"

#include "resource_ids.h"
#include "ui/twips.h"

#include <commctrl.h>

#include <cmath>
#include <cstddef>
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
    switch (design.kind) {
    case ControlKind::Label: {
        const DWORD align = design.has(kCentred) ? SS_CENTER : design.has(kRightAligned) ? SS_RIGHT : SS_LEFT;
        return {WC_STATICW,
                align | (design.has(kSingleBorder) ? WS_BORDER : 0u) | (design.has(kClickable) ? SS_NOTIFY : 0u), 0};
    }
    case ControlKind::Frame: return {WC_BUTTONW, BS_GROUPBOX | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT};
    case ControlKind::PictureBox: {
        // The icon is drawn by the set, at its own size in the top left corner: a static icon
        // control would stretch it over the whole box.
        const DWORD type = design.picture == ControlPicture::ProgramIcon ? SS_OWNERDRAW : SS_LEFT;
        return {WC_STATICW, type | WS_CLIPCHILDREN,
                WS_EX_CONTROLPARENT | (design.has(kNoBorder) ? 0u : WS_EX_CLIENTEDGE)};
    }
    case ControlKind::CommandButton: return {WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP | picture, 0};
    case ControlKind::OptionPushButton: return {WC_BUTTONW, BS_AUTORADIOBUTTON | BS_PUSHLIKE | picture, 0};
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

ControlSet::~ControlSet() { destroy(); }

ControlSet::ControlSet(ControlSet&& other) noexcept
    : form_(std::exchange(other.form_, nullptr)),
      dpi_(other.dpi_),
      resources_(other.resources_),
      controls_(std::move(other.controls_)),
      fonts_(std::move(other.fonts_)),
      brushes_(std::move(other.brushes_)),
      programIcon_(std::move(other.programIcon_)),
      toolTips_(std::exchange(other.toolTips_, nullptr)) {}

ControlSet& ControlSet::operator=(ControlSet&& other) noexcept {
    if (this != &other) {
        destroy();
        form_ = std::exchange(other.form_, nullptr);
        dpi_ = other.dpi_;
        resources_ = other.resources_;
        controls_ = std::move(other.controls_);
        fonts_ = std::move(other.fonts_);
        brushes_ = std::move(other.brushes_);
        programIcon_ = std::move(other.programIcon_);
        toolTips_ = std::exchange(other.toolTips_, nullptr);
    }
    return *this;
}

void ControlSet::destroy() {
    // The controls use the fonts and pictures this set is about to free. When the form is already
    // gone, so are they; destroying a container takes its controls with it.
    if (form_ && IsWindow(form_)) {
        for (const Control& control : controls_) {
            if (control.design.container.isForm()) DestroyWindow(control.window);
        }
        if (toolTips_) DestroyWindow(toolTips_);
    }
    form_ = nullptr;
    toolTips_ = nullptr;
}

const ControlSet::Control* ControlSet::find(ControlRef control) const {
    for (const Control& c : controls_) {
        if (c.design.ref() == control) return &c;
    }
    return nullptr;
}

ControlSet::Control* ControlSet::find(ControlRef control) {
    return const_cast<Control*>(std::as_const(*this).find(control));
}

const ControlSet::Control* ControlSet::find(HWND window) const {
    if (!window) return nullptr;
    for (const Control& c : controls_) {
        if (c.window == window) return &c;
    }
    return nullptr;
}

HWND ControlSet::Get(ControlRef control) const {
    const Control* c = find(control);
    return c ? c->window : nullptr;
}

int ControlSet::IdOf(ControlRef control) const {
    const Control* c = find(control);
    return c ? c->id : 0;
}

std::optional<ControlRef> ControlSet::ControlOf(int id) const {
    for (const Control& c : controls_) {
        if (c.id == id) return c.design.ref();
    }
    return std::nullopt;
}

HFONT ControlSet::fontFor(const FontDesign& design) {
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

HBRUSH ControlSet::brushFor(Colour colour) {
    if (colour.kind == Colour::Kind::System) return GetSysColorBrush(static_cast<int>(colour.value));
    if (colour.isDefault()) return GetSysColorBrush(COLOR_BTNFACE);
    const COLORREF rgb = colourRef(colour);
    for (const Brush& b : brushes_) {
        if (b.colour == rgb) return b.brush.get();
    }
    brushes_.push_back({rgb, UniqueBrush(CreateSolidBrush(rgb))});
    return brushes_.back().brush.get();
}

HBRUSH ControlSet::ControlColour(HDC dc, HWND window) {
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

bool ControlSet::drawItem(const DRAWITEMSTRUCT& item) {
    const Control* control = find(item.hwndItem);
    if (!control || control->design.picture != ControlPicture::ProgramIcon) return false;
    FillRect(item.hDC, &item.rcItem, brushFor(control->backColour));
    const int size = MulDiv(kProgramIconPixels, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
    if (programIcon_) {
        DrawIconEx(item.hDC, item.rcItem.left, item.rcItem.top, programIcon_.get(), size, size, 0, nullptr, DI_NORMAL);
    }
    return true;
}

std::optional<LRESULT> ControlSet::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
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
    default:
        return std::nullopt;
    }
}

void ControlSet::SetBackColour(ControlRef ref, COLORREF colour) {
    Control* control = find(ref);
    if (!control) return;
    control->backColour = {Colour::Kind::Rgb, colour};
    InvalidateRect(control->window, nullptr, TRUE);
}

void ControlSet::place(const Control& control) const {
    const TwipsRect& b = control.bounds;
    const int openList = control.design.kind == ControlKind::DropDownList ? kOpenListTwips : 0;
    SetWindowPos(control.window, nullptr, TwipsToPixels(b.left, dpi_), TwipsToPixels(b.top, dpi_),
                 TwipsToPixels(b.width, dpi_), TwipsToPixels(b.height + openList, dpi_),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void ControlSet::SetBounds(ControlRef ref, const TwipsRect& bounds) {
    Control* control = find(ref);
    if (!control) return;
    control->bounds = bounds;
    place(*control);
}

TwipsRect ControlSet::Bounds(ControlRef ref) const {
    const Control* control = find(ref);
    return control ? control->bounds : TwipsRect{};
}

void ControlSet::SetToolTip(ControlRef ref, std::wstring_view text) {
    const Control* control = find(ref);
    if (!control) return;
    if (!toolTips_) {
        toolTips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form_, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        if (!toolTips_) return;
    }
    std::wstring tip(text);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = GetParent(control->window);
    tool.uId = reinterpret_cast<UINT_PTR>(control->window);
    tool.lpszText = tip.data();
    SendMessageW(toolTips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void ControlSet::SetPicture(ControlRef ref, UniqueBitmap picture) {
    Control* control = find(ref);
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

void ControlSet::ApplyDpi(UINT dpi) {
    dpi_ = dpi;
    std::vector<Font> previous = std::move(fonts_);
    fonts_.clear();
    for (const Control& control : controls_) {
        SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(fontFor(control.design.font)), TRUE);
        place(control);
    }
    if (programIcon_) {
        const int size = MulDiv(kProgramIconPixels, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
        programIcon_.reset(static_cast<HICON>(
            LoadImageW(resources_, MAKEINTRESOURCEW(IDI_SNAPMOTH), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
        for (const Control& control : controls_) {
            if (control.design.picture == ControlPicture::ProgramIcon) InvalidateRect(control.window, nullptr, TRUE);
        }
    }
}

ControlSet BuildControls(HWND form, const FormLayout& layout, UINT dpi, HINSTANCE resources) {
    initCommonControls();
    ControlSet set;
    set.form_ = form;
    set.dpi_ = dpi;
    set.resources_ = resources ? resources : GetModuleHandleW(nullptr);
    set.controls_.reserve(layout.controls.size());

    int id = kFirstControlId;
    for (const ControlDesign& design : layout.controls) {
        const HWND parent = design.container.isForm() ? form : set.Get(design.container);
        if (!parent) continue;

        // Option buttons that follow each other in one container form one group; the first
        // control after them closes it.
        const ControlDesign* previous = nullptr;
        for (auto c = set.controls_.rbegin(); c != set.controls_.rend(); ++c) {
            if (c->design.container == design.container) {
                previous = &c->design;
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
        const HWND window = CreateWindowExW(cls.exStyle, cls.name, caption.c_str(), style, 0, 0, 0, 0, parent,
                                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), set.resources_, nullptr);
        if (!window) continue;
        set.controls_.push_back({design, window, id, design.bounds, design.backColour, {}});
        ++id;
        const ControlSet::Control& control = set.controls_.back();
        set.place(control);
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(set.fontFor(design.font)), FALSE);
        if (isContainer(design.kind)) SetWindowSubclass(window, &forwardToForm, 0, reinterpret_cast<DWORD_PTR>(form));

        if (design.picture == ControlPicture::ProgramIcon) {
            if (!set.programIcon_) {
                const int size = MulDiv(kProgramIconPixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
                set.programIcon_.reset(static_cast<HICON>(LoadImageW(
                    set.resources_, MAKEINTRESOURCEW(IDI_SNAPMOTH), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
            }
        } else if (design.picture != ControlPicture::None) {
            set.SetPicture(design.ref(),
                           loadPicture(set.resources_, design.picture, design.has(control_flag::kDisabled)));
        }
        if (!design.toolTip.empty()) set.SetToolTip(design.ref(), design.toolTip);
    }
    return set;
}

}  // namespace snapmoth
