// The program's entry: one instance, the temporary directory, the settings, the main window.
#pragma once

namespace snapmoth {

// Runs the program; returns the process exit code.
int Main();

}  // namespace snapmoth
