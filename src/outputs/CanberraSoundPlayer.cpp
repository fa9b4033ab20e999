// Alarm sounds through libcanberra (see CanberraSoundPlayer.h).
#include "outputs/CanberraSoundPlayer.h"

#include <canberra.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tarnwick {

namespace {

// Used when the file's length cannot be read from its header.
constexpr std::chrono::milliseconds kUnknownDuration{10000};
// Allowance on top of the sound's own length before a lost finish
// notification is given up on.
constexpr std::chrono::milliseconds kFinishSlack{2000};

uint32_t ReadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Length of a RIFF/WAVE file from its "fmt " byte rate and "data" size;
// kUnknownDuration for anything else.
std::chrono::milliseconds WaveDuration(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::array<uint8_t, 12> aRiff{};
    if (!in.read(reinterpret_cast<char*>(aRiff.data()), aRiff.size()) ||
        std::memcmp(aRiff.data(), "RIFF", 4) != 0 || std::memcmp(aRiff.data() + 8, "WAVE", 4) != 0)
        return kUnknownDuration;
    uint32_t nByteRate = 0;
    // A handful of chunks at most precede the samples.
    for (int nChunk = 0; nChunk < 16; ++nChunk) {
        std::array<uint8_t, 8> aHead{};
        if (!in.read(reinterpret_cast<char*>(aHead.data()), aHead.size()))
            break;
        const uint32_t nSize = ReadLe32(aHead.data() + 4);
        if (std::memcmp(aHead.data(), "fmt ", 4) == 0 && nSize >= 16) {
            std::array<uint8_t, 16> aFmt{};
            if (!in.read(reinterpret_cast<char*>(aFmt.data()), aFmt.size()))
                break;
            nByteRate = ReadLe32(aFmt.data() + 8);
            in.seekg(static_cast<std::streamoff>(nSize - 16 + (nSize & 1)), std::ios::cur);
        } else if (std::memcmp(aHead.data(), "data", 4) == 0) {
            if (nByteRate == 0)
                break;
            return std::chrono::milliseconds(static_cast<int64_t>(nSize) * 1000 / nByteRate + 1);
        } else {
            in.seekg(static_cast<std::streamoff>(nSize) + (nSize & 1), std::ios::cur);
        }
    }
    return kUnknownDuration;
}

}  // namespace

CCanberraSoundPlayer::CCanberraSoundPlayer()
{
    if (ca_context_create(&m_pContext) != CA_SUCCESS) {
        m_pContext = nullptr;
        return;
    }
    ca_context_change_props(m_pContext, CA_PROP_APPLICATION_NAME, "Tarnwick", nullptr);
}

CCanberraSoundPlayer::~CCanberraSoundPlayer()
{
    // Stops whatever still plays; finish callbacks may run during this call.
    if (m_pContext != nullptr)
        ca_context_destroy(m_pContext);
}

void CCanberraSoundPlayer::OnFinished(ca_context*, uint32_t nId, int, void* pUser)
{
    // Runs on the library's playback thread (or inside ca_context_destroy).
    // Notifies under the lock: once the waiter has seen its id gone it may
    // return, and the player may be destroyed right after.
    auto* pPlayer = static_cast<CCanberraSoundPlayer*>(pUser);
    std::lock_guard lock(pPlayer->m_mutex);
    pPlayer->m_aPlaying.erase(nId);
    pPlayer->m_cvFinished.notify_all();
}

void CCanberraSoundPlayer::PlaySound(const std::string& strFile)
{
    if (m_pContext == nullptr || strFile.empty())
        return;

    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(strFile, ec);
    if (ec)
        return;
    const std::string strPath = path.string();

    ca_proplist* pProps = nullptr;
    if (ca_proplist_create(&pProps) != CA_SUCCESS)
        return;
    ca_proplist_sets(pProps, CA_PROP_MEDIA_FILENAME, strPath.c_str());
    ca_proplist_sets(pProps, CA_PROP_MEDIA_ROLE, "event");

    const std::chrono::milliseconds nWait = WaveDuration(strPath) + kFinishSlack;
    const uint32_t nId = m_nNextId.fetch_add(1);
    {
        std::lock_guard lock(m_mutex);
        m_aPlaying.insert(nId);
    }
    // Not under m_mutex: the library may call OnFinished from its own thread.
    const int nResult = ca_context_play_full(m_pContext, nId, pProps, &CCanberraSoundPlayer::OnFinished, this);
    ca_proplist_destroy(pProps);

    std::unique_lock lock(m_mutex);
    if (nResult != CA_SUCCESS) {
        // No device, no server, or an unreadable file: nothing plays.
        m_aPlaying.erase(nId);
        return;
    }
    // Bounded, so that a lost notification cannot stop the sensor for good.
    const bool bFinished = m_cvFinished.wait_for(lock, nWait, [&] { return !m_aPlaying.contains(nId); });
    if (!bFinished) {
        m_aPlaying.erase(nId);
        lock.unlock();
        ca_context_cancel(m_pContext, nId);
    }
}

}  // namespace tarnwick
