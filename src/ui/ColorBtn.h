// A push button drawn as a coloured face with a bevelled frame and its
// caption centred; it takes over a button that a dialog already has, found
// by control id, and paints it from then on.
#pragma once

#include <QObject>
#include <QPointer>
#include <QPushButton>

#include "ui/Colors.h"

class QPainter;

namespace tarnwick::ui {

class CColorButton : public QObject
{
    Q_OBJECT

public:
    CColorButton() = default;

    // Takes over pParent's button nId. Returns 0, storing nothing, when
    // pParent has no such button.
    int Attach(int nId, QWidget* pParent, COLORREF crFace, COLORREF crText, COLORREF crDisabled, unsigned nBevel);
    QPushButton* Button() const { return m_pButton; }

    // Draws the frame with bevel nBevel on rc (right and bottom exclusive)
    // and returns rc shrunk by one pixel per ring.
    static QRect DrawFrame(QPainter& painter, QRect rc, int nBevel);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void DrawItem(QPainter& painter) const;
    void DrawButtonText(QPainter& painter, const QRect& rc, COLORREF crText) const;

    COLORREF m_crText = 0;
    COLORREF m_crFace = 0;
    COLORREF m_crDisabled = 0;
    unsigned m_nBevel = 0;
    QPointer<QPushButton> m_pButton;
};

}  // namespace tarnwick::ui
