// The widgets of a dialog template: made as children of a dialog, placed in
// pixels from dialog units, each carrying its control id so that the dialog
// finds it again by number.
#pragma once

#include <QFont>
#include <QWidget>

#include <functional>
#include <vector>

#include "ui/DialogTemplate.h"

namespace tarnwick::ui {

// Makes the widget of one item as a child of pParent, or returns nullptr so
// that the item gets the widget of its kind.
using ControlMaker = std::function<QWidget*(const DialogItem& item, QWidget* pParent)>;

// The template font: sans-serif, 8 points.
QFont DialogFont();

// Creates the controls of dialog as children of pParent in template order
// (which is also the tab order), placed and sized from dialog units, with
// the template's hidden and disabled styles. Returns them in that order.
std::vector<QWidget*> CreateDialogControls(QWidget* pParent, const DialogTemplate& dialog,
                                           const ControlMaker& maker = {});

// Fixes pDialog's client size to the template's size in pixels.
void SetDialogSize(QWidget* pDialog, const DialogTemplate& dialog);

// The direct child of pParent with control id nId, or nullptr.
QWidget* GetDlgItem(const QWidget* pParent, int nId);
template <typename T>
T* GetDlgItem(const QWidget* pParent, int nId)
{
    return qobject_cast<T*>(GetDlgItem(pParent, nId));
}
// The control id of a widget made from a template; -1 for none.
int GetDlgCtrlID(const QWidget* pWidget);
void SetDlgCtrlID(QWidget* pWidget, int nId);

}  // namespace tarnwick::ui
