/*
 * Carries out the unit conversions declared with the templates. Each axis scales through MulDiv in
 * 64-bit arithmetic, so the intermediate product cannot overflow an int.
 */
#include "ui/DialogTemplate.h"

#include <cstdlib>

namespace tarnwick::ui {

int MulDiv(int n, int nNumerator, int nDenominator)
{
    const long long nProduct = static_cast<long long>(n) * nNumerator;
    const long long nHalf = std::llabs(static_cast<long long>(nDenominator)) / 2;
    const bool bNegative = (nProduct < 0) != (nDenominator < 0);
    // Rounds the magnitude, then restores the sign. For MulDiv(-5, 6, 4) the product is -30, and
    // (30 + 2) / 4 = 8, so -7.5 becomes -8. nDenominator must not be zero.
    const long long nResult = (std::llabs(nProduct) + nHalf) / std::llabs(static_cast<long long>(nDenominator));
    return static_cast<int>(bNegative ? -nResult : nResult);
}

int DluToPixelsX(int nX)
{
    return MulDiv(nX, 6, 4);
}

int DluToPixelsY(int nY)
{
    return MulDiv(nY, 13, 8);
}

QRect DluToPixels(const DialogItem& item)
{
    return QRect(DluToPixelsX(item.m_nX), DluToPixelsY(item.m_nY), DluToPixelsX(item.m_nWidth),
                 DluToPixelsY(item.m_nHeight));
}

QSize DluToPixels(const DialogTemplate& dialog)
{
    return QSize(DluToPixelsX(dialog.m_nWidth), DluToPixelsY(dialog.m_nHeight));
}

}  // namespace tarnwick::ui
