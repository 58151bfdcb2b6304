#pragma once
// The syslinux/isolinux menus: the main menu (syslinux.cfg on a drive,
// isolinux.cfg in an image), the Tools menu VELKO/tools.cfg, one
// VELKO/<key>.cfg per category with the Extra section and the Windows
// submenu. One composer per menu; both twins call it with their MenuContext:
//
//   build job, USB:  WriteSyslinuxMenu(MakeUsbJobContext(program, MountPoint, TempFolder, DirectExtraction) + hooks)
//   build job, ISO:  WriteSyslinuxMenu(MakeIsoJobContext(TempFolder, IsoList) + hooks)
//   window rebuild:  WriteSyslinuxMenu(MakeRebuildContext(chosen drive's MountPoint) + hooks)
//
// The main menu has the Tools menu and every present category menu written
// while it is composed (the line to a category menu with nothing that
// boots is left out); callers need nothing else.
#include "bootmenu/menu_common.h"

#include <QHash>

inline constexpr ResString rsbuildingmenu{"rsbuildingmenu", "...Building menu... "};
inline constexpr ResString rsmenubuilt{"rsmenubuilt", "...menu syslinux built..."};
inline constexpr ResString rsupdmenustart{"rsupdmenustart", "Start update menu syslinux"};
inline constexpr ResString rsupdmenuend{"rsupdmenuend", "End update menu syslinux"};

// The 27 lines every syslinux menu file of ours begins with.
QStringList SyslinuxCommonHead(const QString& programVersion, const QString& makerAddress);
// "#reboot" … "#" (five lines).
QStringList SyslinuxRebootEntry();
inline const QString SyslinuxClosingLine = QStringLiteral("F1 VELKO/help.msg");

// Which of the five categories the main menu lists.
struct MenuCategoryFlags {
    bool Antivirus = false, Utility = false, Linux = false, Windows = false, Extra = false;
    bool& operator[](const QString& category);
    bool Get(const QString& category) const;
    bool operator==(const MenuCategoryFlags& o) const
    {
        return Antivirus == o.Antivirus && Utility == o.Utility && Linux == o.Linux && Windows == o.Windows &&
               Extra == o.Extra;
    }

private:
    bool Other = false;
};

// Categories of an image: from the job's entries (catalog file and tipo).
MenuCategoryFlags ImageCategories(const SoftwareList& isoList);
// Categories of a drive: from the drive record through the scratch file
// CFG/VociMenu.ini (deleted first, so it is never read stale).
MenuCategoryFlags DriveCategories(const MenuContext& ctx);
// Whether CFG/extra.ini holds user menus or items (sets the Extra flag).
bool ExtraIniHasMenus(const QString& appDir);
// The timeout text of the main menu: "0" when switched off.
QString MainMenuTimeout(const MenuContext& ctx);

// the whole set of syslinux/isolinux menus of a tree.
MenuResult WriteSyslinuxMenu(const MenuContext& ctx);
// VELKO/tools.cfg from CFG/QEB_TLS.xml.
MenuResult WriteToolsMenu(const MenuContext& ctx);
// VELKO/<key>.cfg of one category ("Linux", "QEB_LNX.xml", …), always
// written whole. A Windows sub-menu whose ways are all left out goes with
// its line, said once; a menu left with no entry that boots is in the
// result's leadsNowhere, and the main menu leaves its line out.
MenuResult WriteCategoryMenu(const MenuContext& ctx, const QString& category, const QString& catalogFile);

// the entry list of a category, as the writer builds it (the
// job's list in an ISO job, else copies of catalog entries named by the
// drive record with the record's menu line as their only rule).
// recordedNames, when given, gets the name the record keeps for each ID
// that has one (RecordedName).
SoftwareList CategoryEntryList(const MenuContext& ctx, const QString& category, const QString& catalogFile,
                               QHash<QString, QString>* recordedNames = nullptr);

// the lines of one normal boot entry from one menu value; empty
// when the value has no kernel piece. dirValue stands for "DirEstrazione".
QStringList NormalBootEntry(const MenuContext& ctx, const Software& entry, const QString& value,
                            const QString& dirValue);
// the Windows submenu of one menu value.
QStringList WindowsSubmenu(const MenuContext& ctx, const Software& entry, const QString& value,
                           const QString& dirValue);
// the Extra section of extra.cfg (free items and the user's own
// menu files, copied into <root>ExtraMenu/). GRUB4DOS menu files get no
// entry: a syslinux menu cannot read them and GRUB4DOS is not shipped.
QStringList ExtraSection(const MenuContext& ctx);

// Reasons for the entries a build leaves out of its menus (rsmenuentryleftout).
inline constexpr ResString rsnogrub044{"rsnogrub044", "this program does not ship GRUB 0.44"};
inline constexpr ResString rsnogrub4dos{
    "rsnogrub4dos", "this program does not ship GRUB4DOS, and a syslinux menu cannot read a GRUB4DOS menu (%s)"};
inline constexpr ResString rsnokernelline{"rsnokernelline", "the entry has no kernel line and would boot nothing"};

// What LeaveOutUnbootable looks for in the entries it is given.
enum class EntryCheck {
    KernelLine, // a kernel line (KERNEL, LINUX, COM32, CONFIG, …) with its file
    BootFiles,  // that, and each kernel, initrd or menu file in the tree
    WindowsWays // that, and no GRUB 0.44 way (a Windows sub-menu)
};

// Leaves out every entry ("#boot di " up to its closing "#") that fails its
// check, so no menu line boots nothing or points at a file the drive or
// image will never have; each one left out is reported and logged with its
// reason. The tree is ctx.root, and on a drive built through the staging
// folder also the drive (ctx.usb), which keeps the entries of earlier builds.
// The lines of one catalog entry name it by entryName (ReportedEntryName),
// a way of its sub-menu by that and the way ("Name (memdisk)"); without
// entryName each is named by its label.
QStringList LeaveOutUnbootable(const MenuContext& ctx, const QStringList& lines, EntryCheck check,
                               const QString& entryName = {});
// Whether the lines hold an entry that can be chosen and boots ("#boot di ").
bool HoldsBootEntry(const QStringList& lines);
