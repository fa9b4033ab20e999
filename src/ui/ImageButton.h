// A push button drawn as a picture: raised, or sunken with the picture one
// border width right and down while pressed, and greyed by a checkerboard of
// face-coloured pixels while disabled when it has no picture of its own for
// that. The caption is never drawn.
#pragma once

#include <QAbstractButton>
#include <QImage>

namespace tarnwick::ui {

class CImageButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CImageButton(QWidget* pParent = nullptr);

    // Bitmap resource ids of the normal, pressed and disabled looks; 0 for
    // the last two uses the normal one (greyed when disabled).
    void SetBitmaps(int nNormal, int nPressed = 0, int nDisabled = 0);
    // Where the picture sits without stretching.
    void SetAlignment(Qt::Alignment alignment) { m_alignment = alignment; }

    // Nonzero: the picture fills the button; zero: drawn at its own size.
    int m_bStretch = 0;

    // The border width and height of the platform's three-dimensional edge.
    static constexpr int kBorder = 1;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    QSize sizeHint() const override;

private:
    int m_nNormal = 0;
    int m_nPressed = 0;
    int m_nDisabled = 0;
    Qt::Alignment m_alignment = Qt::AlignCenter;
};

// Loads bitmap nId with its grey shades (128, 192, 223) mapped to the
// palette's shadow, face and light colours; a null image when it is missing.
QImage LoadMappedBitmap(int nId, const QPalette& palette);

// Sets the pixels (x + y mod 2, y) for even x to cFace: every other pixel,
// alternating by row.
void GreyOut(QImage& image, const QColor& cFace);

}  // namespace tarnwick::ui
