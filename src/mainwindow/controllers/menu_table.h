/*
 * Holds the window's menu rows as one X-macro list, VELKO_MENU_ROWS. The list is expanded here
 * into the MenuId enum, and in menu_table.cpp into the array of MenuRow, so an id's number and its
 * row's index match by construction. Whoever expands the list passes a macro X that takes the five
 * row fields. The flag letters C, H, D and Q are not defined in this header: they must be in scope
 * where the list is expanded. The three functions at the end read that array.
 */
#pragma once
#include <QList>
#include <QString>

#include <optional>

// The window's menu table: every menu-bar menu, item and separator, and the
// three list popups, in display order. A row is
//   X(kind, parent, name, caption, flags)
// where parent is the menu it belongs to (Bar: the menu bar, and the popups)
// and name is both the compile-time MenuId and the object name the tests
// and the texts know the item by. Flags: C checkable, H hidden, D disabled
// at design time, Q the quit shortcut.
// clang-format off
#define VELKO_MENU_ROWS(X) \
    X(Menu, Bar, MenuFile, "File", 0) \
    X(Item, MenuFile, MenuFileRefresh, "Refresh", 0) \
    X(Separator, MenuFile, MenuFileSeparator1, "", 0) \
    X(Item, MenuFile, MenuFileOpenISO, "Open ISO Folder", 0) \
    X(Item, MenuFile, MenuFileChooseISO, "Choose ISO Folder", 0) \
    X(Item, MenuFile, MenuFileISOIntegrity, "Check ISO integrity", 0) \
    X(Item, MenuFile, MenuFileCheckHash, "Check image Hash", 0) \
    X(Item, MenuFile, MenuFileCompHashText, "Compare image Hash with text", 0) \
    X(Item, MenuFile, MenuFileCompHashFile, "Compare two images Hash", 0) \
    X(Separator, MenuFile, MenuFileSeparator2, "", 0) \
    X(Item, MenuFile, MenuFileSelectAll, "Select all ISOs availables", 0) \
    X(Item, MenuFile, MenuFileDeselect, "Deselect all ISO's availables", 0) \
    X(Item, MenuFile, MenuFileSaveList, "Save selected images list", 0) \
    X(Item, MenuFile, MenuFileLoadList, "Load selected images saved", 0) \
    X(Separator, MenuFile, MenuFileSeparator3, "", 0) \
    X(Item, MenuFile, MenuFileDeleteOLDIm, "Delete old images", 0) \
    X(Item, MenuFile, MenuFileDeleteLog, "Delete old logs", 0) \
    X(Item, MenuFile, MenuFileDeleteTemp, "Delete temporary files", 0) \
    X(Item, MenuFile, MenuFileSaveReport, "Save report", 0) \
    X(Item, MenuFile, MenuFileCleanReport, "Clean report", 0) \
    X(Separator, MenuFile, MenuFileSeparator4, "", 0) \
    X(Menu, MenuFile, MenuFontSize, "Font size", 0) \
    X(Item, MenuFontSize, MenuFont25, "Show font at 25%", 0) \
    X(Item, MenuFontSize, MenuFont50, "Show font at 50%", 0) \
    X(Item, MenuFontSize, MenuFontIncrease, "Increase Font", 0) \
    X(Item, MenuFontSize, MenuFontDecrease, "Decrease Font", 0) \
    X(Item, MenuFontSize, MenuFontReset, "Reset", 0) \
    X(Item, MenuFile, MenuFileReset, "Reset settings", 0) \
    X(Item, MenuFile, MenuFileCheckFunct, "Check elementary actions", 0) \
    X(Separator, MenuFile, MenuFileSeparator5, "", 0) \
    X(Item, MenuFile, MenuFileExit, "Exit", Q) \
    X(Menu, Bar, MenuUSB, "USB", 0) \
    X(Item, MenuUSB, MenuUSBSearch, "Search USB", 0) \
    X(Item, MenuUSB, MenuUSBCrea, "Create USB", 0) \
    X(Item, MenuUSB, MenuUSBrepeatCopy, "Repeat Copy", D) \
    X(Item, MenuUSB, MenuUSBUpdateMenu, "Update menu", D) \
    X(Item, MenuUSB, MenuUSBFixTivanel, "Fix old tivanel", D) \
    X(Item, MenuUSB, MenuUSBFixBootsect, "Fix bootsect corrupted", D) \
    X(Separator, MenuUSB, MenuUSBSeparator9, "", 0) \
    X(Item, MenuUSB, MenuUSBFormat, "Format USB", D) \
    X(Menu, MenuUSB, MenuUSBPersistence, "Persistence", 0) \
    X(Item, MenuUSBPersistence, MenuUSBPersistenceOn, "Active persistence", C) \
    X(Item, MenuUSBPersistence, MenuUSBFormatPers, "Format persistence", 0) \
    X(Menu, MenuUSB, MenuUSBMenuEFI, "Menu EFI", 0) \
    X(Item, MenuUSBMenuEFI, MenuUSBEFI, "Use menu EFI", C) \
    X(Item, MenuUSBMenuEFI, MenuUsbEfiSB, "Enable Signed for Secure Boot", C | H) \
    X(Item, MenuUSBMenuEFI, MenuUsbEfiScanfor, "Scan for other EFI loaders", C | H) \
    X(Separator, MenuUSB, MenuUSBSeparator1, "", 0) \
    X(Item, MenuUSB, MenuUSBTimeUse, "Enable boot timeout", C) \
    X(Item, MenuUSB, MenuUSBTimeout, "Set boot timeout", 0) \
    X(Item, MenuUSB, MenuUSBuseoldgrub, "Use old GRUB 0.4.4", C | H) \
    X(Item, MenuUSB, MenuUSBNTFS, "Enable NTFS Support", C) \
    X(Item, MenuUSB, MenuUSBDisabTivanel, "Disable tivanel", C) \
    X(Item, MenuUSB, MenuUSBEstDir, "Direct Extraction", C) \
    X(Item, MenuUSB, MenuUSBRWiso, "Rewrite ISO", C) \
    X(Item, MenuUSB, MenuUSBChangeTemp, "Change temporary folder", 0) \
    X(Item, MenuUSB, MenuUSBHideHD, "Hide HardDisks", C) \
    X(Separator, MenuUSB, MenuUSBSeparator2, "", 0) \
    X(Menu, MenuUSB, MenuBlackList, "BlackList Unit", 0) \
    X(Item, MenuBlackList, MenuBLEn, "Enable remove blacklist", C) \
    X(Item, MenuBlackList, MenuBLList, "Black List Unit USB", 0) \
    X(Item, MenuUSB, MenuUSBShutd, "Enable auto shutdown", C) \
    X(Menu, Bar, MenuISO, "ISO", 0) \
    X(Item, MenuISO, MenuISOCrea, "Create ISO", 0) \
    X(Item, MenuISO, MenuISOTimeUse, "Enable boot timeout", C) \
    X(Item, MenuISO, MenuISOTimeout, "Set boot timeout", 0) \
    X(Item, MenuISO, MenuISOShutd, "Enable auto shutdown", C) \
    X(Menu, MenuISO, MenuISOBurn, "Burn ISO", 0) \
    X(Item, MenuISOBurn, searchBurn, "Search Burner", 0) \
    X(Item, MenuISOBurn, MediaInfo, "Check media info", 0) \
    X(Item, MenuISOBurn, eraseDisk, "Erase", D) \
    X(Item, MenuISOBurn, BurnISO, "Burn ISO", D) \
    X(Menu, Bar, MenuUEFI, "UEFI", 0) \
    X(Item, MenuUEFI, UefiGrubItem, "GRUB 2", C) \
    X(Item, MenuUEFI, UefiRefindItem, "rEFInd", C) \
    X(Item, MenuUEFI, UefiCloverItem, "Clover", C) \
    X(Menu, Bar, MenuDown, "Downloader", 0) \
    X(Item, MenuDown, MenuDownFolder, "Select ISO folder", 0) \
    X(Item, MenuDown, MenuDownMsgBox, "Enable adding message box", C) \
    X(Item, MenuDown, MenuDownRepo, "Use wget from repository", C | H) \
    X(Menu, MenuDown, MenuDownProxy, "Proxy", H) \
    X(Item, MenuDownProxy, MenuDownProxyEn, "Enable Proxy", C) \
    X(Item, MenuDownProxy, MenuDownProxyParam, "Parameters", 0) \
    X(Menu, MenuDown, MenuDownWait, "Time waiting between download", 0) \
    X(Item, MenuDownWait, MenuDown20, "2 seconds", C) \
    X(Item, MenuDownWait, MenuDown50, "5 seconds", C) \
    X(Item, MenuDownWait, MenuDown100, "10 seconds", C) \
    X(Separator, MenuDown, MenuDownSeparator1, "", 0) \
    X(Item, MenuDown, MenuDownVerifyLink, "Verify all link", 0) \
    X(Item, MenuDown, MenuDownSaveList, "Save download list", 0) \
    X(Item, MenuDown, MenuDownLoadList, "Load download list", 0) \
    X(Menu, Bar, MenuQEMU, "QEmu", 0) \
    X(Item, MenuQEMU, MenuTestUSB, "Test USB", 0) \
    X(Item, MenuQEMU, MenuTestISO, "Test ISO", 0) \
    X(Item, MenuQEMU, MenuTestEnd, "End the QEMU test", D) \
    X(Menu, MenuQEMU, MenuQEMUAdvanced, "Advanced", 0) \
    X(Item, MenuQEMUAdvanced, MenuQEMU64bit, "Use the 64 bit version", C) \
    X(Item, MenuQEMUAdvanced, MenuQEMUF12, "Use the menu(F12) at boot of QEMU", C) \
    X(Item, MenuQEMUAdvanced, MenuQEMUKVM, "Enable KVM", C | H) \
    X(Item, MenuQEMUAdvanced, MenuQEMUSetRAM, "Set memory RAM", 0) \
    X(Item, MenuQEMUAdvanced, MenuQEMUSetVGA, "Set VGA", 0) \
    X(Separator, MenuQEMUAdvanced, MenuQEMUSeparator1, "", 0) \
    X(Item, MenuQEMUAdvanced, MenuQEMUBuildVHD, "Build Virtual HD", 0) \
    X(Item, MenuQEMUAdvanced, MenuQEMUSetVHD, "Set Virtual HD", 0) \
    X(Item, MenuQEMUAdvanced, MenuQEMUEnVHD, "Enable Virtual HD", C | D) \
    X(Item, MenuQEMUAdvanced, MenuQEMUUseVHD, "Use Virtual HD as hda", C | D) \
    X(Menu, Bar, MenuExtra, "Extra", 0) \
    X(Item, MenuExtra, MenuExtraAdd, "Add Extra ISO", 0) \
    X(Separator, MenuExtra, MenuExtraSeparator1, "", 0) \
    X(Item, MenuExtra, MenuExtraLoadMenuCFG, "Load menu isolinux (.cfg)", 0) \
    X(Item, MenuExtra, MenuExtraLoadMenuLST, "Load menu GRUB4DOS (.lst)", 0) \
    X(Item, MenuExtra, MenuExtraResetmenu, "Reset Extra menu", D) \
    X(Separator, MenuExtra, MenuExtraSeparator2, "", 0) \
    X(Menu, MenuExtra, MenuExtraItemMenu, "Item extra menu", 0) \
    X(Item, MenuExtraItemMenu, MenuExtraAddItemMenu, "Add item to menu", 0) \
    X(Separator, MenuExtra, MenuExtraSeparator3, "", 0) \
    X(Menu, MenuExtra, MenuExtraFolder, "Personal folders", 0) \
    X(Item, MenuExtraFolder, MenuExtraAddFolder, "Add personal folder", 0) \
    X(Menu, MenuExtra, MenuExtraFile, "Personal files", 0) \
    X(Item, MenuExtraFile, MenuExtraAddFile, "Add personal file", 0) \
    X(Item, MenuExtra, MenuExtraResetFile, "Reset personal files/folders", D) \
    X(Menu, Bar, MenuLingua, "Language", 0) \
    X(Menu, Bar, MenuHelp, "?", 0) \
    X(Item, MenuHelp, MenuHelpInfo, "Info", 0) \
    X(Item, MenuHelp, MenuHelpUpdate, "Check for update", 0) \
    X(Item, MenuHelp, ForceUpdate, "Force QEB Updates", 0) \
    X(Item, MenuHelp, MenuHelpImportUpdate, "Import update file", 0) \
    X(Separator, MenuHelp, MenuHelpSeparator1, "", 0) \
    X(Item, MenuHelp, MenuHelpHowTo, "How-To Guide", 0) \
    X(Item, MenuHelp, MenuHelpFAQ, "FAQ - Guide", 0) \
    X(Item, MenuHelp, MenuHelpMail, "Contact us", 0) \
    X(Popup, Bar, PopupList, "", 0) \
    X(Item, PopupList, PopupItemCheck, "Select", 0) \
    X(Item, PopupList, PopupDownload, "Download", 0) \
    X(Item, PopupList, PopupTestLink, "Test link", 0) \
    X(Item, PopupList, PopupHome, "Open home page", 0) \
    X(Item, PopupList, PopupChangeName, "Rename", 0) \
    X(Item, PopupList, PopupChangeTextHelp, "Change Text Help", H) \
    X(Item, PopupList, PopupSelectISO, "Search ISO", 0) \
    X(Item, PopupList, PopupOpenISO, "Open ISO Path", 0) \
    X(Item, PopupList, PopupRemove, "Remove ISO Path", 0) \
    X(Item, PopupList, PopupModifyExtra, "Modify software", 0) \
    X(Item, PopupList, PopupUninstall, "Uninstall", 0) \
    X(Item, PopupList, PopupDelete, "Delete", 0) \
    X(Popup, Bar, PopupSOFENG, "", 0) \
    X(Item, PopupSOFENG, PopupItemCheckSE, "Select", 0) \
    X(Item, PopupSOFENG, PopupDownloadSE, "Download", 0) \
    X(Item, PopupSOFENG, PopupHomeSE, "Open home page", 0) \
    X(Item, PopupSOFENG, PopupChangeNameSE, "Rename", 0) \
    X(Item, PopupSOFENG, PopupSelectISOSE, "Search ISO", 0) \
    X(Item, PopupSOFENG, PopupRemoveSE, "Remove ISO Path", 0) \
    X(Item, PopupSOFENG, PopupDeleteSE, "Delete", 0) \
    X(Popup, Bar, PopupDownloadList, "", 0) \
    X(Item, PopupDownloadList, PopupUp, "Brings up", 0) \
    X(Item, PopupDownloadList, PopupDown, "Brings down", 0) \
    X(Item, PopupDownloadList, PopupDeleteDown, "Delete", 0)
