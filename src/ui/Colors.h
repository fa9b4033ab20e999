// Colour values as the window's controls keep them: 0x00BBGGRR words, the
// form the text-segment colour word extends with its style bits.
#pragma once

#include <QColor>

#include <cstdint>

namespace tarnwick::ui {

using COLORREF = uint32_t;

constexpr COLORREF Rgb(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

inline QColor ToQColor(COLORREF cr)
{
    return QColor(cr & 0xFF, (cr >> 8) & 0xFF, (cr >> 16) & 0xFF);
}

inline COLORREF FromQColor(const QColor& color)
{
    return Rgb(color.red(), color.green(), color.blue());
}

}  // namespace tarnwick::ui
