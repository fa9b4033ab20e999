/*
 * Implements the list view. The constructor wires in a CSortHeader, the CListExCore model and five
 * menu actions. Every sort-mark change goes through m_nSortColumn and then RefreshHeaderMarks, and
 * paintEvent draws that column's tint before the table paints. Copy, export and clearing read rows
 * from m_core by position, using SelectedRows for the selection. Row dates come from RowDateTime,
 * which joins a row's stamp with its Time cell; the CSV export and the cell tooltips both use it,
 * and viewportEvent asks CellToolTip for tooltips instead of the model.
 */
#include "ui/ListCtrlEx.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>

#include "ui/RowExport.h"
#include "ui/TemplateWidgets.h"

namespace tarnwick::ui {

namespace {

// A header whose sorted column shows the sort-up mark when ascending and the
// sort-down mark when descending (Qt's own header gives the opposite marks).
class CSortHeader : public QHeaderView
{
public:
    explicit CSortHeader(QWidget* pParent) : QHeaderView(Qt::Horizontal, pParent) {}

protected:
    // Lets Qt fill the option first, then replaces only the direction, so a section without a mark
    // keeps none and the choice of column stays Qt's.
    void initStyleOptionForIndex(QStyleOptionHeader* pOption, int nLogicalIndex) const override
    {
        QHeaderView::initStyleOptionForIndex(pOption, nLogicalIndex);
        if (pOption->sortIndicator != QStyleOptionHeader::None)
            pOption->sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortUp
                                                                                : QStyleOptionHeader::SortDown;
    }
};

// Passes the size, so the view need not end in a NUL.
QString ToQString(std::string_view sz)
{
    return QString::fromUtf8(sz.data(), static_cast<qsizetype>(sz.size()));
}

// m_nTime is read as seconds since the epoch and converted to local time.
QDateTime Arrival(const CListExCore::RowStamp& stamp)
{
    return QDateTime::fromSecsSinceEpoch(stamp.m_nTime);
}

// A clock step or a slow hand-off may put a row's capture a little after its
// arrival; beyond this it was captured the day before.
constexpr qint64 kArrivalSlack = 60;  // seconds

}  // namespace

CListCtrlEx::CListCtrlEx(QWidget* pParent) : QTableView(pParent)
{
    // The window's font also where the list stands alone (its row height
    // follows from it).
    setFont(TemplateFont());
    setHorizontalHeader(new CSortHeader(this));
    setModel(&m_core);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerItem);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setFocusPolicy(Qt::StrongFocus);

    QHeaderView* pRows = verticalHeader();
    pRows->hide();
    pRows->setMinimumSectionSize(1);
    pRows->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is the font's line height plus 2 pixels; changeEvent repeats this when the font
    // changes, and Fixed keeps users from resizing rows.
    pRows->setDefaultSectionSize(fontMetrics().height() + 2);

    QHeaderView* pHeader = Header();
    pHeader->setSectionsClickable(true);
    pHeader->setSectionsMovable(false);
    pHeader->setHighlightSections(false);
    pHeader->setStretchLastSection(false);
    pHeader->setSectionResizeMode(QHeaderView::Interactive);
    pHeader->setFocusPolicy(Qt::NoFocus);
    // The arrow stays hidden until SetSortIndicator turns it on.
    pHeader->setSortIndicatorShown(false);
    // Clicks go to OnHeaderClicked, which keeps m_nSortColumn and then overwrites the header's own
    // sort arrow.
    connect(pHeader, &QHeaderView::sectionClicked, this, &CListCtrlEx::OnHeaderClicked);
    // The tinted span reaches below the last row: repaint it all when a
    // column moves.
    connect(pHeader, &QHeaderView::sectionResized, viewport(), qOverload<>(&QWidget::update));

