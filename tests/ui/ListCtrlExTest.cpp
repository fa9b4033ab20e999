// CListCtrlEx driven as a user drives it: header clicks move the arrow and the
// tinted column (checked on the painted pixels), the tint follows scrolling
// and resizing, rows are found by their item data and freed when deleted,
// and the context menu copies, exports and clears, while no single key
// press in it removes rows.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PanelTestSupport.h"
#include "support/TestSupport.h"
#include "ui/ListCtrlEx.h"

using tarnwick::ui::CListCtrlEx;
using tarnwick::ui::CListExCore;
using tarnwick::test::ClickHeader;

namespace {

// Columns 0..2, 90 pixels each, left-aligned.
std::unique_ptr<CListCtrlEx> MakeList(int nWidth = 300, int nHeight = 200)
{
    auto pList = std::make_unique<CListCtrlEx>();
    pList->resize(nWidth, nHeight);
    for (const char* sz : {"Time", "Message", "Address"})
        pList->InsertColumn(pList->Core().GetColumnCount(), sz, Qt::AlignLeft, 90);
    // Both switched on with 0, which SortColumn reports as no sorted column. SortColumn is signed
    // and one-based: +2 is column 1 with the arrow up, -1 is column 0 with the arrow down.
    pList->SetSortIndicator(true, 0);
    pList->SetSortColumnTint(true, 0);
    return pList;
}

CListExCore::ItemData Data(const std::string& str)
{
    // Copies the text with its terminating nul into a new block owned by the ItemData, so every
    // call yields a distinct pointer even for equal text, which findItemByItemData relies on.
    CListExCore::ItemData p(new char[str.size() + 1]);
    std::copy(str.c_str(), str.c_str() + str.size() + 1, p.get());
    return p;
}

void AddRow(CListCtrlEx& list, std::vector<std::string_view> aCells, const std::string& strData = std::string())
{
    // An empty strData gives the row null item data rather than an empty string.
    list.Core().InsertItem(list.Core().GetItemCount(), aCells, strData.empty() ? nullptr : Data(strData));
}

// The colour painted in column nCol of the viewport, below the last row.
QColor EmptyAreaColour(CListCtrlEx& list, int nCol)
{
    const QImage image = list.viewport()->grab().toImage();
    // The middle of section nCol in viewport coordinates, so it still lands in that column after
    // horizontal scrolling; three pixels above the bottom lies below the last row in these short
    // lists, where only background or tint is painted.
    const int x = list.Header()->sectionViewportPosition(nCol) + list.Header()->sectionSize(nCol) / 2;
    return image.pixelColor(x, image.height() - 3);
}

// +1 when the sort mark painted at the right end of a header section
// points up (widest at its foot), -1 when it points down, 0 when there is
// none. The mark is the only dark ink there: the header's lines are lighter.
int ArrowDirection(CListCtrlEx& list, int nCol)
{
    QHeaderView* pHeader = list.Header();
    const QImage image = pHeader->grab().toImage();
    // The scan covers the 20 pixels ending 3 short of the section's right end. Each row holding
    // dark pixels records how many it has, so comparing the last inked row with the first gives
    // the direction: widths 1, 3, 5 give +1 and 5, 3, 1 give -1.
    const int x1 = pHeader->sectionViewportPosition(nCol) + pHeader->sectionSize(nCol) - 3;
    const int x0 = x1 - 20;
    std::vector<int> anWidths;
    for (int y = 0; y < image.height(); ++y) {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            n += image.pixelColor(x, y).lightness() < 100;
        if (n > 0)
            anWidths.push_back(n);
    }
    // Fewer than two inked rows cannot show a slope, so this is read as no mark.
    if (anWidths.size() < 2)
        return 0;
    return anWidths.back() > anWidths.front() ? 1 : anWidths.back() < anWidths.front() ? -1 : 0;
}

// Opens the context menu over row 0 and runs fnInMenu while it shows; false
// when no menu showed.
bool WithContextMenu(CListCtrlEx& list, const std::function<void(QMenu&)>& fnInMenu)
{
    bool bShown = false;
    // The zero-delay timer can only fire once an event loop turns, which happens while the menu
    // opened by the event below is showing. If no popup is active by then, bShown stays false, and
    // closing the menu lets sendEvent return.
    QTimer::singleShot(0, [&] {
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!pMenu)
            return;
        bShown = true;
        fnInMenu(*pMenu);
        if (pMenu->isVisible())
            pMenu->close();
    });
    // The event goes to the viewport at the centre of row 0, column 1, with the matching global
    // position, as a right click there would produce.
    const QPoint point = list.visualRect(list.Core().index(0, 1)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, list.viewport()->mapToGlobal(point));
    QApplication::sendEvent(list.viewport(), &event);
    return bShown;
}

