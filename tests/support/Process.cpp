/*
 * Runs a program as a child process and gathers what it did. RunProcess sets up the child's
 * descriptors with posix_spawn file actions: standard input comes from a path, standard output
 * goes to a file in a fresh CTempDir (or to a given path, or is closed), and standard error always
 * goes to a file there. The environment is the test's own plus the extra entries. After waitpid
 * returns, both files are read back into the ProcessResult before the temporary directory is
 * removed on return.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "support/TestSupport.h"

extern char** environ;

namespace tarnwick::test {

ProcessResult RunProcess(const std::vector<std::string>& aArgs, const std::vector<std::string>& aEnv,
                         const ProcessIo& io)
{
    ProcessResult result;
    CTempDir dir;
    const std::string strOut = dir.Path() + "/stdout", strErr = dir.Path() + "/stderr";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // When no stdin path is given, this reads from "/dev/null" by default, so the child sees end
    // of input at once rather than waiting on the test's terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, io.m_strStdin.c_str(), O_RDONLY, 0);
    // With stdout closed or sent to the caller's path, the stdout file is never created, so
    // reading it back gives an empty m_strStdout.
    if (io.m_bCloseStdout)
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                         io.m_strStdout.empty() ? strOut.c_str() : io.m_strStdout.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<char*> argv;
    for (const std::string& str : aArgs)
        argv.push_back(const_cast<char*>(str.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> aEnvStrings;
    // The inherited environment comes first and aEnv is appended after it, so a name that is
    // already set appears twice.
    for (char** p = environ; *p; ++p)
        aEnvStrings.emplace_back(*p);
    aEnvStrings.insert(aEnvStrings.end(), aEnv.begin(), aEnv.end());
    std::vector<char*> envp;
    // aEnvStrings is not changed after this loop, so the pointers taken from it stay valid through
    // the spawn.
    for (std::string& str : aEnvStrings)
        envp.push_back(str.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a path to the program.
    const int nError = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (nError != 0) {
        // A program that cannot be started leaves m_nExitCode at -1 and reports the error text
        // through m_strStderr.
        result.m_strStderr = std::string("cannot start ") + argv[0] + ": " + std::strerror(nError);
        return result;
    }
    int nStatus = 0;
    // waitpid is retried when a signal interrupts it, so a stray signal does not leave the child
    // unreaped.
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal keeps m_nExitCode at -1 and records the signal number instead.
    if (WIFEXITED(nStatus))
        result.m_nExitCode = WEXITSTATUS(nStatus);
    else if (WIFSIGNALED(nStatus))
        result.m_nSignal = WTERMSIG(nStatus);
    result.m_strStdout = ReadFile(strOut);
    result.m_strStderr = ReadFile(strErr);
    return result;
}

}  // namespace tarnwick::test
