// What the three alert panels share: a borderless child dialog holding one
// CListCtrlEx, registered in the application state as the engine's receiver
// for its kind of row. Capture threads add rows to the panel's CRowQueue and
// go on capturing; the panel takes the queued rows on the user-interface
// thread once per frame. New rows go to the top, or, in a panel that keeps
// its rows sorted, to their place in the current order. A header click sorts
// the list by that column (the same column again flips the direction).
#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <span>
#include <vector>

#include "common/TarnwickState.h"
#include "ui/DialogTemplate.h"
#include "ui/ListExCore.h"
#include "ui/PanelRows.h"

namespace tarnwick::ui {

class CListCtrlEx;

struct PanelColumn {
    const char* m_szHeading;
    int m_nWidth;  // hundredths of the panel's width
    Qt::Alignment m_alignment;
};

struct PanelLayout {
    const DialogTemplate& m_template;
    int m_nListId;  // the template's list control
    std::span<const PanelColumn> m_aColumns;
    CSharedSlot<CRowReceiver> CTarnwickState::* m_pRegistration;
    bool m_bKeepSorted;       // new rows go to their sorted place, not the top
    bool m_bDetailsOnDouble;  // a double-click opens the details dialog
    bool m_bOwnBackground;    // paints its white background; else the parent shows through
};

class CAlertPanel : public QWidget
{
    Q_OBJECT

public:
    // Sort key at initialisation: Time, descending.
    static constexpr int kInitialSortKey = -1;

    // Places itself inside pParent (inset 3, 10, 3, 3 pixels), or at its
    // template's size when it has no parent, sets up its columns and
    // registers in pState.
    CAlertPanel(const PanelLayout& layout, std::shared_ptr<CTarnwickState> pState, QWidget* pParent);
    // Withdraws the registration if it is still this panel's.
    ~CAlertPanel() override;

    CListCtrlEx& List() { return *m_pList; }
    // Column + 1 of the current order, negative when descending.
    int SortKey() const { return m_nSortKey; }
    // The receiver registered for the engine.
    const std::shared_ptr<CRowQueue>& Queue() const { return m_pQueue; }

    // Adds every row queued so far (user-interface thread).
    void DrainRows();

    // Where the rows added from now on come from: the name of the capture
    // file being read, or empty for live capture (the default). Shown in the
    // rows' tooltips.
    void SetRowOrigin(const QString& strFile);

signals:
    // After each pass that added rows: how many, and how many class level 4
    // alerts came since the last signal, with the last one's message.
    void RowsAdded(int nRows, int nTopAlerts, const QString& strLastTopAlert);

private:
    void ReportAdded();
    using Clock = std::chrono::steady_clock;
    // Adds queued rows until the queue is empty or tEnd has passed; true
    // when some are left for another pass.
    bool AddQueuedRows(Clock::time_point tEnd);
    void AddToRun(TextBlock pBlock, const CListExCore::CompareFunc& fnOrder, CListExCore::RowStamp stamp);
    void FlushRun(CListExCore::RowStamp stamp);
    void OnRowsQueued();
    void OnFrame();
    void OnColumnClick(int nColumn);
    // The compare function over two rows' blocks for the current sort key.
    CListExCore::CompareFunc SortOrder() const;
    void OnDoubleClick();
    size_t Fields() const { return m_layout.m_aColumns.size(); }

    const PanelLayout& m_layout;
    std::shared_ptr<CTarnwickState> m_pState;
    std::shared_ptr<CRowQueue> m_pQueue;
    CListCtrlEx* m_pList;
    int m_nSortKey = kInitialSortKey;
    QTimer m_frameTimer;
    // Rows taken from the queue and not yet added: a long backlog is added
    // over several passes of the event loop, so input and painting go on.
    std::vector<TextBlock> m_aBacklog;
    size_t m_nBacklogNext = 0;
    // Rows bound for one place in the list, kept bottom to top (a row for
    // the top is an append); they go in as one block, so the view lays out
    // once per run rather than once per row.
    std::vector<TextBlock> m_aRun;
    int m_nRunAt = 0;
    uint32_t m_nOrigin = 0;  // CListExCore::OriginId of the rows' source
    int m_nAdded = 0;  // since the last RowsAdded
};

}  // namespace tarnwick::ui
