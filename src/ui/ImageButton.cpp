/*
 * Paints a bevelled button that shows a bitmap chosen by resource id. On each paint it loads the
 * normal, pressed or disabled image through LoadMappedBitmap. When the button is disabled and has
 * no image of its own for that state, it greys the normal image with GreyOut. The image is then
 * either stretched over the inner area or placed at its own size by m_alignment through PlaceAxis.
 * SetBitmaps only stores the ids and asks for a repaint.
 */
#include "ui/ImageButton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

#include "ui/Resource.h"

namespace tarnwick::ui {
namespace {

// One axis of a picture drawn at its own size inside the inner rectangle of
// width nInner: the frame's offset and how far the picture's source is
// shifted when it does not fit.
struct AxisPlace {
    int m_nFrame;
    int m_nSource;
};

AxisPlace PlaceAxis(int nInner, int nPicture, bool bStart, bool bEnd)
{
    // Start alignment pins the frame at 2·b. End and centre alignment clamp the frame to 2·b and
    // shift the source instead. Centred example with inner 40 and picture 50: the frame is (40 -
    // 50) / 2 + b = b - 5, which is less than 2·b, so the result is {2·b, 5} and the middle 40
    // columns show.
    constexpr int b = CImageButton::kBorder;
    if (bStart)
        return {2 * b, 0};
    if (bEnd) {
        const int nFrame = nInner - nPicture;
        return nFrame < 2 * b ? AxisPlace{2 * b, nPicture - nInner} : AxisPlace{nFrame, 0};
    }
    const int nFrame = (nInner - nPicture) / 2 + b;
    return nFrame < 2 * b ? AxisPlace{2 * b, (nPicture - nInner) / 2} : AxisPlace{nFrame, 0};
}

}  // namespace

QImage LoadMappedBitmap(int nId, const QPalette& palette)
{
    QImage image(BitmapPath(nId));
    if (image.isNull())
        return image;
    // RGB32 gives four bytes per pixel, which the QRgb row walk below needs. Its alpha byte is
    // always 0xFF, which is why the comparisons mask to 24 bits.
    image = image.convertToFormat(QImage::Format_RGB32);
    // Only these exact greys are replaced, each by the palette colour for dark, face or light
    // shading. Every other pixel keeps its colour.
    const struct {
        QRgb m_nGrey;
        QRgb m_nMapped;
    } aMap[] = {
        {qRgb(128, 128, 128), palette.color(QPalette::Dark).rgb()},
        {qRgb(192, 192, 192), palette.color(QPalette::Button).rgb()},
        {qRgb(223, 223, 223), palette.color(QPalette::Light).rgb()},
    };
    for (int y = 0; y < image.height(); ++y) {
        auto* pLine = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            for (const auto& m : aMap) {
                if ((pLine[x] & 0xFFFFFF) == (m.m_nGrey & 0xFFFFFF)) {
                    pLine[x] = m.m_nMapped;
                    break;
                }
            }
        }
    }
    return image;
}

void GreyOut(QImage& image, const QColor& cFace)
{
    const QRgb nFace = cFace.rgb();
    // Paints a checkerboard: row 0 gets columns 0, 2 and 4, and row 1 gets columns 1, 3 and 5.
    // With an odd width of 5, row 1's column 5 falls outside the image and is skipped.
    for (int x = 0; x < image.width(); x += 2) {
        for (int y = 0; y < image.height(); ++y) {
            const int nX = x + y % 2;
            if (nX < image.width())
                image.setPixel(nX, y, nFace);
        }
    }
}

CImageButton::CImageButton(QWidget* pParent) : QAbstractButton(pParent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void CImageButton::SetBitmaps(int nNormal, int nPressed, int nDisabled)
{
    m_nNormal = nNormal;
    m_nPressed = nPressed;
    m_nDisabled = nDisabled;
    update();
}

QSize CImageButton::sizeHint() const
{
    // Leaves room for a 32 × 32 picture plus three borders on each side.
    return QSize(32 + 6 * kBorder, 32 + 6 * kBorder);
}

void CImageButton::paintEvent(QPaintEvent*)
{
    constexpr int b = kBorder;
    const QRect rcButton = rect();
    const QRect rcInner = rcButton.adjusted(2 * b, 2 * b, -2 * b, -2 * b);
    const bool bPressed = isDown();
    const bool bDisabled = !isEnabled();

    int nBitmap = m_nNormal;
    bool bGrey = false;
    // A pressed image takes priority over the disabled one. A disabled button with no disabled
    // image shows the normal image greyed.
    if (bPressed && m_nPressed)
        nBitmap = m_nPressed;
    else if (bDisabled && m_nDisabled)
        nBitmap = m_nDisabled;
    else if (bDisabled)
        bGrey = true;
    QImage image = LoadMappedBitmap(nBitmap, palette());
    const int nWidth = image.width();
    const int nHeight = image.height();

    QPoint ptFrame, ptPicture, ptSource;
    QSize sizeDrawn;
    if (m_bStretch) {
        sizeDrawn = QSize(rcInner.width() - b, rcInner.height() - b);
        ptFrame = QPoint(2 * b, 2 * b);
        ptPicture = QPoint(3 * b, 3 * b);
    } else {
        const AxisPlace x = PlaceAxis(rcInner.width(), nWidth, m_alignment & Qt::AlignLeft, m_alignment & Qt::AlignRight);
        const AxisPlace y = PlaceAxis(rcInner.height(), nHeight, m_alignment & Qt::AlignTop, m_alignment & Qt::AlignBottom);
        ptFrame = QPoint(x.m_nFrame, y.m_nFrame);
        ptSource = QPoint(x.m_nSource, y.m_nSource);
        ptPicture = ptFrame + QPoint(b, b);
        sizeDrawn = QSize(nWidth, nHeight);
    }
    QRect rcFocus(ptFrame, sizeDrawn + QSize(2 * b, 2 * b));

    QPainter painter(this);
    const QBrush brushFace = palette().brush(QPalette::Button);
    qDrawWinButton(&painter, rcButton, palette(), bPressed, &brushFace);
    // The sunken look moves the picture and the focus rectangle one border right and down.
    if (bPressed) {
        rcFocus.translate(b, b);
        ptPicture += QPoint(b, b);
    }
    if (bGrey)
        GreyOut(image, palette().color(QPalette::Button));
    if (!image.isNull()) {
        if (m_bStretch) {
            painter.drawImage(QRect(ptPicture, sizeDrawn), image);
        } else {
            // Clipping keeps an oversized or shifted picture inside the inner rectangle.
            painter.setClipRect(rcInner);
            painter.drawImage(ptPicture, image, QRect(ptSource, sizeDrawn));
            painter.setClipping(false);
        }
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rcFocus;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

}  // namespace tarnwick::ui
