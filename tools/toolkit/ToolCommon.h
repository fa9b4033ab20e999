// Conventions the command-line tools share: --version, the wording of an
// unknown option, the limits of --syslog, and standard output that cannot
// take rows.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// "--version": prints "PROGRAM VERSION" on standard output.
void PrintVersion(std::string_view szProgram);

// The complaint about an argument that no option of the tool matches.
std::string UnknownOptionText(std::string_view szArg);

// What is wrong with a --syslog value (the settings hold a server name of at
// most 15 characters), or nullptr when it is good.
const char* SyslogServerProblem(std::string_view szServer);

// Returns 1 when standard output is open; otherwise says so, naming the
// program, and returns 0.
int CheckStandardOutput(std::string_view szProgram);

// "PROGRAM: standard output: <reason>" on standard error.
void ReportWriteError(std::string_view szProgram, int nErrno);

}  // namespace tarnwick
