/*
 * Keeps the list's rows and columns as a Qt table model. Each row holds its item data, a stamp and
 * its cell texts, which PackCells packs into one buffer of NUL-terminated strings, one per column;
 * a row whose cells are all empty has no buffer. Every change brackets its work with the model's
 * begin/end calls or layout signals so attached views stay in step. Column insertion repacks every
 * row so each keeps one string per column. Origins are names kept in a list and referred to by
 * index, and FindInsertPosition and SortItems order rows by a caller's comparison of item data.
 */
#include "ui/ListExCore.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace tarnwick::ui {

namespace {

// Cuts a view at its first NUL, since a cell is stored NUL-terminated and cannot hold one.
std::string_view CText(std::string_view sz)
{
    return sz.substr(0, sz.find('\0'));
}

}  // namespace

std::string_view CListExCore::CellReader::Text(int nSubItem) const
{
    // Columns out of range read as empty instead of walking past the row's strings.
    return nSubItem >= 0 && nSubItem < m_nColumns ? CellText(*m_pRow, nSubItem) : std::string_view();
}

CListExCore::CListExCore(QObject* pParent) : QAbstractTableModel(pParent) {}

CListExCore::~CListExCore() = default;

std::string_view CListExCore::CellText(const RowRecord& row, int nSubItem)
{
    // A row with no buffer has every cell empty.
    const char* p = row.m_pCells.get();
    if (!p)
        return {};
    // Skips nSubItem strings; callers keep nSubItem below the column count, and the buffer holds
    // one string for each column.
    for (; nSubItem > 0; --nSubItem)
        p += std::strlen(p) + 1;
    return std::string_view(p);
}

std::unique_ptr<char[]> CListExCore::PackCells(std::span<const std::string_view> aCells, int nColumns)
{
    size_t nSize = 0;
    bool bAllEmpty = true;
    for (int i = 0; i < nColumns && i < static_cast<int>(aCells.size()); ++i) {
        nSize += CText(aCells[i]).size();
        bAllEmpty = bAllEmpty && CText(aCells[i]).empty();
    }
    // When every cell is empty, no buffer is kept and CellText reads the row as all empty.
    if (bAllEmpty)
        return nullptr;
    // Adds one NUL per column. Example: {"ab", "", "c"} over 3 columns takes 3 text bytes plus 3,
    // stored as ab NUL NUL c NUL.
    nSize += static_cast<size_t>(nColumns);
    std::unique_ptr<char[]> pCells(new char[nSize]);
    char* p = pCells.get();
    for (int i = 0; i < nColumns; ++i) {
        // Cells past the end of aCells are padded with empty strings and cells past nColumns are
        // dropped, so the buffer holds exactly nColumns strings.
        const std::string_view sz = i < static_cast<int>(aCells.size()) ? CText(aCells[i]) : std::string_view();
        std::copy(sz.begin(), sz.end(), p);  // an empty view may hold no pointer
        p += sz.size();
        *p++ = '\0';
    }
    return pCells;
}

int CListExCore::InsertColumn(int nCol, std::string_view szHeading, Qt::Alignment alignment)
{
    if (nCol < 0)
        return -1;
    // A column past the end is appended.
    nCol = std::min(nCol, GetColumnCount());
    beginInsertColumns(QModelIndex(), nCol, nCol);
    const int nOld = GetColumnCount();
    // Every row gets an empty cell at the new column number.
    for (size_t i = 0; i < m_aRows.size(); ++i) {
        RowRecord& row = m_aRows[i];
        // A blank row stays blank, since adding an empty cell keeps it all empty.
        if (!row.m_pCells)
            continue;
        std::vector<std::string_view> aCells;
        for (int c = 0; c < nOld; ++c)
            aCells.push_back(CellText(row, c));
        aCells.insert(aCells.begin() + nCol, std::string_view());
        // Repacked at the old count plus one, so the buffer matches the column count once
        // m_aColumns grows below.
        row.m_pCells = PackCells(aCells, nOld + 1);
    }
    m_aColumns.insert(m_aColumns.begin() + nCol,
                      ColumnRecord{QString::fromUtf8(szHeading.data(), static_cast<qsizetype>(szHeading.size())),
                                   alignment});
    endInsertColumns();
    return nCol;
}

QString CListExCore::GetColumnHeading(int nCol) const
{
    return nCol >= 0 && nCol < GetColumnCount() ? m_aColumns[static_cast<size_t>(nCol)].m_strHeading : QString();
}

int CListExCore::InsertItem(int nItem, std::span<const std::string_view> aCells, ItemData pData)
{
    // Inserts one row with its cells as given and an empty stamp; PackCells pads or cuts the cells
    // to the column count.
    return InsertItems(nItem, std::span<ItemData>(&pData, 1), aCells, aCells.size(), {});
}

