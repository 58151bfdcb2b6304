/*
 * Keeps a drive's use counts and record consistent across cut-off jobs. MakeIntent takes counts
 * from VELKO/_uninstall and presence from the disk, and WriteIntent stores them. Recover reads the
 * intent back, settles software.xml, rewrites the counts, matches the record's copy and removes
 * paths left unused. Counts are written before any file is removed, and the intent file is deleted
 * last, so a failure part-way leaves the intent for the next try. RepairUseCounts only lowers
 * counts and does nothing while an intent file stands. Drive paths are reached without following
 * links, through DrivePathNoLinks or folder handles.
 */
#include "builder/drive_intent.h"

#include "builder/rule_context.h"
#include "builder/rule_messages.h"
#include "builder/rules.h"
#include "builder/uninstall.h"
#include "core/confine.h"
#include "core/drive_files.h"
#include "core/file_primitives.h"
#include "core/ini.h"
#include "core/logs.h"
#include "core/run_mark.h"
#include "core/utils.h"
#include "core/xmlfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace driveintent {

namespace {

// These paths are relative to root, which ends with "/", so they are joined by plain
// concatenation.
const QString kUninstall = QStringLiteral("VELKO/_uninstall");
const QString kFolders = QStringLiteral("Folders");
const QString kEntryPrefix = QStringLiteral("Entry ");

// The drive's use count of a path: 0 when missing or not a whole number.
int CountOf(const IniFile& ini, const QString& item)
{
    bool ok = false;
    const int n = ini.ReadString(kFolders, item).trimmed().toInt(&ok);
    // Zero and negative values also read as 0: " 3 " gives 3, "-2" gives 0, "x" gives 0.
    return ok && n > 0 ? n : 0;
}

// Removes what a path names on the drive (a folder, or a file), reached
// from the drive's handle without a link at any step and removed through
// the handles taken: a folder on the way swapped for a link at any moment
// costs nothing outside the drive.
void RemovePath(int rootFd, const QString& item, const std::function<void(const QString&)>& report)
{
    // A path with a parent step could reach outside the drive, so it is skipped without a report.
    if (HasParentStep(item))
        return;
    const PlaceBeneath place = FindBeneath(rootFd, DriveRelative(item));
    // A link at the final name is reported and left in place, not removed.
    if (place.refused || place.type == S_IFLNK) {
        ShowAndLog(report, Say(rsintentlinked, "%s", {item}));
        return;
    }
    // When no type is found there is nothing to remove, and nothing is reported.
    if (place.type == 0)
        return;
    const bool gone = RemoveTreeAt(place.folder.Get(), place.name);
    ShowAndLog(report, Say(gone ? rsintentremoved : rsintentnotremoved, "%s", {item}));
}

// A drive with no software.xml has no recorded entries, and that is a success. Only a read error
// gives false, with its text put in why when why is given.
bool RecordedIds(const QString& root, QStringList& ids, Said* why)
{
    ids.clear();
    if (!QFileInfo::exists(root + "VELKO/software.xml"))
        return true;
    try {
        ids = ReadSoftwareXmlIds(root);
        return true;
    } catch (const SaidFault& fault) {
        if (why)
            *why = fault.Text();
        return false;
    }
}

} // namespace

// Paths from all Uninstall rules are merged in first-seen order without duplicates. A path with a
// parent step, or one not usable as an INI name, is dropped, since each path becomes a key in the
// INI files.
QStringList EntryItems(const Software& entry, const QString& isoFileName)
{
    QStringList items;
    for (const Rule& rule : entry.Rules) {
        if (rule.Name != QLatin1String("Uninstall"))
            continue;
        // A rule that throws adds nothing, and the other rules still count.
        try {
            for (const QString& item : UninstallItems(entry, rule.Value, isoFileName))
                if (!items.contains(item) && !HasParentStep(item) && SafeIniName(item))
                    items << item;
        } catch (const std::exception&) {
            // The build refuses the entry for the same reason.
        }
    }
    return items;
}

// IDs not usable as INI names are left out, since each becomes a section name. A path shared by
// two entries gets one Before and one Existed value, taken from the drive now.
Intent MakeIntent(const QString& root, const QString& kind, const QMap<QString, QStringList>& entries)
{
    Intent in;
    in.Kind = kind;
    const IniFile ini(root + kUninstall);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!SafeIniName(it.key()))
            continue;
        in.Entries.insert(it.key(), it.value());
        for (const QString& item : it.value()) {
            in.Before.insert(item, CountOf(ini, item));
            const QString path = DrivePathNoLinks(root, item);
            // A dangling link counts as existing: exists() follows links, so isSymLink catches it.
            // A path that cannot be reached without links reads as not existing.
            in.Existed.insert(item, !path.isEmpty() && (QFileInfo::exists(path) || QFileInfo(path).isSymLink()));
        }
    }
    return in;
}

