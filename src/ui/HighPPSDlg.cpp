#include "ui/HighPPSDlg.h"

namespace tarnwick::ui {

namespace {

constexpr DialogItem s_aItems[] = {
    {1028, ControlKind::ListView, "", 2, 3, 338, 50},
};
constexpr DialogTemplate s_template = {145, nullptr, 349, 60, s_aItems};

const PanelColumn s_aColumns[] = {
    {"Time", 11, Qt::AlignHCenter},
    {"Message", 34, Qt::AlignLeft},
    {"PPS/Size (Bytes)", 20, Qt::AlignHCenter},
    {"IP Address", 33, Qt::AlignLeft},
};

const PanelLayout s_layout = {s_template, 1028, s_aColumns, &CTarnwickState::m_pHighPPSDlg, false, false, true};

}  // namespace

const PanelLayout& CHighPPSDlg::Layout()
{
    return s_layout;
}

CHighPPSDlg::CHighPPSDlg(std::shared_ptr<CTarnwickState> pState, QWidget* pParent)
    : CAlertPanel(s_layout, std::move(pState), pParent)
{
}

}  // namespace tarnwick::ui
