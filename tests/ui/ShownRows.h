// Reading what the window's panels show: each panel's list as rows of cell
// texts, through the list view's model.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace tarnwick::test {

// The rows of the list inside pPanel, top to bottom; empty when it has none.
inline std::vector<QStringList> ShownRows(const QWidget* pPanel)
{
    std::vector<QStringList> aRows;
    const auto* pView = pPanel ? pPanel->findChild<QAbstractItemView*>() : nullptr;
    const QAbstractItemModel* pModel = pView ? pView->model() : nullptr;
    if (!pModel)
        return aRows;
    for (int nRow = 0; nRow < pModel->rowCount(); ++nRow) {
        QStringList aCells;
        for (int nColumn = 0; nColumn < pModel->columnCount(); ++nColumn)
            aCells << pModel->index(nRow, nColumn).data().toString();
        aRows.push_back(aCells);
    }
    return aRows;
}

// The same rows in text order, for comparing contents whatever the order.
inline std::vector<QStringList> SortedRows(std::vector<QStringList> aRows)
{
    std::sort(aRows.begin(), aRows.end(), [](const QStringList& a, const QStringList& b) {
        return a.join(QChar('\t')) < b.join(QChar('\t'));
    });
    return aRows;
}

}  // namespace tarnwick::test
