// CListTableDlg: the IDS alerts panel. Every signature alert, kept sorted by
// the current key (at first Time, descending); a double-click opens the
// details of the first selected row. It paints no background of its own.
#pragma once

#include "ui/AlertPanel.h"

namespace tarnwick::ui {

class CListTableDlg : public CAlertPanel
{
    Q_OBJECT

public:
    static const PanelLayout& Layout();
    explicit CListTableDlg(std::shared_ptr<CTarnwickState> pState, QWidget* pParent = nullptr);
};

}  // namespace tarnwick::ui
