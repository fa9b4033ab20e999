// The application: the settings and panel registrations the engine shares
// with its workers, and the start-up that runs the main window until it
// ends.
#pragma once

#include <memory>

#include "common/TarnwickState.h"

namespace tarnwick::ui {

class CQtMessageBox;
class CSingleInstance;

class CTarnwickApp
{
public:
    // The settings start from their defaults: no audio alarm, no syslog,
    // threshold 50.
    CTarnwickApp();
    ~CTarnwickApp();
    CTarnwickApp(const CTarnwickApp&) = delete;
    CTarnwickApp& operator=(const CTarnwickApp&) = delete;

    // Start-up (the QApplication exists): white dialogs with black text, the
    // data directory, the message box and the alarm sounds; then runs the
    // main window until it ends. Returns 0 (FALSE): the program then ends.
    // A later start that pGuard hears of brings the window to the front.
    int InitInstance(CSingleInstance* pGuard = nullptr);

    // Every dialog of the application: white background, black text.
    static void SetDialogBkColor();

    const std::shared_ptr<CTarnwickState>& State() const { return m_pState; }

private:
    std::shared_ptr<CTarnwickState> m_pState;
    std::shared_ptr<CQtMessageBox> m_pMessageBox;
};

}  // namespace tarnwick::ui
