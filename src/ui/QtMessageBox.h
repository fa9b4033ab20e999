// The engine's message box on Qt: a QMessageBox with the text, the caption
// and one OK button, always shown on the user-interface thread.
//
// Called on the user-interface thread, the box is shown there and then. On
// any other thread the call hands the box to the user-interface thread and
// waits until it has been dismissed; boxes of several threads are shown one
// after another. Once Shutdown has run (the application is ending), a call
// returns at once and writes its box to standard error instead, and callers
// still waiting are let go, their boxes written there too.
//
// Not a QObject: the engine holds it by shared_ptr and may release it last
// on a worker thread.
#pragma once

#include <memory>
#include <string_view>

#include "common/MessageBox.h"

namespace tarnwick::ui {

class CQtMessageBox : public CMessageBox
{
public:
    // On the user-interface thread, with the QApplication in place.
    CQtMessageBox();
    ~CQtMessageBox() override;
    CQtMessageBox(const CQtMessageBox&) = delete;
    CQtMessageBox& operator=(const CQtMessageBox&) = delete;

    void Show(std::string_view szText, std::string_view szCaption) override;
    // Before the QApplication goes. Idempotent.
    void Shutdown();

private:
    struct Shared;
    std::shared_ptr<Shared> m_pShared;
};

}  // namespace tarnwick::ui
