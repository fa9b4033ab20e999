#include "ui/ListCtrlEx.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionHeader>

#include <algorithm>
#include <cstdlib>

#include "ui/RowExport.h"

namespace tarnwick::ui {

namespace {

// Space between a cell's edge and its text.
constexpr int kCellMargin = 4;

// A header whose sorted column shows the sort-up mark when ascending and the
// sort-down mark when descending (Qt's own header gives the opposite marks).
class CSortHeader : public QHeaderView
{
public:
    explicit CSortHeader(QWidget* pParent) : QHeaderView(Qt::Horizontal, pParent) {}

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* pOption, int nLogicalIndex) const override
    {
        QHeaderView::initStyleOptionForIndex(pOption, nLogicalIndex);
        if (pOption->sortIndicator != QStyleOptionHeader::None)
            pOption->sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortUp
                                                                                : QStyleOptionHeader::SortDown;
    }
};

QString ToQString(std::string_view sz)
{
    return QString::fromUtf8(sz.data(), static_cast<qsizetype>(sz.size()));
}

}  // namespace

CListCtrlEx::CListCtrlEx(QWidget* pParent) : QAbstractItemView(pParent), m_pHeader(new CSortHeader(this))
{
    setModel(&m_core);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerItem);
    setFocusPolicy(Qt::StrongFocus);

    m_pHeader->setModel(&m_core);
    m_pHeader->setSectionsClickable(true);
    m_pHeader->setSectionsMovable(false);
    m_pHeader->setHighlightSections(false);
    m_pHeader->setStretchLastSection(false);
    m_pHeader->setSectionResizeMode(QHeaderView::Interactive);
    m_pHeader->setFocusPolicy(Qt::NoFocus);
    m_pHeader->setSortIndicatorShown(false);
    connect(m_pHeader, &QHeaderView::sectionClicked, this, &CListCtrlEx::OnHeaderClicked);
    // The tinted span follows the columns as they are resized or scrolled.
    connect(m_pHeader, &QHeaderView::sectionResized, this, [this] {
        UpdateScrollBars();
        viewport()->update();
    });
    connect(m_pHeader, &QHeaderView::sectionCountChanged, this, [this] { updateGeometries(); });
    connect(&m_core, &QAbstractItemModel::rowsRemoved, this, &CListCtrlEx::Repaint);
    connect(&m_core, &QAbstractItemModel::modelReset, this, &CListCtrlEx::Repaint);
    connect(&m_core, &QAbstractItemModel::layoutChanged, this, &CListCtrlEx::Repaint);

    struct MenuCommand {
        const char* m_szText;
        void (CListCtrlEx::*m_pfnCommand)();
    };
    static const MenuCommand s_aCommands[] = {
        {"Copy", &CListCtrlEx::CopySelection},
        {"Export...", &CListCtrlEx::OnExport},
        {"&Clear Line", &CListCtrlEx::ClearSelectedRows},
        {"C&lear All", &CListCtrlEx::ClearAllRows},
    };
    for (const MenuCommand& command : s_aCommands) {
        QAction* pAction = new QAction(QString::fromUtf8(command.m_szText), this);
        connect(pAction, &QAction::triggered, this, command.m_pfnCommand);
        m_apActions.push_back(pAction);
    }
    m_apActions.front()->setShortcut(QKeySequence::Copy);
}

CListCtrlEx::~CListCtrlEx()
{
    // Detach the views before the rows go with m_core.
    m_pHeader->setModel(nullptr);
    setModel(nullptr);
}

int CListCtrlEx::InsertColumn(int nCol, std::string_view szHeading, Qt::Alignment alignment, int nWidth)
{
    const int nNew = m_core.InsertColumn(nCol, szHeading, alignment);
    if (nNew >= 0)
        m_pHeader->resizeSection(nNew, nWidth);
    updateGeometries();
    return nNew;
}

void CListCtrlEx::SetSortIndicator(bool bEnable, int nSortColumn)
{
    m_bSortIndicator = bEnable;
    if (nSortColumn != 0)
        m_nSortColumn = nSortColumn;
    RefreshHeaderMarks();
}

