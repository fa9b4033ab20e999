// The decorative controls, painted on the offscreen platform: the picture
// button's greyed and pressed looks, the colour button's bevel rings, the
// segments' background, and the banner's scrolling.
#include <QPushButton>
#include <QTest>

#include "ui/BannerStatic.h"
#include "ui/ColorBtn.h"
#include "ui/TemplateWidgets.h"
#include "ui/ImageButton.h"
#include "ui/MultiColorStatic.h"
#include "ui/Resource.h"

using namespace tarnwick::ui;

class DecorativeControlsTest : public QObject
{
    Q_OBJECT

private slots:
    void disabledPictureIsCheckeredWithTheFaceColour();
    void pressedPictureMovesAndTheEdgeSinks();
    void colourButtonBevelRings();
    void colourButtonAttachNeedsTheControl();
    void segmentsRefuseEmptyTextAndFollowTheBackColour();
    void bannerStepsWrapsAndIgnoresStaleTicks();
    void bannerScrollsOnItsTimer();
};

namespace {

// A button whose stretched picture is drawn at its own size: 32 + 5 pixels
// (two border widths each side and one more for the drawn size).
constexpr int kOneToOne = 32 + 5;
const QPoint kPictureOrigin(3, 3);

}  // namespace

void DecorativeControlsTest::disabledPictureIsCheckeredWithTheFaceColour()
{
    CImageButton button;
    button.SetBitmaps(IDB_START);
    button.m_bStretch = 1;
    button.resize(kOneToOne, kOneToOne);
    const QImage picture = LoadMappedBitmap(IDB_START, button.palette());
    QCOMPARE(picture.size(), QSize(32, 32));
    button.setEnabled(false);
    const QImage shown = button.grab().toImage();
    const QRgb nFace = button.palette().color(QPalette::Button).rgb();
    int nFaceCells = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb nShown = shown.pixel(kPictureOrigin + QPoint(x, y));
            if ((x + y) % 2 == 0) {
                QCOMPARE(nShown, nFace);
                ++nFaceCells;
            } else {
                QCOMPARE(nShown, picture.pixel(x, y));
            }
        }
    }
    QCOMPARE(nFaceCells, 32 * 32 / 2);
}

void DecorativeControlsTest::pressedPictureMovesAndTheEdgeSinks()
{
    CImageButton button;
    button.SetBitmaps(IDB_STOP);
    button.m_bStretch = 1;
    button.resize(kOneToOne, kOneToOne);
    const QImage raised = button.grab().toImage();
    button.setDown(true);
    const QImage pressed = button.grab().toImage();
    // The picture one border width right and down.
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x)
            QCOMPARE(pressed.pixel(kPictureOrigin + QPoint(x + 1, y + 1)), raised.pixel(kPictureOrigin + QPoint(x, y)));
    }
    // A raised edge is light at the top left, a sunken one dark.
    QVERIFY(qGray(raised.pixel(1, 1)) > qGray(pressed.pixel(1, 1)));
    QVERIFY(qGray(raised.pixel(kOneToOne - 1, kOneToOne - 1)) < qGray(pressed.pixel(kOneToOne - 1, kOneToOne - 1)));
}

void DecorativeControlsTest::colourButtonBevelRings()
{
    QWidget dialog;
    QPushButton* pButton = new QPushButton(QStringLiteral("OK"), &dialog);
    pButton->setObjectName(ControlName(IDOK));
    pButton->setGeometry(0, 0, 54, 20);
    CColorButton colour;
    QCOMPARE(colour.Attach(IDOK, &dialog, Rgb(255, 255, 255), Rgb(0, 0, 255), Rgb(128, 128, 128), 2), 1);
    const QImage shown = pButton->grab().toImage();
    const int w = shown.width();
    const int h = shown.height();
    struct Case {
        const char* m_szWhere;
        QPoint m_pt;
        int m_nGrey;
    };
    const Case aCases[] = {
        {"outer top", {w / 2, 0}, 255},          {"outer left", {0, h / 2}, 255},
        {"outer bottom", {w / 2, h - 1}, 127},   {"outer right", {w - 1, h / 2}, 127},
        {"inner top", {w / 2, 1}, 223},          {"inner left", {1, h / 2}, 223},
        {"inner bottom", {w / 2, h - 2}, 85},    {"inner right", {w - 2, h / 2}, 85},
        {"face", {3, 3}, 255},
    };
    for (const Case& c : aCases)
        QVERIFY2(shown.pixel(c.m_pt) == qRgb(c.m_nGrey, c.m_nGrey, c.m_nGrey), c.m_szWhere);
    // The caption in blue, somewhere in the middle.
    bool bBlue = false;
    for (int x = 0; x < w && !bBlue; ++x) {
        for (int y = 0; y < h && !bBlue; ++y)
            bBlue = shown.pixel(x, y) == qRgb(0, 0, 255);
    }
    QVERIFY(bBlue);
}

