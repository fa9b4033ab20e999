// The widgets of a dialog template: one Qt control per template item, placed
// in pixels from its dialog units, in template order.
#pragma once

#include <QFont>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "ui/DialogTemplate.h"

#include <QWidget>

namespace tarnwick::ui {

// DialogItem::m_nStyle flags understood here.
inline constexpr uint32_t kItemDisabled = 1u << 0;
inline constexpr uint32_t kItemHidden = 1u << 1;     // not visible at creation
inline constexpr uint32_t kItemOwnerDraw = 1u << 2;  // painted by a class of its own (see ControlMaker)

// Makes the widget of one item as a child of pParent, or returns nullptr so
// that the item gets the widget of its kind.
using ControlMaker = std::function<QWidget*(const DialogItem& item, QWidget* pParent)>;

// The font that dialog units are measured in: sans-serif, 8 points, a
// narrow face where one is installed.
QFont TemplateFont();

// The object name of the control with id nId ("ctl" + id), for finding it.
QString ControlName(int nId);

// Makes every item of dialog on pParent and returns them in template order.
// Static texts show their text as written (an ampersand is shown, not taken
// as a mnemonic); one two lines high or more wraps at word boundaries, a
// one-line text is widened to fit its text. A combo box takes its own
// height (the template's height is that of its drop-down list). List views
// are left to the caller: nullptr stands in their place. A picture shows
// the bitmap its text names. maker may make an item's widget itself.
std::vector<QWidget*> CreateControls(const DialogTemplate& dialog, QWidget* pParent,
                                     const ControlMaker& maker = {});

// The control of pParent made for id nId, or nullptr (as a dialog finds
// its items).
QWidget* GetDlgItem(const QWidget* pParent, int nId);
template <typename T>
T* GetDlgItem(const QWidget* pParent, int nId)
{
    return qobject_cast<T*>(GetDlgItem(pParent, nId));
}

// Fixes pDialog's client size to the template's size in pixels.
void SetDialogSize(QWidget* pDialog, const DialogTemplate& dialog);

// The item with id nId, or nullptr.
const DialogItem* FindTemplateItem(const DialogTemplate& dialog, int nId);

// The control made for id nId, or nullptr.
QWidget* FindControl(const DialogTemplate& dialog, const std::vector<QWidget*>& apControls, int nId);

}  // namespace tarnwick::ui