void CListCtrlEx::SetSortColumnTint(bool bEnable, int nSortColumn)
{
    if (bEnable == m_bTint && (nSortColumn == 0 || nSortColumn == m_nSortColumn))
        return;
    const QScreen* pScreen = screen();
    if (bEnable && pScreen && pScreen->depth() <= 8)
        return;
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
    if (pEvent->type() == QEvent::PaletteChange && m_bTint)
        m_tint = TintFor(GetBkColor());
    QAbstractItemView::changeEvent(pEvent);
}

void CListCtrlEx::OnHeaderClicked(int nColumn)
{
    const int k = nColumn + 1;
    if (m_nSortColumn != 0 && std::abs(m_nSortColumn) == k)
        m_nSortColumn = -m_nSortColumn;
    else
        m_nSortColumn = k;
    RefreshHeaderMarks();
    viewport()->update();
    emit ColumnClick(nColumn);
}

void CListCtrlEx::RefreshHeaderMarks()
{
    // The header flips its own arrow on a click; ours is the rule that holds.
    m_pHeader->setSortIndicatorShown(m_bSortIndicator);
    if (m_nSortColumn == 0)
        m_pHeader->setSortIndicator(-1, Qt::AscendingOrder);
    else
        m_pHeader->setSortIndicator(std::abs(m_nSortColumn) - 1,
                                    m_nSortColumn > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

int CListCtrlEx::FirstSelectedRow() const
{
    int nFirst = -1;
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
    std::sort(anRows.begin(), anRows.end());
    anRows.erase(std::unique(anRows.begin(), anRows.end()), anRows.end());
    return anRows;
}

QString CListCtrlEx::SelectionText() const
{
    std::string str;
    std::vector<std::string_view> aFields(static_cast<size_t>(m_core.GetColumnCount()));
    for (int nRow : SelectedRows()) {
        for (size_t c = 0; c < aFields.size(); ++c)
            aFields[c] = m_core.GetItemText(nRow, static_cast<int>(c));
        AppendRecord(str, aFields, kCopySeparator, kCopyLineEnd);
    }
    return QString::fromUtf8(str.data(), static_cast<qsizetype>(str.size()));
}

void CListCtrlEx::CopySelection()
{
    if (QClipboard* pClipboard = QGuiApplication::clipboard())
        pClipboard->setText(SelectionText());
}

int CListCtrlEx::ExportCsv(const QString& strPath) const
{
    std::string str;
    std::vector<std::string> aHeadings;
    for (int c = 0; c < m_core.GetColumnCount(); ++c)
        aHeadings.push_back(m_core.GetColumnHeading(c).toStdString());
    std::vector<std::string_view> aFields(aHeadings.begin(), aHeadings.end());
    AppendRecord(str, aFields, kCsvSeparator, kCsvLineEnd);
    m_core.ForEachRow([&](const CListExCore::CellReader& row) {
        for (size_t c = 0; c < aFields.size(); ++c)
            aFields[c] = row.Text(static_cast<int>(c));
        AppendRecord(str, aFields, kCsvSeparator, kCsvLineEnd);
    });
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    if (file.write(str.data(), static_cast<qint64>(str.size())) != static_cast<qint64>(str.size()))
        return 0;
    return file.commit() ? 1 : 0;
}

void CListCtrlEx::OnExport()
{
    const QString strPath = QFileDialog::getSaveFileName(this, QStringLiteral("Export"), QString(),
                                                         QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (strPath.isEmpty())
        return;
    if (!ExportCsv(strPath))
        QMessageBox::warning(this, QStringLiteral("Export"), QStringLiteral("Could not write %1.").arg(strPath));
}

void CListCtrlEx::ClearSelectedRows()
{
    // Bottom to top, one contiguous run at a time, so positions stay valid.
    const std::vector<int> anRows = SelectedRows();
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

int CListCtrlEx::RowHeight() const
{
    return fontMetrics().height() + 2;
}

int CListCtrlEx::TopRow() const
{
    return verticalScrollBar()->value();
}

int CListCtrlEx::VisibleRows() const
{
    return std::max(1, viewport()->height() / RowHeight());
}

QRect CListCtrlEx::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_core.GetItemCount())
        return QRect();
    return QRect(m_pHeader->sectionViewportPosition(index.column()), (index.row() - TopRow()) * RowHeight(),
                 m_pHeader->sectionSize(index.column()), RowHeight());
}

void CListCtrlEx::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const int nRow = index.row();
    const int nVisible = VisibleRows();
    int nTop = TopRow();
    switch (hint) {
    case PositionAtTop:
        nTop = nRow;
        break;
    case PositionAtBottom:
        nTop = nRow - nVisible + 1;
        break;
    case PositionAtCenter:
        nTop = nRow - nVisible / 2;
        break;
    case EnsureVisible:
        if (nRow < nTop)
            nTop = nRow;
        else if (nRow >= nTop + nVisible)
            nTop = nRow - nVisible + 1;
        break;
    }
    verticalScrollBar()->setValue(nTop);
}

QModelIndex CListCtrlEx::indexAt(const QPoint& point) const
{
    if (point.y() < 0)
        return QModelIndex();
    const int nRow = TopRow() + point.y() / RowHeight();
    const int nCol = m_pHeader->logicalIndexAt(point.x());
    if (nRow >= m_core.GetItemCount() || nCol < 0)
        return QModelIndex();
    return m_core.index(nRow, nCol);
}

QModelIndex CListCtrlEx::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int nCount = m_core.GetItemCount();
    if (nCount == 0)
        return QModelIndex();
    const int nCurrent = currentIndex().isValid() ? currentIndex().row() : -1;
    int nRow = nCurrent;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        nRow = nCurrent - 1;
        break;
    case MoveDown:
    case MoveNext:
        nRow = nCurrent + 1;
        break;
    case MovePageUp:
        nRow = nCurrent - VisibleRows();
        break;
    case MovePageDown:
        nRow = nCurrent + VisibleRows();
        break;
    case MoveHome:
        nRow = 0;
        break;
    case MoveEnd:
        nRow = nCount - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    return m_core.index(std::clamp(nRow, 0, nCount - 1), 0);
}

