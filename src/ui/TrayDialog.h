// A dialog that lives in the desktop's notification area while minimised:
// minimising hides it and shows an icon with a tooltip; a double-click on
// the icon brings it back, and a right click opens a popup menu whose
// commands reach the dialog as ordinary commands (OnCommand).
//
// The icon is shown only while the window is hidden. Where the desktop has
// no notification area, minimising iconifies the window as usual.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

#include <vector>

class QMenu;

namespace tarnwick::ui {

// The window commands of the window menu.
inline constexpr int SC_MINIMIZE = 0xF020;
inline constexpr int SC_CLOSE = 0xF060;
inline constexpr int kMaxTipChars = 63;

class CTrayDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CTrayDialog(QWidget* pParent = nullptr);
    ~CTrayDialog() override;

    // Loads icon nId; says "FAILED TO LOAD ICON" on the debug output and
    // keeps no icon when it cannot be loaded.
    void SetNotifyIcon(int nId);
    // 1 to 63 characters.
    void SetNotifyTip(const QString& strTip);
    // A second tooltip line under the tip: what the program is doing.
    void SetNotifyStatus(const QString& strStatus);
    // Loads menu nId; its first popup becomes the tray menu.
    bool SetNotifyMenu(int nId);

    // Adds the icon to the notification area; false when it is shown
    // already or the desktop has none.
    bool AddNotifyIcon();
    bool RemoveNotifyIcon();

    // A window command (SC_MINIMIZE, SC_CLOSE).
    virtual void OnSysCommand(int nId);
    // A command of a menu (the tray popup, the window menu).
    virtual void OnCommand(int nId);

    virtual void OnTrayClick(QPoint pt);
    virtual void OnTrayDoubleClick(QPoint pt);
    virtual void OnTrayMenuRequest(QPoint pt);
    virtual void OnTrayRightDoubleClick(QPoint pt);
    virtual void OnTrayMouseMove(QPoint pt);

    // Rows came while the window is in the tray: the icon gets its unread
    // mark and the tooltip the count. Restoring clears both.
    void AddUnread(int nRows);
    int Unread() const { return m_nUnread; }

    // Brings the window back and to the front, from the tray or iconified.
    void BringToFront();

    QSystemTrayIcon* TrayIcon() const { return m_pTrayIcon; }
    // The tray popup; nullptr before SetNotifyMenu.
    QMenu* TrayMenu() const { return m_aTrayPopups.empty() ? nullptr : m_aTrayPopups.front(); }

    int m_bMinimizeToTray = 1;
    int m_bIconShown = 0;
    int m_nDefaultItem = 0;

protected:
    void changeEvent(QEvent* pEvent) override;
    // Dispatches the icon's events to the handlers above.
    void OnTrayNotify(QSystemTrayIcon::ActivationReason eReason);

private:
    void HideToTray();
    void UpdateTip();
    // Where the window stood when it went to the tray. A window moved by the
    // window system (a drag) is not one the program placed, so without this
    // showing it again would centre it.
    void SavePlace();
    void RestorePlace();

    QSystemTrayIcon* m_pTrayIcon;
    QIcon m_icon;
    QString m_strTip;
    QString m_strStatus;
    int m_nUnread = 0;
    std::vector<QMenu*> m_aTrayPopups;
    QRect m_rcRestore;
};

}  // namespace tarnwick::ui
