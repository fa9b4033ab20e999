// A rule store loaded from rule text, one analyser with its decoder, and
// recorders for rows, sounds and message boxes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "decode/PacketDecoder.h"
#include "detection/Analyser.h"
#include "common/MessageBox.h"
#include "rules/RuleParser.h"
#include "support/FrameBuilder.h"
#include "support/RowRecorder.h"
#include "support/SoundRecorder.h"

namespace tarnwick::test {

inline constexpr const char* kHomeNet = "10.0.0.1/32";

class AnalyserFixture : public ::testing::Test
{
protected:
    AnalyserFixture() : m_guard(&m_messages)
    {
        m_rows.Register(m_state);
        m_state.m_pSoundPlayer.store(Unowned<CSoundPlayer>(m_sounds));
    }

    // A new rule store holding szRules, and a new analyser.
    void Load(const std::string& szRules, PrefilterMode mode = PrefilterMode::kAuto)
    {
        m_pRules = std::make_unique<CRuleParser>();
        m_pRules->SetHomeNet(kHomeNet);
        m_pRules->SetPrefilterMode(mode);
        m_pRules->SetExtendedMatchers(m_bExtendedMatchers);
        m_pRules->ParseRuleText(szRules, "test.rules");
        m_pAnalyser = std::make_unique<CAnalyser>(m_state);
    }

    // Decodes and analyses one frame; returns ProcessPacket's result, or -1
    // when the decoder dropped the frame.
    int Feed(const std::vector<uint8_t>& frame, long nSeconds = 0, uint32_t nSnapLen = 0xFFFFFFFF)
    {
        m_aFrames.push_back(std::make_unique<CExactFrame>(frame, nSnapLen, nSeconds));
        const CExactFrame& exact = *m_aFrames.back();
        if (!m_decoder.Decode(&m_pAnalyser->m_Packet, exact.Header(), exact.Data()))
            return -1;
        return m_pAnalyser->ProcessPacket(m_pRules->RuleSets(), ++m_nPackets);
    }

    // The sid of the one IDS row the last frames raised ("" when none).
    std::string LastSid() const
    {
        const auto aRows = m_rows.Rows("ids");
        return aRows.empty() ? std::string() : aRows.back().m_aTexts.at(5);
    }

    CTarnwickState m_state;
    CRowRecorder m_rows;
    CSoundRecorder m_sounds;
    CMessageRecorder m_messages;
    CScopedMessageBox m_guard;
    CPacketDecoder m_decoder;
    bool m_bExtendedMatchers = true;  // the store serves extended detection as the tools' does with it
    std::unique_ptr<CRuleParser> m_pRules;
    std::unique_ptr<CAnalyser> m_pAnalyser;
    // Frames stay alive while the record may point into them.
    std::vector<std::unique_ptr<CExactFrame>> m_aFrames;
    int m_nPackets = 0;
};

}  // namespace tarnwick::test
