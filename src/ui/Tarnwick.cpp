/*
 * Holds the shared state and message box for the application's life and runs the main window
 * inside InitInstance. The palette and data directory come first, then the message box is
 * installed, then the sound player is stored in the shared state, all before the window is built.
 * The window lives in an inner scope, so it is destroyed before the message box is shut down and
 * removed.
 */
#include "ui/Tarnwick.h"

#include <QApplication>
#include <QPalette>

#include "common/DataDirectory.h"
#include "common/MessageBox.h"
#include "outputs/CanberraSoundPlayer.h"
#include "ui/QtMessageBox.h"
#include "ui/SingleInstance.h"
#include "ui/TarnwickDlg.h"
#include "ui/UserSettings.h"

namespace tarnwick::ui {

CTarnwickApp::CTarnwickApp() : m_pState(std::make_shared<CTarnwickState>()) {}

CTarnwickApp::~CTarnwickApp()
{
    // Shuts down the message box if InitInstance created one.
    if (m_pMessageBox)
        m_pMessageBox->Shutdown();
}

void CTarnwickApp::SetDialogBkColor()
{
    QPalette palette = QApplication::palette();
    // The Disabled group gets only the white backgrounds; its text colours stay as the platform
    // set them.
    for (const QPalette::ColorGroup eGroup : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(eGroup, QPalette::Window, Qt::white);
        palette.setColor(eGroup, QPalette::Base, Qt::white);
    }
    for (const QPalette::ColorGroup eGroup : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(eGroup, QPalette::WindowText, Qt::black);
        palette.setColor(eGroup, QPalette::Text, Qt::black);
    }
    QApplication::setPalette(palette);
}

int CTarnwickApp::InitInstance(CSingleInstance* pGuard)
{
    SetDialogBkColor();
    EnterDataDirectory();
    m_pMessageBox = std::make_shared<CQtMessageBox>();
    SetMessageBox(m_pMessageBox);
    m_pState->m_pSoundPlayer.store(std::make_shared<CCanberraSoundPlayer>());
    // The window hides itself in the notification area: only its own end
    // ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    {
        CTarnwickDlg dlg(m_pState);
        // Owned by the window, so it is deleted with it.
        new CUserSettings(dlg);  // a child of the window
        // Queued, so the quit arrives after the dialog has finished handling its done.
        QObject::connect(&dlg, &QDialog::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        if (pGuard)
            QObject::connect(pGuard, &CSingleInstance::RaiseRequested, &dlg, &CTrayDialog::BringToFront);
        dlg.show();
        QApplication::exec();
    }
    // Boxes still waiting go to standard error; later ones too.
    m_pMessageBox->Shutdown();
    SetMessageBox(nullptr);
    return 0;
}

}  // namespace tarnwick::ui
