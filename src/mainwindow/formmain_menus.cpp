#include "mainwindow/formmain_menus.h"

#include "mainwindow/formmain.h"

#include <QAction>
#include <QHash>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace {
using M = MenuRow;
constexpr int C = M::Checkable, H = M::Hidden, D = M::Disabled;

const QList<MenuRow> kTable = {
    {M::Menu, nullptr, "MenuFile", "File", 0},
    {M::Item, "MenuFile", "MenuFileRefresh", "Refresh", 0},
    {M::Separator, "MenuFile", "MenuFileSeparator1", "", 0},
    {M::Item, "MenuFile", "MenuFileOpenISO", "Open ISO Folder", 0},
    {M::Item, "MenuFile", "MenuFileChooseISO", "Choose ISO Folder", 0},
    {M::Item, "MenuFile", "MenuFileISOIntegrity", "Check ISO integrity", 0},
    {M::Item, "MenuFile", "MenuFileCheckHash", "Check image Hash", 0},
    {M::Item, "MenuFile", "MenuFileCompHashText", "Compare image Hash with text", 0},
    {M::Item, "MenuFile", "MenuFileCompHashFile", "Compare two images Hash", 0},
    {M::Separator, "MenuFile", "MenuFileSeparator2", "", 0},
    {M::Item, "MenuFile", "MenuFileSelectAll", "Select all ISOs availables", 0},
    {M::Item, "MenuFile", "MenuFileDeselect", "Deselect all ISO's availables", 0},
    {M::Item, "MenuFile", "MenuFileSaveList", "Save selected images list", 0},
    {M::Item, "MenuFile", "MenuFileLoadList", "Load selected images saved", 0},
    {M::Separator, "MenuFile", "MenuFileSeparator3", "", 0},
    {M::Item, "MenuFile", "MenuFileDeleteOLDIm", "Delete old images", 0},
    {M::Item, "MenuFile", "MenuFileDeleteLog", "Delete old logs", 0},
    {M::Item, "MenuFile", "MenuFileDeleteTemp", "Delete temporary files", 0},
    {M::Item, "MenuFile", "MenuFileSaveReport", "Save report", 0},
    {M::Item, "MenuFile", "MenuFileCleanReport", "Clean report", 0},
    {M::Separator, "MenuFile", "MenuFileSeparator4", "", 0},
    {M::Menu, "MenuFile", "MenuFontSize", "Font size", 0},
    {M::Item, "MenuFontSize", "MenuFont25", "Show font at 25%", 0},
    {M::Item, "MenuFontSize", "MenuFont50", "Show font at 50%", 0},
    {M::Item, "MenuFontSize", "MenuFontIncrease", "Increase Font", 0},
    {M::Item, "MenuFontSize", "MenuFontDecrease", "Decrease Font", 0},
    {M::Item, "MenuFontSize", "MenuFontReset", "Reset", 0},
    {M::Item, "MenuFile", "MenuFileReset", "Reset settings", 0},
    {M::Item, "MenuFile", "MenuFileCheckFunct", "Check elementary actions", 0},
    {M::Separator, "MenuFile", "MenuFileSeparator5", "", 0},
    {M::Item, "MenuFile", "MenuFileExit", "Exit", M::QuitKey},

    {M::Menu, nullptr, "MenuUSB", "USB", 0},
    {M::Item, "MenuUSB", "MenuUSBSearch", "Search USB", 0},
    {M::Item, "MenuUSB", "MenuUSBCrea", "Create USB", 0},
    {M::Item, "MenuUSB", "MenuUSBrepeatCopy", "Repeat Copy", D},
    {M::Item, "MenuUSB", "MenuUSBUpdateMenu", "Update menu", D},
    {M::Item, "MenuUSB", "MenuUSBFixTivanel", "Fix old tivanel", D},
    {M::Item, "MenuUSB", "MenuUSBFixBootsect", "Fix bootsect corrupted", D},
    {M::Separator, "MenuUSB", "MenuUSBSeparator9", "", 0},
    {M::Item, "MenuUSB", "MenuUSBFormat", "Format USB", D},
    {M::Menu, "MenuUSB", "MenuUSBPersistence", "Persistence", 0},
    {M::Item, "MenuUSBPersistence", "MenuUSBPersistenceOn", "Active persistence", C},
    {M::Item, "MenuUSBPersistence", "MenuUSBFormatPers", "Format persistence", 0},
    {M::Menu, "MenuUSB", "MenuUSBMenuEFI", "Menu EFI", 0},
    {M::Item, "MenuUSBMenuEFI", "MenuUSBEFI", "Use menu EFI", C},
    {M::Item, "MenuUSBMenuEFI", "MenuUsbEfiSB", "Enable Signed for Secure Boot", C | H},
    {M::Item, "MenuUSBMenuEFI", "MenuUsbEfiScanfor", "Scan for other EFI loaders", C | H},
    {M::Separator, "MenuUSB", "MenuUSBSeparator1", "", 0},
    {M::Item, "MenuUSB", "MenuUSBTimeUse", "Enable boot timeout", C},
    {M::Item, "MenuUSB", "MenuUSBTimeout", "Set boot timeout", 0},
    {M::Item, "MenuUSB", "MenuUSBuseoldgrub", "Use old GRUB 0.4.4", C | H},
    {M::Item, "MenuUSB", "MenuUSBNTFS", "Enable NTFS Support", C},
    {M::Item, "MenuUSB", "MenuUSBDisabTivanel", "Disable tivanel", C},
    {M::Item, "MenuUSB", "MenuUSBEstDir", "Direct Extraction", C},
    {M::Item, "MenuUSB", "MenuUSBRWiso", "Rewrite ISO", C},
    {M::Item, "MenuUSB", "MenuUSBChangeTemp", "Change temporary folder", 0},
    {M::Item, "MenuUSB", "MenuUSBHideHD", "Hide HardDisks", C},
    {M::Separator, "MenuUSB", "MenuUSBSeparator2", "", 0},
    {M::Menu, "MenuUSB", "MenuBlackList", "BlackList Unit", 0},
    {M::Item, "MenuBlackList", "MenuBLEn", "Enable remove blacklist", C},
    {M::Item, "MenuBlackList", "MenuBLList", "Black List Unit USB", 0},
    {M::Item, "MenuUSB", "MenuUSBShutd", "Enable auto shutdown", C},

    {M::Menu, nullptr, "MenuISO", "ISO", 0},
    {M::Item, "MenuISO", "MenuISOCrea", "Create ISO", 0},
    {M::Item, "MenuISO", "MenuISOTimeUse", "Enable boot timeout", C},
    {M::Item, "MenuISO", "MenuISOTimeout", "Set boot timeout", 0},
    {M::Item, "MenuISO", "MenuISOShutd", "Enable auto shutdown", C},
    {M::Menu, "MenuISO", "MenuISOBurn", "Burn ISO", 0},
    {M::Item, "MenuISOBurn", "searchBurn", "Search Burner", 0},
    {M::Item, "MenuISOBurn", "MediaInfo", "Check media info", 0},
    {M::Item, "MenuISOBurn", "eraseDisk", "Erase", D},
    {M::Item, "MenuISOBurn", "BurnISO", "Burn ISO", D},

    {M::Menu, nullptr, "MenuUEFI", "UEFI", 0},
    {M::Item, "MenuUEFI", "UefiGrubItem", "GRUB 2", C},
    {M::Item, "MenuUEFI", "UefiRefindItem", "rEFInd", C},
    {M::Item, "MenuUEFI", "UefiCloverItem", "Clover", C},

    {M::Menu, nullptr, "MenuDown", "Downloader", 0},
    {M::Item, "MenuDown", "MenuDownFolder", "Select ISO folder", 0},
    {M::Item, "MenuDown", "MenuDownMsgBox", "Enable adding message box", C},
    {M::Item, "MenuDown", "MenuDownRepo", "Use wget from repository", C | H},
    {M::Menu, "MenuDown", "MenuDownProxy", "Proxy", H},
    {M::Item, "MenuDownProxy", "MenuDownProxyEn", "Enable Proxy", C},
    {M::Item, "MenuDownProxy", "MenuDownProxyParam", "Parameters", 0},
    {M::Menu, "MenuDown", "MenuDownWait", "Time waiting between download", 0},
    {M::Item, "MenuDownWait", "MenuDown20", "2 seconds", C},
    {M::Item, "MenuDownWait", "MenuDown50", "5 seconds", C},
    {M::Item, "MenuDownWait", "MenuDown100", "10 seconds", C},
    {M::Separator, "MenuDown", "MenuDownSeparator1", "", 0},
    {M::Item, "MenuDown", "MenuDownVerifyLink", "Verify all link", 0},
    {M::Item, "MenuDown", "MenuDownSaveList", "Save download list", 0},
    {M::Item, "MenuDown", "MenuDownLoadList", "Load download list", 0},

    {M::Menu, nullptr, "MenuQEMU", "QEmu", 0},
    {M::Item, "MenuQEMU", "MenuTestUSB", "Test USB", 0},
    {M::Item, "MenuQEMU", "MenuTestISO", "Test ISO", 0},
    {M::Item, "MenuQEMU", "MenuTestEnd", "End the QEMU test", D},
    {M::Menu, "MenuQEMU", "MenuQEMUAdvanced", "Advanced", 0},
    {M::Item, "MenuQEMUAdvanced", "MenuQEMU64bit", "Use the 64 bit version", C},
    {M::Item, "MenuQEMUAdvanced", "MenuQEMUF12", "Use the menu(F12) at boot of QEMU", C},
    {M::Item, "MenuQEMUAdvanced", "MenuQEMUKVM", "Enable KVM", C | H},
    {M::Item, "MenuQEMUAdvanced", "MenuQEMUSetRAM", "Set memory RAM", 0},
    {M::Item, "MenuQEMUAdvanced", "MenuQEMUSetVGA", "Set VGA", 0},
    {M::Separator, "MenuQEMUAdvanced", "MenuQEMUSeparator1", "", 0},
    {M::Item, "MenuQEMUAdvanced", "MenuQEMUBuildVHD", "Build Virtual HD", 0},
    {M::Item, "MenuQEMUAdvanced", "MenuQEMUSetVHD", "Set Virtual HD", 0},
    {M::Item, "MenuQEMUAdvanced", "MenuQEMUEnVHD", "Enable Virtual HD", C | D},
    {M::Item, "MenuQEMUAdvanced", "MenuQEMUUseVHD", "Use Virtual HD as hda", C | D},

    {M::Menu, nullptr, "MenuExtra", "Extra", 0},
    {M::Item, "MenuExtra", "MenuExtraAdd", "Add Extra ISO", 0},
    {M::Separator, "MenuExtra", "MenuExtraSeparator1", "", 0},
    {M::Item, "MenuExtra", "MenuExtraLoadMenuCFG", "Load menu isolinux (.cfg)", 0},
    {M::Item, "MenuExtra", "MenuExtraLoadMenuLST", "Load menu GRUB4DOS (.lst)", 0},
    {M::Item, "MenuExtra", "MenuExtraResetmenu", "Reset Extra menu", D},
    {M::Separator, "MenuExtra", "MenuExtraSeparator2", "", 0},
    {M::Menu, "MenuExtra", "MenuExtraItemMenu", "Item extra menu", 0},
    {M::Item, "MenuExtraItemMenu", "MenuExtraAddItemMenu", "Add item to menu", 0},
    {M::Separator, "MenuExtra", "MenuExtraSeparator3", "", 0},
    {M::Menu, "MenuExtra", "MenuExtraFolder", "Personal folders", 0},
    {M::Item, "MenuExtraFolder", "MenuExtraAddFolder", "Add personal folder", 0},
    {M::Menu, "MenuExtra", "MenuExtraFile", "Personal files", 0},
    {M::Item, "MenuExtraFile", "MenuExtraAddFile", "Add personal file", 0},
    {M::Item, "MenuExtra", "MenuExtraResetFile", "Reset personal files/folders", D},

    {M::Menu, nullptr, "MenuLingua", "Language", 0},

    {M::Menu, nullptr, "MenuHelp", "?", 0},
    {M::Item, "MenuHelp", "MenuHelpInfo", "Info", 0},
    {M::Item, "MenuHelp", "MenuHelpUpdate", "Check for update", 0},
    {M::Item, "MenuHelp", "ForceUpdate", "Force QEB Updates", 0},
    {M::Item, "MenuHelp", "MenuHelpImportUpdate", "Import update file", 0},
    {M::Separator, "MenuHelp", "MenuHelpSeparator1", "", 0},
    {M::Item, "MenuHelp", "MenuHelpHowTo", "How-To Guide", 0},
    {M::Item, "MenuHelp", "MenuHelpFAQ", "FAQ - Guide", 0},
    {M::Item, "MenuHelp", "MenuHelpMail", "Contact us", 0},

    {M::Popup, nullptr, "PopupList", "", 0},
    {M::Item, "PopupList", "PopupItemCheck", "Select", 0},
    {M::Item, "PopupList", "PopupDownload", "Download", 0},
    {M::Item, "PopupList", "PopupTestLink", "Test link", 0},
    {M::Item, "PopupList", "PopupHome", "Open home page", 0},
    {M::Item, "PopupList", "PopupChangeName", "Rename", 0},
    {M::Item, "PopupList", "PopupChangeTextHelp", "Change Text Help", H},
    {M::Item, "PopupList", "PopupSelectISO", "Search ISO", 0},
    {M::Item, "PopupList", "PopupOpenISO", "Open ISO Path", 0},
    {M::Item, "PopupList", "PopupRemove", "Remove ISO Path", 0},
    {M::Item, "PopupList", "PopupModifyExtra", "Modify software", 0},
    {M::Item, "PopupList", "PopupUninstall", "Uninstall", 0},
    {M::Item, "PopupList", "PopupDelete", "Delete", 0},
    {M::Popup, nullptr, "PopupSOFENG", "", 0},
    {M::Item, "PopupSOFENG", "PopupItemCheckSE", "Select", 0},
    {M::Item, "PopupSOFENG", "PopupDownloadSE", "Download", 0},
    {M::Item, "PopupSOFENG", "PopupHomeSE", "Open home page", 0},
    {M::Item, "PopupSOFENG", "PopupChangeNameSE", "Rename", 0},
    {M::Item, "PopupSOFENG", "PopupSelectISOSE", "Search ISO", 0},
    {M::Item, "PopupSOFENG", "PopupRemoveSE", "Remove ISO Path", 0},
    {M::Item, "PopupSOFENG", "PopupDeleteSE", "Delete", 0},
    {M::Popup, nullptr, "PopupDownloadList", "", 0},
    {M::Item, "PopupDownloadList", "PopupUp", "Brings up", 0},
    {M::Item, "PopupDownloadList", "PopupDown", "Brings down", 0},
    {M::Item, "PopupDownloadList", "PopupDeleteDown", "Delete", 0},
};
} // namespace

