/*
 * Gives the tests a self-removing temporary directory, whole-file reads and writes, and
 * environment lookups with defaults.
 */
#include "support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarnwick::test {

CTempDir::CTempDir()
{
    std::string strTemplate = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place. If it fails, m_strPath stays empty and the destructor
    // removes nothing.
    if (::mkdtemp(strTemplate.data()) != nullptr)
        m_strPath = strTemplate;
}

CTempDir::~CTempDir()
{
    if (!m_strPath.empty()) {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(m_strPath, ec);
    }
}

bool WriteFile(const std::string& strPath, const std::string& szData)
{
    std::error_code ec;
    const std::filesystem::path path(strPath);
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out.write(szData.data(), static_cast<std::streamsize>(szData.size()));
    return static_cast<bool>(out);
}

std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened yields an empty string.
    ss << in.rdbuf();
    return ss.str();
}

std::string EnvOr(const char* szName, const std::string& szDefault)
{
    const char* sz = std::getenv(szName);
    // A variable that is set but empty counts as unset.
    return sz && *sz ? std::string(sz) : szDefault;
}

std::string TestDataDir()
{
    return EnvOr("TARNWICK_TEST_DATA", TARNWICK_TEST_DATA_DIR);
}

}  // namespace tarnwick::test
