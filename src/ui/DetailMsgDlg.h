// CDetailMsgDlg: one signature alert on its own (time, message, remote and
// local address), opened modally from the IDS alerts panel. It only shows:
// the response choices and the reference field are placeholders that nothing
// acts on. Texts are shown exactly as written, an ampersand included.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "ui/DialogTemplate.h"

namespace tarnwick::ui {

class CDetailMsgDlg : public QDialog
{
    Q_OBJECT

public:
    // Controls of template 146.
    enum : int {
        kIdTime = 1021,
        kIdMessage = 1022,
        kIdRemoteAddress = 1023,
        kIdLocalAddress = 1024,
        kIdResponse = 1025,
        kIdReference = 1029,
        kIdOk = 2,     // cancel role, disabled
        kIdClose = 1,  // default, closes the dialog
    };

    static const DialogTemplate& Template();

    explicit CDetailMsgDlg(QWidget* pParent = nullptr);

    // Shown in their controls when the dialog opens; the reference stays empty.
    std::string m_strTime;
    std::string m_strMessage;
    std::string m_strRemoteAddress;
    std::string m_strLocalAddress;
    std::string m_strReference;

    // Copies the texts into their controls and runs the dialog modally.
    int DoModal();
    // Copies the five texts into their controls.
    void UpdateControls();
    QWidget* Control(int nId) const;

private:
    std::vector<QWidget*> m_apControls;
};

}  // namespace tarnwick::ui
