/*
 * Holds the tray menu as constant tables and turns one popup into a QMenu. LoadMenuResource maps a
 * menu id to its popups, and BuildPopup then walks one popup's items. Each item becomes either a
 * separator or an action whose data is its command id, which the caller reads back from the
 * triggered QAction.
 */
#include "ui/Menus.h"

#include <QMenu>

#include <array>

#include "ui/Resource.h"

namespace tarnwick::ui {
namespace {

constexpr std::array kStatusItems = {
    MenuItem{ID_STATUS_STATUS, "Status"},
    MenuItem{ID_STATUS_ABOUT, "&About"},
    MenuItem{0, nullptr},
    MenuItem{ID_STATUS_EXIT, "&Exit"},
};
constexpr std::array kSkinItems = {
    MenuItem{ID_SKIN_SELECT, "&Select"},
};
constexpr std::array kListTableItems = {
    MenuItem{ID_LISTTABLE_CLEARLINE, "&Clear Line"},
    MenuItem{ID_LISTTABLE_CLEARALL, "C&lear All"},
};
// Only the first popup is ever shown.
constexpr std::array kTrayMenu = {
    MenuPopup{"&Status", kStatusItems},
    MenuPopup{"Skin", kSkinItems},
    MenuPopup{"&ListTable", kListTableItems},
};

}  // namespace

std::span<const MenuPopup> LoadMenuResource(int nId)
{
    if (nId == IDR_TRAY_MENU)
        return kTrayMenu;
    return {};
}

QMenu* BuildPopup(const MenuPopup& popup, QWidget* pParent)
{
    auto* pMenu = new QMenu(QString::fromUtf8(popup.m_szTitle), pParent);
    for (const MenuItem& item : popup.m_aItems) {
        // Command 0 marks a separator; its text is null, so the continue must come before the
        // fromUtf8 call below.
        if (item.m_nCommand == 0) {
            pMenu->addSeparator();
            continue;
        }
        QAction* pAction = pMenu->addAction(QString::fromUtf8(item.m_szText));
        pAction->setData(item.m_nCommand);
    }
    return pMenu;
}

}  // namespace tarnwick::ui