bool WriteIntent(const QString& root, const Intent& intent, QString* why)
{
    IniFile ini(root + IntentFile);
    ini.SaveBeneath(root);
    ini.BeginUpdate();
    // Every old section is erased first, so nothing from an earlier intent mixes with this one.
    for (const QString& s : ini.Sections())
        ini.EraseSection(s);
    ini.WriteString(QStringLiteral("Intent"), QStringLiteral("Kind"), intent.Kind);
    for (auto it = intent.Entries.begin(); it != intent.Entries.end(); ++it) {
        // The ID is stored as a key in the entry's own section; ReadIntent removes that key when
        // it lists the paths.
        ini.WriteString(kEntryPrefix + it.key(), QStringLiteral("ID"), it.key());
        for (const QString& item : it.value())
            ini.WriteInteger(kEntryPrefix + it.key(), item, 1);
    }
    for (auto it = intent.Before.begin(); it != intent.Before.end(); ++it)
        ini.WriteInteger(QStringLiteral("Before"), it.key(), it.value());
    for (auto it = intent.Existed.begin(); it != intent.Existed.end(); ++it)
        ini.WriteBool(QStringLiteral("Existed"), it.key(), it.value());
    // Nothing reaches the drive until EndUpdate. On failure why gets the file path and the INI
    // error.
    if (!ini.EndUpdate()) {
        if (why)
            *why = root + IntentFile + ": " + ini.LastError();
        return false;
    }
    return true;
}

// Already recorded entries are left out, because recovery treats a recorded entry as complete.
// When none remain, no intent file is written and the result is empty.
QString BeginInstall(const QString& root, const SoftwareList& entries, const QStringList& recorded)
{
    QMap<QString, QStringList> coming;
    for (const SoftwarePtr& e : entries)
        if (e && !recorded.contains(e->ID))
            coming.insert(e->ID, EntryItems(*e, e->IsoFileName));
    if (coming.isEmpty())
        return {};
    QString why;
    if (!WriteIntent(root, MakeIntent(root, QStringLiteral("install"), coming), &why))
        return why;
    return {};
}

bool HasIntent(const QString& root) { return QFileInfo::exists(root + IntentFile); }

Intent ReadIntent(const QString& root)
{
    Intent in;
    // A missing or unreadable intent file gives an empty intent, with an empty Kind.
    if (!HasIntent(root) || !ReadDriveRecordBytes(root + IntentFile, nullptr))
        return in;
    const IniFile ini(root + IntentFile);
    in.Kind = ini.ReadString(QStringLiteral("Intent"), QStringLiteral("Kind"));
    for (const QString& s : ini.Sections()) {
        if (!s.startsWith(kEntryPrefix))
            continue;
        const QString id = ini.ReadString(s, QStringLiteral("ID"));
        QStringList items = ini.ReadSection(s);
        items.removeAll(QStringLiteral("ID"));
        in.Entries.insert(id, items);
    }
    for (const auto& [k, v] : ini.ReadSectionValues(QStringLiteral("Before")))
        in.Before.insert(k, qMax(0, v.toInt()));
    for (const auto& [k, v] : ini.ReadSectionValues(QStringLiteral("Existed")))
        in.Existed.insert(k,
                          v.trimmed() == QLatin1String("1") || v.trimmed().compare("true", Qt::CaseInsensitive) == 0);
    return in;
}

bool RemoveFromSoftwareXml(const QString& root, const QString& id, Said* why)
{
    const QString xml = DrivePathNoLinks(root, QStringLiteral("VELKO/software.xml"));
    const QString back = DrivePathNoLinks(root, QStringLiteral("VELKO/software.xml.back"));
    // If either file can only be reached through a link, nothing is changed.
    if (xml.isEmpty() || back.isEmpty()) {
        if (why)
            *why = Say(rsrecordlinked, "%s", {QStringLiteral("VELKO/software.xml")});
        return false;
    }
    // With no record file, the entry is already not recorded.
    if (!QFileInfo(xml).isFile())
        return true;
    pugi::xml_document doc;
    if (!LoadSoftwareXml(root, doc, why))
        return false;
    // The path and the system's words.
    QString failure;
    const auto failed = [&] {
        if (why)
            *why = Said(failure);
        return false;
    };
    const QByteArray key = id.toUtf8();
    for (pugi::xml_node n : doc.document_element().children())
        if (n.type() == pugi::node_element && key == n.first_attribute().value()) {
            doc.document_element().remove_child(n);
            break;
        }
    // Written back also when the entry was not there: the copy then matches.
    const QByteArray bytes = WriteXmlDocument(doc);
    // The record is saved before its copy, so a failed copy leaves the two different until
    // FollowRecordCopy matches them.
    if (!SaveFileBeneath(root, QStringLiteral("VELKO/software.xml"), bytes, &failure) ||
        !SaveFileBeneath(root, QStringLiteral("VELKO/software.xml.back"), bytes, &failure))
        return failed();
    return true;
}

