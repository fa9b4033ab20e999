/*
 * Builds the live-window set-up in stages and stops at the first failure, leaving its reason in
 * m_strError. It also offers ApplyAdapter, which picks an adapter on the settings page and presses
 * Apply as a user would.
 */
#include "LiveWindowSetup.h"

#include <QComboBox>
#include <QTest>

#include "common/DataDirectory.h"
#include "engine/EngineTestSupport.h"
#include "ui/ImageButton.h"
#include "ui/Resource.h"
#include "ui/SensorSetting.h"
#include "ui/TarnwickDlg.h"

namespace tarnwick::test {

// m_box takes m_pRecorder, which is declared above it and so is already made when m_box is built.
CLiveWindowSetup::CLiveWindowSetup(int nPairs) : m_net(nPairs), m_box(m_pRecorder)
{
    if (!m_net.Ok()) {
        m_strError = m_net.Error();
        return;
    }
    if (!WriteTestRules(m_dir.Path()) || !EnterDirectory(m_dir.Path())) {
        m_strError = "cannot write the test rules into " + m_dir.Path();
        return;
    }
    m_pScope = std::make_unique<CNetnsScope>(m_net.Name());
    if (!m_pScope->Ok())
        m_strError = "cannot enter the namespace " + m_net.Name();
}

// The namespace is left before the network goes.
CLiveWindowSetup::~CLiveWindowSetup() = default;

bool ApplyAdapter(ui::CTarnwickDlg& dlg, std::string_view szName)
{
    QComboBox* pAdapters = dlg.SettingPage()->AdapterList();
    // Each line ends in a space and the adapter's name, so "lo" matches "... lo" but not a line
    // ending in "halo".
    const int nLine = pAdapters->findText(QStringLiteral(" ") + QString::fromUtf8(szName.data(), szName.size()),
                                          Qt::MatchEndsWith);
    if (nLine < 0)
        return false;
    pAdapters->setCurrentIndex(nLine);
    QTest::mouseClick(dlg.Button(ui::IDC_APPLY), Qt::LeftButton);
    return true;
}

}  // namespace tarnwick::test
