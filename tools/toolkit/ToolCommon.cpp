/*
 * Holds helpers the command-line tools share: printing the version, wording an unknown option,
 * checking a --syslog server value against the settings' text size, and checking standard output
 * and reporting errors on it.
 */
#include "toolkit/ToolCommon.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/TarnwickState.h"

namespace tarnwick {

void PrintVersion(std::string_view szProgram)
{
    // %.* is used because a string_view need not end in a null byte.
    std::printf("%.*s %s\n", static_cast<int>(szProgram.size()), szProgram.data(), TARNWICK_VERSION);
}

std::string UnknownOptionText(std::string_view szArg)
{
    return "unknown option " + std::string(szArg);
}

const char* SyslogServerProblem(std::string_view szServer)
{
    if (szServer.empty())
        return "--syslog needs a host";
    if (szServer.size() > CTarnwickState::kServerTextSize - 1)
        return "--syslog takes at most 15 characters";
    return nullptr;
}

int CheckStandardOutput(std::string_view szProgram)
{
    // A closed descriptor 1 would be handed to the next file opened, and rows
    // would go there.
    if (::fcntl(1, F_GETFD) != -1)
        return 1;
    // For a descriptor that is not open, fcntl fails with EBADF, which becomes the reason printed.
    ReportWriteError(szProgram, errno);
    return 0;
}

void ReportWriteError(std::string_view szProgram, int nErrno)
{
    std::fprintf(stderr, "%.*s: standard output: %s\n", static_cast<int>(szProgram.size()), szProgram.data(),
                 std::strerror(nErrno));
}

}  // namespace tarnwick