int CListCtrlEx::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int CListCtrlEx::verticalOffset() const
{
    return TopRow() * RowHeight();
}

void CListCtrlEx::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect rc = rect.normalized();
    const int nCount = m_core.GetItemCount();
    const int nFirst = std::max(0, TopRow() + rc.top() / RowHeight());
    const int nLast = std::min(nCount - 1, TopRow() + rc.bottom() / RowHeight());
    QItemSelection selection;
    if (nFirst <= nLast && m_core.GetColumnCount() > 0)
        selection.select(m_core.index(nFirst, 0), m_core.index(nLast, m_core.GetColumnCount() - 1));
    selectionModel()->select(selection, command);
}

QRegion CListCtrlEx::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const int nTop = TopRow();
    const int nBottom = nTop + VisibleRows();
    for (const QItemSelectionRange& range : selection) {
        const int nFirst = std::max(range.top(), nTop);
        const int nLast = std::min(range.bottom(), nBottom);
        if (nFirst <= nLast)
            region += QRect(0, (nFirst - nTop) * RowHeight(), viewport()->width(), (nLast - nFirst + 1) * RowHeight());
    }
    return region;
}

void CListCtrlEx::updateGeometries()
{
    setViewportMargins(0, m_pHeader->sizeHint().height(), 0, 0);
    PlaceHeader();
    UpdateScrollBars();
    QAbstractItemView::updateGeometries();
}

void CListCtrlEx::PlaceHeader()
{
    const int nHeaderHeight = m_pHeader->sizeHint().height();
    const QRect rcViewport = viewport()->geometry();
    m_pHeader->setGeometry(rcViewport.left(), rcViewport.top() - nHeaderHeight, rcViewport.width(), nHeaderHeight);
}

bool CListCtrlEx::viewportEvent(QEvent* pEvent)
{
    // The viewport also changes size when a scroll bar comes or goes.
    if (pEvent->type() == QEvent::Resize)
        PlaceHeader();
    return QAbstractItemView::viewportEvent(pEvent);
}

void CListCtrlEx::UpdateScrollBars()
{
    const int nVisible = VisibleRows();
    verticalScrollBar()->setRange(0, std::max(0, m_core.GetItemCount() - nVisible));
    verticalScrollBar()->setPageStep(nVisible);
    verticalScrollBar()->setSingleStep(1);
    const int nWidth = viewport()->width();
    horizontalScrollBar()->setRange(0, std::max(0, m_pHeader->length() - nWidth));
    horizontalScrollBar()->setPageStep(nWidth);
    horizontalScrollBar()->setSingleStep(std::max(1, RowHeight()));
    m_pHeader->setOffset(horizontalScrollBar()->value());
}

