#pragma once
// The frame every boot-menu writer shares (syslinux and GRUB2 alike): which
// kind of tree is written and from where, the folders, the status and report
// hooks, the drive record reader, the category tables and the menu-file
// writer with its error report.
//
// Each menu exists twice: the build job writes it while a USB or ISO job runs
// (`Build…` methods of `CreateTh`), the main window rebuilds it on an existing
// drive (`Update…` methods of `TFormMain`). Both twins call the same composer
// with a MenuContext; the context says which twin is asking.
#include "core/drive_files.h"
#include "core/messages.h"
#include "core/records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct ProgramContext;

inline constexpr ResString rsfileerror{"rsfileerror", "File handling error occurred. Details: %s/%s"};
inline constexpr ResString rsfilehandlingerror{"rsfilehandlingerror", "File handling error occurred. Details: %s"};
// Texts of the entries a build or a rebuild leaves out of its menus.
inline constexpr ResString rsmenuentryleftout{"rsmenuentryleftout", "Menu entry \"%s\" left out: %s"};
inline constexpr ResString rsnowayboots{"rsnowayboots", "none of the ways of its sub-menu can boot"};
inline constexpr ResString rsbootfilemissing{"rsbootfilemissing", "%s is not on the drive or in the image"};
inline constexpr ResString rsneedsgrub4dos{"rsneedsgrub4dos",
                                           "it needs GRUB4DOS (%s), which this program does not ship"};
// Texts of the UEFI lines a build or a rebuild leaves out of the GRUB2
// menus: the entry's line in its category menu, or one entry of a menu of
// its own, whose BIOS entry may well stay.
inline constexpr ResString rsuefilineleftout{"rsuefilineleftout", "the UEFI line of \"%s\" is left out: %s"};
inline constexpr ResString rsuefientryleftout{"rsuefientryleftout", "the UEFI entry \"%s\" of \"%s\" is left out: %s"};
inline constexpr ResString rsentrymenunothing{"rsentrymenunothing", "its GRUB2 entry menu has nothing to boot"};

// Who asks for the menus.
enum class MenuSide {
    Thread, // the build job (Build…): ISO job from its IsoList, USB job from the drive record
    Gui,    // the main window (Update…): rebuild of an existing drive from its record
};

// What kind of tree is written.
enum class MenuTree {
    Usb, // a drive: syslinux.cfg, PathMenuUSB values
    Iso, // an image: isolinux.cfg, PathMenuISO values
};

// The catalog lists the writers look entries up in (the program-wide
// CatalogAVR … CatalogDER; SoftwareList copies share the entries).
struct MenuCatalogs {
    SoftwareList AVR, UTI, LNX, WIN, EXT, DER;
};

// Status panel 1 and the report memo. The thread side hands in hooks that
// reach the main window through a blocking queued call (SyncPanel); the GUI
// side hands in hooks that set the widgets directly. Either may be empty.
struct MenuCallbacks {
    std::function<void(const QString&)> panel;  // text for panel 1 of StatusBar1
    std::function<void(const QString&)> report; // one line for ReportEdit
};

struct MenuContext {
    MenuSide side = MenuSide::Thread;
    MenuTree tree = MenuTree::Usb;
    QString usb; // "<usb>": the drive's mount folder + "/" (empty in an ISO job)
    // The drive's file system as the program knows it ("FAT32", "NTFS", ...;
    // empty in an ISO job or when not known): GRUB finds the files its menu
    // lines name without letter case on FAT and NTFS (BootNameCase).
    QString fileSystem;
    QString root;       // "<root>": where the menu files go, ends with "/"
    QString appDir;     // program folder, no trailing "/" (CFG/ lies below it)
    QString dataKey;    // key of the catalogs' values
    QString grubCodKey; // key of the GRUB menu template
    QString sevenZip;   // the program's 7z (empty: the one in appDir, else the system's)
    // The maker's web address in the head lines of every menu file: the home
    // page named by the catalogs (link_velko of QEB.xml), empty while none is
    // configured.
    QString makerAddress;
    QString programVersion;
    SoftwareList isoList; // the job's entries (ISO job; the USB job's are in the drive record)
    // The main menu's timeout taken when the job started; unset: VELKO.ini now.
    std::optional<QString> mainTimeout;
    MenuCatalogs catalogs;
    MenuCallbacks callbacks;

    bool IsGui() const { return side == MenuSide::Gui; }
    bool IsIso() const { return tree == MenuTree::Iso; }
    NameCase GrubNames() const { return BootNameCase(fileSystem); }
    QString CfgPath(const QString& name) const { return appDir + "/CFG/" + name; }
    QString DriveRecordPath() const { return usb + "VELKO/software.xml"; }
    void Panel(const QString& text) const
    {
        if (callbacks.panel)
            callbacks.panel(text);
    }
    void Report(const QString& text) const
    {
        if (callbacks.report)
            callbacks.report(text);
    }
    // A line in the program's own words: the report in the user's language,
    // the day log in English.
    void Report(const Said& line) const;
};

// The three callers. Folders are given without a trailing "/".
//   USB job:  root = mount folder when extracting directly, else the staging folder.
//   ISO job:  root = the staging folder; entries from the job's list.
//   rebuild:  root = usb = the chosen drive's mount folder.
// Each takes the program folder and the data key from program.
MenuContext MakeUsbJobContext(const ProgramContext& program, const QString& mountPoint, const QString& tempFolder,
                              bool directExtraction);
MenuContext MakeIsoJobContext(const ProgramContext& program, const QString& tempFolder, const SoftwareList& isoList);
MenuContext MakeRebuildContext(const ProgramContext& program, const QString& mountPoint);