const QList<MenuRow>& MenuTable() { return kTable; }

void TFormMain::BuildMenus()
{
    QHash<QString, QMenu*> menus;
    for (const MenuRow& row : kTable) {
        const QString name = QString::fromLatin1(row.name);
        const QString caption = QString::fromUtf8(row.caption);
        QMenu* parent = row.parent ? menus.value(QString::fromLatin1(row.parent)) : nullptr;
        QAction* action = nullptr;
        switch (row.kind) {
        case MenuRow::Popup: {
            auto* popup = new QMenu(this);
            popup->setObjectName(name);
            menus.insert(name, popup);
            continue;
        }
        case MenuRow::Menu: {
            auto* menu = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
            menu->setObjectName(name);
            menus.insert(name, menu);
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
    }
}

QAction* TFormMain::Item(const QString& name) const { return findChild<QAction*>(name); }

void TFormMain::Wire(const QString& name, const std::function<void()>& handler)
{
    QAction* action = Item(name);
    if (!action)
        return;
    wired_.insert(name);
    action->setEnabled(action->property("designEnabled").toBool());
    connect(action, &QAction::triggered, this, [handler] { handler(); });
}

void TFormMain::SetItemEnabled(const QString& name, bool on)
{
    QAction* action = Item(name);
    if (!action)
        return;
    // A menu (its action) follows the request; an item only once it is wired.
    const bool isMenu = action->menu() != nullptr;
    action->setEnabled(on && (isMenu || wired_.contains(name)));
    action->setProperty("designEnabled", on);
}
