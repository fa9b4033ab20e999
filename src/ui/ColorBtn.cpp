/*
 * Owner-draws a QPushButton found by dialog id. Attach makes this object the button's event
 * filter, and each paint event of the button is replaced by DrawItem, which fills the face colour
 * and draws a bevelled frame, the caption and the focus rectangle. Attaching again moves the
 * filter from the old button to the new one.
 */
#include "ui/ColorBtn.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <cstdlib>

#include "ui/TemplateWidgets.h"

namespace tarnwick::ui {
namespace {

constexpr int kFocusInset = 4;
constexpr int kMaxCaption = 512;

QColor Grey(int n)
{
    return QColor(n, n, n);
}

}  // namespace

int CColorButton::Attach(int nId, QWidget* pParent, COLORREF crFace, COLORREF crText, COLORREF crDisabled,
                         unsigned nBevel)
{
    QPushButton* pButton = GetDlgItem<QPushButton>(pParent, nId);
    // When no button has that id, Attach returns 0 and keeps any earlier attachment.
    if (!pButton)
        return 0;
    if (m_pButton)
        m_pButton->removeEventFilter(this);
    m_crFace = crFace;
    m_crText = crText;
    m_crDisabled = crDisabled;
    m_nBevel = nBevel;
    m_pButton = pButton;
    pButton->installEventFilter(this);
    pButton->update();
    return 1;
}

bool CColorButton::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pButton && pEvent->type() == QEvent::Paint) {
        QPainter painter(m_pButton);
        DrawItem(painter);
        // Returning true stops the button's own style painting, which would otherwise draw over
        // this.
        return true;
    }
    return QObject::eventFilter(pWatched, pEvent);
}

QRect CColorButton::DrawFrame(QPainter& painter, QRect rc, int nBevel)
{
    // The bevel's sign picks raised (positive) or sunken (negative); its size is the number of
    // one-pixel rings.
    const int nRings = std::abs(nBevel);
    for (int i = 0; i < nRings; ++i) {
        // Inner rings fade: with bevel 2, ring 0 is dark 127 and light 255, and ring 1 is dark 85
        // and light 223.
        QColor cDark = Grey(255 / (i + 2));
        QColor cLight = Grey(192 + 63 / (i + 1));
        // A single ring uses plain white and mid-grey instead.
        if (nRings == 1) {
            cLight = Grey(255);
            cDark = Grey(128);
        }
        const QColor cTopLeft = nBevel > 0 ? cLight : cDark;
        QColor cBottomRight = nBevel > 0 ? cDark : cLight;
        // A sunken frame of several rings gets a near-black inner bottom-right edge.
        if (nBevel < 0 && nRings > 1 && i == nRings - 1)
            cBottomRight = QColor(1, 1, 1);
        // Edges as the platform's line drawing leaves them: the end point of
        // each line is not drawn.
        const int l = rc.left();
        const int t = rc.top();
        // r and b lie one past the last pixel, hence the -1 on every far edge.
        const int r = rc.left() + rc.width();
        const int b = rc.top() + rc.height();
        painter.setPen(cTopLeft);
        painter.drawLine(l, t, r - 1, t);
        painter.drawLine(l, t, l, b - 1);
        painter.setPen(cBottomRight);
        painter.drawLine(l + 1, b - 1, r - 1, b - 1);
        painter.drawLine(r - 1, t + 1, r - 1, b - 1);
        // Each ring shrinks the rectangle by one pixel on every side for the next ring.
        rc.adjust(1, 1, -1, -1);
    }
    return rc;
}

void CColorButton::DrawButtonText(QPainter& painter, const QRect& rc, COLORREF crText) const
{
    painter.setPen(ToQColor(crText));
    painter.drawText(rc, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
                     m_pButton->text().left(kMaxCaption));
}

void CColorButton::DrawItem(QPainter& painter) const
{
    const QRect rc = m_pButton->rect();
    const QRect rcFocus = rc.adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset);
    const auto drawFocus = [&] {
        QStyleOptionFocusRect option;
        option.initFrom(m_pButton);
        option.rect = rcFocus;
        m_pButton->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, m_pButton);
    };
    painter.fillRect(rc, ToQColor(m_crFace));
    DrawFrame(painter, rc, static_cast<int>(m_nBevel));
    DrawButtonText(painter, rc, m_crText);
    if (m_pButton->hasFocus()) {
        drawFocus();
        // While pressed, everything is redrawn over the raised look with a one-ring sunken frame.
        if (m_pButton->isDown()) {
            painter.fillRect(rc, ToQColor(m_crFace));
            DrawFrame(painter, rc, -1);
            DrawButtonText(painter, rc, m_crText);
            drawFocus();
        }
    } else if (!m_pButton->isEnabled()) {
        // When the button is unfocused and disabled, the caption is drawn again in the disabled
        // colour over the normal one.
        DrawButtonText(painter, rc, m_crDisabled);
    }
}

}  // namespace tarnwick::ui
