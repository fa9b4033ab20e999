// The three alert panels with rows handed in as capture threads hand them:
// layout and registration, the sort order of new rows and of header clicks,
// the details dialog, and rows from several threads at once.
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PanelTestSupport.h"
#include "ui/DetailMsgDlg.h"
#include "ui/PanelRows.h"

using namespace tarnwick;
using tarnwick::test::ShownRow;
using tarnwick::ui::CAlertPanel;
using tarnwick::ui::CDetailMsgDlg;

namespace {

// Cuts one tab-separated string into its fields, in order. Empty parts are kept, so "a\t\tb" gives
// three fields and an empty string gives one empty field. The step strings and the expected rows
// of the data tables both go through it.
std::vector<std::string> Split(const QString& str)
{
    std::vector<std::string> a;
    for (const QString& strField : str.split(QLatin1Char('\t')))
        a.push_back(strField.toStdString());
    return a;
}

// Ink columns of a widget's picture: how wide its drawn text is.
int InkWidth(QWidget* pWidget)
{
    // Counts the picture columns that hold at least one pixel darker than mid-grey. Lightness runs
    // from 0 to 255, and 128 is the cut-off. A column counts once however many dark pixels it has,
    // so the result follows the drawn text's width, not its height or weight.
    const QImage image = pWidget->grab().toImage();
    int nColumns = 0;
    for (int x = 0; x < image.width(); ++x) {
        bool bInk = false;
        for (int y = 0; y < image.height() && !bInk; ++y)
            bInk = image.pixelColor(x, y).lightness() < 128;
        nColumns += bInk;
    }
    return nColumns;
}

// Runs fnCheck on the first modal dialog that opens, then closes it with
// "&Close"; returns whether one opened while fnAction ran.
template <typename Action, typename Check>
bool WithModalDialog(Action fnAction, Check fnCheck)
{
    // Written from the timer callback and read after processEvents; it stays false when no dialog
    // of this type opened.
    bool bOpened = false;
    // Queued before fnAction runs. If fnAction opens a modal dialog, that dialog's own event loop
    // fires this timer while the dialog is up. Clicking Close then ends the dialog, and fnAction
    // can return.
    QTimer::singleShot(0, [&] {
        // Only a CDetailMsgDlg counts. Any other modal widget, or none, leaves bOpened false and
        // is not closed here.
        if (auto* pDialog = qobject_cast<CDetailMsgDlg*>(QApplication::activeModalWidget())) {
            bOpened = true;
            fnCheck(*pDialog);
            QTest::mouseClick(pDialog->Control(CDetailMsgDlg::kIdClose), Qt::LeftButton);
        }
    });
    fnAction();
    // If no dialog opened, the timer is still pending here. Running it now lets it find no modal
    // widget before the captured locals go out of scope. It cannot fire later, during another
    // test.
    QCoreApplication::processEvents();
    return bOpened;
}

QString LabelText(const CDetailMsgDlg& dialog, int nId)
{
    // The control with this id is taken to be a QLabel; the cast is not checked.
    return static_cast<QLabel*>(dialog.Control(nId))->text();
}

}  // namespace

// Every test function except layoutAndRegistration uses the shared m_pState. Each panel is looked
// up in it by its name ("ids", "anomaly" or "scanner").
class AlertPanelTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<CTarnwickState> m_pState = std::make_shared<CTarnwickState>();

    void Send(CAlertPanel& panel, const std::string& strPanel, const std::vector<std::string>& aTexts)
    {
        // Rows go through the panel's registered slot, as a capture thread would hand them.
        // DrainRows then moves them into the list at once, so the next check sees them without
        // waiting on the event loop.
        test::SendRow(test::PanelSlot(*m_pState, strPanel), aTexts);
        panel.DrainRows();
    }

    QPoint RowCentre(CAlertPanel& panel, int nRow)
    {
        // Centre of the row's column-1 cell, in viewport coordinates, which is where the mouse
        // helpers aim their clicks.
        return panel.List().visualRect(panel.List().Core().index(nRow, 1)).center();
    }

