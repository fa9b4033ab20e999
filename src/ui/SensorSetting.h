// The settings page: a borderless child of the window's lower frame that
// lists the adapters and holds the audio, syslog and threshold settings. The
// values and Apply are the engine control's; the page shows them in its
// controls and takes them back from there.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace tarnwick {
class CEngineControl;
}

namespace tarnwick::ui {

class CImageButton;

class CSensorSetting : public QWidget
{
    Q_OBJECT

public:
    CSensorSetting(CEngineControl& engine, QWidget* pFrame);

    // Fits the page into its frame, lists the adapters and shows the
    // defaults; false (after its messages) when no adapter list was made.
    bool OnInitDialog();
    // Copies between the controls and the page's values: bSave true takes
    // them from the controls.
    void UpdateData(bool bSave);
    void OnSyslogSupport();
    void OnApply();

    QComboBox* AdapterList() const { return m_pAdapterList; }
    QCheckBox* AudioSwitch() const { return m_pAudio; }
    QCheckBox* SyslogSwitch() const { return m_pSyslog; }
    QLineEdit* ServerField() const { return m_pServer; }
    QLabel* ServerLabel() const { return m_pServerLabel; }
    QLineEdit* ThresholdField() const { return m_pThreshold; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    CEngineControl& m_engine;
    QComboBox* m_pAdapterList;
    QCheckBox* m_pAudio;
    QCheckBox* m_pSyslog;
    QLineEdit* m_pServer;
    QLabel* m_pServerLabel;
    QLineEdit* m_pThreshold;
    CImageButton* m_pApply;
};

}  // namespace tarnwick::ui