void CListCtrlEx::scrollContentsBy(int, int)
{
    m_pHeader->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

void CListCtrlEx::rowsInserted(const QModelIndex& parent, int nFirst, int nLast)
{
    QAbstractItemView::rowsInserted(parent, nFirst, nLast);
    UpdateScrollBars();
    // A row below the last one in sight changes nothing that shows.
    if (nFirst <= TopRow() + VisibleRows())
        viewport()->update();
}

void CListCtrlEx::Repaint()
{
    UpdateScrollBars();
    viewport()->update();
}

void CListCtrlEx::paintEvent(QPaintEvent* pEvent)
{
    QPainter painter(viewport());
    const QRect rcArea = pEvent->rect();
    const QColor background = GetBkColor();
    painter.fillRect(rcArea, background);

    const int nColumns = m_core.GetColumnCount();
    const int nSorted = std::abs(m_nSortColumn) - 1;
    const bool bTinted = m_bTint && nSorted >= 0 && nSorted < nColumns;
    // The sorted column is tinted from the header down, below the last row too.
    if (bTinted)
        painter.fillRect(QRect(m_pHeader->sectionViewportPosition(nSorted), 0, m_pHeader->sectionSize(nSorted),
                               viewport()->height()) &
                             rcArea,
                         m_tint);

    const int nRowHeight = RowHeight();
    const int nTop = TopRow();
    const int nFirst = nTop + std::max(0, rcArea.top()) / nRowHeight;
    const int nLast = std::min(m_core.GetItemCount() - 1, nTop + rcArea.bottom() / nRowHeight);
    const int nLeft = -horizontalScrollBar()->value();
    const int nRowWidth = m_pHeader->length();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QModelIndex root = rootIndex();
    for (int nRow = nFirst; nRow <= nLast; ++nRow) {
        const int y = (nRow - nTop) * nRowHeight;
        const bool bSelected = selectionModel()->isRowSelected(nRow, root);
        if (bSelected)
            painter.fillRect(QRect(nLeft, y, nRowWidth, nRowHeight), palette().color(group, QPalette::Highlight));
        painter.setPen(palette().color(group, bSelected ? QPalette::HighlightedText : QPalette::Text));
        for (int nVisual = 0; nVisual < nColumns; ++nVisual) {
            const int nCol = m_pHeader->logicalIndex(nVisual);
            const QRect rcCell(m_pHeader->sectionViewportPosition(nCol), y, m_pHeader->sectionSize(nCol), nRowHeight);
            if (!rcCell.intersects(rcArea))
                continue;
            const QRect rcText = rcCell.adjusted(kCellMargin, 0, -kCellMargin, 0);
            const QString strText = ToQString(m_core.GetItemText(nRow, nCol));
            const Qt::Alignment alignment =
                Qt::Alignment(m_core.headerData(nCol, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
            painter.drawText(rcText, static_cast<int>(alignment | Qt::TextSingleLine),
                             painter.fontMetrics().elidedText(strText, Qt::ElideRight, rcText.width()));
        }
        if (hasFocus() && currentIndex().row() == nRow) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = QRect(nLeft, y, nRowWidth, nRowHeight);
            option.backgroundColor = bSelected ? palette().color(group, QPalette::Highlight) : background;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }
}

void CListCtrlEx::focusInEvent(QFocusEvent* pEvent)
{
    QAbstractItemView::focusInEvent(pEvent);
    // The focus mark goes to the first selected row.
    const int nFirst = FirstSelectedRow();
    if (nFirst >= 0)
        selectionModel()->setCurrentIndex(m_core.index(nFirst, 0), QItemSelectionModel::NoUpdate);
    viewport()->update();
}

void CListCtrlEx::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->matches(QKeySequence::Copy)) {
        CopySelection();
        pEvent->accept();
        return;
    }
    QAbstractItemView::keyPressEvent(pEvent);
}

void CListCtrlEx::contextMenuEvent(QContextMenuEvent* pEvent)
{
    const bool bSelection = FirstSelectedRow() >= 0;
    const bool bRows = m_core.GetItemCount() > 0;
    const bool abEnabled[] = {bSelection, bRows, bSelection, bRows};
    QMenu menu(this);
    for (size_t i = 0; i < m_apActions.size(); ++i) {
        m_apActions[i]->setEnabled(abEnabled[i]);
        menu.addAction(m_apActions[i]);
    }
    menu.exec(pEvent->globalPos());
}

}  // namespace tarnwick::ui
