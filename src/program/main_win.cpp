// Snapmoth.exe takes no arguments.
#include "program/startup_win.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return snapmoth::Main(); }
