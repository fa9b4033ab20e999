// Alert rows, the scanner band and the alarm sounds.
#include "detection/AnalyserFixture.h"

namespace tarnwick::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Adds nothing to the fixture; the subclass only gives these tests their own suite name.
class AlertTest : public AnalyserFixture
{
};

// Each case puts the same options into a tcp and an icmp rule, so whichever protocol its frame
// carries, one rule raises the row; its six texts are time, message, source, destination,
// reference and sid.
TEST_F(AlertTest, RowTexts)
{
    struct Case {
        const char* m_szName;
        const char* m_szOptions;
        Bytes m_frame;
        std::vector<std::string> m_aRow;
    };
    const Bytes tcp = CFrameBuilder().Tcp("192.0.2.7", 3000, "10.0.0.1", 80).Build();
    const Bytes icmp = CFrameBuilder().Icmp("192.0.2.7", "10.0.0.1", 8).Build();
    // Quotes are stripped but inner quotes are kept, and text after the closing quote is dropped.
    // A leading space is dropped, a missing msg gives an empty text and a missing sid gives "0".
    // ICMP addresses carry no port.
    const Case aCases[] = {
        {"quoted", "msg:\"quoted text\"; reference:url,example.org; sid:42;", tcp,
         {"00:00:10", "quoted text", "192.0.2.7/3000", "10.0.0.1/80", "url,example.org", "42"}},
        {"unquoted", "msg:plain words; sid:1;", tcp, {"00:00:10", "plain words", "192.0.2.7/3000", "10.0.0.1/80", "", "1"}},
        {"leading_space", "msg: spaced; sid:1;", tcp, {"00:00:10", "spaced", "192.0.2.7/3000", "10.0.0.1/80", "", "1"}},
        {"inner_quotes", "msg:\"say \"hi\" now\" trailing; sid:1;", tcp,
         {"00:00:10", "say \"hi\" now", "192.0.2.7/3000", "10.0.0.1/80", "", "1"}},
        {"no_msg_no_sid", "rev:1;", tcp, {"00:00:10", "", "192.0.2.7/3000", "10.0.0.1/80", "", "0"}},
        {"icmp_addresses_alone", "msg:\"ping\"; sid:7;", icmp, {"00:00:10", "ping", "192.0.2.7", "10.0.0.1", "", "7"}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.m_szName);
        // Loading rebuilds the rule store and the analyser, so no case inherits rules or a last
        // sound from the one before.
        Load(std::string("alert tcp any any -> any any (") + c.m_szOptions + ")\nalert icmp any any -> any any (" +
             c.m_szOptions + ")\n");
        m_rows.Clear();
        // Ten seconds into the capture shows as the time text "00:00:10".
        Feed(c.m_frame, 10);
        const auto aRows = m_rows.Rows();
        // An assertion rather than an expectation, because the next line indexes the first row.
        ASSERT_EQ(aRows.size(), 1u);
        EXPECT_EQ(aRows[0].m_aTexts, c.m_aRow);
    }
}

// Sids 781008 to 781058 fall in the scanner band and add a Scanner row of time, message and source
// only. Their neighbours 781007 and 781059 do not, and neither does a negative sid with band
// digits.
TEST_F(AlertTest, ScannerBandAddsAShortRow)
{
    const struct {
        const char* m_szSid;
        bool m_bScanner;
    } aCases[] = {{"781007", false}, {"781008", true}, {"781058", true}, {"781059", false}, {"-781008", false}};
    const Bytes tcp = CFrameBuilder().Tcp("192.0.2.7", 3000, "10.0.0.1", 80).Build();
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.m_szSid);
        Load(std::string("alert tcp any any -> any any (msg:\"scan\"; sid:") + c.m_szSid + ";)\n");
        m_rows.Clear();
        // 3661 seconds is one hour, one minute and one second, hence "01:01:01".
        Feed(tcp, 3661);
        const auto aScanner = m_rows.Rows("scanner");
        ASSERT_EQ(aScanner.size(), c.m_bScanner ? 1u : 0u);
        if (c.m_bScanner) {
            EXPECT_EQ(aScanner[0].m_aTexts, (std::vector<std::string>{"01:01:01", "scan", "192.0.2.7/3000"}));
        }
        // The IDS row always comes first.
        EXPECT_EQ(m_rows.Rows().front().m_strPanel, "ids");
    }
}

