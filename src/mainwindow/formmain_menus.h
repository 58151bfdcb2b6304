#pragma once
#include <QList>

// One row of the window's menu table: every menu-bar menu, item and
// separator, and the three list popups, in display order.
struct MenuRow {
    enum Kind { Menu, Item, Separator, Popup };
    enum Flag { None = 0, Checkable = 1, Hidden = 2, Disabled = 4, QuitKey = 8 };
    Kind kind;
    const char* parent; // object name of the menu it belongs to; null: the menu bar
    const char* name;   // object name
    const char* caption;
    int flags;
};

const QList<MenuRow>& MenuTable();
