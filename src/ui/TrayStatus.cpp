/*
 * Builds what the tray shows: a phrase for the capture state, a tooltip that joins the product
 * tip, that phrase and an unread-alert line with each line cut to kMaxTipChars, and a copy of an
 * icon with a red dot painted at each size in kIconSizes.
 */
#include "ui/TrayStatus.h"

#include <QPainter>
#include <QPixmap>
#include <QStringList>

#include <array>

#include "ui/TrayDialog.h"

namespace tarnwick::ui {

namespace {

// Sizes a tray asks for, so that the mark is drawn at each, not scaled.
constexpr std::array kIconSizes = {16, 22, 24, 32, 48, 64};

}  // namespace

// Zero or a negative count reads as not capturing, and 3 gives "capturing on 3 adapters".
QString CaptureStateText(int nAdapters)
{
    if (nAdapters <= 0)
        return QStringLiteral("not capturing");
    return nAdapters == 1 ? QStringLiteral("capturing on 1 adapter")
                          : QStringLiteral("capturing on %1 adapters").arg(nAdapters);
}

QString ComposeTrayTip(const QString& strProductTip, const QString& strCaptureState, int nUnread)
{
    QStringList aLines = {strProductTip, strCaptureState};
    if (nUnread > 0)
        aLines << (nUnread == 1 ? QStringLiteral("1 new alert") : QStringLiteral("%1 new alerts").arg(nUnread));
    for (QString& strLine : aLines)
        strLine.truncate(kMaxTipChars);
    return aLines.join(QLatin1Char('\n'));
}

QIcon MarkUnread(const QIcon& icon)
{
    QIcon marked;
    for (const int nSize : kIconSizes) {
        QPixmap pixmap = icon.pixmap(nSize);
        // Sizes the icon cannot render are skipped; if none render, an empty icon is returned.
        if (pixmap.isNull())
            continue;
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The dot's diameter is 45% of the width: 7.2 at 16 px with the 1 px minimum outline, and
        // 28.8 at 64 px with a 3.6 px outline.
        const qreal d = pixmap.width() * 0.45;
        painter.setPen(QPen(Qt::white, qMax(1.0, d / 8)));
        painter.setBrush(QColor(220, 0, 0));
        painter.drawEllipse(QRectF(pixmap.width() - d, 0, d, d).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.end();
        marked.addPixmap(pixmap);
    }
    return marked;
}

}  // namespace tarnwick::ui
