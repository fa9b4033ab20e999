/*
 * Supplies the IDS alert panel's fixed layout to CAlertPanel: four columns with their widths and
 * alignments, the list control id IDC_ALERT_LIST, and a pointer to CTarnwickState's
 * m_pListTableDlg member.
 */
#include "ui/ListTableDlg.h"

#include "ui/Resource.h"
#include "ui/Templates.h"

namespace tarnwick::ui {

namespace {

const PanelColumn s_aColumns[] = {
    {"Time", 13, Qt::AlignHCenter},
    {"Message", 36, Qt::AlignLeft},
    {"From IP/Port", 24, Qt::AlignLeft},
    {"To IP/Port", 24, Qt::AlignLeft},
};

const PanelLayout s_layout = {ListTableTemplate(), IDC_ALERT_LIST, s_aColumns, &CTarnwickState::m_pListTableDlg,
                               true, true, false};

}  // namespace

// Returns the same static layout the constructor passes on, so callers can read it without
// building a panel.
const PanelLayout& CListTableDlg::Layout()
{
    return s_layout;
}

CListTableDlg::CListTableDlg(std::shared_ptr<CTarnwickState> pState, QWidget* pParent)
    : CAlertPanel(s_layout, std::move(pState), pParent)
{
}

}  // namespace tarnwick::ui
