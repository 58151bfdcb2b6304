/*
 * Builds the menu table from the VELKO_MENU_ROWS list in menu_table.h, in the same order as
 * MenuId, and answers lookups by id or by object name. The name lookup is a hash built once, on
 * first use, from that table.
 */
#include "mainwindow/controllers/menu_table.h"

#include <QHash>

namespace {
// The row list writes flags as C, H, D and Q, and the header does not define them, so these
// letters must be in scope where VELKO_MENU_ROWS is expanded below.
constexpr int C = MenuRow::Checkable, H = MenuRow::Hidden, D = MenuRow::Disabled, Q = MenuRow::QuitKey;

const QList<MenuRow> kTable = {
#define VELKO_MENU_ROW(kind, parent, name, caption, flags)                                                             \
    {MenuRow::kind, MenuId::parent, MenuId::name, #name, caption, flags},
    VELKO_MENU_ROWS(VELKO_MENU_ROW)
#undef VELKO_MENU_ROW
};

const QHash<QString, MenuId>& IdsByName()
{
    static const QHash<QString, MenuId> ids = [] {
        QHash<QString, MenuId> out;
        for (const MenuRow& row : kTable)
            out.insert(QString::fromLatin1(row.name), row.id);
        return out;
    }();
    return ids;
}
} // namespace

const QList<MenuRow>& MenuTable() { return kTable; }
// kTable[int(id)] is the row only because kTable and MenuId come from the same list in the same
// order.
const char* MenuName(MenuId id) { return kTable[int(id)].name; }

std::optional<MenuId> MenuIdNamed(const QString& name)
{
    const auto it = IdsByName().constFind(name);
    return it == IdsByName().cend() ? std::nullopt : std::optional<MenuId>(*it);
}
