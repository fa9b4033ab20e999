#include "ui/ListTableDlg.h"

namespace tarnwick::ui {

namespace {

constexpr DialogItem s_aItems[] = {
    {1011, ControlKind::ListView, "", 4, 3, 335, 118},
};
constexpr DialogTemplate s_template = {140, nullptr, 347, 128, s_aItems};

const PanelColumn s_aColumns[] = {
    {"Time", 13, Qt::AlignHCenter},
    {"Message", 36, Qt::AlignLeft},
    {"From IP/Port", 24, Qt::AlignLeft},
    {"To IP/Port", 24, Qt::AlignLeft},
};

const PanelLayout s_layout = {s_template, 1011, s_aColumns, &CTarnwickState::m_pListTableDlg, true, true, false};

}  // namespace

const PanelLayout& CListTableDlg::Layout()
{
    return s_layout;
}

CListTableDlg::CListTableDlg(std::shared_ptr<CTarnwickState> pState, QWidget* pParent)
    : CAlertPanel(s_layout, std::move(pState), pParent)
{
}

}  // namespace tarnwick::ui
