// The about box: the logo, the product line, a short notice and a coloured
// OK button.
#pragma once

#include <QDialog>

#include "ui/ColorBtn.h"

namespace tarnwick::ui {

class CAboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* pParent = nullptr);

    CColorButton m_btnOK;
};

}  // namespace tarnwick::ui
