// Alarm sounds through libcanberra, the desktop's event-sound library. A call
// plays one wave file and returns when it has finished, so the calling sensor
// pauses while its alarm sounds. Without a sound device or server nothing is
// played and the call returns at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

#include "common/TarnwickState.h"

struct ca_context;

namespace tarnwick {

class CCanberraSoundPlayer : public CSoundPlayer
{
public:
    CCanberraSoundPlayer();
    ~CCanberraSoundPlayer() override;
    CCanberraSoundPlayer(const CCanberraSoundPlayer&) = delete;
    CCanberraSoundPlayer& operator=(const CCanberraSoundPlayer&) = delete;

    // strFile: a path, relative ones taken from the current directory.
    // Thread-safe; several sounds may play at once.
    void PlaySound(const std::string& strFile) override;

private:
    static void OnFinished(ca_context* pContext, uint32_t nId, int nError, void* pUser);

    ca_context* m_pContext = nullptr;  // nullptr: the library could not start
    std::atomic<uint32_t> m_nNextId{1};
    std::mutex m_mutex;
    std::condition_variable m_cvFinished;
    std::unordered_set<uint32_t> m_aPlaying;  // ids whose finish is awaited
};

}  // namespace tarnwick