    struct MenuCommand {
        const char* m_szText;
        void (CListCtrlEx::*m_pfnCommand)();
        QKeySequence::StandardKey m_eShortcut;
    };
    // "&Copy" and "Se&lect All" share their letters with the two clearing
    // items: where a letter names two items, the menu only moves between them.
    static const MenuCommand s_aCommands[] = {
        {"&Copy", &CListCtrlEx::CopySelection, QKeySequence::Copy},
        {"E&xport...", &CListCtrlEx::OnExport, QKeySequence::UnknownKey},
        {"Se&lect All", &CListCtrlEx::OnSelectAll, QKeySequence::SelectAll},
        {"&Clear Line", &CListCtrlEx::ClearSelectedRows, QKeySequence::UnknownKey},
        {"C&lear All", &CListCtrlEx::ClearAllRows, QKeySequence::UnknownKey},
    };
    // Actions are parented to the list, so they live as long as it does; m_apActions keeps them in
    // table order, which the enabled flags in contextMenuEvent rely on.
    for (const MenuCommand& command : s_aCommands) {
        QAction* pAction = new QAction(QString::fromUtf8(command.m_szText), this);
        pAction->setShortcut(command.m_eShortcut);
        connect(pAction, &QAction::triggered, this, command.m_pfnCommand);
        m_apActions.push_back(pAction);
    }
}

CListCtrlEx::~CListCtrlEx()
{
    // Detach the view before the rows go with m_core.
    setModel(nullptr);
}

int CListCtrlEx::InsertColumn(int nCol, std::string_view szHeading, Qt::Alignment alignment, int nWidth)
{
    // The model clamps nCol and returns -1 only for a negative one; the width goes to the position
    // it actually used.
    const int nNew = m_core.InsertColumn(nCol, szHeading, alignment);
    if (nNew >= 0)
        Header()->resizeSection(nNew, nWidth);
    return nNew;
}

void CListCtrlEx::SetSortIndicator(bool bEnable, int nSortColumn)
{
    m_bSortIndicator = bEnable;
    // Zero keeps the current sort column, so a call can toggle only the arrow.
    if (nSortColumn != 0)
        m_nSortColumn = nSortColumn;
    RefreshHeaderMarks();
}

void CListCtrlEx::SetSortColumnTint(bool bEnable, int nSortColumn)
{
    // Nothing to do when the state and the column are both unchanged.
    if (bEnable == m_bTint && (nSortColumn == 0 || nSortColumn == m_nSortColumn))
        return;
    const QScreen* pScreen = screen();
    // On a screen of 8 bits or less, switching on is refused and the sort column is left unchanged
    // as well.
    if (bEnable && pScreen && pScreen->depth() <= 8)
        return;
    // The tint is computed only on the off-to-on switch; later background changes reach it through
    // changeEvent.
    if (bEnable && !m_bTint)
        m_tint = TintFor(GetBkColor());
    m_bTint = bEnable;
    if (nSortColumn != 0) {
        m_nSortColumn = nSortColumn;
        RefreshHeaderMarks();
    }
    viewport()->update();
}

QColor CListCtrlEx::TintFor(QColor background)
{
    const int anRgb[] = {background.red(), background.green(), background.blue()};
    int anTint[3];
    // Example: white (255,255,255) is near white and gives (247,247,247); (250,250,200) is not, so
    // 250 becomes 255 and 200 becomes 220.
    const bool bNearWhite = std::all_of(std::begin(anRgb), std::end(anRgb), [](int c) { return c > 240; });
    for (int i = 0; i < 3; ++i)
        anTint[i] = bNearWhite ? anRgb[i] - 8 : anRgb[i] >= 232 ? 255 : anRgb[i] + anRgb[i] / 10;
    return QColor(anTint[0], anTint[1], anTint[2]);
}

void CListCtrlEx::SetBkColor(QColor background)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, background);
    setPalette(palette);  // changeEvent recomputes the tint
}

QColor CListCtrlEx::GetBkColor() const
{
    return palette().color(QPalette::Base);
}

void CListCtrlEx::changeEvent(QEvent* pEvent)
{
    // Recomputed only while the tint is on; switching it on computes it anew anyway.
    if (pEvent->type() == QEvent::PaletteChange && m_bTint)
        m_tint = TintFor(GetBkColor());
    if (pEvent->type() == QEvent::FontChange)
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2);
    QTableView::changeEvent(pEvent);
}

