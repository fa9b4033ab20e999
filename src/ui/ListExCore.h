// The rows and columns of an extended list view: the model behind
// CListCtrlEx. Each row record holds the caller's item data and the text of
// every cell, once; the view asks for a cell's text when it paints it. Rows
// live in a counted tree, so that reaching, inserting or deleting any row
// costs the same whether the list holds ten rows or a million.
//
// Threads: the user-interface thread only.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "ui/CountedTree.h"

namespace tarnwick::ui {

class CListExCore : public QAbstractTableModel
{
    Q_OBJECT

    struct RowRecord;

public:
    // The caller's per-row data: a block of bytes the row owns and hands back
    // to compare functions and to FindItem.
    using ItemData = std::unique_ptr<char[]>;
    // The caller's order of two rows, given their item data: negative, zero
    // or positive.
    using CompareFunc = std::function<int(const char* pData1, const char* pData2)>;
    // When and whence a row came: its arrival in seconds since the epoch (0:
    // unknown) and its origin (0: live capture, else an id from OriginId).
    struct RowStamp {
        uint32_t m_nTime = 0;
        uint32_t m_nOrigin = 0;
    };

    // Reads the cells of one row during ForEachRow.
    class CellReader
    {
    public:
        CellReader(const RowRecord* pRow, int nColumns) : m_pRow(pRow), m_nColumns(nColumns) {}
        // Empty for a column out of range.
        std::string_view Text(int nSubItem) const;

    private:
        const RowRecord* m_pRow;
        int m_nColumns;
    };

    explicit CListExCore(QObject* pParent = nullptr);
    ~CListExCore() override;

    // Columns. InsertColumn returns the new column's number, or -1 when nCol
    // is negative; nCol beyond the last column appends. Existing rows get an
    // empty cell in the new column.
    int InsertColumn(int nCol, std::string_view szHeading, Qt::Alignment alignment);
    int GetColumnCount() const { return static_cast<int>(m_aColumns.size()); }
    QString GetColumnHeading(int nCol) const;

    // Rows. Positions run from 0 at the top. A text ends at its first zero
    // byte. Out-of-range positions change nothing and return 0, -1, null or
    // an empty text.
    int GetItemCount() const { return static_cast<int>(m_aRows.size()); }
    // Inserts a row before nItem (past the end: appends) whose first cells
    // take aCells (any further texts are ignored, missing ones are empty) and
    // whose item data is pData. Returns the row's position, or -1.
    int InsertItem(int nItem, std::span<const std::string_view> aCells, ItemData pData = {});
    // Inserts apData.size() rows before nItem as one block, top to bottom,
    // with one model notification: row i takes apData[i] and the cells
    // aCells[i * nCellsPerRow ...]. All rows share the stamp. Returns the
    // first row's position, or -1.
    int InsertItems(int nItem, std::span<ItemData> apData, std::span<const std::string_view> aCells,
                    size_t nCellsPerRow, RowStamp stamp);
    RowStamp GetItemStamp(int nItem) const;
    // The id of an origin's name, made on first use; 0 for the empty name.
    uint32_t OriginId(const QString& strOrigin);
    QString OriginName(uint32_t nOrigin) const;
    int SetItemText(int nItem, int nSubItem, std::string_view szText);
    std::string_view GetItemText(int nItem, int nSubItem) const;
    const char* GetItemData(int nItem) const;
    // The first row after nStart holding pData (by identity); when none and
    // bWrap is set with a start row, rows 0 to nStart are searched too. -1
    // when not found.
    int FindItem(const char* pData, int nStart = -1, bool bWrap = false) const;
    // Where a row with pData belongs in a list already sorted by fnCompare:
    // above the first row that does not compare below it, so among rows that
    // compare equal the new row goes first.
    int FindInsertPosition(const char* pData, const CompareFunc& fnCompare) const;
    // Sorts the rows by fnCompare, keeping the order of rows that compare
    // equal. Selections and the current row follow their rows.
    int SortItems(const CompareFunc& fnCompare);
    // Deletes rows nFirst to nLast and frees their records; 1, or 0 when the
    // range is not inside the list.
    int DeleteItems(int nFirst, int nLast);
    int DeleteItem(int nItem) { return DeleteItems(nItem, nItem); }
    int DeleteAllItems();

    // Calls fn(reader) for every row in order; reader.Text(nSubItem) is the
    // cell's text.
    template <typename Fn>
    void ForEachRow(Fn&& fn) const
    {
        m_aRows.ForEach([&](const RowRecord& row) { fn(CellReader(&row, GetColumnCount())); });
    }

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole = Qt::DisplayRole) const override;

private:
    struct RowRecord {
        ItemData m_pItemData;
        // Every cell's text in column order, each followed by a zero byte;
        // null while all are empty.
        std::unique_ptr<char[]> m_pCells;
        RowStamp m_stamp;
    };
    struct ColumnRecord {
        QString m_strHeading;
        Qt::Alignment m_alignment;
    };

    static std::string_view CellText(const RowRecord& row, int nSubItem);
    static std::unique_ptr<char[]> PackCells(std::span<const std::string_view> aCells, int nColumns);
    bool IsRow(int nItem) const { return nItem >= 0 && nItem < GetItemCount(); }

    std::vector<ColumnRecord> m_aColumns;
    CCountedTree<RowRecord> m_aRows;
    std::vector<QString> m_aOrigins{QString()};  // by id; 0 is live capture
};

}  // namespace tarnwick::ui
