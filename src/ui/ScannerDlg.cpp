/*
 * Defines the Scanner panel's column set (time, scanner name, remote IP) and its one static layout
 * over the alert list. Both the static Layout() and the constructor hand the alert-panel base that
 * same object.
 */
#include "ui/ScannerDlg.h"

#include "ui/Resource.h"
#include "ui/Templates.h"

namespace tarnwick::ui {

namespace {

const PanelColumn s_aColumns[] = {
    {"Time", 13, Qt::AlignHCenter},
    {"Scanner", 54, Qt::AlignLeft},
    {"Remote IP", 31, Qt::AlignLeft},
};

// The layout names the state member that registers this panel, so the panel's rows can be found
// through the shared state.
const PanelLayout s_layout = {ScannerTemplate(), IDC_ALERT_LIST, s_aColumns, &CTarnwickState::m_pScannerDlg,
                               false, false, true};

}  // namespace

const PanelLayout& CScannerDlg::Layout()
{
    return s_layout;
}

CScannerDlg::CScannerDlg(std::shared_ptr<CTarnwickState> pState, QWidget* pParent)
    : CAlertPanel(s_layout, std::move(pState), pParent)
{
}

}  // namespace tarnwick::ui
