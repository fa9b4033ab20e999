// The program's command line, read before any window system is touched, so
// that --help and --version work without a display.
#pragma once

#include <optional>
#include <span>

namespace tarnwick::ui {

// Returns the exit status when the arguments end the program (--help,
// --version: 0; an unknown argument: usage on standard error, 2), or nothing
// when the window should open. Qt's own options (-platform NAME and the
// like) are left for QApplication.
std::optional<int> HandleCommandLine(std::span<char* const> aArgs);

}  // namespace tarnwick::ui
