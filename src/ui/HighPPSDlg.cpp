/*
 * Supplies the Anomaly panel's fixed layout to CAlertPanel, which the constructor builds from that
 * layout and the shared state.
 */
#include "ui/HighPPSDlg.h"

#include "ui/Resource.h"
#include "ui/Templates.h"

namespace tarnwick::ui {

namespace {

// Each column has a caption, a width and an alignment; the four widths add up to 98.
const PanelColumn s_aColumns[] = {
    {"Time", 11, Qt::AlignHCenter},
    {"Message", 34, Qt::AlignLeft},
    {"PPS/Size (Bytes)", 20, Qt::AlignHCenter},
    {"IP Address", 33, Qt::AlignLeft},
};

const PanelLayout s_layout = {HighPPSTemplate(), IDC_HIGH_PPS_LIST, s_aColumns, &CTarnwickState::m_pHighPPSDlg,
                               false, false, true};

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
