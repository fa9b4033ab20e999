// What the tray icon tells while the window is hidden: the tooltip (the
// product's tip, whether the sensors capture, the alerts not yet seen) and
// the icon with its unread mark.
#pragma once

#include <QIcon>
#include <QString>

namespace tarnwick::ui {

// "capturing on N adapters", or "not capturing" for none.
QString CaptureStateText(int nAdapters);
// One line each: the product's tip, the capture state, and, when there are
// any, the alerts that came since the window was hidden. The desktop cuts a
// tooltip line at 63 characters; so does this.
QString ComposeTrayTip(const QString& strProductTip, const QString& strCaptureState, int nUnread);
// A copy of icon with a red dot over its top-right corner.
QIcon MarkUnread(const QIcon& icon);

}  // namespace tarnwick::ui
