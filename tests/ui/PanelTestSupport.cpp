/*
 * Gives the widget tests a panel's shown rows, real header clicks and capture-side row delivery.
 * MakePanel and PanelSlot map the same three names to a panel class and to that panel's slot in
 * the shared state. A test can then build a panel and feed it through SendRow the way a capture
 * thread does.
 */
#include "PanelTestSupport.h"

#include <QHeaderView>
#include <QTest>

#include <string_view>

#include "ui/HighPPSDlg.h"
#include "ui/ListTableDlg.h"
#include "ui/ScannerDlg.h"

namespace tarnwick::test {

std::vector<ShownRow> ShownRows(const ui::CListCtrlEx& list)
{
    std::vector<ShownRow> aRows;
    const ui::CListExCore& core = list.Core();
    for (int nRow = 0; nRow < core.GetItemCount(); ++nRow) {
        ShownRow row;
        for (int nCol = 0; nCol < core.GetColumnCount(); ++nCol)
            row.emplace_back(core.GetItemText(nRow, nCol));
        aRows.push_back(std::move(row));
    }
    return aRows;
}

void ClickHeader(ui::CListCtrlEx& list, int nCol)
{
    QHeaderView* pHeader = list.Header();
    // Aims at the middle of the column's section in viewport coordinates, which follow any
    // scrolling. The click goes to the header's viewport, which is the widget that receives the
    // header's mouse events.
    const QPoint point(pHeader->sectionViewportPosition(nCol) + pHeader->sectionSize(nCol) / 2, pHeader->height() / 2);
    QTest::mouseClick(pHeader->viewport(), Qt::LeftButton, Qt::NoModifier, point);
}

std::unique_ptr<ui::CAlertPanel> MakePanel(const std::string& strName, std::shared_ptr<CTarnwickState> pState,
                                           QWidget* pParent)
{
    if (strName == "ids")
        return std::make_unique<ui::CListTableDlg>(std::move(pState), pParent);
    if (strName == "anomaly")
        return std::make_unique<ui::CHighPPSDlg>(std::move(pState), pParent);
    // Any name other than "ids" or "anomaly", including an unknown one, gives the scanner panel.
    return std::make_unique<ui::CScannerDlg>(std::move(pState), pParent);
}

CSharedSlot<CRowReceiver>& PanelSlot(CTarnwickState& state, const std::string& strName)
{
    return strName == "ids" ? state.m_pListTableDlg : strName == "anomaly" ? state.m_pHighPPSDlg : state.m_pScannerDlg;
}

void SendRow(CSharedSlot<CRowReceiver>& slot, const std::vector<std::string>& aTexts)
{
    const std::vector<std::string_view> aRow(aTexts.begin(), aTexts.end());
    // Loading once into a local shared_ptr keeps the receiver alive through AddRow even if the
    // slot is cleared meanwhile. An empty slot drops the row.
    if (const std::shared_ptr<CRowReceiver> pReceiver = slot.load())
        pReceiver->AddRow(aRow, 0);
}

}  // namespace tarnwick::test
