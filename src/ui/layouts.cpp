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

constexpr ControlRef kFraHot{L"fraHot"};

// One table row, written as the control's kind, name and place followed by what sets it apart.
class Row {
    // Defined before its users: clang evaluates them in constant expressions as it reads them.
    template <class Change>
    constexpr Row change(Change f) const {
        Row row = *this;
        f(row.design_);
        return row;
    }

public:
    constexpr Row(Kind kind, std::wstring_view name, int index, TwipsRect bounds) {
        design_.kind = kind;
        design_.name = name;
        design_.index = index;
        design_.bounds = bounds;
    }
    constexpr Row inside(ControlRef box) const { return change([&](ControlDesign& s) { s.container = box; }); }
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

constexpr Row label(std::wstring_view name, TwipsRect bounds, int index = kNoIndex) {
    return {Kind::Label, name, index, bounds};
}
constexpr Row frame(std::wstring_view name, TwipsRect bounds) { return {Kind::Frame, name, kNoIndex, bounds}; }
constexpr Row pictureBox(std::wstring_view name, TwipsRect bounds) {
    return {Kind::PictureBox, name, kNoIndex, bounds};
}
constexpr Row button(std::wstring_view name, TwipsRect bounds, int index = kNoIndex) {
    return {Kind::CommandButton, name, index, bounds};
}
constexpr Row option(std::wstring_view name, int index, TwipsRect bounds) {
    return {Kind::OptionPushButton, name, index, bounds};
}
constexpr Row list(std::wstring_view name, TwipsRect bounds) { return {Kind::DropDownList, name, kNoIndex, bounds}; }

// frmMain: the hidden buffers and lists first, then the settings panel from top to bottom.
constexpr ControlDesign kFrmMainControls[] = {
    pictureBox(L"Picture1", {0, 0, 1095, 735}).with(kHidden),
    pictureBox(L"picTemp", {4080, 0, 320, 240}).with(kHidden),
    pictureBox(L"picSave", {4560, 0, 315, 225}).with(kHidden),
    list(L"cmbFormat", {7080, 5760, 2055, 315}).with(kHidden),
    label(L"Label3", {4680, 5760, 855, 375}).caption(L"Format :").font(kLinkFont).with(kHidden),
    list(L"cmbLng", {7440, 40, 1815, 315}).with(kHidden),
    label(L"lblLng", {6105, 55, 1215, 255}).caption(L"Language :").font(kComicSans9).with(kHidden),

    label(L"lblDescr", {240, 360, 8895, 2775}).font(kComicSans975),

    frame(L"fraHot", {120, 3240, 4500, 2070}),
    label(L"Label1", {120, 165, 3135, 375}, 0).inside(kFraHot).caption(L"Your Shot2Draw Key :").font(kLinkFont),
    pictureBox(L"Picture3", {3300, 120, 1095, 360}).inside(kFraHot).with(kNoBorder),
    button(L"cmdModify", {0, 60, 1050, 255}, 0).inside({L"Picture3"}).caption(L"Modify"),
    label(L"lblStringKey", {60, 540, 4335, 420}, 0).inside(kFraHot).with(kSingleBorder | kCentred)
        .font(kKeyNameFont).fore(kHighlightText).back(kGrayText),
    label(L"Label1", {180, 1200, 3135, 375}, 1).inside(kFraHot).caption(L"Your Shot2Film Key :").font(kLinkFont),
    button(L"cmdModify", {3360, 1200, 1050, 255}, 1).inside(kFraHot).caption(L"Modify"),
    label(L"lblStringKey", {120, 1575, 4335, 420}, 1).inside(kFraHot).with(kSingleBorder | kCentred)
        .font(kKeyNameFont).fore(kHighlightText).back(kGrayText),

    frame(L"Frame1", {4680, 3240, 4500, 1095}),
    label(L"Label2", {120, 165, 4215, 375}).inside({L"Frame1"}).caption(L"Screen to Image :").with(kCentred)
        .font(kLinkFont),
    pictureBox(L"Picture2", {120, 540, 4215, 495}).inside({L"Frame1"}).with(kNoBorder),
    option(L"optScreen", 0, {600, 0, 1575, 420}).inside({L"Picture2"}).caption(L"Entire screen"),
    option(L"optScreen", 1, {2160, 0, 1575, 420}).inside({L"Picture2"}).caption(L"Active Window"),

    label(L"lblAction", {4680, 4560, 2415, 375}).caption(L"Ouvrir l'image écran avec :").font(kLinkFont),
    label(L"lblPrg", {7080, 4560, 2100, 345}).with(kSingleBorder | kCentred | kClickable).font(kProgramNameFont)
        .fore(kHighlight),
    label(L"lblActionV", {4680, 4920, 2415, 375}).caption(L"Ouvrir la vidéo avec :").font(kLinkFont),
    label(L"lblPrgV", {7080, 4920, 2100, 345}).with(kSingleBorder | kCentred | kClickable).font(kProgramNameFont)
        .fore(kHighlight),

    pictureBox(L"Picture4", {600, 6840, 8175, 855}).picture(ControlPicture::ProgramIcon),
    Row(Kind::CheckBox, L"chkShowMe", kNoIndex, {120, 8520, 5295, 315}).caption(L"Check1"),
    label(L"lblUninstall", {5560, 8520, 3735, 255}).caption(L"Label3").with(kRightAligned | kClickable)
        .font(kLinkFont),
};

constexpr FormLayout kFrmMain{
    .name = L"frmMain",
    .caption = L"Snapmoth",
    .clientWidth = 9465,
    .clientHeight = 8925,
    .icon = ControlPicture::ProgramIcon,
    .controls = kFrmMainControls,
};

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
ControlDesign boardButton(const BoardKey& key) {
    const std::wstring_view caption = !key.sign.empty()               ? key.sign
                                      : key.arrow != ArrowPicture::None ? std::wstring_view{}
                                                                        : std::wstring_view{L"Option1"};
    return option(L"optKey", key.index, {key.left, key.top, key.width, key.height})
        .inside({L"Picture2"})
        .caption(caption)
        .with(kDisabled)
        .font(kBoardFont)
        .picture(pictureOf(key.arrow));
}

std::vector<ControlDesign> frmKeyControls() {
    std::vector<ControlDesign> controls = {
        label(L"Label2", {0, 120, 13095, 615}).caption(L"Hint the new key you want to configured to capture screen")
            .with(kCentred).font(kComicSans12Bold).fore(kHighlight),
        pictureBox(L"Picture2", {30, 840, 13020, 2295}),
    };
    for (const BoardKey& key : kKeyBoard) controls.push_back(boardButton(key));
    const ControlDesign rest[] = {
        label(L"lblWarning", {120, 3480, 4455, 735}).caption(L"Label3").font(kWarningFont)
            .fore(Colour::rgb(192, 0, 192)),
        frame(L"fraHot", {4800, 3240, 3975, 1110}),
        label(L"Label1", {120, 165, 3735, 375}).inside(kFraHot).caption(L"Your Shot2Draw Key :").with(kCentred)
            .font(kLinkFont),
        label(L"lblStringKey", {60, 540, 3855, 420}).inside(kFraHot).with(kSingleBorder | kCentred).font(kKeyNameFont),
        label(L"lblKey", {8880, 3600, 615, 375}).with(kHidden | kSingleBorder),
        pictureBox(L"Picture1", {10200, 3600, 2820, 460}).with(kNoBorder),
        button(L"cmdUndo", {0, 0, 1335, 375}).inside({L"Picture1"}).caption(L"Undo"),
        button(L"cmdApply", {1440, 0, 1335, 375}).inside({L"Picture1"}).caption(L"Apply").with(kDisabled),
    };
    controls.insert(controls.end(), std::begin(rest), std::end(rest));
    return controls;
}

constexpr ControlDesign kFrmVideoControls[] = {
    label(L"Label1", {120, 120, 3855, 375}).with(kCentred),
    button(L"cmdStop", {1800, 580, 495, 345}).picture(ControlPicture::Stop).toolTip(L"Stop"),
    // Below the first client area: it shows once the encoder makes the window taller.
    Row(Kind::Image, L"Image1", kNoIndex, {120, 960, 4455, 3255}),
};

constexpr FormLayout kFrmVideo{
    .name = L"frmVideo",
    .caption = L"Shot2Film",
    .clientWidth = 4095,
    .clientHeight = 930,
    .icon = ControlPicture::None,
    .controls = kFrmVideoControls,
};

}  // namespace

const FormLayout& frmMainLayout() { return kFrmMain; }

const FormLayout& frmKeyLayout() {
    static const std::vector<ControlDesign> controls = frmKeyControls();
    static const FormLayout layout{
        .name = L"frmKey",
        .caption = L"Shot2Draw - HotKey",
        .clientWidth = 13080,
        .clientHeight = 4425,
        .icon = ControlPicture::None,
        .controls = controls,
    };
    return layout;
}

const FormLayout& frmVideoLayout() { return kFrmVideo; }

}  // namespace snapmoth