void CListCtrlEx::OnHeaderClicked(int nColumn)
{
    // k is the 1-based column that m_nSortColumn uses. Example: with no sort, a click on column 2
    // gives 3, a second click gives -3 and a third gives 3 again; a click on column 0 then gives
    // 1.
    const int k = nColumn + 1;
    if (m_nSortColumn != 0 && std::abs(m_nSortColumn) == k)
        m_nSortColumn = -m_nSortColumn;
    else
        m_nSortColumn = k;
    RefreshHeaderMarks();
    // The repaint moves the tint to the new column.
    viewport()->update();
    emit ColumnClick(nColumn);
}

void CListCtrlEx::RefreshHeaderMarks()
{
    // The header flips its own arrow on a click; ours is the rule that holds.
    QHeaderView* pHeader = Header();
    pHeader->setSortIndicatorShown(m_bSortIndicator);
    // Section -1 clears the header's mark when nothing is sorted.
    if (m_nSortColumn == 0)
        pHeader->setSortIndicator(-1, Qt::AscendingOrder);
    else
        pHeader->setSortIndicator(std::abs(m_nSortColumn) - 1,
                                  m_nSortColumn > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

int CListCtrlEx::FirstSelectedRow() const
{
    int nFirst = -1;
    // Takes the smallest top of any selection range; -1 stays when nothing is selected.
    for (const QItemSelectionRange& range : selectionModel()->selection())
        if (nFirst < 0 || range.top() < nFirst)
            nFirst = range.top();
    return nFirst;
}

std::vector<int> CListCtrlEx::SelectedRows() const
{
    std::vector<int> anRows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            anRows.push_back(r);
    // Ranges may repeat a row, so the list is sorted and duplicates are dropped.
    std::sort(anRows.begin(), anRows.end());
    anRows.erase(std::unique(anRows.begin(), anRows.end()), anRows.end());
    return anRows;
}

QString CListCtrlEx::SelectionText() const
{
    std::string str;
    // Holds one view per column, refilled for each row; AppendRecord formats them with the copy
    // separator and line end.
    std::vector<std::string_view> aFields(static_cast<size_t>(m_core.GetColumnCount()));
    for (int nRow : SelectedRows()) {
        for (size_t c = 0; c < aFields.size(); ++c)
            aFields[c] = m_core.GetItemText(nRow, static_cast<int>(c));
        AppendRecord(str, aFields, kCopySeparator, kCopyLineEnd);
    }
    return ToQString(str);
}

void CListCtrlEx::CopySelection()
{
    // Does nothing when no clipboard is available.
    if (QClipboard* pClipboard = QGuiApplication::clipboard())
        pClipboard->setText(SelectionText());
}

int CListCtrlEx::ExportCsv(const QString& strPath) const
{
    std::string str;
    // The heading strings stay alive in aHeadings because aFields only views them.
    std::vector<std::string> aHeadings{"Date"};
    for (int c = 0; c < m_core.GetColumnCount(); ++c)
        aHeadings.push_back(m_core.GetColumnHeading(c).toStdString());
    std::vector<std::string_view> aFields(aHeadings.begin(), aHeadings.end());
    AppendRecord(str, aFields, kCsvSeparator, kCsvLineEnd);
    int nRow = 0;
    // strDate lives outside the callback so aFields[0] still views it when AppendRecord runs.
    std::string strDate;
    m_core.ForEachRow([&](const CListExCore::CellReader& row) {
        // nRow counts rows in the order ForEachRow visits them, and RowDateTime looks each one up
        // by that position.
        const QDateTime captured = RowDateTime(nRow++);
        strDate = captured.isValid() ? captured.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString()
                                     : std::string();
        aFields[0] = strDate;
        // Field c holds model column c - 1, after the Date field.
        for (size_t c = 1; c < aFields.size(); ++c)
            aFields[c] = row.Text(static_cast<int>(c - 1));
        AppendRecord(str, aFields, kCsvSeparator, kCsvLineEnd);
    });
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an open or
    // write failure returns 0 and leaves any existing file as it was.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    if (file.write(str.data(), static_cast<qint64>(str.size())) != static_cast<qint64>(str.size()))
        return 0;
    return file.commit() ? 1 : 0;
}

QString CListCtrlEx::ExportPath(const QString& strChosen)
{
    // Example: "log" becomes "log.csv"; "log.txt" and "a.b" are kept as they are.
    return QFileInfo(strChosen).suffix().isEmpty() ? strChosen + QStringLiteral(".csv") : strChosen;
}

void CListCtrlEx::OnExport()
{
    const QString strChosen = QFileDialog::getSaveFileName(this, QStringLiteral("Export"), QString(),
                                                           QStringLiteral("CSV files (*.csv);;All files (*)"));
    // An empty name means the dialog was cancelled.
    if (strChosen.isEmpty())
        return;
    const QString strPath = ExportPath(strChosen);
    if (!ExportCsv(strPath))
        QMessageBox::warning(this, QStringLiteral("Export"), QStringLiteral("Could not write %1.").arg(strPath));
}

void CListCtrlEx::ClearSelectedRows()
{
    // Bottom to top, one contiguous run at a time, so positions stay valid.
    const std::vector<int> anRows = SelectedRows();
    // Example: rows {1,2,3,7,8} delete 7-8 first, then 1-3; each DeleteItems call removes one
    // contiguous run.
    for (size_t nEnd = anRows.size(); nEnd > 0;) {
        size_t nBegin = nEnd - 1;
        while (nBegin > 0 && anRows[nBegin - 1] == anRows[nBegin] - 1)
            --nBegin;
        m_core.DeleteItems(anRows[nBegin], anRows[nEnd - 1]);
        nEnd = nBegin;
    }
}

void CListCtrlEx::ClearAllRows()
{
    m_core.DeleteAllItems();
}

QDateTime CListCtrlEx::RowDateTime(int nRow) const
{
    const CListExCore::RowStamp stamp = m_core.GetItemStamp(nRow);
    if (stamp.m_nTime == 0 || stamp.m_nOrigin != 0)
        return {};
    const QDateTime arrival = Arrival(stamp);
    // When the Time cell does not parse as HH:mm:ss, the arrival itself is returned.
    const QTime time = QTime::fromString(ToQString(m_core.GetItemText(nRow, 0)), QStringLiteral("HH:mm:ss"));
    if (!time.isValid())
        return arrival;
    QDateTime captured(arrival.date(), time);
    // Example: for an arrival at 00:00:30 on day D and a Time of 23:59:50, D 23:59:50 lies more
    // than 60 s past arrival, so day D-1 is used; a Time of 00:00:45 stays on day D.
    if (captured.toSecsSinceEpoch() > arrival.toSecsSinceEpoch() + kArrivalSlack)
        captured = QDateTime(arrival.date().addDays(-1), time);
    return captured;
}

QString CListCtrlEx::CellToolTip(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != &m_core)
        return {};
    QStringList aLines;
    const CListExCore::RowStamp stamp = m_core.GetItemStamp(index.row());
    const QString strText = ToQString(m_core.GetItemText(index.row(), index.column()));
    // The delegate leaves this margin on either side of a cell's text.
    const int nMargin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // bTime marks a column-0 cell of a stamped row; such a cell never shows its cut text.
    const bool bTime = index.column() == 0 && stamp.m_nTime != 0;
    // A live Time cell shows its full date; any other cell shows its text only when the text is
    // wider than the column minus both margins.
    if (bTime && stamp.m_nOrigin == 0)
        aLines << QLocale().toString(RowDateTime(index.row()), QLocale::LongFormat);
    else if (!bTime && fontMetrics().horizontalAdvance(strText) > columnWidth(index.column()) - 2 * nMargin)
        aLines << strText;
    // A file's rows carry the file's time of day but not its date: they
    // tell when the file was read instead.
    if (stamp.m_nOrigin != 0 && bTime)
        aLines << QStringLiteral("Read from the capture file %1 on %2")
                      .arg(m_core.OriginName(stamp.m_nOrigin), QLocale().toString(Arrival(stamp), QLocale::LongFormat));
    else if (stamp.m_nOrigin != 0)
        aLines << QStringLiteral("From the capture file %1").arg(m_core.OriginName(stamp.m_nOrigin));
    // An empty list joins to an empty string, which viewportEvent takes as no tooltip.
    return aLines.join(QLatin1Char('\n'));
}

bool CListCtrlEx::viewportEvent(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::ToolTip) {
        const auto* pHelp = static_cast<QHelpEvent*>(pEvent);
        const QModelIndex index = indexAt(pHelp->pos());
        const QString strTip = CellToolTip(index);
        // An empty tip hides any tip already shown; the event is consumed either way, so the
        // view's own tooltip handling never runs.
        if (strTip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(pHelp->globalPos(), strTip, viewport(), visualRect(index));
        return true;
    }
    return QTableView::viewportEvent(pEvent);
}

int CListCtrlEx::RowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

int CListCtrlEx::TopRow() const
{
    return verticalScrollBar()->value();  // scrolled by whole rows
}

int CListCtrlEx::VisibleRows() const
{
    // Counts the whole rows that fit, at least 1. Example: a 100-pixel viewport with 18-pixel rows
    // gives 5.
    return std::max(1, viewport()->height() / RowHeight());
}

void CListCtrlEx::paintEvent(QPaintEvent* pEvent)
{
    // The sorted column is tinted from the header down, below the last row
    // too; the cells paint no background of their own over it.
    const int nSorted = std::abs(m_nSortColumn) - 1;
    // nSorted is -1 when nothing is sorted, and a sort column past the last column draws no tint.
    if (m_bTint && nSorted >= 0 && nSorted < m_core.GetColumnCount()) {
        QPainter painter(viewport());
        // sectionViewportPosition follows the horizontal scroll; the span is clipped to the area
        // being repainted.
        const QRect rcSpan(Header()->sectionViewportPosition(nSorted), 0, Header()->sectionSize(nSorted),
                           viewport()->height());
        painter.fillRect(rcSpan & pEvent->rect(), m_tint);
    }
    // The table paints after the tint, so rows and text draw over it.
    QTableView::paintEvent(pEvent);
}

void CListCtrlEx::focusInEvent(QFocusEvent* pEvent)
{
    QTableView::focusInEvent(pEvent);
    // The focus mark goes to the first selected row.
    const int nFirst = FirstSelectedRow();
    // NoUpdate moves only the current index and leaves the selection as it is.
    if (nFirst >= 0)
        selectionModel()->setCurrentIndex(m_core.index(nFirst, 0), QItemSelectionModel::NoUpdate);
}

void CListCtrlEx::keyPressEvent(QKeyEvent* pEvent)
{
    // Whole rows, not the current cell as the view would copy.
    if (pEvent->matches(QKeySequence::Copy)) {
        CopySelection();
        pEvent->accept();
        return;
    }
    QTableView::keyPressEvent(pEvent);
}

void CListCtrlEx::contextMenuEvent(QContextMenuEvent* pEvent)
{
    const bool bSelection = FirstSelectedRow() >= 0;
    const bool bRows = m_core.GetItemCount() > 0;
    // In action order: Copy and Clear Line need a selection; Export, Select All and Clear All need
    // at least one row.
    const bool abEnabled[] = {bSelection, bRows, bRows, bSelection, bRows};
    QMenu menu(this);
    for (size_t i = 0; i < m_apActions.size(); ++i) {
        m_apActions[i]->setEnabled(abEnabled[i]);
        menu.addAction(m_apActions[i]);
    }
    // exec blocks until the menu closes; the chosen action runs its command through the connection
    // made in the constructor.
    menu.exec(pEvent->globalPos());
}

}  // namespace tarnwick::ui
