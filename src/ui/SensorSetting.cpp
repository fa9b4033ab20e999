/*
 * Builds the settings page from its dialog template and keeps its controls in step with the engine
 * control's settings values. The constructor makes the controls and wires Syslog and Apply.
 * OnInitDialog must run after it, to place the page in its frame and fill the adapter list before
 * values are shown. UpdateData(false) pushes the engine's values into the controls and
 * UpdateData(true) pulls them back. Apply pulls, lets the engine act, then pushes the values the
 * engine kept.
 */
#include "ui/SensorSetting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "engine/EngineControl.h"
#include "ui/TemplateWidgets.h"
#include "ui/ImageButton.h"
#include "ui/Resource.h"
#include "ui/Templates.h"

namespace tarnwick::ui {
namespace {

// The page sits in its frame's client area, below the frame's top line.
constexpr QMargins kFrameInsets(3, 10, 3, 3);

// Gives owner-drawn buttons the image-button widget and returns null for every other template
// item.
QWidget* MakeSettingControl(const DialogItem& item, QWidget* pParent)
{
    if (item.m_eKind == ControlKind::Button && (item.m_nStyle & kItemOwnerDraw))
        return new CImageButton(pParent);
    return nullptr;
}

// Edit fields show the page's white through them, as the labels do.
void MakeTransparent(QLineEdit* pEdit)
{
    QPalette palette = pEdit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    pEdit->setPalette(palette);
}

}  // namespace

CSensorSetting::CSensorSetting(CEngineControl& engine, QWidget* pFrame) : QWidget(pFrame), m_engine(engine)
{
    setFont(TemplateFont());
    CreateControls(SensorSettingTemplate(), this, MakeSettingControl);
    SetDialogSize(this, SensorSettingTemplate());
    // Lifts any size limits the template size may have set, so that setGeometry in OnInitDialog
    // can fit the page to whatever frame it sits in.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_pAdapterList = GetDlgItem<QComboBox>(this, IDC_ADAPTER_LIST);
    m_pAudio = GetDlgItem<QCheckBox>(this, IDC_AUDIO_ALARM);
    m_pSyslog = GetDlgItem<QCheckBox>(this, IDC_SYSLOG_SUPPORT);
    m_pServer = GetDlgItem<QLineEdit>(this, IDC_SYSLOG_SERVER);
    m_pServerLabel = GetDlgItem<QLabel>(this, IDC_SYSLOG_SERVER_LABEL);
    m_pThreshold = GetDlgItem<QLineEdit>(this, IDC_THRESHOLD);
    m_pApply = GetDlgItem<CImageButton>(this, IDC_APPLY);

    // Limits typing at the control, so the server text handed to the engine never exceeds
    // kMaxServerChars characters.
    m_pServer->setMaxLength(static_cast<int>(kMaxServerChars));
    MakeTransparent(m_pServer);
    MakeTransparent(m_pThreshold);
    m_pApply->SetBitmaps(IDB_APPLY);
    m_pApply->m_bStretch = 1;
    m_pApply->update();
    connect(m_pSyslog, &QCheckBox::clicked, this, &CSensorSetting::OnSyslogSupport);
    connect(m_pApply, &QAbstractButton::clicked, this, &CSensorSetting::OnApply);
}

bool CSensorSetting::OnInitDialog()
{
    // The frame minus its insets: a 400x200 frame puts the page at (3,10), 394 wide and 187 high.
    if (QWidget* pFrame = parentWidget())
        setGeometry(pFrame->rect().marginsRemoved(kFrameInsets));
    // Cleared first, so a second call does not list each adapter twice; on failure the list stays
    // empty.
    m_pAdapterList->clear();
    if (!m_engine.InitSettingsPage())
        return false;
    for (const std::string& strLine : m_engine.Page().m_aAdapterLines)
        m_pAdapterList->addItem(QString::fromStdString(strLine));
    // The adapters are in the list before the chosen index is set, so that index can select an
    // entry.
    UpdateData(false);
    return true;
}

void CSensorSetting::UpdateData(bool bSave)
{
    SettingsPageValues& page = m_engine.Page();
    if (bSave) {
        // A chosen index of -1 is stored when the list is empty.
        page.m_nChosenAdapter = m_pAdapterList->currentIndex();
        page.m_bAudioSwitch = m_pAudio->isChecked() ? 1 : 0;
        page.m_bSyslogSwitch = m_pSyslog->isChecked() ? 1 : 0;
        // The server text goes through the engine's setter; the other values are written straight
        // into the page values.
        m_engine.SetServerText(m_pServer->text().toStdString());
        page.m_strThreshold = m_pThreshold->text().toStdString();
        return;
    }
    m_pAdapterList->setCurrentIndex(page.m_nChosenAdapter);
    m_pAudio->setChecked(page.m_bAudioSwitch);
    m_pSyslog->setChecked(page.m_bSyslogSwitch);
    m_pServer->setText(QString::fromStdString(page.m_strServer));
    // The field and its label are enabled together, from the engine's flag rather than from the
    // syslog box.
    m_pServer->setEnabled(page.m_bServerEnabled);
    m_pServerLabel->setEnabled(page.m_bServerEnabled);
    m_pThreshold->setText(QString::fromStdString(page.m_strThreshold));
}

void CSensorSetting::OnSyslogSupport()
{
    // The engine decides what the syslog switch enables; showing its values again picks up the
    // server field's new state.
    m_engine.OnSyslogSupport(m_pSyslog->isChecked() ? 1 : 0);
    UpdateData(false);
}

void CSensorSetting::OnApply()
{
    // Pull, apply, push: the engine sees the values as typed, and the controls then show what it
    // kept.
    UpdateData(true);
    m_engine.OnApply();
    UpdateData(false);
    // As after any failed validation: the field in question takes the focus
    // with its text selected, so the next keys replace it.
    if (m_engine.ThresholdRejected()) {
        m_pThreshold->setFocus(Qt::OtherFocusReason);
        m_pThreshold->selectAll();
    }
}

void CSensorSetting::paintEvent(QPaintEvent*)
{
    // Paints the white that the transparent edit fields show through.
    QPainter(this).fillRect(rect(), Qt::white);
}

}  // namespace tarnwick::ui
