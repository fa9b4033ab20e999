// Menu resources kept as data: popups of items, each a command id and a
// text (id 0: a separator).
#pragma once

#include <span>

class QMenu;
class QWidget;

namespace tarnwick::ui {

struct MenuItem {
    int m_nCommand;
    const char* m_szText;
};

struct MenuPopup {
    const char* m_szTitle;
    std::span<const MenuItem> m_aItems;
};

// The popups of menu nId; empty for an unknown id.
std::span<const MenuPopup> LoadMenuResource(int nId);

// Builds one popup as a QMenu owned by pParent; each action carries its
// command id as data.
QMenu* BuildPopup(const MenuPopup& popup, QWidget* pParent);

}  // namespace tarnwick::ui
