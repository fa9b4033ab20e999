/*
 * Chooses the directory the data files are opened from: the current directory when it holds a
 * bin_rule_data subdirectory, otherwise the first of the executable's directory and the install
 * directory that holds one and can be entered.
 */
#include "common/DataDirectory.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#ifndef TARNWICK_DATA_INSTALL_DIR
#define TARNWICK_DATA_INSTALL_DIR "/usr/local/share/tarnwick"
#endif

namespace tarnwick {
namespace {

bool HoldsRuleData(const std::string& strDir)
{
    struct stat st {};
    // stat follows symbolic links, so a linked bin_rule_data counts; a missing entry or a plain
    // file gives false.
    return ::stat((strDir + "/bin_rule_data").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExecutableDirectory()
{
    char szPath[PATH_MAX];
    // readlink writes no terminator, so one byte is kept back and the string is built from the
    // returned length n; a failure gives an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", szPath, sizeof szPath - 1);
    if (n <= 0)
        return {};
    std::string strPath(szPath, static_cast<size_t>(n));
    const size_t nSlash = strPath.rfind('/');
    // "/opt/t/bin/tool" gives "/opt/t/bin", but "/tool" gives an empty string, which
    // EnterDataDirectory skips.
    return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash);
}

std::string CurrentDirectory()
{
    char szPath[PATH_MAX];
    // When getcwd fails (a path longer than PATH_MAX), "." is reported instead.
    return ::getcwd(szPath, sizeof szPath) ? std::string(szPath) : std::string(".");
}

}  // namespace

int EnterDirectory(const std::string& strDir)
{
    return ::chdir(strDir.c_str()) == 0 ? 1 : 0;
}

std::string EnterDataDirectory()
{
    if (HoldsRuleData("."))
        return CurrentDirectory();
    for (const std::string& strDir : {ExecutableDirectory(), std::string(TARNWICK_DATA_INSTALL_DIR)}) {
        if (!strDir.empty() && HoldsRuleData(strDir) && EnterDirectory(strDir))
            return strDir;
    }
    // Nothing found: the current directory is kept.
    return CurrentDirectory();
}

}  // namespace tarnwick