namespace {
// An uninstall that was cut off: the entries it named and the record still
// lists leave the record. False when one cannot.
bool FinishUninstall(const QString& root, const Intent& in, QStringList& recorded,
                     const std::function<void(const QString&)>& report)
{
    Said why;
    for (auto it = in.Entries.begin(); it != in.Entries.end(); ++it)
        if (recorded.contains(it.key())) {
            if (!RemoveFromSoftwareXml(root, it.key(), &why)) {
                ShowAndLog(report, Say(rsintentuninstallleft, "%s", {why}));
                return false;
            }
            // recorded is updated in place, so CountsAfter and WriteCounts see the entry as gone.
            recorded.removeAll(it.key());
            ShowAndLog(report, Say(rsintentuninstalldone, "%s", {it.key()}));
        }
    return true;
}

// The counts of the intent's paths, derived from what they were before it
// and which of its entries the record lists: never counted twice.
QMap<QString, int> CountsAfter(const Intent& in, bool uninstall, const QStringList& recorded,
                               const std::function<void(const QString&)>& report)
{
    // Counting starts from Before, not from the current file, so counts the cut-off job already
    // changed are ignored. With Before 2, a recorded install gives 3, an unrecorded one leaves 2,
    // and an uninstall gives 1; an uninstall from 0 stays 0.
    QMap<QString, int> counts = in.Before;
    for (auto it = in.Entries.begin(); it != in.Entries.end(); ++it) {
        if (uninstall) {
            for (const QString& item : it.value())
                counts[item] = qMax(0, counts.value(item) - 1);
        } else if (recorded.contains(it.key())) {
            for (const QString& item : it.value())
                ++counts[item];
            ShowAndLog(report, Say(rsintentinstallcomplete, "%s", {it.key()}));
        } else {
            ShowAndLog(report, Say(rsintentinstallundone, "%s", {it.key()}));
        }
    }
    return counts;
}

// The counts into the uninstall record, the sections of entries that did
// not reach the record out of it. False when the record cannot be written.
bool WriteCounts(const QString& root, const Intent& in, const QMap<QString, int>& counts, const QStringList& recorded,
                 const std::function<void(const QString&)>& report)
{
    IniFile ini(root + kUninstall);
    ini.SetSyncOnSave(false);
    ini.SaveBeneath(root);
    ini.BeginUpdate();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        // A count of 0 deletes the key, so an unused path drops out of Folders.
        if (it.value() > 0)
            ini.WriteInteger(kFolders, it.key(), it.value());
        else
            ini.DeleteKey(kFolders, it.key());
    }
    // Sections are named by entry ID; an entry the record does not list loses its section.
    for (auto it = in.Entries.begin(); it != in.Entries.end(); ++it)
        if (!recorded.contains(it.key()))
            ini.EraseSection(it.key());
    // A drive that had no records gets none for entries that were undone.
    bool anyCount = false;
    for (const int n : counts)
        anyCount = anyCount || n > 0;
    // For example, a drive with no _uninstall file and an install that never reached the record
    // has all counts at 0, so no file is created.
    const bool write = QFileInfo::exists(root + kUninstall) || anyCount;
    if (write && !ini.EndUpdate()) {
        ShowAndLog(report, Say(rsintentleft, "%s", {ini.LastError()}));
        return false;
    }
    return true;
}

// The record's copy follows the record: a kill between the two renames left
// it behind.
void FollowRecordCopy(const QString& root, const std::function<void(const QString&)>& report)
{
    const QString xml = DrivePathNoLinks(root, QStringLiteral("VELKO/software.xml"));
    const QString back = DrivePathNoLinks(root, QStringLiteral("VELKO/software.xml.back"));
    if (xml.isEmpty() || back.isEmpty() || !QFileInfo(xml).isFile())
        return;
    const std::optional<QByteArray> text = ReadDriveRecordBytes(xml, nullptr);
    const std::optional<QByteArray> copy = ReadDriveRecordBytes(back, nullptr);
    QString why;
    // The copy is rewritten only when the record reads and differs from it; an unreadable copy
    // counts as different. A failed write is only reported.
    if (text && text != copy && !SaveFileBeneath(root, QStringLiteral("VELKO/software.xml.back"), *text, &why))
        ShowAndLog(report, Say(rsintentbacknotwritten, "%s %s", {QStringLiteral("VELKO/software.xml.back"), why}));
}
} // namespace

