#pragma once
// The user's own material from the main window: the Extra menu (the user's
// isolinux and GRUB4DOS menu files, free boot-menu items, personal folders
// and files, all in CFG/extra.ini) and the openers of the entry editors
// (Extra ISOs, further Windows images, useful software), which reload their
// tab afterwards.
#include "core/messages.h"
#include "mainwindow/controllers/menu_table.h"

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class TFormMain;

inline constexpr ResString rspathrefused{
    "rspathrefused", "%s cannot be kept: a path may not hold \"|\" or line breaks, and must exist as it is named"};
inline constexpr ResString rsselectwin{"rsselectwin", "Select a Windows"};
inline constexpr ResString rswinnoadd{"rswinnoadd", "This Windows don't support add button"};
inline constexpr ResString rsdisabled{"rsdisabled", "Disabled"};
inline constexpr ResString rsextranotwritten{"rsextranotwritten", "CFG/extra.ini could not be written"};

class TUserEntries : public QObject {
    Q_OBJECT
public:
    explicit TUserEntries(TFormMain& form);
    // Connects the Extra menu's items and the tabs' Add buttons.
    void Wire();

    // Start-up: the run-time entries and the reset items from the file.
    void LoadExtraFiles();
    void MenuExtraLoadMenuCFGClick();
    void MenuExtraLoadMenuLSTClick();
    void MenuExtraResetmenuClick();
    void MenuExtraAddItemMenuClick();
    void MenuExtraAddFolderClick();
    void MenuExtraAddFileClick();
    void MenuExtraResetFileClick();
    // A click on a run-time entry: what it stands for is the text it was
    // made with, whatever its caption shows.
    void MenuExtraRemItemClick(QAction* entry);
    void MenuExtraRemFolClick(QAction* entry);
    void MenuExtraRemFileClick(QAction* entry);

    // The entry editors' openers.
    void EXAddClick();
    void PopupModifyExtraClick();
    void WINAddClick();
    void SOFTENGAddClick();

    // The names of the base entries an Extra ISO may derive from.
    QStringList BaseEntryNames() const;
    // The text a run-time entry stands for.
    static QString EntryText(const QAction* entry);
    // The sub-menus' run-time entries, in order.
    QList<QAction*> RunTimeEntries(MenuId submenu) const;
    // The same by the sub-menu's object name.
    QList<QAction*> RunTimeEntries(const QString& submenu) const;
    QString IniPath() const;

private:
    QAction* AddRunTimeEntry(MenuId submenu, const QString& text, const QString& hint,
                             void (TUserEntries::*remove)(QAction*));
    void ClearRunTimeEntries(MenuId submenu);
    void DetachEntry(QAction* entry);
    void RebuildItems();
    void LoadMenuFile(const QString& key, const ResString& title, const ResString& filter);
    void AddPersonalPath(bool folder);
    void RemovePersonalPath(QAction* entry, bool folder);
    bool ConfirmRemoval(const QString& text);
    // A chosen path that can live in a "|" list and names what exists.
    bool KeepablePath(const QString& path);
    void WriteFailed();
    void UpdateTotal();
    void ReloadExtraTab();

    TFormMain& form_;
};
