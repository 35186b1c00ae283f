// The layouts built into real windows, read back the way a screen reader or the window inspector
// sees them: class, text, place in pixels, visibility and state; and the plumbing a form relies
// on (notifications through containers, colours, pictures, tooltips).
#include "hotkeys/key_board.h"
#include "ui/layout_builder_win.h"
#include "ui/layouts.h"
#include "ui/twips.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace snapmoth {
namespace {

constexpr UINT kDpi = 96;

using M = MainControl;
using K = KeyControl;
using V = VideoControl;

// A top-level window standing in for a form: its procedure offers every message to the control
// set first, as the program's forms do, and keeps the WM_COMMANDs that reach it. One window class
// serves every form, so the procedure knows the set only by its untyped base.
class FormWindow {
public:
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    HWND window() const { return window_; }
    std::vector<std::pair<int, int>> commands;  // control id, notification code

protected:
    FormWindow(const FormLayout& layout, UINT dpi) {
        static const ATOM atom = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &FormWindow::windowProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
            wc.lpszClassName = L"SnapmothLayoutTestForm";
            return RegisterClassExW(&wc);
        }();
        (void)atom;
        RECT frame{0, 0, TwipsToPixels(layout.clientWidth, dpi), TwipsToPixels(layout.clientHeight, dpi)};
        AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
        window_ = CreateWindowExW(0, L"SnapmothLayoutTestForm", L"layout test", kStyle, 0, 0, frame.right - frame.left,
                                  frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    }
    ~FormWindow() { DestroyWindow(window_); }

    void show(ControlSetBase& set) {
        set_ = &set;
        ShowWindow(window_, SW_SHOWNOACTIVATE);
        UpdateWindow(window_);
    }

private:
    // Without a caption Wine leaves the window unmanaged, and destroying it does not wait for a
    // window manager that is not there.
    static constexpr DWORD kStyle = WS_POPUP | WS_BORDER;

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        }
        auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && self->set_) {
            if (const auto handled = self->set_->HandleMessage(message, wParam, lParam)) return *handled;
            if (message == WM_COMMAND) {
                self->commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
                return 0;
            }
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
    ControlSetBase* set_ = nullptr;
};

template <class Id>
class TestForm : public FormWindow {
public:
    explicit TestForm(const FormLayoutOf<Id>& layout, UINT dpi = kDpi) : FormWindow(layout, dpi) {
        controls = BuildControls(window(), layout, dpi);
        show(controls);
    }

    HWND operator[](Id control) const { return controls[control]; }

    // Where the control is, in pixels of the form's client area.
    RECT placeOf(Id control) const {
        RECT r{};
        GetWindowRect(controls[control], &r);
        MapWindowPoints(HWND_DESKTOP, window(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    ControlSet<Id> controls;
};

std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring textOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool sameClass(const std::wstring& a, const wchar_t* b) {
    return CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

// The control's enumerator, for the failure messages.
template <class Id>
std::string name(Id control) {
    return "control " + std::to_string(static_cast<int>(control));
}

template <class Id>
struct Expected {
    Id control;
    const wchar_t* className;
    const wchar_t* text;
    RECT place;  // left, top, right, bottom in the form's client area
    bool visible;
};

template <class Id>
void expectControls(const TestForm<Id>& form, std::initializer_list<Expected<Id>> cases) {
    for (const Expected<Id>& e : cases) {
        SCOPED_TRACE(name(e.control));
        const HWND window = form[e.control];
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(sameClass(classOf(window), e.className)) << "class";
        EXPECT_EQ(textOf(window), e.text);
        const RECT r = form.placeOf(e.control);
        EXPECT_EQ(r.left, e.place.left);
        EXPECT_EQ(r.top, e.place.top);
        EXPECT_EQ(r.right - r.left, e.place.right - e.place.left) << "width";
        EXPECT_EQ(r.bottom - r.top, e.place.bottom - e.place.top) << "height";
        EXPECT_EQ(IsWindowVisible(window) != FALSE, e.visible) << "visible";
    }
}

// A 32-bit DIB section to paint controls into with WM_PRINTCLIENT, read back pixel by pixel.
class Canvas {
public:
    Canvas(int width, int height) : width_(width) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_.reset(CreateCompatibleDC(nullptr));
        bitmap_.reset(CreateDIBSection(dc_.get(), &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0));
        previous_ = SelectObject(dc_.get(), bitmap_.get());
    }
    ~Canvas() { SelectObject(dc_.get(), previous_); }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return dc_.get(); }
    void paint(HWND control) const {
        SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_.get()), PRF_CLIENT | PRF_ERASEBKGND);
        GdiFlush();
    }
    COLORREF at(int x, int y) const {
        const DWORD bgrx = bits_[y * width_ + x];
        return RGB((bgrx >> 16) & 0xff, (bgrx >> 8) & 0xff, bgrx & 0xff);
    }

private:
    int width_;
    UniqueDc dc_;
    UniqueBitmap bitmap_;
    HGDIOBJ previous_ = nullptr;
    DWORD* bits_ = nullptr;
};