int CListExCore::InsertItems(int nItem, std::span<ItemData> apData, std::span<const std::string_view> aCells,
                             size_t nCellsPerRow, RowStamp stamp)
{
    // aCells must hold nCellsPerRow texts for each row; fewer returns -1 before anything changes.
    if (nItem < 0 || aCells.size() < apData.size() * nCellsPerRow)
        return -1;
    // An nItem past the end appends; with no rows to add, the clamped position is returned and
    // nothing is signalled.
    nItem = std::min(nItem, GetItemCount());
    if (apData.empty())
        return nItem;
    beginInsertRows(QModelIndex(), nItem, nItem + static_cast<int>(apData.size()) - 1);
    // Rows keep the order of apData from nItem on; each takes its item data by move and gets the
    // same stamp.
    for (size_t i = 0; i < apData.size(); ++i)
        m_aRows.insert(static_cast<size_t>(nItem) + i,
                       RowRecord{std::move(apData[i]),
                                 PackCells(aCells.subspan(i * nCellsPerRow, nCellsPerRow), GetColumnCount()), stamp});
    endInsertRows();
    return nItem;
}

CListExCore::RowStamp CListExCore::GetItemStamp(int nItem) const
{
    return IsRow(nItem) ? m_aRows[static_cast<size_t>(nItem)].m_stamp : RowStamp{};
}

uint32_t CListExCore::OriginId(const QString& strOrigin)
{
    // A name already known returns its existing index, so each name is stored once.
    const auto it = std::find(m_aOrigins.begin(), m_aOrigins.end(), strOrigin);
    if (it != m_aOrigins.end())
        return static_cast<uint32_t>(it - m_aOrigins.begin());
    m_aOrigins.push_back(strOrigin);
    return static_cast<uint32_t>(m_aOrigins.size() - 1);
}

QString CListExCore::OriginName(uint32_t nOrigin) const
{
    return nOrigin < m_aOrigins.size() ? m_aOrigins[nOrigin] : QString();
}

int CListExCore::SetItemText(int nItem, int nSubItem, std::string_view szText)
{
    // Returns 0 and changes nothing for a row or column out of range.
    if (!IsRow(nItem) || nSubItem < 0 || nSubItem >= GetColumnCount())
        return 0;
    RowRecord& row = m_aRows[static_cast<size_t>(nItem)];
    std::vector<std::string_view> aCells;
    // The whole row is repacked with the one cell replaced; szText is cut at a NUL like any cell.
    for (int c = 0; c < GetColumnCount(); ++c)
        aCells.push_back(c == nSubItem ? szText : CellText(row, c));
    row.m_pCells = PackCells(aCells, GetColumnCount());
    const QModelIndex cell = index(nItem, nSubItem);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
    return 1;
}

std::string_view CListExCore::GetItemText(int nItem, int nSubItem) const
{
    if (!IsRow(nItem) || nSubItem < 0 || nSubItem >= GetColumnCount())
        return {};
    return CellText(m_aRows[static_cast<size_t>(nItem)], nSubItem);
}

const char* CListExCore::GetItemData(int nItem) const
{
    return IsRow(nItem) ? m_aRows[static_cast<size_t>(nItem)].m_pItemData.get() : nullptr;
}

int CListExCore::FindItem(const char* pData, int nStart, bool bWrap) const
{
    const int nCount = GetItemCount();
    // Matches the same data pointer, not equal contents: first from nStart + 1 to the end, then,
    // when wrapping, from 0 through nStart. An nStart of -1 searches every row once.
    for (int i = std::max(nStart + 1, 0); i < nCount; ++i)
        if (GetItemData(i) == pData)
            return i;
    if (bWrap && nStart >= 0)
        for (int i = 0; i <= nStart && i < nCount; ++i)
            if (GetItemData(i) == pData)
                return i;
    return -1;
}

int CListExCore::FindInsertPosition(const char* pData, const CompareFunc& fnCompare) const
{
    // Lower bound: the count of rows that compare below the new one. New rows
    // mostly belong near the top (the newest alert first), so the search
    // gallops down from the top before it halves: O(log p) comparisons for
    // a row that goes to position p.
    const auto fnBelow = [&](size_t i) { return fnCompare(m_aRows[i].m_pItemData.get(), pData) < 0; };
    size_t nLow = 0;                // the rows before nLow compare below,
    size_t nHigh = m_aRows.size();  // the rows from nHigh on do not
    // Probes rows 0, 1, 3, 7, 15..., and the first that is not below ends the gallop. Example:
    // with 10 rows and a new row belonging at 5, rows 0, 1 and 3 are below (nLow 4) and 7 is not
    // (nHigh 7); halving checks 5 (not below, nHigh 5), then 4 (below, nLow 5).
    for (size_t nProbe = 0, nStep = 1; nProbe < nHigh; nProbe += nStep, nStep *= 2) {
        if (!fnBelow(nProbe)) {
            nHigh = nProbe;
            break;
        }
        nLow = nProbe + 1;
    }
    // Binary search within [nLow, nHigh); if no probe failed, nHigh is still the row count.
    while (nLow < nHigh) {
        const size_t nMid = nLow + (nHigh - nLow) / 2;
        if (fnBelow(nMid))
            nLow = nMid + 1;
        else
            nHigh = nMid;
    }
    return static_cast<int>(nLow);
}

