// A multi-colour line that scrolls sideways: one pixel per tick of a
// single-shot timer, re-entering from the other edge once it has left.
#pragma once

#include <functional>
#include <vector>

#include "ui/MultiColorStatic.h"

namespace tarnwick::ui {

class CBannerStatic : public CMultiColorStatic
{
    Q_OBJECT

public:
    explicit CBannerStatic(QWidget* pParent = nullptr);

    static constexpr int kMaxRate = 1000;

    // -1000..1000 (others are ignored): positive scrolls left, negative
    // right, 0 stops at once. The interval is |10000 / rate| ms.
    void SetScrollRate(int nRate);
    // A tick of timer nId: only the newest timer's ticks step the text.
    void OnTimer(int nId);

    int ScrollRate() const { return m_nRate; }
    int TimerId() const { return m_nTimer; }
    int Interval() const { return m_nInterval; }
    int TextPosition() const { return m_nTextPos; }
    int TextWidth() const { return m_nTextWidth; }
    const std::vector<int>& SegmentPositions() const { return m_anSegmentPos; }

    // Called with the segment's index when a segment is clicked; empty: the
    // press goes on to the parent window.
    std::function<void(int)> m_fnClick;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;

private:
    void StartTimer();
    int SegmentAt(int nX) const;

    int m_nRate = 0;
    int m_nTimer = 0;
    int m_nLastTimer = 0;
    int m_nTextPos = 0;
    int m_nTextWidth = 0;
    int m_nInterval = 100;
    std::vector<int> m_anSegmentPos;
};

}  // namespace tarnwick::ui
