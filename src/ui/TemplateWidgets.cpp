/*
 * Builds Qt widgets from a dialog template and finds them again. CreateControls walks the items in
 * order, asks the caller's maker first and falls back to MakeControl, then places each widget from
 * its dialog-unit rectangle and applies the style flags. Each control is named from its id, which
 * GetDlgItem looks up among the parent's children. FindControl instead takes the widget at the
 * same index as the template item.
 */
#include "ui/TemplateWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>

namespace tarnwick::ui {

namespace {

// Makes the default widget for one item's kind, treating a null text as empty. List views, and any
// kind not handled here, yield nullptr.
QWidget* MakeControl(const DialogItem& item, QWidget* pParent)
{
    const QString strText = QString::fromUtf8(item.m_szText ? item.m_szText : "");
    switch (item.m_eKind) {
    case ControlKind::Static: {
        QLabel* pLabel = new QLabel(pParent);
        pLabel->setTextFormat(Qt::PlainText);
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        pLabel->setText(strText);
        return pLabel;
    }
    case ControlKind::Picture: {
        // The text names the picture's resource; shown at its own size.
        QLabel* pLabel = new QLabel(pParent);
        if (!strText.isEmpty())
            pLabel->setPixmap(QPixmap(strText));
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return pLabel;
    }
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
        QPushButton* pButton = new QPushButton(strText, pParent);
        // Both flags follow the kind: a DefaultButton is default and auto-default, a plain Button
        // is neither.
        pButton->setDefault(item.m_eKind == ControlKind::DefaultButton);
        pButton->setAutoDefault(item.m_eKind == ControlKind::DefaultButton);
        return pButton;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(strText, pParent);
    case ControlKind::Edit:
        return new QLineEdit(strText, pParent);
    case ControlKind::ComboBox:
        return new QComboBox(pParent);
    case ControlKind::GroupBox:
        return new QGroupBox(strText, pParent);
    case ControlKind::Frame: {
        QFrame* pFrame = new QFrame(pParent);
        pFrame->setFrameShape(QFrame::Box);
        return pFrame;
    }
    case ControlKind::ListView:
        return nullptr;
    }
    return nullptr;
}

}  // namespace

QFont TemplateFont()
{
    // A narrow sans-serif first: the templates' widths were laid out for one.
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

QString ControlName(int nId)
{
    return QStringLiteral("ctl%1").arg(nId);
}

std::vector<QWidget*> CreateControls(const DialogTemplate& dialog, QWidget* pParent, const ControlMaker& maker)
{
    std::vector<QWidget*> apControls;
    for (const DialogItem& item : dialog.m_aItems) {
        // The maker gets first say; a nullptr from it, or having no maker, falls back to the
        // kind's default widget.
        QWidget* pControl = maker ? maker(item, pParent) : nullptr;
        if (!pControl)
            pControl = MakeControl(item, pParent);
        // A null control is still pushed, so index i of the vector always matches template item i,
        // which FindControl relies on.
        apControls.push_back(pControl);
        if (!pControl)
            continue;
        QRect rc = DluToPixels(item);
        if (item.m_eKind == ControlKind::ComboBox)
            rc.setHeight(pControl->sizeHint().height());
        if (item.m_eKind == ControlKind::Static && !(item.m_nStyle & kItemOwnerDraw)) {
            // A text two lines high or more wraps at word boundaries; a
            // one-line label is widened to its text rather than cut.
            QLabel* pLabel = static_cast<QLabel*>(pControl);
            // For example, if the label's line height is 13 px, a rectangle 26 px or taller wraps.
            // One 20 px high stays on one line and widens to its sizeHint width when that is
            // wider.
            const bool bMultiLine = rc.height() >= 2 * pLabel->fontMetrics().height();
            pLabel->setWordWrap(bMultiLine);
            if (!bMultiLine)
                rc.setWidth(std::max(rc.width(), pLabel->sizeHint().width()));
        }
        pControl->setGeometry(rc);
        // Items with a negative id get no object name, so GetDlgItem cannot find them; they are
        // reachable only by index.
        if (item.m_nId >= 0)
            pControl->setObjectName(ControlName(item.m_nId));
        pControl->setEnabled(!(item.m_nStyle & kItemDisabled));
        if (item.m_nStyle & kItemHidden)
            pControl->hide();
    }
    return apControls;
}

QWidget* GetDlgItem(const QWidget* pParent, int nId)
{
    // Only direct children are searched, matching how CreateControls parents every control. A null
    // parent gives nullptr.
    return pParent ? pParent->findChild<QWidget*>(ControlName(nId), Qt::FindDirectChildrenOnly) : nullptr;
}

void SetDialogSize(QWidget* pDialog, const DialogTemplate& dialog)
{
    pDialog->setFixedSize(DluToPixels(dialog));
}

const DialogItem* FindTemplateItem(const DialogTemplate& dialog, int nId)
{
    for (const DialogItem& item : dialog.m_aItems)
        if (item.m_nId == nId)
            return &item;
    return nullptr;
}

QWidget* FindControl(const DialogTemplate& dialog, const std::vector<QWidget*>& apControls, int nId)
{
    const DialogItem* pItem = FindTemplateItem(dialog, nId);
    // The item's offset in m_aItems is its index in apControls. With no such item the index is
    // past the end, so the result is nullptr. With duplicate ids the first item wins.
    const size_t i = pItem ? static_cast<size_t>(pItem - dialog.m_aItems.data()) : apControls.size();
    return i < apControls.size() ? apControls[i] : nullptr;
}

}  // namespace tarnwick::ui
