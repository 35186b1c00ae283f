#include "ui/layouts.h"

#include "hotkeys/key_board.h"

#include <vector>

namespace snapmoth {
namespace {

using namespace control_flag;
using Kind = ControlKind;

constexpr FontDesign kComicSans9{L"Comic Sans MS", 9};
constexpr FontDesign kComicSans975{L"Comic Sans MS", 9.75};
constexpr FontDesign kComicSans12Bold{L"Comic Sans MS", 12, true};
constexpr FontDesign kKeyNameFont{L"MS Sans Serif", 12, true};
constexpr FontDesign kProgramNameFont{L"MS Sans Serif", 9.75, true};
constexpr FontDesign kWarningFont{L"MS Sans Serif", 9.75, true};
constexpr FontDesign kBoardFont{L"MS Sans Serif", 8.25, true};

constexpr Colour kHighlight = Colour::system(SystemColour::Highlight);
constexpr Colour kHighlightText = Colour::system(SystemColour::HighlightText);
constexpr Colour kGrayText = Colour::system(SystemColour::GrayText);

// One table row, written as the control's kind, enumerator and place followed by what sets it
// apart.
template <class Id>
class Row {
    // Defined before its users: clang evaluates them in constant expressions as it reads them.
    template <class Change>
    constexpr Row change(Change f) const {
        Row row = *this;
        f(row.design_);
        return row;
    }

public:
    constexpr Row(Kind kind, Id id, TwipsRect bounds) {
        design_.kind = kind;
        design_.id = static_cast<int>(id);
        design_.bounds = bounds;
    }
    constexpr Row inside(Id box) const { return change([&](ControlDesign& s) { s.container = static_cast<int>(box); }); }
    constexpr Row caption(std::wstring_view text) const { return change([&](ControlDesign& s) { s.caption = text; }); }
    constexpr Row with(unsigned flags) const { return change([&](ControlDesign& s) { s.flags |= flags; }); }
    constexpr Row font(const FontDesign& font) const { return change([&](ControlDesign& s) { s.font = font; }); }
    constexpr Row fore(Colour colour) const { return change([&](ControlDesign& s) { s.foreColour = colour; }); }
    constexpr Row back(Colour colour) const { return change([&](ControlDesign& s) { s.backColour = colour; }); }
    constexpr Row picture(ControlPicture p) const { return change([&](ControlDesign& s) { s.picture = p; }); }
    constexpr Row toolTip(std::wstring_view tip) const { return change([&](ControlDesign& s) { s.toolTip = tip; }); }
    constexpr operator ControlDesign() const { return design_; }

private:
    ControlDesign design_{};
};

template <class Id>
constexpr Row<Id> label(Id id, TwipsRect bounds) { return {Kind::Label, id, bounds}; }
template <class Id>
constexpr Row<Id> frame(Id id, TwipsRect bounds) { return {Kind::Frame, id, bounds}; }
template <class Id>
constexpr Row<Id> pictureBox(Id id, TwipsRect bounds) { return {Kind::PictureBox, id, bounds}; }
template <class Id>
constexpr Row<Id> button(Id id, TwipsRect bounds) { return {Kind::CommandButton, id, bounds}; }
template <class Id>
constexpr Row<Id> option(Id id, TwipsRect bounds) { return {Kind::OptionPushButton, id, bounds}; }
template <class Id>
constexpr Row<Id> list(Id id, TwipsRect bounds) { return {Kind::DropDownList, id, bounds}; }

using M = MainControl;

// frmMain: the hidden buffers and lists first, then the settings panel from top to bottom.
constexpr ControlDesign kFrmMainControls[] = {
    pictureBox(M::Picture1, {0, 0, 1095, 735}).with(kHidden),
    pictureBox(M::picTemp, {4080, 0, 320, 240}).with(kHidden),
    pictureBox(M::picSave, {4560, 0, 315, 225}).with(kHidden),
    list(M::cmbFormat, {7080, 5760, 2055, 315}).with(kHidden),
    label(M::Label3, {4680, 5760, 855, 375}).caption(L"Format :").font(kLinkFont).with(kHidden),
    list(M::cmbLng, {7440, 40, 1815, 315}).with(kHidden),
    label(M::lblLng, {6105, 55, 1215, 255}).caption(L"Language :").font(kComicSans9).with(kHidden),

    label(M::lblDescr, {240, 360, 8895, 2775}).font(kComicSans975),

    frame(M::fraHot, {120, 3240, 4500, 2070}),
    label(M::Label1_0, {120, 165, 3135, 375}).inside(M::fraHot).caption(L"Your Shot2Draw Key :").font(kLinkFont),
    pictureBox(M::Picture3, {3300, 120, 1095, 360}).inside(M::fraHot).with(kNoBorder),
    button(M::cmdModify0, {0, 60, 1050, 255}).inside(M::Picture3).caption(L"Modify"),
    label(M::lblStringKey0, {60, 540, 4335, 420}).inside(M::fraHot).with(kSingleBorder | kCentred)
        .font(kKeyNameFont).fore(kHighlightText).back(kGrayText),
    label(M::Label1_1, {180, 1200, 3135, 375}).inside(M::fraHot).caption(L"Your Shot2Film Key :").font(kLinkFont),
    button(M::cmdModify1, {3360, 1200, 1050, 255}).inside(M::fraHot).caption(L"Modify"),
    label(M::lblStringKey1, {120, 1575, 4335, 420}).inside(M::fraHot).with(kSingleBorder | kCentred)
        .font(kKeyNameFont).fore(kHighlightText).back(kGrayText),

    frame(M::Frame1, {4680, 3240, 4500, 1095}),
    label(M::Label2, {120, 165, 4215, 375}).inside(M::Frame1).caption(L"Screen to Image :").with(kCentred)
        .font(kLinkFont),
    pictureBox(M::Picture2, {120, 540, 4215, 495}).inside(M::Frame1).with(kNoBorder),
    option(M::optScreen0, {600, 0, 1575, 420}).inside(M::Picture2).caption(L"Entire screen"),
    option(M::optScreen1, {2160, 0, 1575, 420}).inside(M::Picture2).caption(L"Active Window"),

    label(M::lblAction, {4680, 4560, 2415, 375}).caption(L"Ouvrir l'image écran avec :").font(kLinkFont),
    label(M::lblPrg, {7080, 4560, 2100, 345}).with(kSingleBorder | kCentred | kClickable).font(kProgramNameFont)
        .fore(kHighlight),
    label(M::lblActionV, {4680, 4920, 2415, 375}).caption(L"Ouvrir la vidéo avec :").font(kLinkFont),
    label(M::lblPrgV, {7080, 4920, 2100, 345}).with(kSingleBorder | kCentred | kClickable).font(kProgramNameFont)
        .fore(kHighlight),

    pictureBox(M::Picture4, {600, 6840, 8175, 855}).picture(ControlPicture::ProgramIcon),
    Row(Kind::CheckBox, M::chkShowMe, {120, 8520, 5295, 315}).caption(L"Check1"),
    label(M::lblUninstall, {5560, 8520, 3735, 255}).caption(L"Label3").with(kRightAligned | kClickable)
        .font(kLinkFont),
};

constexpr FormLayoutOf<MainControl> kFrmMain{{
    .name = L"frmMain",
    .caption = L"Snapmoth",
    .clientWidth = 9465,
    .clientHeight = 8925,
    .icon = ControlPicture::ProgramIcon,
    .controlCount = kMainControlCount,
    .controls = kFrmMainControls,
}};

ControlPicture pictureOf(ArrowPicture arrow) {
    switch (arrow) {
    case ArrowPicture::Left: return ControlPicture::ArrowLeft;
    case ArrowPicture::Right: return ControlPicture::ArrowRight;
    case ArrowPicture::Up: return ControlPicture::ArrowUp;
    case ArrowPicture::Down: return ControlPicture::ArrowDown;
    case ArrowPicture::None: break;
    }
    return ControlPicture::None;
}

// The board's buttons carry "Option1" at design; the picker's load names them after their keys.
// A name of two words too wide for its key ("NUM LOCK", "PAGE DOWN") takes two lines.
ControlDesign boardButton(const BoardKey& key) {
    const std::wstring_view caption = !key.sign.empty()               ? key.sign
                                      : key.arrow != ArrowPicture::None ? std::wstring_view{}
                                                                        : std::wstring_view{L"Option1"};
    return option(optKey(key.index), {key.left, key.top, key.width, key.height})
        .inside(KeyControl::Picture2)
        .caption(caption)
        .with(kDisabled | kWordWrap)
        .font(kBoardFont)
        .picture(pictureOf(key.arrow));
}

using K = KeyControl;

std::vector<ControlDesign> frmKeyControls() {
    std::vector<ControlDesign> controls = {
        label(K::Label2, {0, 120, 13095, 615}).caption(L"Hint the new key you want to configured to capture screen")
            .with(kCentred).font(kComicSans12Bold).fore(kHighlight),
        pictureBox(K::Picture2, {30, 840, 13020, 2295}),
    };
    for (const BoardKey& key : kKeyBoard) controls.push_back(boardButton(key));
    const ControlDesign rest[] = {
        label(K::lblWarning, {120, 3480, 4455, 735}).caption(L"Label3").font(kWarningFont)
            .fore(Colour::rgb(192, 0, 192)),
        frame(K::fraHot, {4800, 3240, 3975, 1110}),
        label(K::Label1, {120, 165, 3735, 375}).inside(K::fraHot).caption(L"Your Shot2Draw Key :").with(kCentred)
            .font(kLinkFont),
        label(K::lblStringKey, {60, 540, 3855, 420}).inside(K::fraHot).with(kSingleBorder | kCentred)
            .font(kKeyNameFont),
        label(K::lblKey, {8880, 3600, 615, 375}).with(kHidden | kSingleBorder),
        pictureBox(K::Picture1, {10200, 3600, 2820, 460}).with(kNoBorder),
        button(K::cmdUndo, {0, 0, 1335, 375}).inside(K::Picture1).caption(L"Undo"),
        button(K::cmdApply, {1440, 0, 1335, 375}).inside(K::Picture1).caption(L"Apply").with(kDisabled),
    };
    controls.insert(controls.end(), std::begin(rest), std::end(rest));
    return controls;
}

using V = VideoControl;

constexpr ControlDesign kFrmVideoControls[] = {
    label(V::Label1, {120, 120, 3855, 375}).with(kCentred),
    button(V::cmdStop, {1800, 580, 495, 345}).picture(ControlPicture::Stop).toolTip(L"Stop"),
    // Below the first client area: it shows once the encoder makes the window taller.
    Row(Kind::Image, V::Image1, {120, 960, 4455, 3255}),
};

constexpr FormLayoutOf<VideoControl> kFrmVideo{{
    .name = L"frmVideo",
    .caption = L"Shot2Film",
    .clientWidth = 4095,
    .clientHeight = 930,
    .icon = ControlPicture::None,
    .controlCount = kVideoControlCount,
    .controls = kFrmVideoControls,
}};

}  // namespace

const FormLayoutOf<MainControl>& frmMainLayout() { return kFrmMain; }

const FormLayoutOf<KeyControl>& frmKeyLayout() {
    static const std::vector<ControlDesign> controls = frmKeyControls();
    static const FormLayoutOf<KeyControl> layout{{
        .name = L"frmKey",
        .caption = L"Shot2Draw - HotKey",
        .clientWidth = 13080,
        .clientHeight = 4425,
        .icon = ControlPicture::None,
        .controlCount = kKeyControlCount,
        .controls = controls,
    }};
    return layout;
}

const FormLayoutOf<VideoControl>& frmVideoLayout() { return kFrmVideo; }

}  // namespace snapmoth