COLORREF brushColour(HBRUSH brush) {
    LOGBRUSH info{};
    GetObjectW(brush, sizeof info, &info);
    return info.lbColor;
}

TEST(LayoutBuilder, SettingsWindowControlsSitWhereTheLayoutPutsThem) {
    TestForm form(frmMainLayout());
    expectControls(form, {
        {M::lblDescr, L"Static", L"", {16, 24, 16 + 593, 24 + 185}, true},
        {M::fraHot, L"Button", L"", {8, 216, 8 + 300, 216 + 138}, true},
        {M::Label1_0, L"Static", L"Your Shot2Draw Key :", {16, 227, 16 + 209, 227 + 25}, true},
        {M::cmdModify0, L"Button", L"Modify", {228, 228, 228 + 70, 228 + 17}, true},
        {M::lblStringKey1, L"Static", L"", {16, 321, 16 + 289, 321 + 28}, true},
        {M::optScreen1, L"Button", L"Active Window", {464, 252, 464 + 105, 252 + 28}, true},
        {M::lblPrg, L"Static", L"", {472, 304, 472 + 140, 304 + 23}, true},
        {M::Picture4, L"Static", L"", {40, 456, 40 + 545, 456 + 57}, true},
        {M::chkShowMe, L"Button", L"Check1", {8, 568, 8 + 353, 568 + 21}, true},
        // 5560 twips is 370.7 pixels.
        {M::lblUninstall, L"Static", L"Label3", {371, 568, 371 + 249, 568 + 17}, true},
        {M::Picture1, L"Static", L"", {0, 0, 73, 49}, false},
        {M::cmbFormat, L"ComboBox", L"", {472, 384, 472 + 137, 384 + 21}, false},
        {M::Label3, L"Static", L"Format :", {312, 384, 312 + 57, 384 + 25}, false},
        {M::lblLng, L"Static", L"Language :", {407, 4, 407 + 81, 4 + 17}, false},
    });
    for (const MainControl hidden : {M::picTemp, M::picSave, M::cmbLng}) {
        SCOPED_TRACE(name(hidden));
        EXPECT_FALSE(IsWindowVisible(form[hidden]));
    }

    // Containment is real: the controls are children of their frame or picture box.
    EXPECT_EQ(GetParent(form[M::cmdModify0]), form[M::Picture3]);
    EXPECT_EQ(GetParent(form[M::Picture3]), form[M::fraHot]);
    EXPECT_EQ(GetParent(form[M::optScreen1]), form[M::Picture2]);
    EXPECT_EQ(GetParent(form[M::Picture2]), form[M::Frame1]);
    EXPECT_EQ(GetParent(form[M::lblPrg]), form.window());
}

