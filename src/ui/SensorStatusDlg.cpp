/*
 * Shows one row per adapter the engine reports, in a read-only single-selection table, and lets
 * the selected marked adapter be unmarked. Refresh rereads the statuses, rewrites only the cells
 * that changed, rebuilds the row-to-adapter and row-marked vectors, and restores the selection by
 * adapter position rather than by row. While the dialog is shown, a timer calls Refresh every
 * kRefreshInterval milliseconds; showEvent starts it and hideEvent stops it. The Unmark button is
 * enabled only when the selected row's adapter is marked.
 */
#include "ui/SensorStatusDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

#include "engine/EngineControl.h"
#include "ui/TemplateWidgets.h"

namespace tarnwick::ui {
namespace {

// One header per Column value in enum order; kColumns fixes the array size, so a new column needs
// a header here.
constexpr std::array<const char*, CSensorStatusDlg::kColumns> kHeaders = {
    "Adapter", "Marked", "State", "Frames", "Drops", "Alerts",
};
constexpr int kInitialWidth = 640;
constexpr int kInitialHeight = 220;

// Makes a cell's item on first use: selectable but not editable, with count columns right-aligned.
void SetCell(QTableWidget* pTable, int nRow, int nColumn, const QString& strText)
{
    QTableWidgetItem* pItem = pTable->item(nRow, nColumn);
    if (!pItem) {
        pItem = new QTableWidgetItem();
        pItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // kFrames, kDrops and kAlerts are the last three columns before kColumns, so this
        // comparison picks exactly the count columns.
        if (nColumn >= CSensorStatusDlg::kFrames)
            pItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        pTable->setItem(nRow, nColumn, pItem);
    }
    // Unchanged text is not set again, so a refresh repaints only what moved.
    if (pItem->text() != strText)
        pItem->setText(strText);
}

}  // namespace

CSensorStatusDlg::CSensorStatusDlg(CEngineControl& engine, QWidget* pParent)
    : QDialog(pParent), m_engine(engine), m_pTable(new QTableWidget(0, kColumns, this)),
      m_pUnmark(new QPushButton(tr("&Unmark"), this)), m_pTimer(new QTimer(this))
{
    setWindowTitle(tr("Sensor Status"));
    setFont(TemplateFont());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    setPalette(palette);
    // Without it the white Window colour set above would not be painted behind the widgets.
    setAutoFillBackground(true);

    QStringList aHeaders;
    for (const char* szHeader : kHeaders)
        aHeaders << QString::fromUtf8(szHeader);
    m_pTable->setHorizontalHeaderLabels(aHeaders);
    m_pTable->verticalHeader()->hide();
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The state takes what the narrow columns leave: its reason can be long.
    m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pTable->horizontalHeader()->setSectionResizeMode(kState, QHeaderView::Stretch);
    m_pTable->setWordWrap(false);

    m_pUnmark->setToolTip(tr("The adapter is not opened at the next Start"));
    auto* pClose = new QPushButton(tr("Close"), this);
    auto* pButtons = new QHBoxLayout();
    pButtons->addWidget(m_pUnmark);
    pButtons->addStretch();
    pButtons->addWidget(pClose);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pTable);
    pLayout->addLayout(pButtons);
    resize(kInitialWidth, kInitialHeight);

    connect(m_pUnmark, &QPushButton::clicked, this, &CSensorStatusDlg::OnUnmark);
    connect(pClose, &QPushButton::clicked, this, &QDialog::close);
    connect(m_pTable, &QTableWidget::itemSelectionChanged, this, &CSensorStatusDlg::UpdateUnmarkButton);
    connect(m_pTimer, &QTimer::timeout, this, &CSensorStatusDlg::Refresh);
    // Fills the table at once; showEvent refreshes again before it starts the timer.
    Refresh();
}

void CSensorStatusDlg::Refresh()
{
    // Keeps the selected adapter by its position, not its row, because rows follow the engine's
    // list and may shift; -1 when no valid row is current.
    const int nSelected = m_pTable->currentRow() >= 0 && m_pTable->currentRow() < int(m_anRowAdapter.size())
                              ? m_anRowAdapter[size_t(m_pTable->currentRow())]
                              : -1;
    const std::vector<AdapterStatus> aStatus = m_engine.AdapterStatuses();
    m_anRowAdapter.clear();
    m_abRowMarked.clear();
    // Existing items stay in the rows that remain, so SetCell reuses them and only rewrites
    // changed text.
    m_pTable->setRowCount(int(aStatus.size()));
    int nRow = 0;
    for (const AdapterStatus& status : aStatus) {
        SetCell(m_pTable, nRow, kAdapter, QString::fromStdString(status.m_strAdapterName));
        SetCell(m_pTable, nRow, kMarked, status.m_bMarked ? tr("yes") : tr("no"));
        SetCell(m_pTable, nRow, kState, QString::fromStdString(StateText(status)));
        SetCell(m_pTable, nRow, kFrames, QString::number(status.m_nFrames));
        SetCell(m_pTable, nRow, kDrops, QString::number(status.m_nDrops));
        SetCell(m_pTable, nRow, kAlerts, QString::number(status.m_nAlerts));
        // A long reason is read in full from the tooltip.
        m_pTable->item(nRow, kState)->setToolTip(QString::fromStdString(StateText(status)));
        m_anRowAdapter.push_back(status.m_nAdapterIndex);
        m_abRowMarked.push_back(status.m_bMarked);
        ++nRow;
    }
    // If adapter 3 sat in row 2 and the adapter in row 0 is gone, it is found in row 1 and
    // selected there; a vanished adapter gives -1 and nothing is reselected.
    const int nRowSelected = RowOf(nSelected);
    if (nRowSelected >= 0 && nRowSelected != m_pTable->currentRow())
        m_pTable->selectRow(nRowSelected);
    UpdateUnmarkButton();
}

// A linear search of the vector rebuilt by the last Refresh.
int CSensorStatusDlg::RowOf(int nIndex) const
{
    for (size_t i = 0; i < m_anRowAdapter.size(); ++i) {
        if (m_anRowAdapter[i] == nIndex)
            return int(i);
    }
    return -1;
}

void CSensorStatusDlg::UpdateUnmarkButton()
{
    const int nRow = m_pTable->currentRow();
    // Qt can keep a current row with nothing selected, so both the selection and the row are
    // checked.
    const bool bSelected = !m_pTable->selectedItems().isEmpty();
    m_pUnmark->setEnabled(bSelected && nRow >= 0 && size_t(nRow) < m_abRowMarked.size() &&
                          m_abRowMarked[size_t(nRow)]);
}

void CSensorStatusDlg::OnUnmark()
{
    const int nRow = m_pTable->currentRow();
    // Ignores a click when no valid row is current.
    if (nRow < 0 || size_t(nRow) >= m_anRowAdapter.size())
        return;
    // marksChanged goes out only when the engine reports a change; the table is reread either way.
    if (m_engine.UnmarkAdapter(m_anRowAdapter[size_t(nRow)]))
        emit marksChanged();
    Refresh();
}

void CSensorStatusDlg::showEvent(QShowEvent* pEvent)
{
    // The first view is current at once instead of after the first timer tick.
    Refresh();
    m_pTimer->start(kRefreshInterval);
    QDialog::showEvent(pEvent);
}

void CSensorStatusDlg::hideEvent(QHideEvent* pEvent)
{
    m_pTimer->stop();
    QDialog::hideEvent(pEvent);
}

}  // namespace tarnwick::ui
