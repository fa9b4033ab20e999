/*
 * Builds the about box from AboutTemplate: its caption, font, controls and size. The OK button
 * closes the dialog through accept.
 */
#include "ui/AboutDlg.h"

#include <QPushButton>

#include "ui/TemplateWidgets.h"
#include "ui/Resource.h"
#include "ui/Templates.h"

namespace tarnwick::ui {

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QString::fromUtf8(AboutTemplate().m_szCaption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(TemplateFont());
    CreateControls(AboutTemplate(), this);
    SetDialogSize(this, AboutTemplate());
    if (auto* pOk = GetDlgItem<QPushButton>(this, IDOK))
        connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
    // Attach runs after CreateControls because it looks up the IDOK button by id. It gives the
    // button a white face, blue text, grey when disabled, and a bevel of 2.
    m_btnOK.Attach(IDOK, this, Rgb(255, 255, 255), Rgb(0, 0, 255), Rgb(128, 128, 128), 2);
}

}  // namespace tarnwick::ui