private slots:
    void layoutAndRegistration_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QStringList>("headings");
        // Each width is hundredths of the 516-pixel panel, checked as width * 5. For example, the
        // ids Time column at 13 gives 65 pixels.
        QTest::addColumn<QList<int>>("widths");  // hundredths of the panel
        QTest::addColumn<QList<int>>("centred");
        // Converted to pixels by DluToPixels in the test before it is compared with the list's
        // geometry.
        QTest::addColumn<QRect>("list");  // dialog units
        QTest::newRow("ids") << "ids" << QStringList{"Time", "Message", "From IP/Port", "To IP/Port"}
                             << QList<int>{13, 36, 24, 24} << QList<int>{0} << QRect(4, 3, 335, 118);
        QTest::newRow("anomaly") << "anomaly"
                                 << QStringList{"Time", "Message", "PPS/Size (Bytes)", "IP Address"}
                                 << QList<int>{11, 34, 20, 33} << QList<int>{0, 2} << QRect(2, 3, 338, 50);
        QTest::newRow("scanner") << "scanner" << QStringList{"Time", "Scanner", "Remote IP"}
                                 << QList<int>{13, 54, 31} << QList<int>{0} << QRect(3, 2, 338, 51);
    }
    void layoutAndRegistration()
    {
        QFETCH(QString, panel);
        QFETCH(QStringList, headings);
        QFETCH(QList<int>, widths);
        QFETCH(QList<int>, centred);
        QFETCH(QRect, list);
        QWidget frame;
        frame.resize(522, 213);
        // A state of its own, so the slot checks see only this panel's registration, not rows or
        // panels from other tests.
        auto pState = std::make_shared<CTarnwickState>();
        CSharedSlot<CRowReceiver>& slot = test::PanelSlot(*pState, panel.toStdString());
        {
            auto pPanel = test::MakePanel(panel.toStdString(), pState, &frame);
            // The panel sits inside a 522 x 213 frame at (3, 10) with size 516 x 200, whichever
            // panel it is.
            QCOMPARE(pPanel->geometry(), QRect(3, 10, 516, 200));
            QCOMPARE(pPanel->List().geometry(), ui::DluToPixels(ui::DialogItem{0, ui::ControlKind::ListView, "",
                                                                               list.x(), list.y(), list.width(),
                                                                               list.height()}));
            const ui::CListExCore& core = pPanel->List().Core();
            QCOMPARE(core.GetColumnCount(), headings.size());
            for (int c = 0; c < headings.size(); ++c) {
                QCOMPARE(core.GetColumnHeading(c), headings[c]);
                // 516 / 100 is 5 in integer division, so the expected width is the hundredths
                // times 5. The anomaly Message column at 34 gives 170.
                QCOMPARE(pPanel->List().Header()->sectionSize(c), widths[c] * 5);  // u = 516 / 100
                const int nAlign = core.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
                // Only the horizontal bits of the alignment are compared. The listed columns must
                // be centred and all others left-aligned.
                QCOMPARE(nAlign & Qt::AlignHorizontal_Mask, centred.contains(c) ? int(Qt::AlignHCenter) : int(Qt::AlignLeft));
            }
            // A fresh panel sorts with key -1: the key is the column number plus one, and a minus
            // sign means descending. So -1 is Time, newest first, which matches sort column 0.
            QCOMPARE(pPanel->SortKey(), -1);
            QCOMPARE(pPanel->List().SortColumn(), 0);
            // While a panel exists, its queue is what the slot holds.
            QVERIFY(slot.load() == pPanel->Queue());
        }
        // Leaving the block destroys the panel, and the slot is empty again.
        QVERIFY(slot.load() == nullptr);
        // A panel withdraws only its own registration.
        auto pOther = std::make_shared<CRowQueue>(4);
        {
            auto pPanel = test::MakePanel(panel.toStdString(), pState);
            // Another queue takes the slot while this panel is alive. The panel's destruction at
            // the end of the block must leave pOther in place.
            slot.store(pOther);
        }
        QVERIFY(slot.load() == pOther);
    }

    // Steps: "+fields" adds a row through the registered receiver, "cN"
    // clicks the header of column N. Rows are given tab-separated.
    void sortingEdgeCases_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("sortKey");
        // Times are compared as text with no date. So 23:59:58 stays above 00:00:05 in the
        // descending default, even though the morning row came later.
        const QStringList threeTimes = {"+23:59:58\tevening\ts\td", "+00:00:05\tmorning\ts\td", "+12:00:00\tnoon\ts\td"};
        QTest::newRow("fresh list: descending time, across midnight")
            << "ids" << threeTimes
            << QStringList{"23:59:58\tevening\ts\td", "12:00:00\tnoon\ts\td", "00:00:05\tmorning\ts\td"} << -1;
        QTest::newRow("first click on Time: ascending")
            << "ids" << threeTimes + QStringList{"c0"}
            << QStringList{"00:00:05\tmorning\ts\td", "12:00:00\tnoon\ts\td", "23:59:58\tevening\ts\td"} << 1;
        QTest::newRow("second click on Time: descending")
            << "ids" << threeTimes + QStringList{"c0", "c0"}
            << QStringList{"23:59:58\tevening\ts\td", "12:00:00\tnoon\ts\td", "00:00:05\tmorning\ts\td"} << -1;
        // Two rows with the same time: the one sent second shows above the first.
        QTest::newRow("equal times: the newer row above")
            << "ids" << QStringList{"+10:00:00\tfirst\ts\td", "+10:00:00\tsecond\ts\td", "+09:00:00\tearly\ts\td"}
            << QStringList{"10:00:00\tsecond\ts\td", "10:00:00\tfirst\ts\td", "09:00:00\tearly\ts\td"} << -1;
        // After a click on Message, the "same" rows come out in ascending time, 10:00:00,
        // 10:00:02, 10:00:03, in both directions. The 10:00:01 "other" row goes before them
        // ascending and after them descending.
        const QStringList sameMessages = {"+10:00:02\tsame\ts\td", "+10:00:01\tother\ts\td", "+10:00:03\tsame\ts\td",
                                          "+10:00:00\tsame\ts\td"};
        QTest::newRow("equal messages in time order, ascending")
            << "ids" << sameMessages + QStringList{"c1"}
            << QStringList{"10:00:01\tother\ts\td", "10:00:00\tsame\ts\td", "10:00:02\tsame\ts\td",
                           "10:00:03\tsame\ts\td"}
            << 2;
        QTest::newRow("equal messages in time order, also descending")
            << "ids" << sameMessages + QStringList{"c1", "c1"}
            << QStringList{"10:00:00\tsame\ts\td", "10:00:02\tsame\ts\td", "10:00:03\tsame\ts\td",
                           "10:00:01\tother\ts\td"}
            << -2;
        // Key 3 is column 2 ascending. As text, "100/60" is less than "50/60" because '1' < '5'.
        QTest::newRow("numbers compared as text: 100 before 50")
            << "anomaly" << QStringList{"+10:00:00\tHeavy\t50/60\ta", "+10:00:01\tHeavy\t100/60\tb", "c2"}
            << QStringList{"10:00:01\tHeavy\t100/60\tb", "10:00:00\tHeavy\t50/60\ta"} << 3;
        // The expected rows show "a|b" taken as two fields. "src" moves to column 3 and "dst"
        // falls off the four columns. Sorting column 2 ascending then puts "a" before "b".
        QTest::newRow("a bar shifts the fields, and sorting sees them shifted")
            << "ids" << QStringList{"+10:00:00\ta|b\tsrc\tdst", "+10:00:01\tc\ta\tz", "c2"}
            << QStringList{"10:00:01\tc\ta\tz", "10:00:00\ta\tb\tsrc"} << 3;
        // Under key 2 each later row goes to its sorted place. "a" comes before "aa", which comes
        // before "b". Between the two "a" rows at 10:00:00, the one sent later (s2) goes above.
        QTest::newRow("ids: a row added after a click goes to its place")
            << "ids"
            << QStringList{"+10:00:00\tb\ts1\td", "+10:00:00\ta\ts1\td", "c1", "+10:00:09\taa\ts\td",
                           "+10:00:00\ta\ts2\td"}
            << QStringList{"10:00:00\ta\ts2\td", "10:00:00\ta\ts1\td", "10:00:09\taa\ts\td", "10:00:00\tb\ts1\td"}
            << 2;
        // On the scanner panel, a row sent after the click shows first, although key 1 would put
        // 10:00:02 between the others.
        QTest::newRow("scanner: a row added after a sort shows at the top")
            << "scanner" << QStringList{"+10:00:01\tx\ts", "+10:00:03\ty\ts", "c0", "+10:00:02\tz\ts"}
            << QStringList{"10:00:02\tz\ts", "10:00:01\tx\ts", "10:00:03\ty\ts"} << 1;
        // The second click on Time makes the key -1 and re-sorts every row, including the one that
        // had been put at the top.
        QTest::newRow("scanner: until the next click")
            << "scanner" << QStringList{"+10:00:01\tx\ts", "+10:00:03\ty\ts", "c0", "+10:00:02\tz\ts", "c0"}
            << QStringList{"10:00:03\ty\ts", "10:00:02\tz\ts", "10:00:01\tx\ts"} << -1;
        // The same on the anomaly panel: key 4 is ascending IP address, yet row "c" is shown
        // first.
        QTest::newRow("anomaly: a row added after a sort shows at the top")
            << "anomaly" << QStringList{"+10:00:01\tH\t1/1\ta", "+10:00:03\tH\t2/1\tb", "c3", "+10:00:00\tH\t3/1\tc"}
            << QStringList{"10:00:00\tH\t3/1\tc", "10:00:01\tH\t1/1\ta", "10:00:03\tH\t2/1\tb"} << 4;
    }
    void sortingEdgeCases()
    {
        QFETCH(QString, panel);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown);
        QFETCH(int, sortKey);
        auto pPanel = test::MakePanel(panel.toStdString(), m_pState);
        pPanel->show();
        QVERIFY(QTest::qWaitForWindowExposed(pPanel.get()));
        // Steps run in the order given. "+" sends the rest as a row; any other step is "c"
        // followed by the column number to click.
        for (const QString& strStep : steps) {
            if (strStep.startsWith(QLatin1Char('+')))
                Send(*pPanel, panel.toStdString(), Split(strStep.mid(1)));
            else
                test::ClickHeader(pPanel->List(), strStep.mid(1).toInt());
        }
        std::vector<ShownRow> aExpected;
        for (const QString& str : shown)
            aExpected.push_back(Split(str));
        QCOMPARE(test::ShownRows(pPanel->List()), aExpected);
        QCOMPARE(pPanel->SortKey(), sortKey);
    }

    // Each new row at its place gives the order that inserting it at the top
    // and then stably re-sorting the whole list would give, whatever the
    // rows and clicks.
    void insertedOrderEqualsAStableResort()
    {
        // Three fixed seeds make three different but repeatable runs of rows and clicks.
        for (unsigned nSeed : {1u, 2u, 3u}) {
            auto pPanel = test::MakePanel("ids", m_pState);
            pPanel->show();
            QVERIFY(QTest::qWaitForWindowExposed(pPanel.get()));
            std::mt19937 rng(nSeed);
            // "alpha" is listed twice, so it comes up about two times in three. This makes many
            // rows tie on Message.
            const auto pick = [&](std::initializer_list<const char*> a) { return *(a.begin() + rng() % a.size()); };
            std::vector<TextBlock> aReference;
            // Starts from the panel's initial key and follows each click the way the panel should.
            int nKey = CAlertPanel::kInitialSortKey;
            for (int nStep = 0; nStep < 1500; ++nStep) {
                if (rng() % 100 == 0) {
                    const int nCol = static_cast<int>(rng() % 4);
                    test::ClickHeader(pPanel->List(), nCol);
                    // Clicking the column the key already names flips it to negative; any other
                    // click starts ascending. From the initial -1, a click on column 0 gives 1, a
                    // second gives -1, and then a click on column 2 gives 3.
                    nKey = nKey == nCol + 1 ? -(nCol + 1) : nCol + 1;
                } else {
                    // The fourth field is unique per step, so each shown row can be matched to its
                    // reference row.
                    const std::vector<std::string> aRow = {pick({"00:00:01", "00:00:02", "12:00:00", "23:59:59"}),
                                                           pick({"alpha", "beta", "alpha"}),
                                                           pick({"10.0.0.1/1", "10.0.0.2/2"}),
                                                           "id" + std::to_string(nStep)};
                    test::SendRow(m_pState->m_pListTableDlg, aRow);
                    if (rng() % 8 == 0)  // now and then a batch of queued rows
                        pPanel->DrainRows();
                    const std::vector<std::string_view> aView(aRow.begin(), aRow.end());
                    // The model of a new row: put it at the top of the reference list.
                    aReference.insert(aReference.begin(), MakeTextBlock(aView, 4));
                }
                pPanel->DrainRows();
                // Because the sort is stable, rows that CompareRows calls equal keep their earlier
                // order, newest first. The panel's own placement must give exactly this order
                // after every step.
                std::stable_sort(aReference.begin(), aReference.end(), [&](const TextBlock& a, const TextBlock& b) {
                    return CompareRows(a.get(), b.get(), nKey, 4) < 0;
                });
            }
            QCOMPARE(pPanel->SortKey(), nKey);
            std::vector<ShownRow> aExpected;
            // The reference rows' four fields, in list order, are the rows the panel must show.
            for (const TextBlock& p : aReference)
                aExpected.push_back({std::string(BlockField(p.get(), 0)), std::string(BlockField(p.get(), 1)),
                                     std::string(BlockField(p.get(), 2)), std::string(BlockField(p.get(), 3))});
            QCOMPARE(test::ShownRows(pPanel->List()), aExpected);
        }
    }

    // Rows 1 to 3 selected (a click, then a shift-double-click on row 3):
    // the dialog shows row 1, as written, with its placeholders empty.
    void detailsShowTheFirstSelectedRow()
    {
        auto pPanel = test::MakePanel("ids", m_pState);
        // Sent oldest-last with times 10:00:04 down to 10:00:01. Under the default descending time
        // they show in sending order, so row 1 is 10:00:03. The "&" in each message checks that
        // the label shows it as written.
        for (const char* sz : {"10:00:04", "10:00:03", "10:00:02", "10:00:01"})
            Send(*pPanel, "ids", {sz, std::string("R&D probe at ") + sz, "1.1.1.1/80", "2.2.2.2/90", "ref", "1"});
        pPanel->show();
        QVERIFY(QTest::qWaitForWindowExposed(pPanel.get()));
        QWidget* pViewport = pPanel->List().viewport();
        // A plain click makes row 1 the only selection. The shift-clicks on row 3 then stretch it
        // to rows 1 to 3.
        QTest::mouseClick(pViewport, Qt::LeftButton, Qt::NoModifier, RowCentre(*pPanel, 1));
        bool bChecked = false;
        const bool bOpened = WithModalDialog(
            [&] {
                // A double-click is a click and then a second press that the
                // window system reports as a double-click.
                QTest::mouseClick(pViewport, Qt::LeftButton, Qt::ShiftModifier, RowCentre(*pPanel, 3));
                QTest::mouseDClick(pViewport, Qt::LeftButton, Qt::ShiftModifier, RowCentre(*pPanel, 3));
            },
            [&](CDetailMsgDlg& dialog) {
                QCOMPARE(dialog.windowTitle(), QStringLiteral("Details"));
                QCOMPARE(LabelText(dialog, CDetailMsgDlg::kIdTime), QStringLiteral("10:00:03"));
                QCOMPARE(LabelText(dialog, CDetailMsgDlg::kIdMessage), QStringLiteral("R&D probe at 10:00:03"));
                QCOMPARE(LabelText(dialog, CDetailMsgDlg::kIdRemoteAddress), QStringLiteral("1.1.1.1/80"));
                QCOMPARE(LabelText(dialog, CDetailMsgDlg::kIdLocalAddress), QStringLiteral("2.2.2.2/90"));
                // The row carried "ref" as a fifth field, yet the reference label must be empty.
                QCOMPARE(LabelText(dialog, CDetailMsgDlg::kIdReference), QString());
                auto* pCombo = static_cast<QComboBox*>(dialog.Control(CDetailMsgDlg::kIdResponse));
                // No response is chosen at first, which goes with a disabled Ok and Close as the
                // default button.
                QCOMPARE(pCombo->currentIndex(), -1);
                QCOMPARE(pCombo->count(), 3);
                QCOMPARE(pCombo->itemText(0), QStringLiteral("1. Terminate the service"));
                QCOMPARE(pCombo->itemText(1), QStringLiteral("2. Block the connection"));
                QCOMPARE(pCombo->itemText(2), QStringLiteral("3. Do nothing"));
                auto* pOk = static_cast<QPushButton*>(dialog.Control(CDetailMsgDlg::kIdOk));
                auto* pClose = static_cast<QPushButton*>(dialog.Control(CDetailMsgDlg::kIdClose));
                QCOMPARE(pOk->text(), QStringLiteral("&Ok"));
                QVERIFY(!pOk->isEnabled());
                QCOMPARE(pClose->text(), QStringLiteral("&Close"));
                QVERIFY(pClose->isDefault());
                bChecked = true;
            });
        QVERIFY(bOpened);
        QVERIFY(bChecked);
        // Opening and closing the dialog leaves the selection as it was.
        QCOMPARE(pPanel->List().SelectedRows(), (std::vector<int>{1, 2, 3}));
    }

    void doubleClickOpensDetailsOnlyOnTheIdsPanel_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<bool>("opens");
        QTest::newRow("ids") << "ids" << true;
        QTest::newRow("anomaly") << "anomaly" << false;
        QTest::newRow("scanner") << "scanner" << false;
    }
    void doubleClickOpensDetailsOnlyOnTheIdsPanel()
    {
        QFETCH(QString, panel);
        QFETCH(bool, opens);
        auto pPanel = test::MakePanel(panel.toStdString(), m_pState);
        // The same four fields go to each panel. Only the ids panel may answer the double-click
        // with the details dialog.
        Send(*pPanel, panel.toStdString(), {"10:00:00", "m", "1/2", "a"});
        pPanel->show();
        QVERIFY(QTest::qWaitForWindowExposed(pPanel.get()));
        QWidget* pViewport = pPanel->List().viewport();
        const bool bOpened = WithModalDialog(
            [&] {
                QTest::mouseClick(pViewport, Qt::LeftButton, Qt::NoModifier, RowCentre(*pPanel, 0));
                QTest::mouseDClick(pViewport, Qt::LeftButton, Qt::NoModifier, RowCentre(*pPanel, 0));
            },
            [](CDetailMsgDlg&) {});
        QCOMPARE(bOpened, opens);
    }

    // An ampersand is drawn, not taken as a mnemonic: eight of them take
    // twice the ink of four.
    void detailsShowAmpersandsAsWritten()
    {
        CDetailMsgDlg dialog;
        QLabel* pMessage = static_cast<QLabel*>(dialog.Control(CDetailMsgDlg::kIdMessage));
        // The dialog's fields are set directly, and UpdateControls copies them into the labels.
        dialog.m_strMessage = "&&&&";
        dialog.UpdateControls();
        const int nFour = InkWidth(pMessage);
        dialog.m_strMessage = "&&&&&&&&";
        dialog.UpdateControls();
        const int nEight = InkWidth(pMessage);
        // Eight must take more than one and a half times the ink columns of four. For example, if
        // four take 20 columns, eight need more than 30. nFour > 0 makes sure something was drawn
        // at all.
        QVERIFY2(nFour > 0 && nEight > nFour * 3 / 2, qPrintable(QStringLiteral("%1 %2").arg(nFour).arg(nEight)));
    }

    // Four capture threads at once: every row arrives and every cell lands on
    // its own row; the IDS list stays in its order.
    void rowsFromSeveralThreads_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::newRow("ids") << "ids";
        QTest::newRow("anomaly") << "anomaly";
        QTest::newRow("scanner") << "scanner";
    }
    void rowsFromSeveralThreads()
    {
        QFETCH(QString, panel);
        constexpr int kThreads = 4;
        // Four threads of 2500 rows each: 10000 rows in all, with ids from "0.0" to "3.2499".
        constexpr int kRowsEach = 2500;
        auto pPanel = test::MakePanel(panel.toStdString(), m_pState);
        pPanel->show();
        CSharedSlot<CRowReceiver>& slot = test::PanelSlot(*m_pState, panel.toStdString());
        std::vector<std::thread> aThreads;
        for (int t = 0; t < kThreads; ++t)
            aThreads.emplace_back([&slot, t] {
                std::mt19937 rng(static_cast<unsigned>(t));
                for (int i = 0; i < kRowsEach; ++i) {
                    const std::string strId = std::to_string(t) + "." + std::to_string(i);
                    // The minute runs from 10 to 59 and always has two digits. Text order
                    // therefore matches time order.
                    const std::string strTime = "10:" + std::to_string(10 + rng() % 50) + ":00";
                    test::SendRow(slot, {strTime, "M" + strId, "S" + strId, "D" + strId, "ref", "1"});
                }
            });
        // DrainRows is never called here. The rows reach the list through the panel's own draining
        // while QTRY keeps the event loop running, for up to 60 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(pPanel->List().Core().GetItemCount(), kThreads * kRowsEach, 60000);
        for (std::thread& thread : aThreads)
            thread.join();

        std::set<std::string> ids;
        const std::vector<ShownRow> aRows = test::ShownRows(pPanel->List());
        for (const ShownRow& row : aRows) {
            // Drops the "M" prefix from the message. The S and D cells of the same row must carry
            // the same id, so no cell can come from another row.
            const std::string strId = row[1].substr(1);
            QCOMPARE(row[2], "S" + strId);
            // The scanner panel has only three columns, so its D field is not shown.
            if (row.size() > 3)
                QCOMPARE(row[3], "D" + strId);
            ids.insert(strId);
        }
        // With every row carrying its own id, a set of 10000 means none was lost or shown twice.
        QCOMPARE(ids.size(), size_t(kThreads * kRowsEach));
        // The ids list must stay in its default newest-first order: each time is no greater, as
        // text, than the one above.
        if (panel == "ids")
            for (size_t i = 1; i < aRows.size(); ++i)
                QVERIFY(aRows[i - 1][0] >= aRows[i][0]);
    }

    // Rows from top to bottom: a live row, one read from a capture file, and
    // two live rows from before it, the lowest with a message too wide for
    // its column. "<date>" stands for the local date the rows arrived on,
    // "<arrival>" for their local date and time of arrival.
    void tooltipsShowCutTextsArrivalAndOrigin_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("tip");
        const QString strLong = QString(200, QLatin1Char('W'));
        const QString strFrom = QStringLiteral("From the capture file trace.pcap");
        // Rows show newest first: row 0 is 00:00:03 (live), row 1 is 00:00:02 (file), row 2 is
        // 00:00:01 and row 3 is the 200-character 00:00:00 message.
        QTest::newRow("cut message: the whole text") << 3 << 1 << strLong;
        QTest::newRow("uncut message: none") << 2 << 1 << QString();
        QTest::newRow("uncut address: none") << 2 << 2 << QString();
        QTest::newRow("time: its date and time") << 2 << 0 << QStringLiteral("<date> 00:00:01");
        QTest::newRow("file row: its file") << 1 << 1 << strFrom;
        QTest::newRow("file row's time: when the file was read")
            << 1 << 0 << QStringLiteral("Read from the capture file trace.pcap on <arrival>");
        QTest::newRow("live again after the file: none") << 0 << 1 << QString();
    }
    void tooltipsShowCutTextsArrivalAndOrigin()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, tip);
        // Together with nAfter, this brackets the seconds in which the rows can have arrived. Any
        // second in between gives an accepted tooltip.
        const qint64 nBefore = QDateTime::currentSecsSinceEpoch();
        auto pPanel = test::MakePanel("ids", m_pState);
        Send(*pPanel, "ids", {"00:00:00", std::string(200, 'W'), "1.1.1.1/80", "2.2.2.2/90"});
        Send(*pPanel, "ids", {"00:00:01", "short", "1.1.1.1/80", "2.2.2.2/90"});
        // Rows sent while an origin is set are marked as read from that file. The empty string
        // makes the following rows live again.
        pPanel->SetRowOrigin(QStringLiteral("trace.pcap"));
        Send(*pPanel, "ids", {"00:00:02", "from file", "1.1.1.1/80", "2.2.2.2/90"});
        pPanel->SetRowOrigin(QString());
        Send(*pPanel, "ids", {"00:00:03", "live", "1.1.1.1/80", "2.2.2.2/90"});
        const qint64 nAfter = QDateTime::currentSecsSinceEpoch();
        pPanel->show();
        QVERIFY(QTest::qWaitForWindowExposed(pPanel.get()));

        ui::CListCtrlEx& list = pPanel->List();
        const QModelIndex cell = list.Core().index(row, column);
        const QString strTip = list.CellToolTip(cell);
        QStringList candidates;
        // One candidate per second in the bracket. A tip with neither placeholder gives the same
        // text each time.
        for (qint64 n = nBefore; n <= nAfter; ++n) {
            const QDateTime arrival = QDateTime::fromSecsSinceEpoch(n);
            QString strTip = tip;
            if (strTip.contains(QStringLiteral("<date>"))) {
                // The date comes from the arrival second and the time from the text after the
                // first space, for example "00:00:01". That pair is then written in the locale's
                // long format.
                const QDateTime captured(arrival.date(), QTime::fromString(tip.section(' ', 1), "HH:mm:ss"));
                strTip = QLocale().toString(captured, QLocale::LongFormat);
            }
            candidates << strTip.replace(QStringLiteral("<arrival>"), QLocale().toString(arrival, QLocale::LongFormat));
        }
        // The strTip here is the list's tooltip; the one in the loop was a local copy of the
        // expected tip.
        QVERIFY2(candidates.contains(strTip), qPrintable(strTip));
        // An empty tip cannot be seen on screen, so only tips with text go on to the hover check.
        if (strTip.isEmpty())
            return;
        // Hovering shows it.
        const QPoint point = list.visualRect(cell).center();
        // A tooltip event at the cell's centre, in both viewport and global coordinates, is what
        // hovering there would send. QTRY waits for the tooltip to show this text.
        QHelpEvent event(QEvent::ToolTip, point, list.viewport()->mapToGlobal(point));
        QApplication::sendEvent(list.viewport(), &event);
        QTRY_COMPARE(QToolTip::text(), strTip);
    }
};

// Builds the QApplication that the widgets, dialogs and event loops above need, then runs every
// private slot as a test.
QTEST_MAIN(AlertPanelTest)
#include "AlertPanelTest.moc"
