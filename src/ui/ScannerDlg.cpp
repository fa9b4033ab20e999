#include "ui/ScannerDlg.h"

namespace tarnwick::ui {

namespace {

constexpr DialogItem s_aItems[] = {
    {1011, ControlKind::ListView, "", 3, 2, 338, 51},
};
constexpr DialogTemplate s_template = {144, nullptr, 349, 60, s_aItems};

const PanelColumn s_aColumns[] = {
    {"Time", 13, Qt::AlignHCenter},
    {"Scanner", 54, Qt::AlignLeft},
    {"Remote IP", 31, Qt::AlignLeft},
};

const PanelLayout s_layout = {s_template, 1011, s_aColumns, &CTarnwickState::m_pScannerDlg, false, false, true};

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
