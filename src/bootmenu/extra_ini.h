#pragma once
// The Extra menu file CFG/extra.ini: the user's own isolinux and GRUB4DOS
// menu files, free boot-menu items and personal files and folders copied onto
// every drive. Every operation opens the file, reads or writes, and lets it
// go before it returns (IniFile saves each write at once).
//
//   [Extra]        menu_isolinux, menu_grub4dos, personal_folders, personal_files
//   [Item_Menu_n]  item_name, item_kernel, item_append   (n = 0, 1, 2, … contiguous)
//
// The four [Extra] keys hold paths joined by "|". Paths are split plainly at
// "|": a quote in a file name is an ordinary character there, so a path with
// an apostrophe never swallows the next one. An absent key is an empty list.
#include "core/messages.h"

#include <QList>
#include <QString>
#include <QStringList>

inline constexpr ResString rsremovefolderhint{"rsremovefolderhint", "Click to remove folder %s"};
inline constexpr ResString rsremovefilehint{"rsremovefilehint", "Click to remove file %s"};
inline constexpr ResString rsremoveitemmenuhint{"rsremoveitemmenuhint", "Click to remove item %s"};
inline constexpr ResString rsloadmenuisolinux{"rsloadmenuisolinux", "Load menu isolinux"};
inline constexpr ResString rsloadmenugrub4dos{"rsloadmenugrub4dos", "Load menu GRUB4DOS"};
inline constexpr ResString rsgrub4dosnotbooted{
    "rsgrub4dosnotbooted",
    "%s is kept, but this program cannot boot a GRUB4DOS menu: GRUB4DOS is not shipped, so no build writes an "
    "entry for it."};
inline constexpr ResString rsaddfolder{"rsaddfolder", "Add folder"};
inline constexpr ResString rsaddfolder2{"rsaddfolder2", "Do you want add a customized folder?"};
inline constexpr ResString rsresetmenu{"rsresetmenu", "Extra menu removed"};
inline constexpr ResString rsresetfiles{"rsresetfiles", "Extra personal files/folders removed"};
inline constexpr ResString rschoosefolder{"rschoosefolder", "Choose %s folder"};
inline constexpr ResString rschoosefile{"rschoosefile", "Choose %s file"};
inline constexpr ResString rsremoveex{"rsremoveex", "Remove %s"};
inline constexpr ResString rsremoveexa{"rsremoveexa", "Do you want to delete %s?"};

namespace ExtraKey {
inline const QString Section = QStringLiteral("Extra");
inline const QString MenuIsolinux = QStringLiteral("menu_isolinux");
inline const QString MenuGrub4dos = QStringLiteral("menu_grub4dos");
inline const QString PersonalFolders = QStringLiteral("personal_folders");
inline const QString PersonalFiles = QStringLiteral("personal_files");
} // namespace ExtraKey

// Dialog filters of the two menu loaders.
inline constexpr ResString rsextrafiltercfg{"rsextrafiltercfg", "Configuration File (*.cfg)"};
inline constexpr ResString rsextrafilterlst{"rsextrafilterlst", "Now Contact List Template (*.lst)"};

// appDir + "/CFG/extra.ini".
QString ExtraIniPath(const QString& appDir);

// One free boot-menu item.
struct ExtraMenuItem {
    QString name;
    QString kernel;
    QString append; // menu lines separated by ";"
    bool operator==(const ExtraMenuItem&) const = default;
};

// "Item_Menu_" + n.
QString ExtraItemSection(int n);
// The items from Item_Menu_0 up to the first missing number.
QList<ExtraMenuItem> ReadExtraItems(const QString& iniPath);
// Appends an item under the first free number; returns that number, or -1
// when the file cannot be written.
int AddExtraItem(const QString& iniPath, const ExtraMenuItem& item);
// Removes the first item of that name (exact) and shifts the later ones
// down; false when no item has it.
bool RemoveExtraItem(const QString& iniPath, const QString& name);
// The item's append text cut into menu lines (pipe-list rule with ";").
QStringList SplitItemAppend(const QString& append);

// Whether [Extra] has the key (whatever its value).
bool ExtraKeyPresent(const QString& iniPath, const QString& key);
// A path list of [Extra]: split at "|", blanks at the start of a path
// skipped, empty parts dropped. Absent key: empty list.
QStringList ReadExtraPathList(const QString& iniPath, const QString& key);
// Writes the list joined by "|"; an empty list removes the key.
bool WriteExtraPathList(const QString& iniPath, const QString& key, const QStringList& list);
// Adds a path to personal_folders or personal_files; false (and nothing
// written) when it is listed already.
bool AddExtraPath(const QString& iniPath, const QString& key, const QString& path);
// Removes the first entry equal to path. Returns true when the list is empty
// afterwards (the key is then gone).
bool RemoveExtraPath(const QString& iniPath, const QString& key, const QString& path);

// Stores the user's menu file under menu_isolinux or menu_grub4dos when it
// differs from what is stored; true when something was written.
bool StoreExtraMenuFile(const QString& iniPath, const QString& key, const QString& path);
// The folder the menu loader's dialog opens in: the folder part of the stored
// path, or the folder holding the program folder when none is stored.
QString ExtraMenuDialogFolder(const QString& iniPath, const QString& key, const QString& appDir);
// The folder the add-folder/add-file dialog opens in: the folder of the last
// listed path, or appDir when the list is empty.
QString ExtraPathDialogFolder(const QString& iniPath, const QString& key, const QString& appDir);
// Deletes menu_isolinux and menu_grub4dos.
bool ResetExtraMenu(const QString& iniPath);
// Deletes personal_files and personal_folders.
bool ResetExtraPersonal(const QString& iniPath);

// The state the Extra menu of the main window shows at start-up.
struct ExtraMenuState {
    bool resetMenuEnabled = false;  // a menu file is stored
    bool resetFilesEnabled = false; // personal folders or files are stored
    QStringList folders;
    QStringList files;
    QStringList itemNames;
};
ExtraMenuState ReadExtraMenuState(const QString& iniPath);
