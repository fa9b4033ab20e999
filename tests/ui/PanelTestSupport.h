// Helpers of the widget tests: the rows a list shows, header clicks as the
// user makes them, and rows handed to a panel as a capture thread hands them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/TarnwickState.h"
#include "ui/AlertPanel.h"
#include "ui/ListCtrlEx.h"

namespace tarnwick::test {

using ShownRow = std::vector<std::string>;

// Every row of a list as shown, top to bottom, every column.
std::vector<ShownRow> ShownRows(const ui::CListCtrlEx& list);

// A mouse click on the header of column nCol.
void ClickHeader(ui::CListCtrlEx& list, int nCol);

// The panel classes by name ("ids", "anomaly", "scanner").
std::unique_ptr<ui::CAlertPanel> MakePanel(const std::string& strName, std::shared_ptr<CTarnwickState> pState,
                                           QWidget* pParent = nullptr);
CSharedSlot<CRowReceiver>& PanelSlot(CTarnwickState& state, const std::string& strName);

// Hands the row to whatever is registered in the slot, as a capture thread does.
void SendRow(CSharedSlot<CRowReceiver>& slot, const std::vector<std::string>& aTexts);

}  // namespace tarnwick::test