// clang-format on

enum class MenuId : int {
// Each row becomes only its name and a comma, so the enumerators count from 0 in list order:
// MenuFile is 0, MenuFileRefresh is 1, MenuFileSeparator1 is 2. A name used twice would not
// compile. Moving a row renumbers every row after it, so ids follow the list's order rather than a
// fixed value.
#define VELKO_MENU_ID(kind, parent, name, caption, flags) name,
    VELKO_MENU_ROWS(VELKO_MENU_ID)
#undef VELKO_MENU_ID
        Bar // the menu bar, as a parent
};
// Bar comes right after the last row, so its value is the number of rows. Valid row ids run from 0
// to MenuIdCount - 1. Bar has no row of its own and appears only as a parent.
inline constexpr int MenuIdCount = int(MenuId::Bar);

// One row as stored. menu_table.cpp fills it by brace initialisation in the order kind, parent,
// id, name, caption, flags. The fields below must keep that order, or the values land in the wrong
// members.
struct MenuRow {
    // Menu is a drop-down or a submenu: MenuFontSize is a Menu whose parent is MenuFile. Item is
    // an action. Separator is a line and has an empty caption. Popup is one of the three list
    // context menus, which have Bar as parent, like the top menus.
    enum Kind { Menu, Item, Separator, Popup };
    // Bit values, so flags combine with |. C | H is 3, a checkable item that starts hidden, and C
    // | D is 5, checkable and disabled. A 0 in the table means no flag.
    enum Flag { None = 0, Checkable = 1, Hidden = 2, Disabled = 4, QuitKey = 8 };
    Kind kind;
    // The row this one hangs under, or Bar for a top menu or a popup. In the table each parent row
    // appears before its children.
    MenuId parent;
    // Equal to this row's index in MenuTable(), because both come from the same list in the same
    // order.
    MenuId id;
    // Made with #name, so it spells the enumerator exactly. It points to a string literal, which
    // lives for the whole program.
    const char* name; // object name
    // The English text exactly as the table writes it; empty for separators and popups.
    const char* caption;
    // An OR of Flag values, kept as int so the table can write C | H directly.
    int flags;
};

// The rows in table order; MenuTable()[int(id)] is the row of id.
const QList<MenuRow>& MenuTable();
// Indexes the row array by the id's number, so it takes only row ids. Bar, whose number equals the
// row count, has no entry.
const char* MenuName(MenuId id);
// The item of an object name; none for a name the table does not hold.
std::optional<MenuId> MenuIdNamed(const QString& name);
