/*
 * Draws one line of coloured text segments from left to right on a background of its own. The
 * setters keep m_aSegments contiguous and call update(). paintEvent fills the whole control with
 * m_cBack, then DrawSegments takes each segment's font from SegmentFont, fills behind its text and
 * moves x on by its width. The kButtonFace value is turned into the palette's button colour when a
 * segment or the background is set.
 */
#include "ui/MultiColorStatic.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include "ui/TemplateWidgets.h"

namespace tarnwick::ui {
namespace {

QColor ButtonFace()
{
    return QApplication::palette().color(QPalette::Button);
}

}  // namespace

// The button-face value is resolved here, so a segment keeps the palette colour it had when it was
// made.
ColorText::ColorText(QString strText, uint32_t nColor, int32_t crBack)
    : m_strText(std::move(strText)),
      m_nColor(nColor),
      m_crBack(crBack == kButtonFace ? FromQColor(ButtonFace()) : static_cast<COLORREF>(crBack))
{
}

CMultiColorStatic::CMultiColorStatic(QWidget* pParent) : QWidget(pParent), m_cBack(ButtonFace())
{
    // paintEvent fills the whole rect before it draws, which is what this attribute tells Qt to
    // expect.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The window's own font also where the control stands alone, so its
    // text does not hang on the machine's default font.
    setFont(TemplateFont());
}

int CMultiColorStatic::SetSegment(int nIndex, const ColorText& segment)
{
    // Only index count may extend the list, so the segments stay contiguous. With 2 segments,
    // index 2 appends and index 3 returns 0.
    if (nIndex < 0 || nIndex > SegmentCount() || segment.m_strText.isEmpty())
        return 0;
    if (nIndex < SegmentCount())
        m_aSegments[static_cast<size_t>(nIndex)] = segment;
    else
        m_aSegments.push_back(segment);
    update();
    return 1;
}

ColorText CMultiColorStatic::GetSegment(int nIndex) const
{
    if (nIndex < 0 || nIndex >= SegmentCount())
        return ColorText();
    return m_aSegments[static_cast<size_t>(nIndex)];
}

int CMultiColorStatic::AddSegment(const QString& strText, uint32_t nColor, int32_t crBack)
{
    return AddSegment(ColorText(strText, nColor, crBack));
}

int CMultiColorStatic::AddSegment(const ColorText& segment)
{
    return SetSegment(SegmentCount(), segment);
}

int CMultiColorStatic::RemoveSegment(int nIndex)
{
    if (nIndex < 0 || nIndex >= SegmentCount())
        return 0;
    m_aSegments.erase(m_aSegments.begin() + nIndex);
    update();
    return 1;
}

void CMultiColorStatic::RemoveAllSegments()
{
    while (!m_aSegments.empty())
        m_aSegments.pop_back();
    update();
}

void CMultiColorStatic::SetBackColor(int32_t crBack)
{
    m_cBack = crBack == kButtonFace ? ButtonFace() : ToQColor(static_cast<COLORREF>(crBack));
    update();
}

QFont CMultiColorStatic::SegmentFont(const ColorText& segment) const
{
    QFont font = this->font();
    // For a control 20 pixels high, the pixel size starts at 20 and steps down until the font's
    // line height is at most 20; it never goes below 1.
    if (m_bFontSize) {
        // As high as the control: the largest size whose line fits.
        int nPixels = std::max(1, height());
        font.setPixelSize(nPixels);
        while (nPixels > 1 && QFontMetrics(font).height() > height())
            font.setPixelSize(--nPixels);
    }
    // Bit 24 gives QFont::Black rather than Bold, and bits 25 and 26 set italic and underline each
    // on their own.
    font.setWeight(segment.m_nColor & kSegmentBold ? QFont::Black : QFont::Normal);
    font.setItalic(segment.m_nColor & kSegmentItalic);
    font.setUnderline(segment.m_nColor & kSegmentUnderline);
    return font;
}

int CMultiColorStatic::DrawSegments(QPainter& painter, int nX, std::vector<int>* pPositions)
{
    const QColor cFace = ButtonFace();
    if (pPositions)
        pPositions->clear();
    for (const ColorText& segment : m_aSegments) {
        const QFont font = SegmentFont(segment);
        const QFontMetrics metrics(font);
        const int nWidth = metrics.horizontalAdvance(segment.m_strText);
        // A segment on the button face takes the control's own background.
        const QColor cSegmentBack = ToQColor(segment.m_crBack);
        const QColor cBack = cSegmentBack == cFace ? m_cBack : cSegmentBack;
        // The fill covers only the text's width and line height from y 0; the rest of the control
        // keeps the background that paintEvent laid down.
        painter.fillRect(QRect(nX, 0, nWidth, metrics.height()), cBack);
        painter.setFont(font);
        // The style bits are masked off, so only bits 0-23 become the pen colour.
        painter.setPen(ToQColor(segment.m_nColor & 0xFFFFFF));
        painter.drawText(nX, metrics.ascent(), segment.m_strText);
        if (pPositions)
            pPositions->push_back(nX);
        nX += nWidth;
    }
    return nX;
}

void CMultiColorStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_cBack);
    DrawSegments(painter, 0);
}

}  // namespace tarnwick::ui
