/*
 * Builds the alert detail dialog from a fixed template. The constructor makes the controls from
 * the item table, fills the response combo with its three choices and wires the two buttons.
 * DoModal copies the five public strings into their labels and then runs the dialog. The strings
 * are read only by UpdateControls, so they must be set before DoModal or UpdateControls is called;
 * later changes stay unseen until the next call.
 */
#include "ui/DetailMsgDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "ui/TemplateWidgets.h"

namespace tarnwick::ui {

namespace {

// Each row gives id, kind and text, then x, y, width and height in dialog units, then an optional
// style. Rows with id -1 are never looked up by number. The five empty statics get their text in
// UpdateControls.
constexpr DialogItem s_aItems[] = {
    {-1, ControlKind::GroupBox, "", 7, 7, 55, 120},
    {-1, ControlKind::GroupBox, "", 65, 7, 172, 120},
    {-1, ControlKind::Static, "Time:", 40, 12, 19, 8},
    {CDetailMsgDlg::kIdTime, ControlKind::Static, "", 70, 12, 73, 8},
    {-1, ControlKind::Static, "Alart Message:", 13, 25, 47, 8},
    {CDetailMsgDlg::kIdMessage, ControlKind::Static, "", 69, 25, 162, 22},
    {-1, ControlKind::Static, "Remote IP/Port:", 9, 49, 52, 8},
    {CDetailMsgDlg::kIdRemoteAddress, ControlKind::Static, "", 70, 49, 77, 8},
    {-1, ControlKind::Static, "Local IP/Port:", 15, 63, 45, 8},
    {CDetailMsgDlg::kIdLocalAddress, ControlKind::Static, "", 70, 64, 66, 8},
    {-1, ControlKind::Static, "Service:", 33, 73, 26, 8, kItemDisabled},
    {-1, ControlKind::Static, "Response:", 24, 85, 36, 8, kItemDisabled},
    {CDetailMsgDlg::kIdResponse, ControlKind::ComboBox, "", 67, 86, 102, 45},
    {-1, ControlKind::Static, "Reference:", 24, 105, 35, 8, kItemDisabled},
    {CDetailMsgDlg::kIdReference, ControlKind::Static, "", 69, 103, 125, 20},
    {CDetailMsgDlg::kIdOk, ControlKind::Button, "&Ok", 204, 88, 26, 12, kItemDisabled},
    {CDetailMsgDlg::kIdClose, ControlKind::DefaultButton, "&Close", 204, 107, 26, 12},
};

constexpr DialogTemplate s_template = {146, "Details", 244, 134, s_aItems};

// The combo box's initialisation data, in order.
constexpr const char* s_aszResponses[] = {
    "1. Terminate the service",
    "2. Block the connection",
    "3. Do nothing",
};

// Passing the explicit length keeps the whole string, including any embedded null byte, instead of
// stopping at the first one.
QString ToQString(const std::string& str)
{
    return QString::fromUtf8(str.data(), static_cast<qsizetype>(str.size()));
}

}  // namespace

const DialogTemplate& CDetailMsgDlg::Template()
{
    return s_template;
}

CDetailMsgDlg::CDetailMsgDlg(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QString::fromUtf8(s_template.m_szCaption));
    setFont(TemplateFont());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    // Black text where enabled; the disabled labels keep the style's grey.
    palette.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    // 244 × 134 dialog units give 366 × 218 pixels: 1464 / 4 = 366, and 1742 / 8 = 217.75 rounds
    // to 218.
    setFixedSize(DluToPixels(s_template));
    m_apControls = CreateControls(s_template, this);

    // This cast holds only while the template lists kIdResponse as a ComboBox item.
    QComboBox* pResponse = static_cast<QComboBox*>(Control(kIdResponse));
    pResponse->setEditable(true);
    pResponse->setInsertPolicy(QComboBox::NoInsert);
    for (const char* sz : s_aszResponses)
        pResponse->addItem(QString::fromUtf8(sz));
    // No choice is selected and the edit field starts blank, so the box shows nothing until the
    // user picks or types an entry.
    pResponse->setCurrentIndex(-1);
    pResponse->setEditText(QString());

    // "&Close" confirms; "&Ok" carries the cancel role and stays disabled.
    connect(static_cast<QPushButton*>(Control(kIdClose)), &QPushButton::clicked, this, &QDialog::accept);
    connect(static_cast<QPushButton*>(Control(kIdOk)), &QPushButton::clicked, this, &QDialog::reject);
    Control(kIdClose)->setFocus();
}

QWidget* CDetailMsgDlg::Control(int nId) const
{
    return FindControl(s_template, m_apControls, nId);
}

void CDetailMsgDlg::UpdateControls()
{
    const std::pair<int, const std::string*> aTexts[] = {
        {kIdTime, &m_strTime},
        {kIdMessage, &m_strMessage},
        {kIdRemoteAddress, &m_strRemoteAddress},
        {kIdLocalAddress, &m_strLocalAddress},
        {kIdReference, &m_strReference},
    };
    for (const auto& [nId, pstr] : aTexts)
        static_cast<QLabel*>(Control(nId))->setText(ToQString(*pstr));
}

// Returns exec's result, which is QDialog::Accepted from Close and QDialog::Rejected otherwise.
int CDetailMsgDlg::DoModal()
{
    UpdateControls();
    return exec();
}

}  // namespace tarnwick::ui
