/*
 * Scrolls the multi-colour text one pixel per tick. Each tick schedules the next single-shot timer
 * under a fresh id, and only the id held in m_nTimer is honoured, so a rate change or a stop
 * retires older ticks. paintEvent records the text width and segment positions, which the
 * wrap-around in OnTimer and the hit test in SegmentAt read.
 */
#include "ui/BannerStatic.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cstdlib>

namespace tarnwick::ui {

CBannerStatic::CBannerStatic(QWidget* pParent) : CMultiColorStatic(pParent)
{
    // At rate 0 no timer runs until SetScrollRate gets a non-zero rate.
    SetScrollRate(0);
}

void CBannerStatic::SetScrollRate(int nRate)
{
    if (nRate < -kMaxRate || nRate > kMaxRate)
        return;
    m_nRate = nRate;
    if (nRate == 0) {
        // A tick already on its way now carries a stale id.
        m_nTimer = 0;
        return;
    }
    // Rate 100 gives 100 ms, rate -50 gives 200 ms, and rate 1000 gives 10 ms.
    m_nInterval = std::abs(10000 / nRate);
    StartTimer();
}

void CBannerStatic::StartTimer()
{
    const int nId = ++m_nLastTimer;
    m_nTimer = nId;
    QTimer::singleShot(m_nInterval, Qt::PreciseTimer, this, [this, nId] { OnTimer(nId); });
}

void CBannerStatic::OnTimer(int nId)
{
    // Ids start at 1, so a stopped banner's 0 matches no tick. A stale tick ends here without
    // scheduling another, which ends its chain.
    if (nId == 0 || nId != m_nTimer)
        return;
    if (!m_aSegments.empty()) {
        if (m_nRate > 0) {
            --m_nTextPos;
            if (m_nTextPos + m_nTextWidth < 0)
                m_nTextPos = width();
            scroll(-1, 0);
        } else {
            ++m_nTextPos;
            if (m_nTextPos > width()) {
                m_nTextPos = -m_nTextWidth;
                update();
            }
            scroll(1, 0);
        }
    }
    StartTimer();
}

void CBannerStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.fillRect(rect(), m_cBack);
    m_nTextWidth = DrawSegments(painter, m_nTextPos, &m_anSegmentPos) - m_nTextPos;
}

void CBannerStatic::resizeEvent(QResizeEvent* pEvent)
{
    CMultiColorStatic::resizeEvent(pEvent);
    if (m_nRate)
        m_nInterval = std::abs(10000 / m_nRate);
    update();
}

int CBannerStatic::SegmentAt(int nX) const
{
    // Positions rise from left to right, so the last segment starting at or before nX is the hit.
    // Past the text's end there is none.
    for (size_t i = m_anSegmentPos.size(); i-- > 0;) {
        if (nX >= m_anSegmentPos[i])
            return nX < m_nTextPos + m_nTextWidth ? static_cast<int>(i) : -1;
    }
    return -1;
}

void CBannerStatic::mousePressEvent(QMouseEvent* pEvent)
{
    const int nSegment = pEvent->button() == Qt::LeftButton ? SegmentAt(pEvent->position().toPoint().x()) : -1;
    if (nSegment >= 0 && m_fnClick) {
        m_fnClick(nSegment);
        return;
    }
    // Goes on to the window, which moves itself or opens its menu.
    pEvent->ignore();
}

}  // namespace tarnwick::ui
