/*
 * Counts level 4 alerts into a CNotifyThrottle and shows a tray message when the throttle lets one
 * through. OnAlerts and the single-shot timer both end in ShowDue, which either shows the latest
 * message with the held-back count or arms the timer for the rest of the wait.
 */
#include "ui/AlertNotifier.h"

#include <QSystemTrayIcon>

#include <chrono>

namespace tarnwick::ui {

CAlertNotifier::CAlertNotifier(QSystemTrayIcon* pIcon, const QString& strTitle, QObject* pParent,
                               CNotifyThrottle::NowFunc fnNow)
    : QObject(pParent),
      m_pIcon(pIcon),
      m_strTitle(strTitle),
      m_throttle(CNotifyThrottle::kDefaultInterval, std::move(fnNow))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CAlertNotifier::ShowDue);
    m_fnShow = [this](const QString& strTitle, const QString& strText) {
        m_pIcon->showMessage(strTitle, strText, QSystemTrayIcon::Warning);
    };
}

void CAlertNotifier::SetEnabled(bool bEnabled)
{
    m_bEnabled = bEnabled;
    if (!bEnabled) {
        m_throttle.Reset();
        m_timer.stop();
    }
}

void CAlertNotifier::OnAlerts(int nAlerts, const QString& strLastMessage)
{
    if (!m_bEnabled || nAlerts <= 0)
        return;
    m_throttle.Add(static_cast<size_t>(nAlerts));
    m_strLastMessage = strLastMessage;
    ShowDue();
}

void CAlertNotifier::ShowDue()
{
    // With the notifier disabled or the icon hidden, pending counts are dropped, so nothing stale
    // is told later.
    if (!m_bEnabled || !m_pIcon->isVisible()) {
        m_throttle.Reset();
        return;
    }
    if (const std::optional<size_t> nHeldBack = m_throttle.Poll()) {
        QString strText = m_strLastMessage;
        // A held-back count of 3 appends "3 more alerts held back"; a count of 1 gets the singular
        // wording.
        if (*nHeldBack > 0) {
            strText += *nHeldBack == 1 ? QStringLiteral("\n1 more alert held back")
                                       : QStringLiteral("\n%1 more alerts held back").arg(*nHeldBack);
        }
        m_fnShow(m_strTitle, strText);
        return;
    }
    // The wait is rounded up to whole milliseconds, since rounding down could wake the timer
    // before the throttle is due. A timer already running is left alone.
    if (m_throttle.Waiting() > 0 && !m_timer.isActive())
        m_timer.start(std::chrono::ceil<std::chrono::milliseconds>(m_throttle.Wait()));
}

}  // namespace tarnwick::ui
