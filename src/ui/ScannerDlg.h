// CScannerDlg: the Scanner panel. Signature alerts of the scanner band,
// newest at the top.
#pragma once

#include "ui/AlertPanel.h"

namespace tarnwick::ui {

class CScannerDlg : public CAlertPanel
{
    Q_OBJECT

public:
    static const PanelLayout& Layout();
    explicit CScannerDlg(std::shared_ptr<CTarnwickState> pState, QWidget* pParent = nullptr);
};

}  // namespace tarnwick::ui
