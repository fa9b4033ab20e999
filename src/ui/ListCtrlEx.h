// CListCtrlEx: the report-style list of the alert panels. A view over its own
// CListExCore (the rows and columns) with a header row: a click on a column
// header moves the sort mark (first click ascending, the same column again
// flips it), shown as the header's arrow and as a tinted background of the
// sorted column; rows are selected whole, several at a time. The view paints
// only the rows in sight, so the cost of a frame does not depend on how many
// rows the list holds.
//
// The context menu offers "Copy" (also Ctrl+C), "Export...", "&Clear Line"
// and "C&lear All"; rows are removed only by these two commands.
//
// Threads: the user-interface thread only.
#pragma once

#include <QAbstractItemView>
#include <QColor>

#include <string_view>
#include <vector>

#include "ui/ListExCore.h"

class QAction;
class QHeaderView;

namespace tarnwick::ui {

class CListCtrlEx : public QAbstractItemView
{
    Q_OBJECT

public:
    explicit CListCtrlEx(QWidget* pParent = nullptr);
    ~CListCtrlEx() override;

    CListExCore& Core() { return m_core; }
    const CListExCore& Core() const { return m_core; }
    QHeaderView* Header() const { return m_pHeader; }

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
    // Writes every row, top to bottom, as CSV with a header line; 1 on success.
    int ExportCsv(const QString& strPath) const;
    void ClearSelectedRows();
    void ClearAllRows();
    // The menu's actions in order: "Copy", "Export...", "&Clear Line", "C&lear All".
    const std::vector<QAction*>& MenuActions() const { return m_apActions; }

    // Geometry, for tests and the panels.
    int RowHeight() const;
    int TopRow() const;
    int VisibleRows() const;

    // QAbstractItemView
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

signals:
    // A column header was clicked; the sort mark has already moved.
    void ColumnClick(int nColumn);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* pEvent) override;
    void rowsInserted(const QModelIndex& parent, int nFirst, int nLast) override;

    void paintEvent(QPaintEvent* pEvent) override;
    void focusInEvent(QFocusEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    void OnHeaderClicked(int nColumn);
    void RefreshHeaderMarks();
    void UpdateScrollBars();
    void PlaceHeader();
    void OnExport();
    void Repaint();

    CListExCore m_core;
    QHeaderView* m_pHeader;
    int m_nSortColumn = 0;
    bool m_bSortIndicator = false;
    bool m_bTint = false;
    QColor m_tint;
    std::vector<QAction*> m_apActions;
};

}  // namespace tarnwick::ui