TEST(LayoutBuilder, ClicksInsideContainersReachTheFormWithTheControlsId) {
    TestForm form(frmMainLayout());
    struct Click {
        MainControl control;
        UINT message;
        int code;
    };
    for (const Click& click : {Click{M::cmdModify0, BM_CLICK, BN_CLICKED},
                               Click{M::cmdModify1, BM_CLICK, BN_CLICKED},
                               Click{M::optScreen1, BM_CLICK, BN_CLICKED},
                               Click{M::lblPrg, WM_LBUTTONDOWN, STN_CLICKED},
                               Click{M::lblUninstall, WM_LBUTTONDOWN, STN_CLICKED}}) {
        SCOPED_TRACE(name(click.control));
        form.commands.clear();
        SendMessageW(form[click.control], click.message, 0, 0);
        if (click.message == WM_LBUTTONDOWN) SendMessageW(form[click.control], WM_LBUTTONUP, 0, 0);
        const std::pair<int, int> expected{form.controls.ControlIdOf(click.control), click.code};
        ASSERT_EQ(form.commands.size(), 1u);
        EXPECT_EQ(form.commands[0], expected);
        EXPECT_EQ(form.controls.ControlOf(form.commands[0].first), click.control);
    }
    // The two capture-area buttons are one group: choosing one releases the other.
    SendMessageW(form[M::optScreen0], BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(form[M::optScreen0], BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(form[M::optScreen1], BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST(LayoutBuilder, KeyNameLabelsGetTheirColoursThroughTheirFrame) {
    TestForm form(frmMainLayout());
    const HWND frame = form[M::fraHot];
    Canvas canvas(8, 8);
    struct Case {
        MainControl control;
        int text;
        int background;
    };
    for (const Case& c : {Case{M::lblStringKey0, COLOR_HIGHLIGHTTEXT, COLOR_GRAYTEXT},
                          Case{M::lblStringKey1, COLOR_HIGHLIGHTTEXT, COLOR_GRAYTEXT}}) {
        SCOPED_TRACE(name(c.control));
        SetTextColor(canvas.dc(), RGB(1, 2, 3));
        SetBkColor(canvas.dc(), RGB(1, 2, 3));
        // Asked of the label's parent, as the static control asks when it paints.
        const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(frame, WM_CTLCOLORSTATIC,
                                                                 reinterpret_cast<WPARAM>(canvas.dc()),
                                                                 reinterpret_cast<LPARAM>(form[c.control])));
        EXPECT_EQ(GetTextColor(canvas.dc()), GetSysColor(c.text));
        EXPECT_EQ(GetBkColor(canvas.dc()), GetSysColor(c.background));
        EXPECT_EQ(brushColour(brush), GetSysColor(c.background));
    }
    // The program names: highlighted text on the window's own background.
    SendMessageW(form.window(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(canvas.dc()),
                 reinterpret_cast<LPARAM>(form[M::lblPrg]));
    EXPECT_EQ(GetTextColor(canvas.dc()), GetSysColor(COLOR_HIGHLIGHT));
    // A control the table gives no colours keeps the system's.
    EXPECT_EQ(form.controls.ControlColour(canvas.dc(), form[M::lblDescr]), nullptr);
}

TEST(LayoutBuilder, ProgramIconSitsInTheTopLeftCornerOfItsBox) {
    TestForm form(frmMainLayout());
    const HWND box = form[M::Picture4];
    RECT client{};
    GetClientRect(box, &client);
    Canvas canvas(client.right, client.bottom);
    canvas.paint(box);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    int iconPixels = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) iconPixels += canvas.at(x, y) != face;
    }
    EXPECT_GT(iconPixels, 48 * 48 / 4) << "no icon drawn at the top left";
    int strayPixels = 0;
    for (int y = 0; y < client.bottom; ++y) {
        for (int x = 48; x < client.right; ++x) strayPixels += canvas.at(x, y) != face;
    }
    EXPECT_EQ(strayPixels, 0) << "the icon is stretched or placed elsewhere";
}

TEST(LayoutBuilder, PickerBoardIsFortyThreeDisabledPushButtons) {
    TestForm form(frmKeyLayout());
    // Picture2 starts at (2, 56); its sunken border moves the board two more pixels in.
    expectControls(form, {
        {optKey(18), L"Button", L"Option1", {324, 158, 324 + 193, 158 + 41}, true},
        {optKey(19), L"Button", L"", {524, 165, 524 + 49, 165 + 25}, true},
        {optKey(35), L"Button", L"+", {668, 158, 668 + 49, 158 + 41}, true},
        {K::lblKey, L"Static", L"", {592, 240, 592 + 41, 240 + 25}, false},
        {K::cmdApply, L"Button", L"Apply", {776, 240, 776 + 89, 240 + 25}, true},
    });
    for (int i = 0; i < 43; ++i) {
        SCOPED_TRACE(i);
        const HWND key = form[optKey(i)];
        ASSERT_NE(key, nullptr);
        EXPECT_FALSE(IsWindowEnabled(key));
        const LONG style = GetWindowLongW(key, GWL_STYLE);
        EXPECT_EQ(style & BS_TYPEMASK, BS_AUTORADIOBUTTON);
        EXPECT_TRUE(style & BS_PUSHLIKE);
        const bool arrow = i >= 19 && i <= 22;
        EXPECT_EQ((style & BS_BITMAP) != 0, arrow);
        EXPECT_EQ(SendMessageW(key, BM_GETIMAGE, IMAGE_BITMAP, 0) != 0, arrow);
    }
    EXPECT_FALSE(IsWindowEnabled(form[K::cmdApply]));
    EXPECT_TRUE(IsWindowEnabled(form[K::cmdUndo]));

    // Greyed, an arrow is still an arrow: its middle shows the arrow and the background around it.
    for (int i = 19; i <= 22; ++i) {
        SCOPED_TRACE(i);
        const HWND key = form[optKey(i)];
        RECT client{};
        GetClientRect(key, &client);
        Canvas canvas(client.right, client.bottom);
        canvas.paint(key);
        std::set<COLORREF> colours;
        for (int y = client.bottom / 2 - 6; y <= client.bottom / 2 + 6; ++y) {
            for (int x = client.right / 2 - 10; x <= client.right / 2 + 10; ++x) colours.insert(canvas.at(x, y));
        }
        EXPECT_GE(colours.size(), 2u);
    }

    // The name of the key pressed is shown on green, orange or red.
    const HWND keyName = form[K::lblStringKey];
    RECT client{};
    GetClientRect(keyName, &client);
    Canvas canvas(client.right, client.bottom);
    for (const COLORREF colour : {COLORREF{0xC000}, COLORREF{0x80FF}, COLORREF{0xFF}}) {
        SCOPED_TRACE(colour);
        form.controls.SetBackColour(K::lblStringKey, colour);
        canvas.paint(keyName);
        EXPECT_EQ(canvas.at(1, 1), colour);
        EXPECT_EQ(canvas.at(client.right - 2, client.bottom - 2), colour);
    }
}

// What a button's caption needs: the text measured in the button's font, broken into lines
// where the button breaks it, against the button's client area less its frame (two pixels of
// edge and one of focus rectangle a side at 96 dots per inch).
struct CaptionFit {
    SIZE needed;
    SIZE room;
    bool fits() const { return needed.cx <= room.cx && needed.cy <= room.cy; }
};

CaptionFit captionFit(HWND button, UINT dpi) {
    const int margin = MulDiv(3, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
    RECT client{};
    GetClientRect(button, &client);
    const SIZE room{client.right - 2 * margin, client.bottom - 2 * margin};
    const std::wstring caption = textOf(button);
    const bool multiline = (GetWindowLongW(button, GWL_STYLE) & BS_MULTILINE) != 0;
    const WindowDc dc(button, GetDC(button));
    const ScopedSelect font(dc.get(), reinterpret_cast<HGDIOBJ>(SendMessageW(button, WM_GETFONT, 0, 0)));
    RECT measured{0, 0, room.cx, room.cy};
    DrawTextW(dc.get(), caption.c_str(), static_cast<int>(caption.size()), &measured,
              DT_CALCRECT | DT_NOPREFIX | (multiline ? DT_WORDBREAK : DT_SINGLELINE));
    return {{measured.right - measured.left, measured.bottom - measured.top}, room};
}

TEST(LayoutBuilder, EveryCaptionOfThePickersBoardIsShownWholeAtEveryDpi) {
    // The DPIs of the usual screens, and those the picker and the settings window shrink to on a
    // 1280-pixel screen at 144 and on a 1200-pixel high one at 192 (ui/window_fit).
    for (const UINT dpi : {96u, 120u, 139u, 144u, 185u, 192u}) {
        SCOPED_TRACE(testing::Message() << dpi << " dots per inch");
        TestForm form(frmKeyLayout(), dpi);
        for (const BoardKey& key : kKeyBoard) {
            // As the picker names them when it loads.
            SetWindowTextW(form[optKey(key.index)], std::wstring(BoardCaption(key)).c_str());
        }
        for (const BoardKey& key : kKeyBoard) {
            const HWND button = form[optKey(key.index)];
            const std::wstring caption = textOf(button);
            if (caption.empty()) continue;  // an arrow, shown as a picture
            const CaptionFit fit = captionFit(button, dpi);
            EXPECT_TRUE(fit.fits()) << "\"" << std::string(caption.begin(), caption.end()) << "\" needs "
                                    << fit.needed.cx << " x " << fit.needed.cy << " pixels, has " << fit.room.cx
                                    << " x " << fit.room.cy;
        }
    }
}

TEST(LayoutBuilder, IndicatorPreviewStretchesItsPictureAndStopHasItsTip) {
    TestForm form(frmVideoLayout());
    const HWND preview = form[V::Image1];
    // A 2 x 2 picture of four colours, stretched over 297 x 217 pixels.
    const COLORREF corners[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};
    UniqueBitmap picture;
    {
        const WindowDc screen(nullptr, GetDC(nullptr));
        picture.reset(CreateCompatibleBitmap(screen.get(), 2, 2));
        UniqueDc dc(CreateCompatibleDC(screen.get()));
        const ScopedSelect select(dc.get(), picture.get());
        for (int i = 0; i < 4; ++i) SetPixel(dc.get(), i % 2, i / 2, corners[i]);
    }
    form.controls.SetPicture(V::Image1, std::move(picture));
    const RECT place = form.placeOf(V::Image1);
    EXPECT_EQ(place.right - place.left, 297) << "the picture must not resize the control";
    EXPECT_EQ(place.bottom - place.top, 217);
    RECT client{};
    GetClientRect(form.window(), &client);
    EXPECT_GE(place.top, client.bottom) << "the preview lies below the first client area";
    Canvas canvas(297, 217);
    canvas.paint(preview);
    EXPECT_EQ(canvas.at(5, 5), corners[0]);
    EXPECT_EQ(canvas.at(291, 5), corners[1]);
    EXPECT_EQ(canvas.at(5, 211), corners[2]);
    EXPECT_EQ(canvas.at(291, 211), corners[3]);

    const HWND stop = form[V::cmdStop];
    EXPECT_TRUE(GetWindowLongW(stop, GWL_STYLE) & BS_BITMAP);
    EXPECT_NE(SendMessageW(stop, BM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    HWND tips = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL CALLBACK {
            if (sameClass(classOf(window), TOOLTIPS_CLASSW)) *reinterpret_cast<HWND*>(found) = window;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tips));
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(GetWindow(tips, GW_OWNER), form.window());
    wchar_t text[1024] = {};
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = form.window();
    tool.uId = reinterpret_cast<UINT_PTR>(stop);
    tool.lpszText = text;
    SendMessageW(tips, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(text, L"Stop");
}

TEST(LayoutBuilder, PlacesAndFontsFollowTheDpi) {
    TestForm form(frmVideoLayout(), 144);
    const RECT stop = form.placeOf(V::cmdStop);
    // 1800, 580, 495, 345 twips at 144 dots per inch; 49.5 and 34.5 round up.
    EXPECT_EQ(stop.left, 180);
    EXPECT_EQ(stop.top, 58);
    EXPECT_EQ(stop.right - stop.left, 50);
    EXPECT_EQ(stop.bottom - stop.top, 35);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(form[V::Label1], WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -17);  // 8.25 points at 144 dots per inch: 16.5 pixels

    form.controls.ApplyDpi(96);
    const RECT moved = form.placeOf(V::cmdStop);
    EXPECT_EQ(moved.left, 120);
    EXPECT_EQ(moved.right - moved.left, 33);
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(form[V::Label1], WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -11);
}

}  // namespace
}  // namespace snapmoth
