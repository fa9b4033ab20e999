// The details dialog draws its enabled texts black and its disabled labels
// in the style's grey.
#include <QApplication>
#include <QLabel>
#include <QTest>

#include "ui/DetailMsgDlg.h"
#include "ui/Tarnwick.h"

using tarnwick::ui::CDetailMsgDlg;
using tarnwick::ui::CTarnwickApp;

class DetailMsgDlgTest : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase runs once before the test slot, so whatever SetDialogBkColor sets is in place
    // before the dialog below is built and painted.
    void initTestCase() { CTarnwickApp::SetDialogBkColor(); }
    void labelsAreBlackOnlyWhereEnabled();
};

namespace {

// Returns the first child label whose text equals szText exactly, or null when none does; the
// caller passes the text as the failure message, so a missing label is named.
QLabel* Label(const QWidget& dialog, const char* szText)
{
    for (QLabel* pLabel : dialog.findChildren<QLabel*>()) {
        if (pLabel->text() == QLatin1String(szText))
            return pLabel;
    }
    return nullptr;
}

// The darkest grey level among the label's pixels.
int DarkestLevel(QLabel* pLabel)
{
    const QImage image = pLabel->grab().toImage();
    // Starting at 255 means a label that paints no ink returns 255, which fails both checks below:
    // enabled needs 0 and disabled needs less than 240.
    int nDarkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            nDarkest = std::min(nDarkest, qGray(image.pixel(x, y)));
    return nDarkest;
}

}  // namespace

void DetailMsgDlgTest::labelsAreBlackOnlyWhereEnabled()
{
    CDetailMsgDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    struct Case {
        const char* m_szText;
        bool m_bEnabled;
    };
    // The texts must match the dialog's labels character for character, spelling included, because
    // Label compares whole strings.
    const Case aCases[] = {
        {"Time:", true},     {"Alart Message:", true}, {"Remote IP/Port:", true},
        {"Service:", false}, {"Response:", false},     {"Reference:", false},
    };
    for (const Case& c : aCases) {
        QLabel* pLabel = Label(dialog, c.m_szText);
        QVERIFY2(pLabel, c.m_szText);
        QCOMPARE(pLabel->isEnabled(), c.m_bEnabled);
        const int nDarkest = DarkestLevel(pLabel);
        // Enabled: black glyphs. Disabled: visibly grey, yet drawn.
        if (c.m_bEnabled)
            QVERIFY2(nDarkest == 0, c.m_szText);
        else
            QVERIFY2(nDarkest >= 96 && nDarkest < 240, qPrintable(QStringLiteral("%1 %2").arg(c.m_szText).arg(nDarkest)));
    }
}

QTEST_MAIN(DetailMsgDlgTest)
#include "DetailMsgDlgTest.moc"
