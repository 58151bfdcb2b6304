#pragma once
// Menu conversions run as install rules of an entry, after its ISO has been
// extracted into the build tree:
//   MenuEuristico        -> HeuristicGrubMenu:   isolinux menu -> GRUB2 menu
//   MenuGrub2ToSyslinux  -> Grub2ToSyslinuxMenu: GRUB2 menu    -> syslinux menu
// Both work line by line on keywords; neither parses a menu language fully.
// Source and destination are relative to the build root and must stay below
// it: a path that leads elsewhere is refused with an error-log line.
#include "bootmenu/menu_common.h"

#include <functional>

inline constexpr ResString rsmenueurnf{"rsmenueurnf", "MenuEuristico: %s not found"};
inline constexpr ResString rsmenupathrefused{"rsmenupathrefused", "%s: path outside the build tree refused: %s | %s"};
inline constexpr ResString rsmenuunreadable{"rsmenuunreadable", "%s: %s cannot be read"};

// What the rule dispatcher hands over besides the entry.
struct ConversionJob {
    QString buildRoot;             // ends with "/": the drive with direct extraction, else the staging folder
    MenuTree tree = MenuTree::Usb; // the job's mode
    std::function<void(const QString&)> report; // optional: one report line per problem
    QString makerAddress{};                     // the home page named in the head lines
    std::function<void(const QString&)> laid{}; // optional: told each menu file written
};

// The rule value as the dispatcher prepared it: field 1 the source menu file,
// field 2 the destination, both relative to the build root.
void HeuristicGrubMenuRule(const ConversionJob& job, const Software& entry, const QString& ruleValue);
void Grub2ToSyslinuxMenuRule(const ConversionJob& job, const Software& entry, const QString& ruleValue);

// Writes the destination only when it does not exist yet; true when written.
bool HeuristicGrubMenu(const ConversionJob& job, const Software& entry, const QString& source,
                       const QString& destination);
// Rewrites the destination each time (its folder must exist); true when written.
bool Grub2ToSyslinuxMenu(const ConversionJob& job, const Software& entry, const QString& source,
                         const QString& destination);

// The composed texts, for callers that already hold the source lines.
QStringList HeuristicGrubMenuLines(const QStringList& source, const Software& entry, MenuTree tree);
QStringList Grub2ToSyslinuxLines(const QStringList& source, const Software& entry, MenuTree tree,
                                 const QString& makerAddress);
// The first 28 lines of every converted syslinux menu.
QStringList ConvertedSyslinuxHeader(const QString& makerAddress);

// build root + relative path, or empty when the result would lie outside the root.
QString PathBelowRoot(const QString& root, const QString& relative);
