#include "mainwindow/controllers/menu_table.h"
#include "mainwindow/formmain.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

void TFormMain::BuildMenus()
{
    const QList<MenuRow>& table = MenuTable();
    Q_ASSERT(table.size() == MenuIdCount);
    for (const MenuRow& row : table) {
        Q_ASSERT(row.id == MenuId(&row - table.constData()));
        const QString name = QString::fromLatin1(row.name);
        const QString caption = QString::fromUtf8(row.caption);
        QMenu* parent = row.parent == MenuId::Bar ? nullptr : menus_[size_t(row.parent)];
        QAction* action = nullptr;
        switch (row.kind) {
        case MenuRow::Popup: {
            auto* popup = new QMenu(this);
            popup->setObjectName(name);
            menus_[size_t(row.id)] = popup;
            continue;
        }
        case MenuRow::Menu: {
            auto* menu = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
            menu->setObjectName(name);
            menus_[size_t(row.id)] = menu;
            action = menu->menuAction();
            break;
        }
        case MenuRow::Separator:
            action = parent->addSeparator();
            break;
        case MenuRow::Item:
            action = parent->addAction(caption);
            // Until a handler is connected, an item cannot be chosen.
            action->setEnabled(false);
            break;
        }
        action->setObjectName(name);
        action->setCheckable(row.flags & MenuRow::Checkable);
        if (row.flags & MenuRow::Hidden)
            action->setVisible(false);
        if (row.flags & MenuRow::QuitKey)
            action->setShortcut(QKeySequence::Quit);
        action->setProperty("designEnabled", !(row.flags & MenuRow::Disabled));
        if (row.kind == MenuRow::Menu)
            action->setEnabled(!(row.flags & MenuRow::Disabled));
        actions_[size_t(row.id)] = action;
    }
}

QAction* TFormMain::Item(MenuId id) const { return actions_[size_t(id)]; }

QMenu* TFormMain::Menu(MenuId id) const { return menus_[size_t(id)]; }

QAction* TFormMain::Item(const QString& name) const
{
    const std::optional<MenuId> id = MenuIdNamed(name);
    // Items made at run time (the languages, the user's entries) are not in
    // the table; tests know them by name too.
    return id ? Item(*id) : findChild<QAction*>(name);
}

MenuId TFormMain::KnownItem(const QString& name)
{
    const std::optional<MenuId> id = MenuIdNamed(name);
    if (!id)
        qFatal("No menu item is named %s", qPrintable(name));
    return *id;
}

void TFormMain::Wire(MenuId id, const std::function<void()>& handler)
{
    QAction* action = Item(id);
    // Only an item of the table can take a handler: a menu, a separator or a
    // popup taking one is a mistake in the code, found at start.
    if (!action || MenuTable()[int(id)].kind != MenuRow::Item)
        qFatal("Menu row %s takes no handler", MenuName(id));
    wired_[size_t(id)] = true;
    action->setEnabled(action->property("designEnabled").toBool());
    connect(action, &QAction::triggered, this, [handler] { handler(); });
}

void TFormMain::SetItemEnabled(MenuId id, bool on)
{
    QAction* action = Item(id);
    if (!action)
        return;
    // A menu (its action) follows the request; an item only once it is wired.
    const bool isMenu = action->menu() != nullptr;
    action->setEnabled(on && (isMenu || wired_[size_t(id)]));
    action->setProperty("designEnabled", on);
}
