// CHighPPSDlg: the Anomaly panel. Heavy-traffic reports, newest at the top.
#pragma once

#include "ui/AlertPanel.h"

namespace tarnwick::ui {

class CHighPPSDlg : public CAlertPanel
{
    Q_OBJECT

public:
    static const PanelLayout& Layout();
    explicit CHighPPSDlg(std::shared_ptr<CTarnwickState> pState, QWidget* pParent = nullptr);
};

}  // namespace tarnwick::ui
