// Runs a program of the build and collects its exit status and output.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tarnwick::test {

struct ProcessResult {
    int m_nExitCode = -1;  // -1 when it did not exit normally
    int m_nSignal = 0;     // the signal that ended it, or 0
    std::string m_strStdout;
    std::string m_strStderr;
};

// Where a process's standard input and output come from and go to.
struct ProcessIo {
    std::string m_strStdin = "/dev/null";
    std::string m_strStdout;     // a path to write to; empty: collected in m_strStdout
    bool m_bCloseStdout = false;  // started with descriptor 1 closed

    static ProcessIo Stdin(std::string strPath) { return {std::move(strPath), {}, false}; }
    static ProcessIo Stdout(std::string strPath) { return {"/dev/null", std::move(strPath), false}; }
    static ProcessIo ClosedStdout() { return {"/dev/null", {}, true}; }
};

// Runs aArgs[0] (a path) with the arguments and waits for it. aEnv entries
// "NAME=value" are added to the environment.
ProcessResult RunProcess(const std::vector<std::string>& aArgs, const std::vector<std::string>& aEnv = {},
                         const ProcessIo& io = {});

}  // namespace tarnwick::test
