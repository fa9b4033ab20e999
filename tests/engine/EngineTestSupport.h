// Helpers of the engine tests: a small packed rule set, frames that trigger
// each of its rules, and waiting for something another thread does.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "RuleFileCodec.h"
#include "support/FrameBuilder.h"

namespace tarnwick::test {

inline constexpr const char* kTestRules =
    "alert tcp any any -> any 80 (msg:\"TEST content probe\"; content:\"EVILSTRING\"; sid:1000001;)\n"
    "alert tcp any any -> any 8081 (msg:\"TEST scanner probe\"; content:\"SCANME\"; sid:781010;)\n"
    "alert udp any any -> any 53 (msg:\"TEST fragmented marker\"; content:\"FRAGMARK\"; sid:1000003;)\n";

// Packs kTestRules as the only rule file under strDir; true on success.
inline bool WriteTestRules(const std::string& strDir)
{
    const std::vector<RuleFileEntry> aEntries = {{"engine.rules", kTestRules}};
    std::string strError;
    return PackRuleFiles(aEntries, strDir, strError) != 0;
}

// Frames for the test rules, addressed to the capture end's hardware address
// (the adapter is not promiscuous).
struct TestFrames {
    explicit TestFrames(std::array<uint8_t, 6> aDstMac) : m_aDstMac(aDstMac) {}

    std::vector<uint8_t> Content() const
    {
        return Frame().Tcp("10.9.0.1", 3000, "10.9.0.2", 80, kTcpAck | kTcpPsh).Payload("EVILSTRING").Build();
    }
    std::vector<uint8_t> Scanner() const
    {
        return Frame().Tcp("10.9.0.1", 3001, "10.9.0.2", 8081, kTcpAck | kTcpPsh).Payload("SCANME").Build();
    }
    // A UDP datagram cut in two: "FRAG" ends the first piece, "MARK" starts
    // the second, so only the rebuilt datagram holds the pattern.
    std::vector<uint8_t> FirstFragment(uint16_t nId) const
    {
        return Frame().Udp("10.9.0.3", 3002, "10.9.0.4", 53).Id(nId).Fragment(0, true).Payload("xxxxFRAG").Build();
    }
    std::vector<uint8_t> LastFragment(uint16_t nId) const
    {
        return Frame().Ip("10.9.0.3", "10.9.0.4", kIpProtoUdp).Id(nId).Fragment(2, false).Payload("MARKyyyy").Build();
    }
    // Identical datagrams for the heavy-traffic detector: 52 bytes captured.
    std::vector<uint8_t> Flood() const
    {
        return Frame().Udp("10.9.0.5", 4000, "10.9.0.6", 5000).Payload("FLOODFLOOD").Build();
    }

    CFrameBuilder Frame() const
    {
        CFrameBuilder builder;
        builder.Macs(m_aDstMac, {0x02, 0x00, 0x00, 0x00, 0x00, 0x01});
        return builder;
    }

    std::array<uint8_t, 6> m_aDstMac;
};

// Holds the calling worker until released, as a window thread busy
// elsewhere, or a long alarm, would.
class CGate
{
public:
    void Pass()
    {
        std::unique_lock lock(m_mutex);
        m_bEntered = true;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_bOpen; });
    }
    bool Entered()
    {
        std::lock_guard lock(m_mutex);
        return m_bEntered;
    }
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_bOpen = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bEntered = false;
    bool m_bOpen = false;
};

// Polls fnDone until it holds or nMaxWait passes; returns its last result.
// A bound for an event that must come, not a measure of speed.
template <typename Fn>
bool WaitFor(Fn fnDone, std::chrono::milliseconds nMaxWait = std::chrono::seconds(10))
{
    const auto tEnd = std::chrono::steady_clock::now() + nMaxWait;
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() >= tEnd)
            return fnDone();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace tarnwick::test
