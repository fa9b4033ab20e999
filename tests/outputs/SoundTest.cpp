// The four alarm sounds and the player that plays them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/MessageBox.h"
#include "outputs/CanberraSoundPlayer.h"
#include "support/TestSupport.h"

namespace tarnwick {
namespace {

// The test requires these four files to differ byte for byte.
const char* const kSoundNames[] = {"knock43.wav", "drill167.wav", "alarm90.wav", "sonar120.wav"};

std::string SoundPath(const char* szName)
{
    // Uses TARNWICK_DATA if it is set, or the current directory otherwise.
    return test::EnvOr("TARNWICK_DATA", ".") + "/sound/" + szName;
}

// Reads nBytes little-endian bytes starting at nAt, taking the highest byte first. Example: 44 AC
// 00 00 gives 0xAC44, which is 44100.
uint32_t Le(const std::string& str, size_t nAt, int nBytes)
{
    uint32_t n = 0;
    for (int i = nBytes - 1; i >= 0; --i)
        n = (n << 8) | static_cast<uint8_t>(str[nAt + static_cast<size_t>(i)]);
    return n;
}

struct Wave {
    // Set only when a "data" chunk comes after a "fmt " chunk that passed every check.
    bool bValid = false;
    uint32_t nRate = 0;
    double fSeconds = 0;
    int nPeak = 0;  // largest sample magnitude
};

// Reads a RIFF/WAVE file made of "fmt " and "data" chunks, 16-bit PCM mono.
Wave ParseWave(const std::string& str)
{
    Wave w;
    // The RIFF size field counts everything after the 8 bytes of "RIFF" and the size field itself.
    if (str.size() < 12 || str.compare(0, 4, "RIFF") != 0 || str.compare(8, 4, "WAVE") != 0 ||
        Le(str, 4, 4) != str.size() - 8)
        return w;
    bool bFormat = false;
    // Each chunk is a 4-byte id, a 4-byte size and a body; a body of odd size is followed by one
    // pad byte, which the step below skips.
    for (size_t nAt = 12; nAt + 8 <= str.size();) {
        const uint32_t nSize = Le(str, nAt + 4, 4);
        if (nAt + 8 + nSize > str.size())
            return w;
        if (str.compare(nAt, 4, "fmt ") == 0 && nSize >= 16) {
            // Requires format code 1 (PCM), 1 channel, 16 bits per sample and a block alignment of
            // 2 bytes.
            bFormat = Le(str, nAt + 8, 2) == 1 && Le(str, nAt + 10, 2) == 1 && Le(str, nAt + 22, 2) == 16 &&
                      Le(str, nAt + 20, 2) == 2;
            w.nRate = Le(str, nAt + 12, 4);
            // The byte rate must be twice the sample rate; for example, 22050 Hz needs 44100.
            bFormat = bFormat && Le(str, nAt + 16, 4) == w.nRate * 2;
        } else if (str.compare(nAt, 4, "data") == 0 && bFormat && w.nRate > 0) {
            // Two bytes per sample, so 44100 data bytes at 22050 Hz give 1.0 s.
            w.fSeconds = static_cast<double>(nSize / 2) / w.nRate;
            for (size_t i = 0; i + 1 < nSize; i += 2)
                w.nPeak = std::max(w.nPeak, std::abs(static_cast<int>(static_cast<int16_t>(Le(str, nAt + 8 + i, 2)))));
            w.bValid = true;
        }
        nAt += 8 + nSize + (nSize & 1);
    }
    return w;
}

TEST(Sounds, FourShortDistinctWaveFiles)
{
    std::vector<std::string> aContents;
    for (const char* szName : kSoundNames) {
        SCOPED_TRACE(szName);
        const std::string strData = test::ReadFile(SoundPath(szName));
        ASSERT_FALSE(strData.empty());
        const Wave w = ParseWave(strData);
        ASSERT_TRUE(w.bValid);
        EXPECT_TRUE(w.nRate == 22050 || w.nRate == 44100) << w.nRate;
        EXPECT_GT(w.fSeconds, 0.3);
        EXPECT_LT(w.fSeconds, 1.5);
        EXPECT_GT(w.nPeak, 8000) << "too quiet to hear";
        EXPECT_LE(w.nPeak, 32767);
        // Compares each file with all the files before it, so every pair is checked once.
        for (const std::string& strOther : aContents)
            EXPECT_NE(strData, strOther);
        aContents.push_back(strData);
    }
}

TEST(Sounds, PlayerReturnsWithoutSoundDevice)
{
    // Where no device or server exists the call comes back, says nothing, and
    // several sensors may call at once.
    CMessageRecorder messages;
    CScopedMessageBox guard(&messages);
    CCanberraSoundPlayer player;
    player.PlaySound(SoundPath("knock43.wav"));
    // A path that does not exist must also return without any message.
    player.PlaySound("no/such/file.wav");
    std::vector<std::thread> aThreads;
    for (const char* szName : kSoundNames)
        aThreads.emplace_back([&player, szName] { player.PlaySound(SoundPath(szName)); });
    for (std::thread& thread : aThreads)
        thread.join();
    EXPECT_TRUE(messages.Messages().empty());
}

}  // namespace
}  // namespace tarnwick