int CListExCore::SortItems(const CompareFunc& fnCompare)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Rows are taken out and put back in sorted order between the layout signals, which views
    // require around any reordering.
    std::vector<RowRecord> aRows = m_aRows.TakeAll();
    std::vector<int> anOrder(aRows.size());  // new position -> old position
    std::iota(anOrder.begin(), anOrder.end(), 0);
    // stable_sort keeps rows that compare equal in their present order.
    std::stable_sort(anOrder.begin(), anOrder.end(), [&](int a, int b) {
        return fnCompare(aRows[static_cast<size_t>(a)].m_pItemData.get(),
                         aRows[static_cast<size_t>(b)].m_pItemData.get()) < 0;
    });
    std::vector<int> anNewPosition(aRows.size());
    std::vector<RowRecord> aSorted;
    aSorted.reserve(aRows.size());
    for (size_t i = 0; i < anOrder.size(); ++i) {
        // anNewPosition maps each old position to its new one, for the persistent indexes.
        anNewPosition[static_cast<size_t>(anOrder[i])] = static_cast<int>(i);
        aSorted.push_back(std::move(aRows[static_cast<size_t>(anOrder[i])]));
    }
    m_aRows.Assign(std::move(aSorted));
    const QModelIndexList aOld = persistentIndexList();
    QModelIndexList aNew;
    aNew.reserve(aOld.size());
    for (const QModelIndex& old : aOld)
        aNew.append(index(anNewPosition[static_cast<size_t>(old.row())], old.column()));
    // Persistent indexes, such as the selection's, follow their rows to the new positions.
    changePersistentIndexList(aOld, aNew);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return 1;
}

int CListExCore::DeleteItems(int nFirst, int nLast)
{
    // The range is inclusive and both ends must be existing rows; otherwise 0 is returned and
    // nothing changes.
    if (!IsRow(nFirst) || !IsRow(nLast) || nFirst > nLast)
        return 0;
    beginRemoveRows(QModelIndex(), nFirst, nLast);
    // Erased from the last row up so the lower positions stay valid.
    for (int i = nLast; i >= nFirst; --i)
        m_aRows.erase(static_cast<size_t>(i));
    endRemoveRows();
    return 1;
}

int CListExCore::DeleteAllItems()
{
    if (m_aRows.empty())
        return 1;
    // Uses a reset instead of row removal; an empty list returns early and signals nothing.
    beginResetModel();
    m_aRows.clear();
    endResetModel();
    return 1;
}

int CListExCore::rowCount(const QModelIndex& parent) const
{
    // A flat table: children of any valid index have no rows or columns.
    return parent.isValid() ? 0 : GetItemCount();
}

int CListExCore::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : GetColumnCount();
}

QVariant CListExCore::data(const QModelIndex& cell, int nRole) const
{
    if (!cell.isValid() || !IsRow(cell.row()) || cell.column() >= GetColumnCount())
        return {};
    switch (nRole) {
    case Qt::DisplayRole: {
        const std::string_view sz = GetItemText(cell.row(), cell.column());
        return QString::fromUtf8(sz.data(), static_cast<qsizetype>(sz.size()));
    }
    case Qt::TextAlignmentRole:
        // Each column's alignment, always centred vertically.
        return static_cast<int>(m_aColumns[static_cast<size_t>(cell.column())].m_alignment | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant CListExCore::headerData(int nSection, Qt::Orientation orientation, int nRole) const
{
    // Only horizontal headers have data; row headers are empty.
    if (orientation != Qt::Horizontal || nSection < 0 || nSection >= GetColumnCount())
        return {};
    const ColumnRecord& column = m_aColumns[static_cast<size_t>(nSection)];
    switch (nRole) {
    case Qt::DisplayRole:
        return column.m_strHeading;
    case Qt::TextAlignmentRole:
        return static_cast<int>(column.m_alignment | Qt::AlignVCenter);
    case Qt::InitialSortOrderRole:
        // A click on a column not yet sorted sorts it ascending.
        return static_cast<int>(Qt::AscendingOrder);
    default:
        return {};
    }
}

}  // namespace tarnwick::ui
