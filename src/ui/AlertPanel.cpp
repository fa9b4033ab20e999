#include "ui/AlertPanel.h"

#include <chrono>
#include <string_view>
#include <utility>

#include "ui/DetailMsgDlg.h"
#include "ui/ListViewCtrlEx.h"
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

void CAlertPanel::InsertBlock(TextBlock pBlock)
{
    std::vector<std::string_view> aFields(Fields());
    for (size_t i = 0; i < aFields.size(); ++i)
        aFields[i] = BlockField(pBlock.get(), i);
    CListExCore& core = m_pList->Core();
    int nPosition = 0;
    if (m_layout.m_bKeepSorted) {
        // Where a full stable re-sort would put a row inserted at the top:
        // above every row that compares equal to it.
        nPosition = core.FindInsertPosition(pBlock.get(), SortOrder());
    }
    core.InsertItem(nPosition, aFields, std::move(pBlock));
    ++m_nAdded;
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
    for (; m_nBacklogNext < m_aBacklog.size(); ++m_nBacklogNext)
        InsertBlock(std::move(m_aBacklog[m_nBacklogNext]));
    m_aBacklog.clear();
    m_nBacklogNext = 0;
    for (std::vector<TextBlock> aRows = m_pQueue->Take(); !aRows.empty(); aRows = m_pQueue->Take())
        for (TextBlock& pBlock : aRows)
            InsertBlock(std::move(pBlock));
    ReportAdded();
}

void CAlertPanel::OnRowsQueued()
{
    if (!m_frameTimer.isActive())
        m_frameTimer.start(kFrameInterval);
}

void CAlertPanel::OnFrame()
{
    if (m_nBacklogNext == m_aBacklog.size()) {
        m_aBacklog = m_pQueue->Take();
        m_nBacklogNext = 0;
    }
    const auto tEnd = std::chrono::steady_clock::now() + kFrameBudget;
    while (m_nBacklogNext < m_aBacklog.size()) {
        InsertBlock(std::move(m_aBacklog[m_nBacklogNext++]));
        if (m_nBacklogNext % kRowsPerClockCheck == 0 && std::chrono::steady_clock::now() >= tEnd)
            break;
    }
    ReportAdded();
    if (m_nBacklogNext < m_aBacklog.size()) {
        m_frameTimer.start(0ms);
        return;
    }
    // Rows that came during this pass may have found the timer running, so
    // their wake-up started nothing: take them now.
    m_aBacklog = m_pQueue->Take();
    m_nBacklogNext = 0;
    if (!m_aBacklog.empty())
        m_frameTimer.start(kFrameInterval);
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
