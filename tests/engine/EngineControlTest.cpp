// The engine control without capture: the settings page's lines, defaults and
// Apply, the adapter marks, the capture side's failure messages, and a sensor
// whose adapter cannot be opened.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/EngineControl.h"
#include "common/MessageBox.h"
#include "engine/Sensor.h"
#include "engine/SensorFilter.h"
#include "common/TarnwickState.h"
#include "rules/RuleParser.h"
#include "support/TestSupport.h"

namespace tarnwick {
namespace {

using Message = CMessageRecorder::Message;
using namespace std::chrono_literals;

// Rebuilds the settings page's lines from libpcap's own enumeration as "<n> . <description>
// <name>", numbered from 1 in enumeration order, with an empty description when a device has none;
// a first device named eth0 without a description gives "1 .  eth0". A failed enumeration gives an
// empty list.
std::vector<std::string> EnumeratedLines()
{
    std::vector<std::string> aLines;
    pcap_if_t* pAllDevs = nullptr;
    char szErr[PCAP_ERRBUF_SIZE];
    if (pcap_findalldevs(&pAllDevs, szErr) != 0)
        return aLines;
    int n = 1;
    for (pcap_if_t* p = pAllDevs; p; p = p->next, ++n) {
        // snprintf cuts a longer line to 511 characters and always terminates it.
        char szLine[512];
        std::snprintf(szLine, sizeof szLine, "%d . %s %s", n, p->description ? p->description : "", p->name);
        aLines.emplace_back(szLine);
    }
    // The strings were copied into aLines, so the device list can be freed before returning.
    pcap_freealldevs(pAllDevs);
    return aLines;
}

TEST(SettingsPage, ListsAdaptersInEnumerationOrderWithDefaults)
{
    CMessageRecorder rec;
    // While guard lives, message boxes go to rec, so the last check can require that none was
    // shown.
    CScopedMessageBox guard(&rec);
    auto pState = std::make_shared<CTarnwickState>();
    CTarnwickState& state = *pState;
    // control shares pState; state is the same object, read directly.
    CEngineControl control(pState);
    ASSERT_EQ(control.InitSettingsPage(), 1);

    const SettingsPageValues& page = control.Page();
    EXPECT_EQ(page.m_aAdapterLines, EnumeratedLines());
    int nPosition = 0;
    // Walks the entries through m_pNext and counts them. Each entry's index must equal its
    // position, its state must be kAdapterListed, and the line at that position must hold its name
    // after a space. The count is then checked against the number of lines, so entries and lines
    // match one to one.
    for (const Sensors_Settings* p = control.SettingsList(); p; p = p->m_pNext, ++nPosition) {
        SCOPED_TRACE(p->m_strAdapterName);
        EXPECT_EQ(p->m_nAdapterIndex, nPosition);
        EXPECT_EQ(p->m_nState, kAdapterListed);
        EXPECT_NE(page.m_aAdapterLines[static_cast<size_t>(nPosition)].find(" " + p->m_strAdapterName), std::string::npos);
    }
    EXPECT_EQ(static_cast<size_t>(nPosition), page.m_aAdapterLines.size());

    // Defaults: no adapter chosen, audio switch on, syslog switch off with the server field
    // disabled, and the server and threshold texts filled in.
    EXPECT_EQ(page.m_nChosenAdapter, -1);
    EXPECT_EQ(page.m_bAudioSwitch, 1);
    EXPECT_EQ(page.m_bSyslogSwitch, 0);
    EXPECT_EQ(page.m_bServerEnabled, 0);
    EXPECT_EQ(page.m_strServer, "192.168.0.124");
    EXPECT_EQ(page.m_strThreshold, "50");
    // The page's switch is on, the setting stays off until an Apply.
    EXPECT_EQ(state.m_bAudioAlarm.load(), 0);
    // Without an Apply no adapter is applied: Start and Stop are off and only the settings stay
    // available.
    EXPECT_EQ(control.State(), EngineState::NoAdapterApplied);
    EXPECT_FALSE(control.IsStartEnabled());
    EXPECT_FALSE(control.IsStopEnabled());
    EXPECT_TRUE(control.IsSettingsEnabled());
    EXPECT_TRUE(rec.Messages().empty());
}

// A page with two made-up adapters, as InitSettingsPage leaves it.
class ApplyTest : public ::testing::Test
{
protected:
    // Fills the page by hand in the shape EnumeratedLines gives for devices without a description,
    // with one entry per line at indices 0 and 1; the threshold text and number agree at 50.
    void SetUp() override
    {
        SettingsPageValues& page = m_control.Page();
        page.m_aAdapterLines = {"1 .  fake0", "2 .  fake1"};
        m_control.AddSettingsEntry(0, "fake0");
        m_control.AddSettingsEntry(1, "fake1");
        page.m_bAudioSwitch = 1;
        page.m_strServer = "192.168.0.124";
        page.m_strThreshold = "50";
        page.m_nThreshold = 50;
    }
    std::vector<int> States() const
    {
        // The tests compare these with plain numbers: 1 for a listed entry and 2 for one that an
        // Apply has marked.
        std::vector<int> a;
        for (const Sensors_Settings* p = m_control.SettingsList(); p; p = p->m_pNext)
            a.push_back(p->m_nState);
        return a;
    }

