// The settings a user applied last, kept in the user's configuration
// (QSettings "tarnwick"/"tarnwick"): the adapter by its device name, the
// audio and syslog switches, the syslog server, the threshold, whole
// frames, and the panels' column widths. At start-up they only fill the
// settings page and the window menu; they take effect when the user
// presses Apply, as anything typed into the page would.
#pragma once

#include <QObject>

namespace tarnwick::ui {

class CTarnwickDlg;

class CUserSettings : public QObject
{
    Q_OBJECT

public:
    // Fills dlg's page from the stored settings, then stores them at every
    // Apply that took effect with an adapter, and the column widths when
    // the window ends. Owned by dlg.
    explicit CUserSettings(CTarnwickDlg& dlg);

    // Values that cannot be read or lie out of range are skipped: the page
    // keeps its default for them.
    void Prefill();
    void StoreApplied();
    void StoreColumnWidths();

private:
    CTarnwickDlg& m_dlg;
};

}  // namespace tarnwick::ui