bool Recover(const QString& root, const std::function<void(const QString&)>& report)
{
    // Nothing is read or written through a drive folder that is a link.
    if (!LinkedProgramFolder(root).isEmpty())
        return false;
    if (!HasIntent(root))
        return true;
    const Intent in = ReadIntent(root);
    QStringList recorded;
    Said why;
    // Without the record's IDs the counts cannot be derived, so the intent file stays.
    if (!RecordedIds(root, recorded, &why)) {
        ShowAndLog(report, Say(rsintentleft, "%s", {why}));
        return false;
    }
    const bool uninstall = in.Kind == QLatin1String("uninstall");
    if (uninstall && !FinishUninstall(root, in, recorded, report))
        return false;
    const QMap<QString, int> counts = CountsAfter(in, uninstall, recorded, report);
    if (!WriteCounts(root, in, counts, recorded, report))
        return false;
    FollowRecordCopy(root, report);
    // Paths nothing recorded uses any more, that the program put there.
    const UniqueFd rootFd = OpenFolder(root);
    // A path at 0 is removed only if a recorded entry used it before, or it was not on the drive
    // before. A folder that was there with no count (Before 0, Existed true) is kept.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() == 0 && (in.Before.value(it.key()) > 0 || !in.Existed.value(it.key())))
            RemovePath(rootFd.Get(), it.key(), report);
    // The intent file goes only after the records are written and the paths removed. A kill before
    // this point repeats recovery from the same Before values, which gives the same counts.
    RemoveBeneath(rootFd.Get(), IntentFile);
    return true;
}

void RepairUseCounts(const QString& root, const std::function<std::optional<QStringList>(const QString& id)>& itemsOf,
                     const std::function<void(const QString&)>& report)
{
    // Skipped while an intent stands, since its counts are not trusted then. Also skipped when
    // _uninstall is missing or unreadable.
    if (HasIntent(root) || !QFileInfo(root + kUninstall).isFile() || !ReadDriveRecordBytes(root + kUninstall, nullptr))
        return;
    QStringList recorded;
    if (!RecordedIds(root, recorded, nullptr))
        return;
    QHash<QString, int> uses;
    // uses holds, for each path, how many recorded entries name it.
    for (const QString& id : recorded) {
        const std::optional<QStringList> items = itemsOf(id);
        if (!items)
            return; // a path may belong to an entry no catalog knows: nothing is lowered
        for (const QString& item : *items)
            ++uses[item];
    }
    IniFile ini(root + kUninstall);
    ini.SetSyncOnSave(false);
    ini.SaveBeneath(root);
    ini.BeginUpdate();
    for (const QString& item : ini.ReadSection(kFolders)) {
        bool numeric = false;
        const int count = ini.ReadString(kFolders, item).trimmed().toInt(&numeric);
        const int used = uses.value(item);
        // A path no recorded entry names may be one the catalog renamed since:
        // it is left as it is.
        if (!numeric || used == 0 || count <= used)
            continue;
        // For example, a count of 3 for a path that two recorded entries name is lowered to 2. A
        // count of 1 with two users is left, since counts are only lowered.
        ShowAndLog(report, Say(rsusecountrepaired, "%s %d %d", {item, count, used}));
        ini.WriteInteger(kFolders, item, used);
    }
    // All lowered counts are written at once, and a failure is only reported.
    if (!ini.EndUpdate())
        ShowAndLog(report, Say(rsusecountsnotrepaired, "%s %s", {QStringLiteral("VELKO/_uninstall"), ini.LastError()}));
}

std::optional<QStringList> CatalogItems(const QList<const SoftwareList*>& catalogs, const QString& root,
                                        const QString& id)
{
    for (const SoftwareList* list : catalogs)
        for (const SoftwarePtr& e : *list)
            if (e && e->ID == id) {
                // The first catalog with the ID wins. The ISO name in the entry's _uninstall
                // section is used before the catalog's own, so the paths follow what the drive
                // recorded.
                QString iso = IniFile(root + kUninstall).ReadString(id, QStringLiteral("NomeFileISO"));
                if (iso.isEmpty())
                    iso = e->IsoFileName;
                return EntryItems(*e, iso);
            }
    return std::nullopt;
}

} // namespace driveintent