    // Declaration order matters: m_guard takes m_rec's address, m_state binds to the object
    // m_pState already holds, and m_control is built from m_pState, so each member needs the ones
    // above it; destruction runs the other way.
    CMessageRecorder m_rec;
    CScopedMessageBox m_guard{&m_rec};
    std::shared_ptr<CTarnwickState> m_pState = std::make_shared<CTarnwickState>();
    CTarnwickState& m_state = *m_pState;
    CEngineControl m_control{m_pState};
};

TEST_F(ApplyTest, WithoutChoiceDisablesStartAndStopAndChangesNothing)
{
    // A new threshold text with no chosen adapter: the Apply must leave the threshold at 50 and
    // the audio setting off.
    m_control.Page().m_strThreshold = "70";
    m_control.OnApply();
    EXPECT_FALSE(m_control.IsStartEnabled());
    EXPECT_FALSE(m_control.IsStopEnabled());
    EXPECT_EQ(m_control.State(), EngineState::NoAdapterApplied);
    EXPECT_EQ(m_state.m_bAudioAlarm.load(), 0);
    EXPECT_EQ(m_state.m_nHeavyTrafficThreshold.load(), 50);
    EXPECT_EQ(States(), (std::vector<int>{1, 1}));
}

TEST_F(ApplyTest, MarksAddUpAndSwitchesAreCopied)
{
    // Choosing entry 0 enables Start and Stop, marks that entry 2 and copies the page's switches
    // into the shared state.
    m_control.Page().m_nChosenAdapter = 0;
    m_control.OnApply();
    EXPECT_TRUE(m_control.IsStartEnabled());
    EXPECT_TRUE(m_control.IsStopEnabled());
    EXPECT_EQ(m_control.State(), EngineState::Ready);
    EXPECT_EQ(m_state.m_bAudioAlarm.load(), 1);
    EXPECT_EQ(m_state.m_bSyslog.load(), 0);
    EXPECT_EQ(States(), (std::vector<int>{2, 1}));

    // A second choice marks entry 1 too while entry 0 keeps its 2, and the switched-off audio is
    // copied.
    m_control.Page().m_nChosenAdapter = 1;
    m_control.Page().m_bAudioSwitch = 0;
    m_control.OnApply();
    EXPECT_EQ(States(), (std::vector<int>{2, 2}));
    EXPECT_EQ(m_state.m_bAudioAlarm.load(), 0);
    EXPECT_TRUE(m_rec.Messages().empty());
}

TEST_F(ApplyTest, ThresholdValidationKeepsTheLastGoodSetting)
{
    // With an adapter chosen, every Apply gets past the choice, so only the threshold text decides
    // the message.
    m_control.Page().m_nChosenAdapter = 0;
    struct Step {
        const char* m_szText;
        const char* m_szMessage;  // nullptr: none
        int m_nSetting;           // threshold setting after the Apply
    };
    // The range is 1 to 1000 inclusive, and a failed value leaves the previous setting.
    // "99999999999" is reported as out of range, not as a non-integer, while "-5", "" and "12x"
    // are not positive integers, and a 1 with a space before it and a tab after it passes.
    const Step aSteps[] = {
        {"1000", nullptr, 1000},
        {"7", nullptr, 7},
        {"0", "Please enter an integer between 1 and 1000.", 7},
        {"1001", "Please enter an integer between 1 and 1000.", 7},
        {"99999999999", "Please enter an integer between 1 and 1000.", 7},
        {"abc", "Please enter a positive integer.", 7},
        {"-5", "Please enter a positive integer.", 7},
        {"", "Please enter a positive integer.", 7},
        {"12x", "Please enter a positive integer.", 7},
        {" 1\t", nullptr, 1},
        // The page still holds 0 from the failed range check: nothing applied.
        {"0", "Please enter an integer between 1 and 1000.", 1},
        {"abc", "Please enter a positive integer.", 1},
    };
    for (const Step& step : aSteps) {
        SCOPED_TRACE(std::string("threshold \"") + step.m_szText + "\"");
        // Cleared at each step so the comparison sees only this Apply's messages.
        m_rec.Clear();
        m_control.Page().m_strThreshold = step.m_szText;
        m_control.OnApply();
        // A step expects either no message or exactly one, under kValidationCaption.
        const std::vector<Message> aExpected =
            step.m_szMessage ? std::vector<Message>{{step.m_szMessage, kValidationCaption}} : std::vector<Message>{};
        EXPECT_EQ(m_rec.Messages(), aExpected);
        EXPECT_EQ(m_state.m_nHeavyTrafficThreshold.load(), step.m_nSetting);
        // A failed value does not stop the rest of Apply.
        EXPECT_TRUE(m_control.IsStartEnabled());
    }
}

TEST_F(ApplyTest, SyslogSwitchAndServerText)
{
    m_control.Page().m_nChosenAdapter = 0;
    // Switching on offers the default server in an editable field.
    m_control.Page().m_strServer.clear();
    // The field was emptied first, so switching on must refill it with the default and enable it.
    m_control.OnSyslogSupport(1);
    EXPECT_EQ(m_control.Page().m_strServer, "192.168.0.124");
    EXPECT_EQ(m_control.Page().m_bServerEnabled, 1);
    // Apply copies both the switch and the field's text into the shared state.
    m_control.OnApply();
    EXPECT_EQ(m_state.m_bSyslog.load(), 1);
    EXPECT_EQ(m_state.GetSyslogServer(), "192.168.0.124");

    // Eight characters after a longer text leave exactly those eight.
    m_control.SetServerText("loghost1");
    m_control.OnApply();
    EXPECT_EQ(m_state.GetSyslogServer(), "loghost1");

    // The field takes no more than 15 characters.
    m_control.SetServerText("syslog.example.org");
    // The 15 characters kept are "syslog.example."; no Apply follows, so this text never reaches
    // the state.
    EXPECT_EQ(m_control.Page().m_strServer, "syslog.example.");

    // Switching off empties and disables the field; Apply keeps the server.
    m_control.OnSyslogSupport(0);
    EXPECT_EQ(m_control.Page().m_strServer, "");
    EXPECT_EQ(m_control.Page().m_bServerEnabled, 0);
    // The Apply with the switch off still leaves "loghost1", the last server applied, in the
    // state.
    m_control.OnApply();
    EXPECT_EQ(m_state.m_bSyslog.load(), 0);
    EXPECT_EQ(m_state.GetSyslogServer(), "loghost1");
}

TEST(SensorFilter, DefaultFilterIsKept)
{
    // SetDefaultFilter fills both the capture filter expression and the netmask.
    CSensorFilter filter;
    filter.SetDefaultFilter();
    EXPECT_EQ(filter.m_strFilter, "ether proto \\ip and dst net 192.168.0.19");
    const auto* pBytes = reinterpret_cast<const uint8_t*>(&filter.m_nNetMask);
    EXPECT_EQ(std::vector<uint8_t>(pBytes, pBytes + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x00}));
}

TEST(EngineControl, RuleLoadFailureIsToldOnceAndLeavesAnEmptyStore)
{
    // The empty temporary directory holds no rule file to load.
    test::CTempDir dir;
    CMessageRecorder rec;
    CScopedMessageBox guard(&rec);
    CEngineControl control(std::make_shared<CTarnwickState>());
    // LoadRules gives 0, yet the parser exists afterwards, so later code finds an empty rule store
    // rather than none.
    EXPECT_EQ(control.LoadRules(dir.Path()), 0);
    ASSERT_NE(control.RuleParser(), nullptr);
    const std::vector<Message> aMessages = rec.Messages();
    ASSERT_FALSE(aMessages.empty());
    EXPECT_EQ(aMessages.back(), (Message{"Error Parse Signature From rule File", "ParseSignatureFromRuleFile() returns error"}));
    // Other messages may come before the parse error, but it must be the last one and appear
    // exactly once; each matching message adds 1 to the count.
    int nCount = 0;
    for (const Message& m : aMessages)
        nCount += m.m_strText == "Error Parse Signature From rule File";
    EXPECT_EQ(nCount, 1);
}

// An adapter gone since the list was shown: its position is past the end.
TEST(Sensor, PositionPastTheEndFailsWithMessagesAndNeverReads)
{
    CMessageRecorder rec;
    CScopedMessageBox guard(&rec);
    auto pState = std::make_shared<CTarnwickState>();
    Sensors_Settings entry;
    // An index of 100000 lies past any enumerated adapter.
    entry.m_nAdapterIndex = 100000;
    entry.m_strAdapterName = "gone0";
    auto pSensor = std::make_shared<CSensor>(&entry, std::make_shared<CRuleParser>(), pState);
    // The failed open leaves both handles null while the snapshot length of 68 and the read
    // timeout of 0 are still set, and the two messages come in this order.
    EXPECT_EQ(pSensor->m_hAdapter, nullptr);
    EXPECT_EQ(pSensor->m_pAllDevs, nullptr);
    EXPECT_EQ(pSensor->m_nSnapLen, 68);
    EXPECT_EQ(pSensor->m_nReadTimeout, 0);
    EXPECT_EQ(rec.Messages(), (std::vector<Message>{
                                  {"Can't Open Adapter", "Cannot Open Network Adapter for Packet Capturing"},
                                  {"Error Open Network Interface", "Error"},
                              }));

    // Its worker ends without reading and releases the sensor.
    std::weak_ptr<CSensor> pWeak = pSensor;
    // Once the sensor is moved into the node, the node's pointer is its only strong reference, so
    // pWeak expiring proves that the worker let go.
    auto pNode = std::make_shared<Sensors_Thread>();
    pNode->m_pSensor.store(std::move(pSensor));
    // m_bRun is 1, so the worker starts as it would for a running sensor and must end on the open
    // failure alone.
    pNode->m_bRun.store(1);
    {
        // workers lives only in this block, so it is destroyed before the checks below; WaitAll
        // waits up to 10 seconds and must report 1.
        CSensorWorkers workers;
        ControlSensorThread(pNode, workers);
        ASSERT_NE(pNode->m_pThread, nullptr);
        EXPECT_EQ(workers.WaitAll(10s), 1);
    }
    // The node's sensor pointer is cleared and no owner remains.
    EXPECT_EQ(pNode->m_pSensor.load(), nullptr);
    EXPECT_TRUE(pWeak.expired());
}

// A stop that came before the worker began: the worker reads nothing and
// releases the sensor.
TEST(Sensor, StopBeforeTheWorkerBeginsReleasesTheSensor)
{
    CMessageRecorder rec;
    CScopedMessageBox guard(&rec);
    auto pState = std::make_shared<CTarnwickState>();
    Sensors_Settings entry;
    entry.m_nAdapterIndex = 100000;
    // No rule parser is given: with the stop already requested, nothing reaches one.
    auto pSensor = std::make_shared<CSensor>(&entry, nullptr, pState);
    std::weak_ptr<CSensor> pWeak = pSensor;
    auto pNode = std::make_shared<Sensors_Thread>();
    pNode->m_pSensor.store(std::move(pSensor));
    // m_bRun is 0 before the worker is entered, as when a stop came first.
    pNode->m_bRun.store(0);
    // SensorThreadProc runs on the test's own thread and must return 0.
    EXPECT_EQ(SensorThreadProc(pNode), 0u);
    EXPECT_EQ(pNode->m_pSensor.load(), nullptr);
    EXPECT_TRUE(pWeak.expired());
}

}  // namespace
}  // namespace tarnwick
