// Dialog templates kept as data: every control of a dialog with its id, kind,
// text, place and size in dialog units, and the conversion of dialog units to
// pixels with the base units of an 8-point sans-serif font (6 × 13 pixels per
// 4 × 8 units), rounded as a multiply-then-divide with rounding to nearest.
#pragma once

#include <QRect>
#include <QSize>

#include <cstdint>
#include <span>

namespace tarnwick::ui {

enum class ControlKind { Static, Picture, Button, DefaultButton, CheckBox, Edit, ComboBox, GroupBox, ListView, Frame };

struct DialogItem {
    int m_nId;  // -1 for labels without an id
    ControlKind m_eKind;
    const char* m_szText;
    int m_nX, m_nY, m_nWidth, m_nHeight;  // dialog units
    uint32_t m_nStyle = 0;                // kind-specific flags
};

struct DialogTemplate {
    int m_nId;
    const char* m_szCaption;
    int m_nWidth, m_nHeight;  // dialog units
    std::span<const DialogItem> m_aItems;
};

// n · nNumerator / nDenominator, rounded to nearest, halves away from zero.
int MulDiv(int n, int nNumerator, int nDenominator);
int DluToPixelsX(int nX);
int DluToPixelsY(int nY);
QRect DluToPixels(const DialogItem& item);
QSize DluToPixels(const DialogTemplate& dialog);

}  // namespace tarnwick::ui
