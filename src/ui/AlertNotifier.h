// Desktop notifications for class level 4 alerts that come while the window
// is in the tray, when the user has asked for them: at most one per interval
// (CNotifyThrottle); what comes sooner is told with the next one, as a count
// of alerts held back.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

#include "ui/NotifyThrottle.h"

class QSystemTrayIcon;

namespace tarnwick::ui {

class CAlertNotifier : public QObject
{
    Q_OBJECT

public:
    using ShowFunc = std::function<void(const QString& strTitle, const QString& strText)>;

    // Shows through pIcon's showMessage unless SetShowFunc replaces it.
    CAlertNotifier(QSystemTrayIcon* pIcon, const QString& strTitle, QObject* pParent,
                   CNotifyThrottle::NowFunc fnNow = &CNotifyThrottle::Clock::now);

    // Off by default.
    void SetEnabled(bool bEnabled);
    bool IsEnabled() const { return m_bEnabled; }
    void SetShowFunc(ShowFunc fnShow) { m_fnShow = std::move(fnShow); }

    // nAlerts level 4 alerts came, the last of them with this message.
    void OnAlerts(int nAlerts, const QString& strLastMessage);
    // Shows what waits when it is due, or arms the timer for when it will
    // be. Nothing is told once the icon has gone (the window is back).
    void ShowDue();

private:
    QSystemTrayIcon* m_pIcon;
    QString m_strTitle;
    CNotifyThrottle m_throttle;
    QTimer m_timer;
    QString m_strLastMessage;
    bool m_bEnabled = false;
    ShowFunc m_fnShow;
};

}  // namespace tarnwick::ui
