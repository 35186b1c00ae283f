// The controls of the program's three windows: the settings panel frmMain, the hotkey picker
// frmKey and the recording indicator frmVideo. Each window's controls are one enumeration, named
// as the program knows them; a member of a control array carries its index in its name
// (cmdModify0, optKey42), after an underscore when the array's name ends in a digit (Label1_0).
#pragma once

#include "hotkeys/key_board.h"
#include "ui/layout.h"

namespace snapmoth {

enum class MainControl {
    // The hidden buffers and lists.
    Picture1,
    picTemp,
    picSave,
    cmbFormat,
    Label3,
    cmbLng,
    lblLng,
    // The settings panel, from top to bottom.
    lblDescr,
    fraHot,
    Label1_0,
    Label1_1,
    Picture3,
    cmdModify0,
    cmdModify1,
    lblStringKey0,
    lblStringKey1,
    Frame1,
    Label2,
    Picture2,
    optScreen0,
    optScreen1,
    lblAction,
    lblPrg,
    lblActionV,
    lblPrgV,
    Picture4,
    chkShowMe,
    lblUninstall,
};
inline constexpr int kMainControlCount = static_cast<int>(MainControl::lblUninstall) + 1;

constexpr MainControl Label1(int index) { return Member(MainControl::Label1_0, index); }
constexpr MainControl cmdModify(int index) { return Member(MainControl::cmdModify0, index); }
constexpr MainControl lblStringKey(int index) { return Member(MainControl::lblStringKey0, index); }
constexpr MainControl optScreen(int index) { return Member(MainControl::optScreen0, index); }

enum class KeyControl {
    Label2,
    Picture2,
    optKey0,
    optKeyLast = optKey0 + kBoardKeyCount - 1,  // optKey42
    lblWarning,
    fraHot,
    Label1,
    lblStringKey,
    lblKey,
    Picture1,
    cmdUndo,
    cmdApply,
};
inline constexpr int kKeyControlCount = static_cast<int>(KeyControl::cmdApply) + 1;

constexpr KeyControl optKey(int index) { return Member(KeyControl::optKey0, index); }

enum class VideoControl {
    Label1,
    cmdStop,
    Image1,
};
inline constexpr int kVideoControlCount = static_cast<int>(VideoControl::Image1) + 1;

const FormLayoutOf<MainControl>& frmMainLayout();
const FormLayoutOf<KeyControl>& frmKeyLayout();
const FormLayoutOf<VideoControl>& frmVideoLayout();

}  // namespace snapmoth
