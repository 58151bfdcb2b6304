#pragma once
// The GRUB2 UEFI menus: boot/grub/grub.cfg (head, one block per category
// with UEFI material, tail), the category menus boot/grub/<key>.cfg and the
// entry menus of "CreaMenuGRUB2" rules.
//
// One composer serves both twins: the build job (BuildEfiMenu, an ISO job
// from its IsoList or a USB job from the drive record) and the main window's
// rebuild of an existing drive (UpdateEfiMenu). The MenuContext of
// menu_common says which twin asks; EfiMenuOptions holds what only the GRUB
// writers need.
//
//   build, USB job:  ctx = MakeUsbJobContext(program, MountPoint, TempFolder, DirectExtraction)
//   build, ISO job:  ctx = MakeIsoJobContext(TempFolder, IsoList)
//   window rebuild:  ctx = MakeRebuildContext(chosen drive's MountPoint)
//   then ctx.catalogs = the catalog lists, ctx.callbacks = panel 1 / report
//   memo hooks, and WriteEfiMenu(ctx). The build passes EfiMenuOptions{}
//   (100 ms pause per rule); the rebuild may set rulePauseMs, it is not used.
#include "bootmenu/menu_common.h"
#include "core/confine.h"
#include "core/drive_files.h" // IsoHalf, EntryHasEfiMenu
#include "core/messages.h"
#include "core/records.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

inline constexpr ResString rsbuildingefimenu{"rsbuildingefimenu", "...Building EFI menu... "};
inline constexpr ResString rsmenuefibuilt{"rsmenuefibuilt", "...EFI menu built..."};
inline constexpr ResString rsupdmenustartefi{"rsupdmenustartefi", "Start update menu EFI"};
inline constexpr ResString rsupdmenuendefi{"rsupdmenuendefi", "End update menu EFI"};
inline constexpr ResString rsbuildingefispecmenu{"rsbuildingefispecmenu", "...Building EFI %s menu... "};

// Where the head/tail template lies below the build root, and its member
// name inside the payload archive.
inline const QString GrubTemplateRelPath = QStringLiteral("efi/boot/grub.cod");
inline const QString GrubMenuRelPath = QStringLiteral("boot/grub/grub.cfg");

struct EfiMenuOptions {
    // Key of the template; empty: the context's GrubCodKey (CFG/keys.ini).
    QString templateKey;
    // The build job pauses after each rule it considers so the window keeps
    // up with the status texts; tests set 0.
    int rulePauseMs = 100;
    // Rebuild only: takes the template out of the payload archive (archive,
    // member, destination folder). Empty: ExtractArchive with "e", archive kept.
    std::function<void(const QString& archive, const QString& member, const QString& destFolder)> extractTemplate;
};

// The head and tail of grub.cfg.
struct GrubHeadTail {
    QStringList head;
    QStringList tail;
    bool fromTemplate = false;
};

// The built-in head (70 lines) and tail (15 lines).
GrubHeadTail BuiltInGrubHeadTail(const QString& makerAddress);

// Reads a line-enciphered template: every line deciphered with the key, its
// first character (a filler) dropped; the line "[...]" (blanks and control
// characters around it ignored) parts head from tail and is not kept.
// Returns false (and the reason) when the file cannot be read or a line does
// not decipher; the caller then falls back to the built-in head and tail.
bool ReadGrubTemplate(const QString& path, const QString& key, GrubHeadTail& out, QString* error = nullptr);

// The whole GRUB2 menu set of a build or a rebuild. Never throws for file
// trouble: write errors are shown on the status panel and listed in the
// result, and then the closing status tells of the failure instead of
// "...EFI menu built...".
MenuResult WriteEfiMenu(const MenuContext& ctx, const EfiMenuOptions& options = {});

// The category lists of WriteEfiMenu, in the order Antivirus, Utility, Linux,
// Windows, Extra (exposed for tests and for the window's own checks).
// recordedNames, when given, gets the name the drive record keeps for each
// ID that has one (RecordedName).
QList<SoftwareList> CollectEfiCategories(const MenuContext& ctx, QHash<QString, QString>* recordedNames = nullptr);

// One category menu, relName being e.g. "boot/grub/antivirus.cfg", always
// written whole. A menu in which no entry is left to choose is in the
// result's leadsNowhere, and grub.cfg leaves out its line. A line that
// cannot boot (WhyGrubEntryLeftOut), and the line to an entry menu that
// leads nowhere, are left out of the category menu, and the report names
// the entry (ReportedEntryName, with the names the record keeps).
MenuResult WriteEfiCategoryMenu(const MenuContext& ctx, const QString& relName, const SoftwareList& list,
                                const EfiMenuOptions& options = {}, const QHash<QString, QString>& recordedNames = {});

// One entry menu file (fullName below the root) holding one menu entry per
// "CreaMenuGRUB2" rule of rules. dirEstrazione and name fill the
// placeholders on the build side; the rebuild writes the pieces unchanged.
// A menu entry that cannot boot (WhyGrubEntryLeftOut) is left out, and the
// report names it with the entry's reportedName. Without an entry left the
// file holds its two ways back only and is in the result's leadsNowhere.
MenuResult WriteEfiEntryMenu(const MenuContext& ctx, const QString& fullName, const QString& categoryRelName,
                             const QString& dirEstrazione, const QString& name, const QList<Rule>& rules,
                             const QString& reportedName = {});

// Whether an entry brings its own UEFI menu: a "CreaMenuGRUB2" rule, or a
// "PathMenuEFI" rule whose whole value names a file or folder below one of
// roots (the first root is the tree being written; a build through the
// staging folder passes the drive as a second root, where entries installed
// earlier keep their files). In an ISO job a derived entry without such a
// rule is judged by its base entries' rules, "DirEstrazione" standing for
// the ISO half of the entry's DirEstrazione. Names that leave their root
// count as missing; names are matched as GRUB matches them on the drive
// (names: MenuContext::GrubNames).
bool GrubEntryHasEfiMenu(const QStringList& roots, const Software& entry, bool isoJob, const SoftwareList& catalogDER,
                         NameCase names = NameCase::Kept);

// Why a GRUB2 menu entry with these body lines cannot stay, or empty when
// it can: a line that starts GRUB4DOS (never shipped) whose loader is not
// there, or a file that a chainloader, linux, initrd or configfile line
// loads and that is below none of the roots (the tree being written, then
// the drive of a build through the staging folder). Files are found as
// GRUB finds them on the drive: without letter case on FAT and NTFS
// (names: MenuContext::GrubNames), with it elsewhere. Only absolute paths
// are looked up: a path behind a device ("(hd0,1)/…"), one built from a
// variable ("$…"), and every path after the entry moves its root (a
// loopback image, "set root=", "search --set") are taken as they stand;
// a GRUB4DOS loader named so is never taken as there.
Said WhyGrubEntryLeftOut(const QStringList& roots, const QStringList& body, NameCase names = NameCase::Kept);

// ---------------------------------------------------------------- helpers

// A text made safe between the double quotes of a GRUB menuentry title:
// '\', '"' and '$' get a backslash, line breaks and other control
// characters become blanks.
QString GrubQuoted(const QString& text);
