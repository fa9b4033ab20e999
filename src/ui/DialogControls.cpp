#include "ui/DialogControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVariant>

#include <algorithm>

namespace tarnwick::ui {
namespace {

constexpr const char* kIdProperty = "controlId";
constexpr int kOneLineHeight = 10;  // dialog units

QWidget* MakeDefaultControl(const DialogItem& item, QWidget* pParent)
{
    const QString strText = QString::fromUtf8(item.m_szText ? item.m_szText : "");
    switch (item.m_eKind) {
    case ControlKind::Static: {
        auto* pLabel = new QLabel(strText, pParent);
        // A static text of several lines breaks them at words; a one-line
        // text is shown whole even where this font is wider than the one
        // the template was made for.
        pLabel->setWordWrap(item.m_nHeight > kOneLineHeight);
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return pLabel;
    }
    case ControlKind::Picture: {
        // The text names the picture's resource; shown at its own size.
        auto* pLabel = new QLabel(pParent);
        pLabel->setPixmap(QPixmap(strText));
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return pLabel;
    }
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
        auto* pButton = new QPushButton(strText, pParent);
        pButton->setDefault(item.m_eKind == ControlKind::DefaultButton);
        pButton->setAutoDefault(false);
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
    case ControlKind::ListView:
    case ControlKind::Frame:
        break;
    }
    auto* pFrame = new QFrame(pParent);
    pFrame->setFrameShape(QFrame::StyledPanel);
    return pFrame;
}

}  // namespace

QFont DialogFont()
{
    // Liberation Sans has the widths of the sans-serif fonts the templates'
    // sizes were made for; any sans-serif font serves otherwise.
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

std::vector<QWidget*> CreateDialogControls(QWidget* pParent, const DialogTemplate& dialog, const ControlMaker& maker)
{
    std::vector<QWidget*> aControls;
    aControls.reserve(dialog.m_aItems.size());
    QWidget* pPrevious = nullptr;
    for (const DialogItem& item : dialog.m_aItems) {
        QWidget* pControl = maker ? maker(item, pParent) : nullptr;
        if (!pControl)
            pControl = MakeDefaultControl(item, pParent);
        QRect rect = DluToPixels(item);
        // A combo box's template height is that of its dropped list; the box
        // itself is as high as its font makes it.
        if (item.m_eKind == ControlKind::ComboBox)
            rect.setHeight(pControl->sizeHint().height());
        if (item.m_eKind == ControlKind::Static && item.m_nHeight <= kOneLineHeight && !(item.m_nStyle & kStyleOwnerDraw))
            rect.setWidth(std::max(rect.width(), pControl->sizeHint().width()));
        pControl->setGeometry(rect);
        SetDlgCtrlID(pControl, item.m_nId);
        if (item.m_nStyle & kStyleDisabled)
            pControl->setEnabled(false);
        if (item.m_nStyle & kStyleHidden)
            pControl->hide();
        if (pPrevious && (pControl->focusPolicy() & Qt::TabFocus))
            QWidget::setTabOrder(pPrevious, pControl);
        if (pControl->focusPolicy() & Qt::TabFocus)
            pPrevious = pControl;
        aControls.push_back(pControl);
    }
    return aControls;
}

void SetDialogSize(QWidget* pDialog, const DialogTemplate& dialog)
{
    pDialog->setFixedSize(DluToPixels(dialog));
}

QWidget* GetDlgItem(const QWidget* pParent, int nId)
{
    if (!pParent)
        return nullptr;
    for (QWidget* pChild : pParent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (GetDlgCtrlID(pChild) == nId)
            return pChild;
    }
    return nullptr;
}

int GetDlgCtrlID(const QWidget* pWidget)
{
    const QVariant id = pWidget ? pWidget->property(kIdProperty) : QVariant();
    return id.isValid() ? id.toInt() : -1;
}

void SetDlgCtrlID(QWidget* pWidget, int nId)
{
    pWidget->setProperty(kIdProperty, nId);
}

}  // namespace tarnwick::ui