// Closes a modal dialog that a command opens (the export's file dialog).
void CloseModalSoon()
{
    // Queued so that it runs inside the loop of a modal dialog that the next key press may open;
    // if nothing modal is up by then it does nothing, so it can be queued before every key.
    QTimer::singleShot(0, [] {
        if (QWidget* pModal = QApplication::activeModalWidget())
            pModal->close();
    });
}

}  // namespace

class ListCtrlExTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the header clicks and the expected signed SortColumn. A repeated click on the
    // same column flips the direction, and a click on another column starts there ascending: {0,
    // 0, 2} goes +1, -1, then +3.
    void headerClicksMoveArrowAndTint_data()
    {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<int>("sortColumn");
        QTest::newRow("fresh list: no arrow, no tint") << QList<int>{} << 0;
        QTest::newRow("first click on Time: up") << QList<int>{0} << 1;
        QTest::newRow("second click: down") << QList<int>{0, 0} << -1;
        QTest::newRow("third click: up again") << QList<int>{0, 0, 0} << 1;
        QTest::newRow("Message after Time: up on Message") << QList<int>{0, 1} << 2;
        QTest::newRow("Time down, then Address: up on Address") << QList<int>{0, 0, 2} << 3;
    }
    void headerClicksMoveArrowAndTint()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(int, sortColumn);
        auto pList = MakeList();
        AddRow(*pList, {"10:00:00", "one", "1.1.1.1"});
        pList->show();
        QVERIFY(QTest::qWaitForWindowExposed(pList.get()));
        QList<int> aColumnsClicked;
        // Records every ColumnClick so the test can check that each click was reported once and in
        // order.
        connect(pList.get(), &CListCtrlEx::ColumnClick, this, [&](int n) { aColumnsClicked.append(n); });
        for (int nCol : clicks)
            ClickHeader(*pList, nCol);

        QCOMPARE(aColumnsClicked, clicks);
        QCOMPARE(pList->SortColumn(), sortColumn);
        for (int nCol = 0; nCol < 3; ++nCol) {
            // Decodes the signed value: sortColumn -1 means column 0, descending, so only nCol 0
            // expects arrow -1 and the 247 grey tint; the other columns expect no arrow and white.
            const bool bSorted = sortColumn != 0 && std::abs(sortColumn) - 1 == nCol;
            QCOMPARE(ArrowDirection(*pList, nCol), bSorted ? (sortColumn > 0 ? 1 : -1) : 0);
            QCOMPARE(EmptyAreaColour(*pList, nCol), bSorted ? QColor(247, 247, 247) : QColor(Qt::white));
        }
    }

    void tintFollowsTheBackground_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("tint");
        // The expected tints are each component times 1.1, clipped at 255 (150 to 165, 231 to 254,
        // 240 to 255), except pure white, which drops to 247. The near-white case shows that a
        // component of 240 already takes the brightening path.
        QTest::newRow("white") << QColor(255, 255, 255) << QColor(247, 247, 247);
        QTest::newRow("blue") << QColor(100, 150, 240) << QColor(110, 165, 255);
        QTest::newRow("near white, one component at 240") << QColor(250, 240, 250) << QColor(255, 255, 255);
        QTest::newRow("dark") << QColor(0, 20, 231) << QColor(0, 22, 254);
    }
    void tintFollowsTheBackground()
    {
        QFETCH(QColor, background);
        QFETCH(QColor, tint);
        QCOMPARE(CListCtrlEx::TintFor(background), tint);
        auto pList = MakeList();
        pList->show();
        QVERIFY(QTest::qWaitForWindowExposed(pList.get()));
        ClickHeader(*pList, 1);
        // The background is changed after the column was sorted, so the tint must follow the new
        // colour rather than the one in force when the sort was made.
        pList->SetBkColor(background);
        QCOMPARE(EmptyAreaColour(*pList, 1), tint);
        QCOMPARE(EmptyAreaColour(*pList, 0), background);
    }

    // Columns wider than the list: after scrolling sideways and after a
    // column is resized the tinted band lies under the sorted header again.
    void tintFollowsScrollingAndResizing()
    {
        auto pList = MakeList(200, 150);
        // Widening column 0 to 150 makes the columns 150 + 90 + 90 = 330 pixels, more than the
        // 200-pixel list, so a horizontal scroll bar appears (checked below).
        pList->Header()->resizeSection(0, 150);
        AddRow(*pList, {"10:00:00", "one", "1.1.1.1"});
        pList->show();
        QVERIFY(QTest::qWaitForWindowExposed(pList.get()));
        ClickHeader(*pList, 1);
        const auto expectTintUnderColumn1 = [&] {
            const QImage image = pList->viewport()->grab().toImage();
            const int nLeft = pList->Header()->sectionViewportPosition(1);
            const int nRight = nLeft + pList->Header()->sectionSize(1);
            const int y = image.height() - 3;
            // Samples two pixels just inside and two just outside the edges of section 1, skipping
            // any that fall off the image once scrolled. Tint is expected strictly inside the
            // section and white outside it.
            for (int x : {nLeft - 2, nLeft + 2, nRight - 2, nRight + 2})
                if (x >= 0 && x < image.width())
                    QCOMPARE(image.pixelColor(x, y), x > nLeft && x < nRight ? QColor(247, 247, 247) : QColor(Qt::white));
        };
        expectTintUnderColumn1();
        QVERIFY(pList->horizontalScrollBar()->maximum() > 0);
        // The scroll bar clamps 100 to its maximum if that is smaller, so section 1 moves left by
        // whatever distance is actually scrolled.
        pList->horizontalScrollBar()->setValue(100);
        expectTintUnderColumn1();
        // Narrowing column 0 moves section 1 left and changes the scroll range, and the band must
        // move with it.
        pList->Header()->resizeSection(0, 60);
        expectTintUnderColumn1();
    }

    void findItemByItemData_data()
    {
        QTest::addColumn<int>("target");  // row whose data is looked for
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<int>("found");
        // The search begins after the start row, or at the top when start is -1. With wrap it
        // continues from row 0 up to and including the start row, which is why starting on row 2
        // finds it only when wrapping.
        QTest::newRow("from the top") << 2 << -1 << false << 2;
        QTest::newRow("start before it") << 2 << 1 << false << 2;
        QTest::newRow("start on it: searched after") << 2 << 2 << false << -1;
        QTest::newRow("start on it, wrapping") << 2 << 2 << true << 2;
        QTest::newRow("start after it, wrapping") << 1 << 3 << true << 1;
        QTest::newRow("wrapping without a start row") << 1 << -1 << true << 1;
        QTest::newRow("data no row holds") << -1 << -1 << true << -1;
    }
    void findItemByItemData()
    {
        QFETCH(int, target);
        QFETCH(int, start);
        QFETCH(bool, wrap);
        QFETCH(int, found);
        auto pList = MakeList();
        for (int i = 0; i < 5; ++i)
            AddRow(*pList, {"t"}, "data" + std::to_string(i));
        // Same text as row 1's data but a different block; the expected -1 shows that FindItem
        // matches the pointer, not the text.
        const std::string strOther = "data1";  // equal text, other block
        const char* pData = target >= 0 ? pList->Core().GetItemData(target) : strOther.c_str();
        QCOMPARE(pList->Core().FindItem(pData, start, wrap), found);
    }

    // The compare function sees exactly the item data given at insertion;
    // rows that compare equal keep their order; the selection and the
    // current row follow their rows.
    void sortItemsHandsTheCallersItemDataAndKeepsTheSelection()
    {
        auto pList = MakeList();
        // The keys tie in pairs on their first letter, so the expected a1, a2, b1, b2 order proves
        // that ties keep their insertion order.
        const char* aszKeys[] = {"b1", "a1", "b2", "a2", "c1"};
        std::set<const char*> given;
        for (const char* sz : aszKeys) {
            AddRow(*pList, {sz}, sz);
            // Records each row's data pointer so the comparator can be checked to receive exactly
            // these pointers and no copies.
            given.insert(pList->Core().GetItemData(pList->Core().GetItemCount() - 1));
        }
        // Row 2 ("b2") becomes both selected and current; after sorting it sits at row 3, as
        // checked below.
        pList->selectionModel()->setCurrentIndex(pList->Core().index(2, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const char* pSelected = pList->Core().GetItemData(2);
        std::set<const char*> seen;
        pList->Core().SortItems([&](const char* p1, const char* p2) {
            seen.insert(p1);
            seen.insert(p2);
            // Returns negative, zero or positive in the manner of strcmp, using only the first
            // character.
            return p1[0] - p2[0];  // first letter only: ties keep their order
        });
        QVERIFY(seen == given);
        std::vector<std::string> aOrder;
        for (int i = 0; i < pList->Core().GetItemCount(); ++i)
            aOrder.emplace_back(pList->Core().GetItemText(i, 0));
        QCOMPARE(aOrder, (std::vector<std::string>{"a1", "a2", "b1", "b2", "c1"}));
        QCOMPARE(pList->SelectedRows(), std::vector<int>{3});
        QCOMPARE(pList->Core().GetItemData(pList->currentIndex().row()), pSelected);
    }

    // Deleting rows frees their records (a leak shows under ASan); rows that
    // stay keep their texts; positions out of range change nothing.
    void rowsAndColumnsKeepTheirCells()
    {
        auto pList = MakeList();
        // Row i holds i, "m" followed by i, and data "d" followed by i, for i from 0 to 299.
        for (int i = 0; i < 300; ++i) {
            const std::string str = std::to_string(i);
            AddRow(*pList, {str, "m" + str}, "d" + str);
        }
        CListExCore& core = pList->Core();
        // After row 0 goes, row k holds k + 1. DeleteItems(100, 199) removes 100 rows inclusive,
        // leaving 199, so row 100 then holds 201. The range 150 to 300 reaches past the last
        // index, 198, and removes nothing.
        QCOMPARE(core.DeleteItem(0), 1);
        QCOMPARE(core.DeleteItems(100, 199), 1);
        QCOMPARE(core.DeleteItems(150, 300), 0);
        QCOMPARE(core.DeleteItem(-1), 0);
        QCOMPARE(core.GetItemCount(), 199);
        QCOMPARE(core.GetItemText(0, 0), std::string_view("1"));
        QCOMPARE(core.GetItemText(100, 1), std::string_view("m201"));
        QCOMPARE(std::string_view(core.GetItemData(100)), std::string_view("d201"));

        // Only columns 0 to 2 exist and row 199 is one past the last row, so the two calls after
        // this fail.
        QCOMPARE(core.SetItemText(5, 2, "addr"), 1);
        QCOMPARE(core.SetItemText(5, 3, "none"), 0);
        QCOMPARE(core.SetItemText(199, 0, "none"), 0);
        // Inserting at column 1 shifts cells right: "m6" moves to column 2 and "addr" to column 3.
        // The new column and the nonexistent column 4 read as empty.
        QCOMPARE(core.InsertColumn(1, "New", Qt::AlignLeft), 1);
        QCOMPARE(core.GetItemText(5, 0), std::string_view("6"));
        QCOMPARE(core.GetItemText(5, 1), std::string_view(""));
        QCOMPARE(core.GetItemText(5, 2), std::string_view("m6"));
        QCOMPARE(core.GetItemText(5, 3), std::string_view("addr"));
        QCOMPARE(core.GetItemText(5, 4), std::string_view(""));
        // A negative position fails with -1. A position past the end appends and returns 199,
        // which was the row count before the insert.
        QCOMPARE(core.InsertItem(-1, {}), -1);
        QCOMPARE(core.InsertItem(1000, {}), 199);

        QCOMPARE(core.DeleteAllItems(), 1);
        QCOMPARE(core.GetItemCount(), 0);
        // With no rows, asking for row 0's data yields null rather than failing.
        QCOMPARE(core.GetItemData(0), static_cast<const char*>(nullptr));
    }

    void focusMarkGoesToTheFirstSelectedRow()
    {
        auto pList = MakeList();
        for (int i = 0; i < 6; ++i)
            AddRow(*pList, {std::to_string(i)});
        pList->show();
        QVERIFY(QTest::qWaitForWindowExposed(pList.get()));
        // Rows 4 and then 2 are selected without becoming current. On focus-in the current row
        // goes to the lowest selected row, 2, not the one selected last.
        for (int nRow : {4, 2})
            pList->selectionModel()->select(pList->Core().index(nRow, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Focus is taken away and given back so that a real focus-in happens; QTRY waits for the
        // window system to deliver it.
        pList->clearFocus();
        QTRY_VERIFY(!pList->hasFocus());
        pList->setFocus();
        QTRY_VERIFY(pList->hasFocus());
        QCOMPARE(pList->currentIndex().row(), 2);
    }

    // Tabs, quotes, commas and line breaks inside fields.
    void copyExportAndClear()
    {
        auto pList = MakeList();
        AddRow(*pList, {"10:00:00", "say \"hi\", then go", "1.2.3.4/80"});
        AddRow(*pList, {"10:00:01", "tab\there", "plain"});
        AddRow(*pList, {"10:00:02", "two\nlines", "a,b"});
        pList->show();
        QVERIFY(QTest::qWaitForWindowExposed(pList.get()));
        // Selected as rows 2 then 0, yet both the text and the export come out in row order, with
        // row 1 left out.
        for (int nRow : {2, 0})
            pList->selectionModel()->select(pList->Core().index(nRow, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);

        // A field is quoted when it holds a tab, a quote or a line break.
        QCOMPARE(pList->SelectionText(),
                 QStringLiteral("10:00:00\t\"say \"\"hi\"\", then go\"\t1.2.3.4/80\n"
                                "10:00:02\t\"two\nlines\"\ta,b\n"));
        // Cleared first, so a matching clipboard afterwards can only come from the Ctrl+C press.
        QGuiApplication::clipboard()->clear();
        pList->setFocus();
        QTest::keyClick(pList.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), pList->SelectionText());

        tarnwick::test::CTempDir dir;
        const QString strPath = QString::fromStdString(dir.Path() + "/rows.csv");
        // Rows without a stamp get an empty leading Date field. CSV quotes fields holding a quote,
        // comma or line break, but not a tab, the reverse of the selection text for tab and comma,
        // and ends every line with CR LF.
        QCOMPARE(pList->ExportCsv(strPath), 1);
        QCOMPARE(tarnwick::test::ReadFile(strPath.toStdString()),
                 std::string("Date,Time,Message,Address\r\n"
                             ",10:00:00,\"say \"\"hi\"\", then go\",1.2.3.4/80\r\n"
                             ",10:00:01,tab\there,plain\r\n"
                             ",10:00:02,\"two\nlines\",\"a,b\"\r\n"));
        // The folder does not exist, so the write fails and nothing is exported.
        QCOMPARE(pList->ExportCsv(QString::fromStdString(dir.Path() + "/missing/rows.csv")), 0);

        std::vector<QString> aTexts;
        for (QAction* pAction : pList->MenuActions())
            aTexts.push_back(pAction->text());
        // The "&" marks each action's key letter: C is shared by Copy and Clear Line, and l by
        // Select All and Clear All, which contextMenuKeysRemoveNoRows relies on. Indices 3 and 4
        // are the two clearing actions.
        QCOMPARE(aTexts, (std::vector<QString>{"&Copy", "E&xport...", "Se&lect All", "&Clear Line", "C&lear All"}));
        // Clear Line removes the selected rows 0 and 2 and leaves only the middle row.
        pList->MenuActions()[3]->trigger();
        QCOMPARE(pList->Core().GetItemCount(), 1);
        QCOMPARE(pList->Core().GetItemText(0, 0), std::string_view("10:00:01"));
        pList->MenuActions()[4]->trigger();
        QCOMPARE(pList->Core().GetItemCount(), 0);
    }

    // Rows carry their arrival as a leading ISO 8601 local date and time
    // (the tests run in UTC); a name without an extension gets ".csv".
    void exportAddsTheDateAndTheExtension_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "rows" << "rows.csv";
        QTest::newRow("csv") << "rows.csv" << "rows.csv";
        QTest::newRow("other extension kept") << "rows.txt" << "rows.txt";
        QTest::newRow("dot in a folder only") << "v1.2/rows" << "v1.2/rows.csv";
    }
    void exportAddsTheDateAndTheExtension()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        // ".csv" is added only when the file-name part has no dot; a dot in a folder name does not
        // count.
        QCOMPARE(CListCtrlEx::ExportPath(chosen), written);

        auto pList = MakeList();
        CListExCore& core = pList->Core();
        // Two empty data records for two rows, with the cells given flat, three per row.
        std::vector<CListExCore::ItemData> apData(2);
        const std::vector<std::string_view> aCells = {"11:52:37", "new", "a", "11:52:30", "old", "b"};
        // InsertItems returns the index of the first row it placed. The stamp's time is the
        // arrival time of both rows.
        QCOMPARE(core.InsertItems(0, apData, aCells, 3, {.m_nTime = 1797162757, .m_nOrigin = 0}), 0);
        AddRow(*pList, {"09:00:00", "unstamped", "c"});
        // Captured before midnight, arrived after it (2026-12-14T00:00:10).
        std::vector<CListExCore::ItemData> apLate(1);
        const std::vector<std::string_view> aLate = {"23:59:50", "late", "d"};
        // Placed at 3, after the unstamped row at 2. Its arrival is ten seconds past midnight, but
        // its own time, 23:59:50, is later in the day, so the exported date is the day before the
        // arrival.
        QCOMPARE(core.InsertItems(3, apLate, aLate, 3, {.m_nTime = 1797206410, .m_nOrigin = 0}), 3);
        // Read from a file: the row carries no date.
        std::vector<CListExCore::ItemData> apFile(1);
        const std::vector<std::string_view> aFile = {"04:05:06", "file", "e"};
        // Rows stamped with a file's origin export an empty Date, like unstamped rows, even though
        // the stamp carries a time.
        const CListExCore::RowStamp fileStamp{.m_nTime = 1797162757, .m_nOrigin = core.OriginId("trace.pcap")};
        QCOMPARE(core.InsertItems(4, apFile, aFile, 3, fileStamp), 4);
        tarnwick::test::CTempDir dir;
        const QString strPath = QString::fromStdString(dir.Path() + "/rows.csv");
        QCOMPARE(pList->ExportCsv(strPath), 1);
        QCOMPARE(tarnwick::test::ReadFile(strPath.toStdString()),
                 std::string("Date,Time,Message,Address\r\n"
                             "2026-12-13T11:52:37,11:52:37,new,a\r\n"
                             "2026-12-13T11:52:30,11:52:30,old,b\r\n"
                             ",09:00:00,unstamped,c\r\n"
                             "2026-12-13T23:59:50,23:59:50,late,d\r\n"
                             ",04:05:06,file,e\r\n"));
    }

    // Keys pressed in the context menu over three rows, the first two
    // selected. A letter shared by two items only moves between them, so
    // no single key removes rows; Enter on a clearing item still clears.
    void contextMenuKeysRemoveNoRows_data()
    {
        // Every single key must leave all 3 rows. The longer sequences show that a clearing item
        // is only reached by pressing its shared letter twice and then Enter: the first C lands on
        // Copy, the second on Clear Line.
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("rowsLeft");
        for (int nKey = Qt::Key_0; nKey <= Qt::Key_9; ++nKey)
            QTest::newRow(qPrintable(QKeySequence(nKey).toString())) << QList<int>{nKey} << 3;
        for (int nKey = Qt::Key_A; nKey <= Qt::Key_Z; ++nKey)
            QTest::newRow(qPrintable(QKeySequence(nKey).toString())) << QList<int>{nKey} << 3;
        for (int nKey : {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Return, Qt::Key_Space})
            QTest::newRow(qPrintable(QKeySequence(nKey).toString())) << QList<int>{nKey} << 3;
        QTest::newRow("C, Enter: copies") << QList<int>{Qt::Key_C, Qt::Key_Return} << 3;
        QTest::newRow("L, Enter: selects all") << QList<int>{Qt::Key_L, Qt::Key_Return} << 3;
        QTest::newRow("C, C, Enter: clears the line")
            << QList<int>{Qt::Key_C, Qt::Key_C, Qt::Key_Return} << 1;
        QTest::newRow("L, L, Enter: clears all") << QList<int>{Qt::Key_L, Qt::Key_L, Qt::Key_Return} << 0;
    }
    void contextMenuKeysRemoveNoRows()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, rowsLeft);
        auto pList = MakeList();
        for (const char* sz : {"10:00:00", "10:00:01", "10:00:02"})
            AddRow(*pList, {sz, "m", "a"});
        pList->show();
        QVERIFY(QTest::qWaitForWindowExposed(pList.get()));
        // Selects rows 0 and 1 across all three columns, so a clear would have rows to remove.
        pList->selectionModel()->select(QItemSelection(pList->Core().index(0, 0), pList->Core().index(1, 2)),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const bool bShown = WithContextMenu(*pList, [&](QMenu& menu) {
            for (int nKey : keys) {
                // A key such as Enter or Space may already have run an action and closed the menu;
                // any later keys are then skipped.
                if (!menu.isVisible())
                    break;
                // A key such as X can start the export, whose file dialog is modal; closing it
                // keeps the key press from blocking the test.
                CloseModalSoon();
                QTest::keyClick(&menu, static_cast<Qt::Key>(nKey));
            }
        });
        QVERIFY(bShown);
        // Clearing the selected rows leaves 1; clearing all leaves 0.
        QCOMPARE(pList->Core().GetItemCount(), rowsLeft);
        // The same single key on the list itself.
        if (keys.size() == 1) {
            pList->setFocus();
            CloseModalSoon();
            QTest::keyClick(pList.get(), static_cast<Qt::Key>(keys.front()));
            QCOMPARE(pList->Core().GetItemCount(), 3);
        }
    }
};

QTEST_MAIN(ListCtrlExTest)
#include "ListCtrlExTest.moc"