// A folder name with exactly one "/" at its end.
QString WithSlash(const QString& folder);

// ---------------------------------------------------------------- categories

// The five categories in menu order.
inline const QStringList MenuCategories = {QStringLiteral("Antivirus"), QStringLiteral("Utility"),
                                           QStringLiteral("Linux"), QStringLiteral("Windows"), QStringLiteral("Extra")};

// "Antivirus" -> "antivirus": the category name with its first character lower-cased.
QString CategoryKey(const QString& category);
// "Antivirus" -> "QEB_AVR.xml", …, "Windows" -> WindowsCatalogName; empty for others.
QString CategoryCatalogFile(const QString& category);
// The inverse: "QEB_LNX.xml" -> "Linux"; empty for any other file name.
QString CatalogFileCategory(const QString& catalogFile);
// The catalog list that belongs to a catalog file name (nullptr for others).
const SoftwareList* CatalogListForFile(const MenuCatalogs& catalogs, const QString& catalogFile);
// The first entry of the list with that ID (exact), or nullptr.
SoftwarePtr FindEntryById(const SoftwareList& list, const QString& id);
// The last entry of CatalogDER whose Name equals the base-entry name, or nullptr.
SoftwarePtr FindBaseEntry(const SoftwareList& der, const QString& derivata);

// ---------------------------------------------------------------- pipe lists

QString JoinPipeList(const QStringList& list);

// ---------------------------------------------------------------- drive record

// One child element of a drive-record item: its name and text content.
struct DriveRecordChild {
    QString name;
    QString text;
};

// One item of VELKO/software.xml: every child of the root element, whatever
// its name, in document order.
struct DriveRecordItem {
    bool hasId = false;               // the item has an attribute named ID
    QString id;                       // its first attribute named ID
    QString der;                      // attribute Der
    QList<DriveRecordChild> children; // child elements in document order

    // Texts of the children of that name (exact), in order.
    QStringList Texts(const QString& name) const;
    bool Has(const QString& name) const;
};

struct DriveRecord {
    bool present = false; // the file existed and parsed
    QString error;        // why a present file could not be used
    QList<DriveRecordItem> items;
};

// The name the record keeps for an item (its "name" child), or empty.
QString RecordedName(const DriveRecordItem& item);

// Reads the drive record. A missing file gives present = false and no error;
// a file that cannot be read or is not well-formed XML gives present = false,
// the reason in error, and a report line through the context (a malformed
// record is treated as absent, it never ends the caller).
DriveRecord ReadDriveRecord(const QString& path, const MenuContext* ctx = nullptr);

// ---------------------------------------------------------------- left out

// The name a report line gives an entry of the menus: the name the drive
// record keeps for it, else the catalog's, else its ID. A menu line's own
// label may be anything the catalog wrote there (even a kernel line).
QString ReportedEntryName(const Software& entry, const QString& recordedName = {});

// Says, in the report and the day log, which entry (or way of a sub-menu)
// is left out of the menus and why.
void TellEntryLeftOut(const MenuContext& ctx, const QString& entry, const Said& why);

// The first of a boot line's words (its command left out) that names
// GRUB4DOS's loader, grub.exe or grldr (by its file name, in any letter
// case, also behind a device, a folder or an option's "="), or empty.
// GRUB4DOS is not shipped: a line that starts it boots only when the user
// put its loader on the drive (or in the image), and every road keeps such
// a line only then (Grub4dosLoaderPath names the file to look for).
QString Grub4dosLoaderNamed(const QStringList& words);
// The loader's path in what Grub4dosLoaderNamed found: the word after an
// option's "=" ("grldr=/grldr" names "/grldr").
QString Grub4dosLoaderPath(const QString& named);

// ---------------------------------------------------------------- menu files

// A menu file composed in memory and saved in one go when closed: every line
// ends with one line feed, texts are written as held (UTF-8) without
// escaping. The save goes through a temporary file and a rename, so a write
// that fails leaves the previous menu in place instead of a torn one.
class MenuFile {
public:
    explicit MenuFile(QString path) : path_(std::move(path)) {}
    const QString& Path() const { return path_; }
    MenuFile& operator<<(const QString& line)
    {
        lines_ << line;
        return *this;
    }
    void Line(const QString& line) { lines_ << line; }
    void Lines(const QStringList& lines) { lines_ << lines; }
    const QStringList& Content() const { return lines_; }
    QByteArray Bytes() const;
    // Writes the file; on failure returns false and sets Error(). With a
    // root (the folder the menus go to, which the path lies below), the
    // file and its missing folders are reached from the root's handle
    // without a link at any step (SaveFileBeneath).
    bool Close(const QString& root = {});
    const QString& Error() const { return error_; }

private:
    QString path_;
    QStringList lines_;
    QString error_;
};

// The rsfileerror text for a failed menu file, with the error kind
// ("EInOutError") and the system's description. When a translation lost its
// placeholders, the English text is used: a failure is never left unsaid.
QString FileErrorText(const QString& description);

// ---------------------------------------------------------------- outcome

// What a composer did; the wrappers need no more than this.
struct MenuResult {
    QStringList written; // menu files saved
    QStringList errors;  // rsfileerror texts of the files that failed
    // Menu files saved whole that offer nothing that boots: the menu above
    // leaves out its line to each, so no one is led to a dead end.
    QStringList leadsNowhere;
    bool ok() const { return errors.isEmpty(); }
    void Merge(const MenuResult& other)
    {
        written << other.written;
        errors << other.errors;
        leadsNowhere << other.leadsNowhere;
    }
};
