#include "ui/AlertPanel.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

#include "ui/DetailMsgDlg.h"
#include "ui/ListCtrlEx.h"
#include "ui/TemplateWidgets.h"

namespace tarnwick::ui {

namespace {

using namespace std::chrono_literals;

// Queued rows are added once per frame, for at most the budget per pass.
constexpr auto kFrameInterval = 16ms;
constexpr auto kFrameBudget = 8ms;
// The clock is read once per this many rows.
constexpr size_t kRowsPerClockCheck = 64;

}  // namespace

CAlertPanel::CAlertPanel(const PanelLayout& layout, std::shared_ptr<CTarnwickState> pState, QWidget* pParent)
    : QWidget(pParent),
      m_layout(layout),
      m_pState(std::move(pState)),
      m_pQueue(std::make_shared<CRowQueue>(layout.m_aColumns.size())),
      m_pList(new CListCtrlEx(this))
{
    setFont(TemplateFont());
    if (layout.m_bOwnBackground) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::white);
        setPalette(palette);
        setAutoFillBackground(true);
    }
    // The parent's client area inset by 3, 10, 3 and 3 pixels; the list keeps
    // its template place and size.
    if (pParent)
        setGeometry(pParent->rect().adjusted(3, 10, -3, -3));
    else
        resize(DluToPixels(layout.m_template));
    if (const DialogItem* pItem = FindTemplateItem(layout.m_template, layout.m_nListId))
        m_pList->setGeometry(DluToPixels(*pItem));
    m_pList->setObjectName(ControlName(layout.m_nListId));

    const int u = width() / 100;
    int nCol = 0;
    for (const PanelColumn& column : layout.m_aColumns)
        m_pList->InsertColumn(nCol++, column.m_szHeading, column.m_alignment, column.m_nWidth * u);
    m_pList->SetSortIndicator(true, 0);
    m_pList->SetSortColumnTint(true, 0);

    connect(m_pList, &CListCtrlEx::ColumnClick, this, &CAlertPanel::OnColumnClick);
    if (layout.m_bDetailsOnDouble)
        connect(m_pList, &QAbstractItemView::doubleClicked, this, &CAlertPanel::OnDoubleClick);

    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, &CAlertPanel::OnFrame);
    // Runs on a capture thread, under the queue's lock: it only posts.
    m_pQueue->SetWake([this] { QMetaObject::invokeMethod(this, &CAlertPanel::OnRowsQueued, Qt::QueuedConnection); });
    (m_pState.get()->*layout.m_pRegistration).store(m_pQueue);
}

CAlertPanel::~CAlertPanel()
{
    CSharedSlot<CRowReceiver>& registration = m_pState.get()->*m_layout.m_pRegistration;
    if (registration.load() == m_pQueue)
        registration.store(nullptr);
    // A worker still holding the queue may add to it, but wakes nobody.
    m_pQueue->SetWake({});
}

void CAlertPanel::SetRowOrigin(const QString& strFile)
{
    m_nOrigin = m_pList->Core().OriginId(strFile);
}

void CAlertPanel::ReportAdded()
{
    CRowQueue::TopAlerts topAlerts = m_pQueue->TakeTopAlerts();
    if (m_nAdded == 0 && topAlerts.m_nCount == 0)
        return;
    emit RowsAdded(std::exchange(m_nAdded, 0), static_cast<int>(topAlerts.m_nCount),
                   QString::fromStdString(topAlerts.m_strLastMessage));
}

void CAlertPanel::DrainRows()
{
    AddQueuedRows(Clock::time_point::max());
    ReportAdded();
}

bool CAlertPanel::AddQueuedRows(Clock::time_point tEnd)
{
    // The rows carry their capture time of day only; their date is the
    // moment they reach the window.
    const CListExCore::RowStamp stamp{static_cast<uint32_t>(QDateTime::currentSecsSinceEpoch()), m_nOrigin};
    const CListExCore::CompareFunc fnOrder = SortOrder();
    for (size_t nAdded = 1;; ++nAdded) {
        if (m_nBacklogNext == m_aBacklog.size()) {
            m_aBacklog = m_pQueue->Take();
            m_nBacklogNext = 0;
            if (m_aBacklog.empty())
                break;
        }
        AddToRun(std::move(m_aBacklog[m_nBacklogNext++]), fnOrder, stamp);
        if (nAdded % kRowsPerClockCheck == 0 && Clock::now() >= tEnd)
            break;
    }
    FlushRun(stamp);
    return m_nBacklogNext < m_aBacklog.size();
}

