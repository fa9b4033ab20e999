/*
 * Keeps a dialog's notification-area icon in step with its window state. Minimising, whether
 * through OnSysCommand or by the desktop through changeEvent, saves the window's place, shows the
 * icon and hides the window. A double-click on the icon removes it, restores the place and shows
 * the window. m_bIconShown is the flag both paths test, and removing the icon also clears the
 * unread count and mark.
 */
#include "ui/TrayDialog.h"

#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QMenu>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include "ui/Menus.h"
#include "ui/Resource.h"
#include "ui/TrayStatus.h"

namespace tarnwick::ui {

CTrayDialog::CTrayDialog(QWidget* pParent) : QDialog(pParent), m_pTrayIcon(new QSystemTrayIcon(this))
{
    connect(m_pTrayIcon, &QSystemTrayIcon::activated, this, &CTrayDialog::OnTrayNotify);
}

CTrayDialog::~CTrayDialog()
{
    if (m_bIconShown)
        RemoveNotifyIcon();
}

void CTrayDialog::SetNotifyIcon(int nId)
{
    const QString strPath = IconPath(nId);
    QIcon icon(strPath);
    // On failure m_icon and the icon shown are left as they were.
    if (nId == 0 || !QFile::exists(strPath) || icon.isNull()) {
        qDebug("FAILED TO LOAD ICON\n");
        return;
    }
    m_icon = icon;
    m_pTrayIcon->setIcon(m_icon);
}

void CTrayDialog::SetNotifyTip(const QString& strTip)
{
    // A 70-character tip keeps only its first 63 characters.
    m_strTip = strTip.left(kMaxTipChars);
    UpdateTip();
}

void CTrayDialog::SetNotifyStatus(const QString& strStatus)
{
    m_strStatus = strStatus;
    UpdateTip();
}

void CTrayDialog::UpdateTip()
{
    m_pTrayIcon->setToolTip(m_strStatus.isEmpty() ? m_strTip : ComposeTrayTip(m_strTip, m_strStatus, m_nUnread));
}

void CTrayDialog::AddUnread(int nRows)
{
    if (!m_bIconShown || nRows <= 0)
        return;
    // Only the first unread batch swaps in the marked image. For example, AddUnread(3) then
    // AddUnread(2) changes the icon once and leaves the count at 5.
    if (m_nUnread == 0 && !m_icon.isNull())
        m_pTrayIcon->setIcon(MarkUnread(m_icon));
    m_nUnread += nRows;
    UpdateTip();
}

void CTrayDialog::BringToFront()
{
    if (m_bIconShown) {
        OnTrayDoubleClick(QCursor::pos());
        return;
    }
    showNormal();
    raise();
    activateWindow();
}

bool CTrayDialog::SetNotifyMenu(int nId)
{
    const std::span<const MenuPopup> aPopups = LoadMenuResource(nId);
    if (aPopups.empty())
        return false;
    // Reached only when the new resource has popups; an empty one returns false and keeps the old
    // menus.
    for (QMenu* pMenu : m_aTrayPopups)
        delete pMenu;
    m_aTrayPopups.clear();
    for (const MenuPopup& popup : aPopups) {
        QMenu* pMenu = BuildPopup(popup, this);
        // Each action carries its command id as its data, and that id goes to the virtual
        // OnCommand.
        connect(pMenu, &QMenu::triggered, this, [this](QAction* pAction) { OnCommand(pAction->data().toInt()); });
        m_aTrayPopups.push_back(pMenu);
    }
    return true;
}

bool CTrayDialog::AddNotifyIcon()
{
    if (m_bIconShown) {
        qDebug("ICON ALREADY VISIBLE");
        return false;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    m_pTrayIcon->show();
    m_bIconShown = 1;
    return true;
}

bool CTrayDialog::RemoveNotifyIcon()
{
    if (!m_bIconShown) {
        qDebug("ICON ALREADY HIDDEN");
        return false;
    }
    m_pTrayIcon->hide();
    m_bIconShown = 0;
    if (m_nUnread > 0) {
        m_nUnread = 0;
        m_pTrayIcon->setIcon(m_icon);
        UpdateTip();
    }
    return true;
}

void CTrayDialog::OnSysCommand(int nId)
{
    // The low four bits are masked off, so 0xF021 is handled as SC_MINIMIZE (0xF020).
    switch (nId & 0xFFF0) {
    case SC_MINIMIZE:
        // AddNotifyIcon fails when the icon is already shown or the desktop has no notification
        // area; the window is then minimised normally.
        if (m_bMinimizeToTray && AddNotifyIcon()) {
            SavePlace();
            hide();
        }
        else
            showMinimized();  // no notification area: iconified as usual
        break;
    case SC_CLOSE:
        close();
        break;
    default:
        break;
    }
}

void CTrayDialog::OnCommand(int)
{
}

void CTrayDialog::changeEvent(QEvent* pEvent)
{
    QDialog::changeEvent(pEvent);
    if (pEvent->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized))
        return;
    // The desktop minimised the window (its title bar, a key): with a
    // notification area the window goes there instead; without one it stays
    // iconified.
    if (m_bMinimizeToTray && !m_bIconShown && AddNotifyIcon()) {
        SavePlace();
        // Hiding waits for a zero-delay timer, so it happens after this state change has been
        // handled.
        QTimer::singleShot(0, this, &CTrayDialog::HideToTray);
    }
}

void CTrayDialog::SavePlace()
{
    m_rcRestore = QRect(pos(), size());
}

void CTrayDialog::RestorePlace()
{
    // Nothing has been saved yet when the rectangle is invalid, so the window is shown where it
    // is.
    if (!m_rcRestore.isValid())
        return;
    resize(m_rcRestore.size());
    move(m_rcRestore.topLeft());
}

void CTrayDialog::HideToTray()
{
    // The minimised flag is cleared before hiding, so the window is not still minimised when
    // showNormal brings it back.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
}

void CTrayDialog::OnTrayClick(QPoint)
{
}

void CTrayDialog::OnTrayDoubleClick(QPoint)
{
    // RemoveNotifyIcon returns false when no icon is shown, so a double-click restores nothing
    // unless the window is in the tray.
    if (m_bMinimizeToTray && RemoveNotifyIcon()) {
        RestorePlace();
        showNormal();
        raise();
        activateWindow();
    }
}

void CTrayDialog::OnTrayMenuRequest(QPoint pt)
{
    // There is no menu before SetNotifyMenu. The popup's top is pt.y less the menu's height: at
    // (800, 1060) with a 120 px menu, it opens at (800, 940).
    QMenu* pMenu = TrayMenu();
    if (!pMenu)
        return;
    // Bottom-left corner at the point.
    pMenu->popup(QPoint(pt.x(), pt.y() - pMenu->sizeHint().height()));
    // Once closed, the default item is drawn bold from the next showing on.
    connect(
        pMenu, &QMenu::aboutToHide, this,
        [this, pMenu] {
            const QList<QAction*> aActions = pMenu->actions();
            // An out-of-range m_nDefaultItem sets no default. Each menu request adds one more of
            // these single-shot connections.
            if (m_nDefaultItem >= 0 && m_nDefaultItem < aActions.size())
                pMenu->setDefaultAction(aActions[m_nDefaultItem]);
        },
        Qt::SingleShotConnection);
}

void CTrayDialog::OnTrayRightDoubleClick(QPoint)
{
}

void CTrayDialog::OnTrayMouseMove(QPoint)
{
}

void CTrayDialog::OnTrayNotify(QSystemTrayIcon::ActivationReason eReason)
{
    // The click point is taken as the cursor position when the signal arrives.
    const QPoint pt = QCursor::pos();
    switch (eReason) {
    case QSystemTrayIcon::Trigger:
        OnTrayClick(pt);
        break;
    case QSystemTrayIcon::DoubleClick:
        OnTrayDoubleClick(pt);
        break;
    case QSystemTrayIcon::Context:
        OnTrayMenuRequest(pt);
        break;
    // Middle clicks and unknown reasons are ignored; the right-double-click and mouse-move hooks
    // are not reached from here.
    default:
        break;
    }
}

}  // namespace tarnwick::ui
