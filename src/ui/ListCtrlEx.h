// CListCtrlEx: the report-style list of the alert panels, a QTableView over
// its own CListExCore (the rows and columns) with the row header hidden, rows
// of one height, no grid and whole rows selected, several at a time. A click
// on a column header moves the sort mark (first click ascending, the same
// column again flips it), shown as the header's arrow and as a tinted
// background of the sorted column.
//
// A cell whose text is cut shows the whole text as its tooltip; column 0
// shows the row's arrival date and time; a row read from a capture file
// names the file in every cell's tooltip.
//
// The context menu offers "&Copy" (also Ctrl+C), "E&xport...", "Se&lect
// All", "&Clear Line" and "C&lear All"; rows are removed only by the last
// two. Their letters are shared (C, L), so a letter key in the menu only
// moves between the items and no single key press removes rows.
//
// Threads: the user-interface thread only.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QTableView>

#include <string_view>
#include <vector>

#include "ui/ListExCore.h"

class QAction;
class QHeaderView;

namespace tarnwick::ui {

class CListCtrlEx : public QTableView
{
    Q_OBJECT

public:
    explicit CListCtrlEx(QWidget* pParent = nullptr);
    ~CListCtrlEx() override;

    CListExCore& Core() { return m_core; }
    const CListExCore& Core() const { return m_core; }
    QHeaderView* Header() const { return horizontalHeader(); }

    // Inserts a column with its header text, alignment and width in pixels;
    // returns its number or -1.
    int InsertColumn(int nCol, std::string_view szHeading, Qt::Alignment alignment, int nWidth);

    // Sort marks. The sort column is 0 for none, k > 0 for column k - 1
    // ascending, k < 0 for column -k - 1 descending. A nonzero nSortColumn
    // replaces the current one.
    void SetSortIndicator(bool bEnable, int nSortColumn);
    // Does nothing when asked to switch on while the screen shows 256 colours
    // or fewer.
    void SetSortColumnTint(bool bEnable, int nSortColumn);
    int SortColumn() const { return m_nSortColumn; }
    // The tint of a sorted column on a background: components above 240 all
    // lose 8; otherwise each grows by a tenth, 232 and above become 255.
    static QColor TintFor(QColor background);
    void SetBkColor(QColor background);
    QColor GetBkColor() const;

    // Selection, by row position.
    int FirstSelectedRow() const;           // -1 when none
    std::vector<int> SelectedRows() const;  // top to bottom

    // The context menu's commands.
    // The selected rows top to bottom, one line each, cells separated by tabs.
    QString SelectionText() const;
    void CopySelection();
    // Writes every row, top to bottom, as CSV with a header line; the first
    // column is RowDateTime as ISO 8601 local date and time ("Date"), empty
    // where that is unknown.
    // 1 on success.
    int ExportCsv(const QString& strPath) const;
    // The chosen file name, with ".csv" added when it has no extension.
    static QString ExportPath(const QString& strChosen);
    void ClearSelectedRows();
    void ClearAllRows();
    // The menu's actions in order: "&Copy", "E&xport...", "Se&lect All",
    // "&Clear Line", "C&lear All".
    const std::vector<QAction*>& MenuActions() const { return m_apActions; }

    // The tooltip of a cell; empty when it has none. A cut text shows whole;
    // the Time cell shows the row's full date and time.
    QString CellToolTip(const QModelIndex& index) const;
    // A live row's local date and time: its Time cell ("HH:MM:SS") on the
    // day it reached the window, or the day before when that would lie after
    // its arrival (captured before midnight, shown after). Invalid for a row
    // without a stamp or read from a capture file, whose date the row does
    // not carry.
    QDateTime RowDateTime(int nRow) const;

    // Geometry, for tests and the panels.
    int RowHeight() const;
    int TopRow() const;
    int VisibleRows() const;

signals:
    // A column header was clicked; the sort mark has already moved.
    void ColumnClick(int nColumn);

protected:
    bool viewportEvent(QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void focusInEvent(QFocusEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    void OnHeaderClicked(int nColumn);
    void RefreshHeaderMarks();
    void OnExport();
    void OnSelectAll() { selectAll(); }

    CListExCore m_core;
    int m_nSortColumn = 0;
    bool m_bSortIndicator = false;
    bool m_bTint = false;
    QColor m_tint;
    std::vector<QAction*> m_apActions;
};

}  // namespace tarnwick::ui
