// Shared helpers of the tests.
#pragma once

#include <string>

namespace tarnwick::test {

// A fresh, empty directory under the system's temporary directory, removed
// (with its contents) when the object goes.
class CTempDir
{
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

// Writes szData to strPath (creating parent directories); returns true on success.
bool WriteFile(const std::string& strPath, const std::string& szData);
std::string ReadFile(const std::string& strPath);

// An environment variable's value, or szDefault.
std::string EnvOr(const char* szName, const std::string& szDefault);

// The project's third-party test data (tests/data): TARNWICK_TEST_DATA when
// set, else the directory the build was configured from.
std::string TestDataDir();

}  // namespace tarnwick::test
