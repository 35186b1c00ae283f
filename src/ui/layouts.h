// The controls of the program's three windows: the settings panel frmMain, the hotkey picker
// frmKey and the recording indicator frmVideo.
#pragma once

#include "ui/layout.h"

namespace snapmoth {

const FormLayout& frmMainLayout();
const FormLayout& frmKeyLayout();
const FormLayout& frmVideoLayout();

}  // namespace snapmoth
