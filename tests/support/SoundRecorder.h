// A sound player for tests: plays nothing, keeps the file names in call order.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/TarnwickState.h"

namespace tarnwick::test {

class CSoundRecorder : public CSoundPlayer
{
public:
    void PlaySound(const std::string& strFile) override
    {
        std::lock_guard lock(m_mutex);
        m_aFiles.push_back(strFile);
    }

    std::vector<std::string> Files() const
    {
        std::lock_guard lock(m_mutex);
        return m_aFiles;
    }

    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_aFiles.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_aFiles;
};

}  // namespace tarnwick::test
