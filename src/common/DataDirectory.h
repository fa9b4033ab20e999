// Finding the data files (bin_rule_data/, sound/) that the engine opens by
// paths relative to the current directory.
#pragma once

#include <string>

namespace tarnwick {

// When the current directory holds no bin_rule_data/, changes to the first of
// these that does: the directory of the running executable, then the installed
// data directory. Returns the directory finally in use.
std::string EnterDataDirectory();

// Changes to strDir; returns 1 on success, 0 (with errno set) otherwise.
int EnterDirectory(const std::string& strDir);

}  // namespace tarnwick
