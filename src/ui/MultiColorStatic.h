// A line of text segments, each with its own colours and font style, on a
// background colour of the control's own.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "ui/Colors.h"

namespace tarnwick::ui {

// The background value that stands for the system's button-face colour.
inline constexpr int32_t kButtonFace = -1;

// Bits of a segment's colour word above its 24-bit text colour.
inline constexpr uint32_t kSegmentBold = 1u << 24;
inline constexpr uint32_t kSegmentItalic = 1u << 25;
inline constexpr uint32_t kSegmentUnderline = 1u << 26;

struct ColorText {
    // crBack kButtonFace is replaced by the button-face colour of the
    // application's palette.
    ColorText(QString strText = QString(), uint32_t nColor = 0, int32_t crBack = kButtonFace);

    QString m_strText;
    uint32_t m_nColor;  // text colour in bits 0-23, style bits above
    COLORREF m_crBack;
};

class CMultiColorStatic : public QWidget
{
    Q_OBJECT

public:
    explicit CMultiColorStatic(QWidget* pParent = nullptr);

    // nIndex 0..count; an empty text is refused. A segment at nIndex is
    // replaced; nIndex == count appends. Returns 1 when stored.
    virtual int SetSegment(int nIndex, const ColorText& segment);
    // A copy; an empty segment for an index out of range.
    virtual ColorText GetSegment(int nIndex) const;
    virtual int AddSegment(const QString& strText, uint32_t nColor, int32_t crBack = kButtonFace);
    virtual int AddSegment(const ColorText& segment);
    virtual int RemoveSegment(int nIndex);
    virtual void RemoveAllSegments();
    int SegmentCount() const { return static_cast<int>(m_aSegments.size()); }

    // crBack kButtonFace: the button-face colour.
    void SetBackColor(int32_t crBack);
    QColor BackColor() const { return m_cBack; }

    // Nonzero (from construction): every segment's font is as high as the
    // control.
    int m_bFontSize = 1;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    // Draws the segments from nX on; returns the x after the last one and
    // stores each segment's x in aPositions when given.
    int DrawSegments(QPainter& painter, int nX, std::vector<int>* pPositions = nullptr);
    // The font of one segment.
    QFont SegmentFont(const ColorText& segment) const;

    std::vector<ColorText> m_aSegments;
    QColor m_cBack;
};

}  // namespace tarnwick::ui
