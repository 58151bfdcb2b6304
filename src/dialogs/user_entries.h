#pragma once
// The user's own catalog entries without their dialogs: the Extra ISOs of
// CFG/QEB_EXT.xml, the useful software of CFG/QEB_SOF_my.xml and the further
// Windows images recorded in CFG/iso_loaded.xml. The dialogs gather what the
// user typed, these check it and write the element; every file is written
// whole through a temp file and a rename, and only once the element is
// complete, so a refusal or a failed write leaves the old file as it was.
#include "core/messages.h"
#include "core/records.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

inline constexpr ResString rsinsertname{"rsinsertname", "Insert the name"};
inline constexpr ResString rsinsertnameiso{"rsinsertnameiso", "Insert the ISO name"};
inline constexpr ResString rsinsertnamesoft{"rsinsertnamesoft", "Insert the software name"};
inline constexpr ResString rsfalsenameiso{"rsfalsenameiso", "False name ISO format"};
inline constexpr ResString rschooseder{"rschooseder", "Choose a derivate"};
inline constexpr ResString rschoosetype{"rschoosetype", "Choose a type"};
inline constexpr ResString rsnameass{"rsnameass", "Name already assigned"};
inline constexpr ResString rsnameisoass{"rsnameisoass", "Name ISO already assigned"};
inline constexpr ResString rsnamechars{"rsnamechars", "The name may not hold \", \\, $, | or control characters"};
inline constexpr ResString rsisopathabs{"rsisopathabs", "Give the full path of the ISO, from /"};
inline constexpr ResString rsinsertkernel{"rsinsertkernel", "Insert the path of kernel"};
inline constexpr ResString rsinsertappend{"rsinsertappend", "Insert append"};
inline constexpr ResString rsnocontrolchars{"rsnocontrolchars", "Control characters are not allowed"};
inline constexpr ResString rsmodify{"rsmodify", "Modify"};
inline constexpr ResString rschoose{"rschoose", "Choose"};
inline constexpr ResString rsentrynotwritten{"rsentrynotwritten", "The entry was not saved: %s"};

// A catalog file that cannot be read or written: the text says which and why.
class UserEntryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString Text() const { return QString::fromUtf8(what()); }
};

// ---- checks shared by the dialogs ---------------------------------------------

// An ISO or software file name is one plain file name: no "/", "\", quotes,
// ";", "|", "$" or control characters, not "." or "..". Boot lines are cut
// at blanks, so a name a boot mode puts on them (noBlank) has none either.
bool PlainFileName(const QString& name, bool noBlank);
// Names reach menu titles and "|" lists: no '"', "\", "$", "|" or control
// characters.
bool MenuSafeName(const QString& name);
bool HasControlChars(const QString& text);
// The last four characters, in lower case, are one of the endings given.
bool EndsWithOneOf(const QString& name, const QStringList& endings);
// A home link typed without a scheme gets "http://"; one with "://" anywhere
// stays as typed.
QString WithLinkScheme(const QString& link);
// "a; b;;c" → a, b, c.
QStringList SplitCategories(const QString& text);

// ---- the Extra catalog, CFG/QEB_EXT.xml -----------------------------------------

// The alternative boot modes, by their item in the mode list.
enum ExtraMode { ModeGrub = 0, ModeGrubRam, ModeMemdisk, ModeMemdiskRaw, ModeAutomenu, ModeEfi, ExtraModeCount };
// The mode list's captions, in item order.
QStringList ExtraModeCaptions();
// The modes whose boot lines start GRUB4DOS, which is not shipped: their
// entries are kept in the catalog, and builds keep them in the menus only
// where the user put GRUB4DOS's loader on the drive or in the image.
bool ExtraModeNeedsGrub4dos(int mode);
// The boot-menu rules of a mode (PathMenuISO, PathMenuUSB, CreaMenuGRUB2 as
// the mode has them) and the removal rule; modify: the auto-menu's second
// caption.
QList<Rule> ExtraModeRules(int mode, bool modify);
// The mode the entry's boot-menu rules were written for, by the endings of
// their values (a later match wins); -1 when none ends like any mode's.
int ExtraModeOfRules(const QList<Rule>& rules);
// The extraction folder of a new entry: the first three characters of the
// name (of the base entry's name when the name is shorter), every character
// outside [A-Za-z0-9_-] made "_", then the time as yyyyMMddhhmmss.
QString NewExtractionFolder(const QString& name, const QString& baseName, const QDateTime& now);

struct ExtraEntryValues {
    QString name;
    QString nameISO;
    bool derived = true; // derived from a base entry, else an alternative boot mode
    QString derivata;    // the base entry's name (derived)
    int mode = ModeGrub; // the boot mode (not derived)
    // Modify of an entry whose kind the dialog cannot show (its base entry
    // left the base catalog, or its boot lines match no mode): its derivata
    // attribute and rules are kept as stored.
    bool keepStoredKind = false;
    bool hasTipo = false;
    QString tipo;
    QString version;
    QString linkDownload;
    QString linkHome;
    QString textHelp;
    QString note;
    QStringList categories;
};

enum class SaveOutcome { Saved = 0, NameTaken = 1, IsoNameTaken = 2 };

// What a new entry is stamped with; tests fix both.
struct EntryStamp {
    QDateTime now = QDateTime::currentDateTime();
    std::function<int()> random; // 1..100; unset: a random draw
};

// Appends a new entry (new ID, new extraction folder). A name or ISO name
// another entry has is refused and nothing is written. Throws
// UserEntryError when the file cannot be read or written.
SaveOutcome AddExtraEntry(const QString& path, const QString& key, const ExtraEntryValues& values,
                          const EntryStamp& stamp = {});
// Replaces the element of that ID by one with the same ID and extraction
// folder, moved to the end of the catalog. A name or ISO name another entry
// has is refused and nothing is written. Throws UserEntryError.
SaveOutcome ModifyExtraEntry(const QString& path, const QString& key, const ExtraEntryValues& values, const QString& id,
                             const QString& dirEstrazione);

// ---- the useful software of the user, CFG/QEB_SOF_my.xml -------------------------

struct UsefulEntryValues {
    QString name;
    QString nameFile;
    QString version;
    QString linkDownload;
    QString linkHome;
    QStringList categories;
    QString note;
};
// Appends "s-sofmy-ISO-n"; a taken name or file name is refused. Throws
// UserEntryError.
SaveOutcome AddUsefulSoftwareEntry(const QString& path, const QString& key, const UsefulEntryValues& values);

// ---- further Windows images, CFG/iso_loaded.xml ------------------------------------

// The first characters of a Windows entry's ID that its numbered copies share.
QString WindowsIdStem(const QString& templateId);
// Whether folder + name of an element of iso_loaded.xml is the path. A
// missing file: false. Throws UserEntryError when it cannot be read.
bool IsoPathLoaded(const QString& isoLoadedPath, const QString& key, const QString& path);
// Against the Windows catalog: 1 when an entry has the name, 2 when one
// expects that ISO file name, the last hit deciding; 0 when neither or the
// catalog is missing. Throws UserEntryError.
int WinNameInCatalog(const QString& catalogPath, const QString& key, const QString& name, const QString& isoFileName);

struct WinEntryValues {
    QString name;
    QString isoPath; // absolute path of the image
    QString textHelp;
};
// Appends the element of the new Windows entry to iso_loaded.xml; returns
// the new ID. Throws UserEntryError.
QString AddWinIsoEntry(const QString& isoLoadedPath, const QString& key, const Software& templateEntry,
                       const WinEntryValues& values);