// Sound indexes by level are 2 for the alarm, 1 for the drill and the scanner band, and 0 for the
// knock. A sound whose index equals the last one is skipped, but the scanner sound plays even
// then.
TEST_F(AlertTest, SoundsFollowTheClassAndAreNotRepeated)
{
    // Rules by destination port: 81 level 4 (alarm), 82 level 3 (drill), 83 level 2, 84 scanner band (level 3).
    Load("alert tcp any any -> any 81 (classtype:attempted-admin; sid:1;)\n"
         "alert tcp any any -> any 82 (classtype:attempted-recon; sid:2;)\n"
         "alert tcp any any -> any 83 (classtype:misc-activity; sid:3;)\n"
         "alert tcp any any -> any 84 (classtype:attempted-recon; sid:781010;)\n");
    const auto frame = [](uint16_t nPort) { return CFrameBuilder().Tcp("192.0.2.7", 3000, "10.0.0.1", nPort).Build(); };

    Feed(frame(81));  // audio off: nothing plays
    EXPECT_TRUE(m_sounds.Files().empty());
    // With audio off no index is recorded, so the last sound keeps its start value of -1.
    EXPECT_EQ(m_pAnalyser->m_nLastSound, -1);

    m_state.m_bAudioAlarm = 1;
    // Eight frames give six sounds: the second 81 repeats index 2 and the 82 after 84 repeats
    // index 1, so both stay silent.
    for (uint16_t nPort : {81, 81, 82, 81, 83, 84, 82, 84})
        Feed(frame(nPort));
    EXPECT_EQ(m_sounds.Files(), (std::vector<std::string>{
                                    "sound/alarm90.wav",   // 81
                                    "sound/drill167.wav",  // 82
                                    "sound/alarm90.wav",   // 81 again after another sound
                                    "sound/knock43.wav",   // 83
                                    "sound/sonar120.wav",  // 84: the scanner sound, and index 1 recorded
                                    "sound/sonar120.wav",  // 84 (82 before it was silent: index 1 was last)
                                }));
    // Nine rows: the audio-off frame plus the eight. Each row keeps its level's index even when no
    // sound played, as row 0 shows.
    const auto aIds = m_rows.Rows("ids");
    ASSERT_EQ(aIds.size(), 9u);
    EXPECT_EQ(aIds[0].m_nSound, 2);
    EXPECT_EQ(aIds[1].m_nSound, 2);
    EXPECT_EQ(aIds[3].m_nSound, 1);
    EXPECT_EQ(aIds[5].m_nSound, 0);
}

// With no scanner panel, sid 781010 of class attempted-recon plays the level-3 drill and raises no
// Scanner row.
TEST_F(AlertTest, WithoutScannerPanelTheBandSoundsLikeAnyOtherAlert)
{
    Load("alert tcp any any -> any 84 (classtype:attempted-recon; sid:781010;)\n");
    m_state.m_pScannerDlg.store(nullptr);
    m_state.m_bAudioAlarm = 1;
    Feed(CFrameBuilder().Tcp("192.0.2.7", 3000, "10.0.0.1", 84).Build());
    EXPECT_EQ(m_sounds.Files(), std::vector<std::string>{"sound/drill167.wav"});
    EXPECT_TRUE(m_rows.Rows("scanner").empty());
}

// Two analysers share one state but each keeps its own last sound, so the same alarm plays once
// per analyser instead of being suppressed by the other's.
TEST_F(AlertTest, TwoAnalysersKeepTheirOwnLastSound)
{
    Load("alert tcp any any -> any 81 (classtype:attempted-admin; sid:1;)\n");
    m_state.m_bAudioAlarm = 1;
    CAnalyser other(m_state);
    const Bytes bytes = CFrameBuilder().Tcp("192.0.2.7", 3000, "10.0.0.1", 81).Build();
    Feed(bytes);
    const CExactFrame exact(bytes);
    // Decoding straight into the second analyser's packet leaves the fixture's analyser untouched;
    // a kept frame decodes to 1.
    ASSERT_EQ(m_decoder.Decode(&other.m_Packet, exact.Header(), exact.Data()), 1);
    other.ProcessPacket(m_pRules->RuleSets(), 1);
    EXPECT_EQ(m_sounds.Files(), (std::vector<std::string>{"sound/alarm90.wav", "sound/alarm90.wav"}));
}

}  // namespace
}  // namespace tarnwick::test
