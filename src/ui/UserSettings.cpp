/*
 * Carries the settings page, two window-menu switches and the alert panels' column widths across
 * runs in a per-user QSettings store. Prefill runs once from the constructor and reads each key
 * defensively, leaving the page's default wherever a value is missing, malformed or out of range.
 * StoreApplied is tied to the Apply button and StoreColumnWidths to the dialog finishing. All
 * three share the key constants and the kPanelKeys table, so each value is written and read under
 * the same name.
 */
#include "ui/UserSettings.h"

#include <QAction>
#include <QHeaderView>
#include <QSettings>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>

#include "engine/EngineControl.h"
#include "ui/AlertPanel.h"
#include "ui/HighPPSDlg.h"
#include "ui/ImageButton.h"
#include "ui/ListTableDlg.h"
#include "ui/ListCtrlEx.h"
#include "ui/Resource.h"
#include "ui/ScannerDlg.h"
#include "ui/SensorSetting.h"
#include "ui/TarnwickDlg.h"

namespace tarnwick::ui {
namespace {

constexpr const char* kOrganisation = "tarnwick";
constexpr const char* kApplication = "tarnwick";
constexpr const char* kAdapterKey = "adapter";
constexpr const char* kAudioKey = "audio";
constexpr const char* kSyslogKey = "syslog";
constexpr const char* kServerKey = "syslogServer";
constexpr const char* kThresholdKey = "threshold";
constexpr const char* kWholeFramesKey = "wholeFrames";
constexpr const char* kExtendedKey = "extendedDetection";
// If a width read back falls outside 1 to this value, Prefill leaves that panel's columns
// untouched.
constexpr int kMaxColumnWidth = 4000;

// Every read and write opens a fresh store under the same names, so the values StoreApplied writes
// are the ones the next Prefill reads.
QSettings Store()
{
    return QSettings(QString::fromUtf8(kOrganisation), QString::fromUtf8(kApplication));
}

// Only the texts QSettings writes for a bool (and 0/1) count; anything
// else is not ours.
std::optional<bool> ReadBool(const QSettings& store, const char* szKey)
{
    const QString strValue = store.value(QString::fromUtf8(szKey)).toString().trimmed().toLower();
    if (strValue == QLatin1String("true") || strValue == QLatin1String("1"))
        return true;
    if (strValue == QLatin1String("false") || strValue == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// The value is parsed from its text, so a number stored as a string also works; with nMin 10 and
// nMax 100, "abc", 5 and 200 each give nothing.
std::optional<int> ReadInt(const QSettings& store, const char* szKey, int nMin, int nMax)
{
    bool bOk = false;
    const int nValue = store.value(QString::fromUtf8(szKey)).toString().trimmed().toInt(&bOk);
    if (!bOk || nValue < nMin || nValue > nMax)
        return std::nullopt;
    return nValue;
}

// What the server field could have held: at most 15 printable characters.
std::optional<std::string> ReadServer(const QSettings& store)
{
    const QString strValue = store.value(QString::fromUtf8(kServerKey)).toString();
    if (strValue.size() > int(kMaxServerChars))
        return std::nullopt;
    for (const QChar c : strValue) {
        // A space, a control character or anything past '~' rejects the whole value.
        if (c.unicode() <= ' ' || c.unicode() > '~')
            return std::nullopt;
    }
    return strValue.toStdString();
}

struct PanelKey {
    const char* m_szKey;
    CAlertPanel* (*m_pfnPanel)(const CTarnwickDlg&);
};
// Prefill and StoreColumnWidths both walk this table, so each panel's widths are written and read
// under the same key.
constexpr std::array kPanelKeys = {
    PanelKey{"columns/ids", [](const CTarnwickDlg& dlg) -> CAlertPanel* { return dlg.ListTablePanel(); }},
    PanelKey{"columns/anomaly", [](const CTarnwickDlg& dlg) -> CAlertPanel* { return dlg.HighPPSPanel(); }},
    PanelKey{"columns/scanner", [](const CTarnwickDlg& dlg) -> CAlertPanel* { return dlg.ScannerPanel(); }},
};

}  // namespace

// The dialog is the QObject parent, so it owns and deletes this object.
CUserSettings::CUserSettings(CTarnwickDlg& dlg) : QObject(&dlg), m_dlg(dlg)
{
    Prefill();
    // After the window's own Apply, which is connected first.
    connect(dlg.Button(IDC_APPLY), &QAbstractButton::clicked, this, &CUserSettings::StoreApplied);
    connect(&dlg, &QDialog::finished, this, &CUserSettings::StoreColumnWidths);
}

void CUserSettings::Prefill()
{
    const QSettings store = Store();
    CEngineControl& engine = m_dlg.Engine();
    SettingsPageValues& page = engine.Page();

    const std::string strAdapter = store.value(QString::fromUtf8(kAdapterKey)).toString().toStdString();
    // An empty stored name skips the search, and a name that matches nothing leaves the chosen
    // adapter as it was; if two entries share the name, the last one wins.
    for (const Sensors_Settings* pEntry = engine.SettingsList(); pEntry && !strAdapter.empty();
         pEntry = pEntry->m_pNext) {
        if (pEntry->m_strAdapterName == strAdapter)
            page.m_nChosenAdapter = pEntry->m_nAdapterIndex;
    }
    if (const std::optional<bool> bAudio = ReadBool(store, kAudioKey))
        page.m_bAudioSwitch = *bAudio ? 1 : 0;
    // The field as the syslog switch leaves it: on offers the stored server.
    if (ReadBool(store, kSyslogKey).value_or(false)) {
        page.m_bSyslogSwitch = 1;
        page.m_bServerEnabled = 1;
        if (const std::optional<std::string> strServer = ReadServer(store))
            page.m_strServer = *strServer;
    }
    if (const std::optional<int> nThreshold =
            ReadInt(store, kThresholdKey, int(kMinThreshold), int(kMaxThreshold))) {
        page.m_nThreshold = uint32_t(*nThreshold);
        page.m_strThreshold = std::to_string(*nThreshold);
    }
    m_dlg.SettingPage()->UpdateData(false);

    // The menu's tick and the engine's snapshot length never disagree; it
    // matters from the first Start on, which needs an Apply.
    // Menu switches: the tick and what it sets never disagree.
    for (const auto& [szKey, nId] : {std::pair{kWholeFramesKey, IDM_WHOLE_FRAMES}, std::pair{kExtendedKey, IDM_EXTENDED_DETECTION}}) {
        // Only a stored true acts: the action is ticked first, then OnSysCommand is called with
        // its id.
        if (ReadBool(store, szKey).value_or(false)) {
            m_dlg.WindowMenuAction(nId)->setChecked(true);
            m_dlg.OnSysCommand(nId);
        }
    }

    // Widths are kept as one comma-separated list per panel, e.g. "120,80,200" for three columns.
    // The list is applied only if its count equals the header's and every entry is a number from 1
    // to kMaxColumnWidth; otherwise that panel is left as it is.
    for (const PanelKey& key : kPanelKeys) {
        QHeaderView* pHeader = key.m_pfnPanel(m_dlg)->List().Header();
        const QStringList aWidths = store.value(QString::fromUtf8(key.m_szKey)).toString().split(QChar(','));
        if (aWidths.size() != pHeader->count())
            continue;
        std::vector<int> anWidths;
        for (const QString& strWidth : aWidths) {
            bool bOk = false;
            const int nWidth = strWidth.trimmed().toInt(&bOk);
            if (!bOk || nWidth < 1 || nWidth > kMaxColumnWidth)
                break;
            anWidths.push_back(nWidth);
        }
        if (int(anWidths.size()) != pHeader->count())
            continue;
        for (int i = 0; i < pHeader->count(); ++i)
            pHeader->resizeSection(i, anWidths[size_t(i)]);
    }
}

void CUserSettings::StoreApplied()
{
    const CEngineControl& engine = m_dlg.Engine();
    if (!engine.IsStartEnabled())
        return;  // Apply without an adapter: nothing took effect
    // The chosen adapter is looked up by index and stored by name; an index with no entry stores
    // nothing.
    const int nChosen = engine.Page().m_nChosenAdapter;
    const Sensors_Settings* pEntry = engine.SettingsList();
    while (pEntry && pEntry->m_nAdapterIndex != nChosen)
        pEntry = pEntry->m_pNext;
    if (!pEntry)
        return;
    // What Apply left in force, not what the page shows: a rejected
    // threshold is not kept.
    const CTarnwickState& state = *engine.Settings();
    QSettings store = Store();
    store.setValue(QString::fromUtf8(kAdapterKey), QString::fromStdString(pEntry->m_strAdapterName));
    // Bools go in as bools and the threshold as an int; Prefill reads each one back through
    // ReadBool or ReadInt.
    store.setValue(QString::fromUtf8(kAudioKey), state.m_bAudioAlarm.load() != 0);
    store.setValue(QString::fromUtf8(kSyslogKey), state.m_bSyslog.load() != 0);
    store.setValue(QString::fromUtf8(kServerKey), QString::fromStdString(state.GetSyslogServer()));
    store.setValue(QString::fromUtf8(kThresholdKey), state.m_nHeavyTrafficThreshold.load());
    // Whole frames is stored as true exactly when the engine's snapshot length is 0.
    store.setValue(QString::fromUtf8(kWholeFramesKey), engine.SnapLen() == 0);
    store.setValue(QString::fromUtf8(kExtendedKey), state.m_bExtendedDetection.load() != 0);
}

// Writes each panel's current widths, unchecked, in the same comma-separated form; a width above
// kMaxColumnWidth saved here makes the next Prefill skip that panel.
void CUserSettings::StoreColumnWidths()
{
    QSettings store = Store();
    for (const PanelKey& key : kPanelKeys) {
        const QHeaderView* pHeader = key.m_pfnPanel(m_dlg)->List().Header();
        QStringList aWidths;
        for (int i = 0; i < pHeader->count(); ++i)
            aWidths << QString::number(pHeader->sectionSize(i));
        store.setValue(QString::fromUtf8(key.m_szKey), aWidths.join(QChar(',')));
    }
}

}  // namespace tarnwick::ui