void DecorativeControlsTest::colourButtonAttachNeedsTheControl()
{
    QWidget dialog;
    CColorButton colour;
    QCOMPARE(colour.Attach(IDOK, &dialog, Rgb(255, 255, 255), 0, 0, 2), 0);
    QVERIFY(colour.Button() == nullptr);
}

void DecorativeControlsTest::segmentsRefuseEmptyTextAndFollowTheBackColour()
{
    CMultiColorStatic text;
    text.resize(200, 16);
    QCOMPARE(text.SetSegment(0, ColorText(QString(), 0)), 0);
    QCOMPARE(text.SetSegment(1, ColorText(QStringLiteral("x"), 0)), 0);
    QCOMPARE(text.AddSegment(QStringLiteral("ii"), Rgb(0, 0, 0), kButtonFace), 1);
    QCOMPARE(text.GetSegment(5).m_strText, QString());
    // A segment on the button face is drawn on the control's own colour,
    // whatever that becomes later: all but the glyphs' pixels.
    text.SetBackColor(static_cast<int32_t>(Rgb(200, 255, 200)));
    const QImage shown = text.grab().toImage();
    int nBack = 0;
    for (int x = 0; x < 8; ++x)
        nBack += shown.pixel(x, 1) == qRgb(200, 255, 200);
    QVERIFY(nBack >= 6);
    QCOMPARE(text.RemoveSegment(1), 0);
    QCOMPARE(text.RemoveSegment(0), 1);
    QCOMPARE(text.SegmentCount(), 0);
}

void DecorativeControlsTest::bannerStepsWrapsAndIgnoresStaleTicks()
{
    CBannerStatic banner;
    banner.resize(60, 16);
    banner.AddSegment(QStringLiteral("scrolling text"), 0);
    banner.grab();  // measures the line
    const int nWidth = banner.TextWidth();
    QVERIFY(nWidth > 0);

    banner.SetScrollRate(1001);
    QCOMPARE(banner.ScrollRate(), 0);
    banner.SetScrollRate(600);
    QCOMPARE(banner.Interval(), 16);
    const int nFirst = banner.TimerId();
    banner.OnTimer(nFirst);
    QCOMPARE(banner.TextPosition(), -1);

    // Stop: a tick already on its way changes nothing; the text stays.
    const int nCurrent = banner.TimerId();
    banner.SetScrollRate(0);
    banner.OnTimer(nCurrent);
    banner.OnTimer(nFirst);
    QCOMPARE(banner.TextPosition(), -1);
    QCOMPARE(banner.TimerId(), 0);
    // Start again from where it stood; only the newest timer counts.
    banner.SetScrollRate(600);
    banner.SetScrollRate(600);
    banner.OnTimer(banner.TimerId() - 1);
    QCOMPARE(banner.TextPosition(), -1);

    // Once the whole line has left the left edge it re-enters from the right.
    for (int i = 1; i < nWidth; ++i)
        banner.OnTimer(banner.TimerId());
    QCOMPARE(banner.TextPosition(), -nWidth);  // its last column still shows
    banner.OnTimer(banner.TimerId());
    QCOMPARE(banner.TextPosition(), banner.width());

    // Negative rates scroll right and wrap to the left of the left edge.
    banner.SetScrollRate(-500);
    QCOMPARE(banner.Interval(), 20);
    banner.OnTimer(banner.TimerId());
    QCOMPARE(banner.TextPosition(), -nWidth);
}

void DecorativeControlsTest::bannerScrollsOnItsTimer()
{
    CBannerStatic banner;
    banner.resize(100, 16);
    banner.AddSegment(QStringLiteral("text"), 0);
    banner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&banner));
    banner.SetScrollRate(600);
    QTRY_VERIFY(banner.TextPosition() <= -3);
    banner.SetScrollRate(0);
    const int nStill = banner.TextPosition();
    QTest::qWait(100);
    QCOMPARE(banner.TextPosition(), nStill);
}

QTEST_MAIN(DecorativeControlsTest)
#include "DecorativeControlsTest.moc"