void CAlertPanel::AddToRun(TextBlock pBlock, const CListExCore::CompareFunc& fnOrder, CListExCore::RowStamp stamp)
{
    if (!m_layout.m_bKeepSorted) {
        m_nRunAt = 0;
        m_aRun.push_back(std::move(pBlock));
        return;
    }
    // Where a full stable re-sort would put a row inserted at the top: above
    // every row that compares equal to it. Rows bound for the run's place
    // lie between the same two rows of the list, so their order among
    // themselves is all that is left to find.
    //
    // This place-finding in a counted tree is why a million rows stay
    // fluid: a frame of 16 rows costs about 1.4 ms with one row shown and
    // 3.9 ms with 1,000,000, painting included (panel_bench), where
    // re-sorting the whole list for every row would cost some 20 million
    // comparisons a row at that size.
    const CListExCore& core = m_pList->Core();
    int nAt = core.FindInsertPosition(pBlock.get(), fnOrder);
    if (!m_aRun.empty() && nAt != m_nRunAt) {
        FlushRun(stamp);
        nAt = core.FindInsertPosition(pBlock.get(), fnOrder);
    }
    m_nRunAt = nAt;
    const auto itBelow = std::partition_point(m_aRun.rbegin(), m_aRun.rend(), [&](const TextBlock& p) {
        return fnOrder(p.get(), pBlock.get()) < 0;
    });
    m_aRun.insert(itBelow.base(), std::move(pBlock));
}

void CAlertPanel::FlushRun(CListExCore::RowStamp stamp)
{
    if (m_aRun.empty())
        return;
    std::reverse(m_aRun.begin(), m_aRun.end());
    std::vector<std::string_view> aCells;
    aCells.reserve(m_aRun.size() * Fields());
    for (const TextBlock& pBlock : m_aRun)
        for (size_t i = 0; i < Fields(); ++i)
            aCells.push_back(BlockField(pBlock.get(), i));
    m_pList->Core().InsertItems(m_nRunAt, m_aRun, aCells, Fields(), stamp);
    m_nAdded += static_cast<int>(m_aRun.size());
    m_aRun.clear();
}

void CAlertPanel::OnRowsQueued()
{
    if (!m_frameTimer.isActive())
        m_frameTimer.start(kFrameInterval);
}

void CAlertPanel::OnFrame()
{
    // A backlog left over goes on in the next pass of the event loop; rows
    // queued after the queue was found empty send a new wake-up.
    const bool bLeft = AddQueuedRows(Clock::now() + kFrameBudget);
    ReportAdded();
    if (bLeft)
        m_frameTimer.start(0ms);
}

void CAlertPanel::OnColumnClick(int nColumn)
{
    const int nKey = nColumn + 1;
    m_nSortKey = nKey == m_nSortKey ? -nKey : nKey;
    m_pList->Core().SortItems(SortOrder());
}

CListExCore::CompareFunc CAlertPanel::SortOrder() const
{
    const int nSortKey = m_nSortKey;
    const size_t nFields = Fields();
    return [nSortKey, nFields](const char* p1, const char* p2) { return CompareRows(p1, p2, nSortKey, nFields); };
}

void CAlertPanel::OnDoubleClick()
{
    const int nRow = m_pList->FirstSelectedRow();
    if (nRow < 0)
        return;
    const CListExCore& core = m_pList->Core();
    CDetailMsgDlg dialog(window());
    dialog.m_strTime = core.GetItemText(nRow, 0);
    dialog.m_strMessage = core.GetItemText(nRow, 1);
    dialog.m_strRemoteAddress = core.GetItemText(nRow, 2);
    dialog.m_strLocalAddress = core.GetItemText(nRow, 3);
    dialog.DoModal();
}

}  // namespace tarnwick::ui
