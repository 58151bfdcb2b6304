/*
 * Reads and writes the records a built drive keeps about itself and checks what is already on it.
 * Records are read with a size bound by ReadDriveRecordBytes, then parsed and shape-checked by
 * LoadSoftwareXml, and their IDs mark catalog entries as installed and size the copy. Path checks
 * go through ConfineBelow, with a case-folding walk for FAT and NTFS drives. The Windows boot
 * list, the enciphered tivanel configuration and the boot name renames are written only along
 * paths that have no link below the drive root.
 */
#include "core/drive_files.h"
#include "core/confine.h"
#include "core/catalog_readers.h"
#include "core/file_primitives.h"
#include "core/program_context.h"
#include "core/keys.h"
#include "core/drive_messages.h"
#include "core/logs.h"
#include "core/utils.h"
#include "core/xmlfile.h"

#include <QDir>
#include <cerrno>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
// Reads the whole file and parses it; on an open failure the error text goes to the caller when
// one is asked for.
bool LoadXmlFile(const QString& path, pugi::xml_document& doc, QString* error = nullptr)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return ParseXml(f.readAll(), doc, error);
}

// The drive's records are written out with the rest of the drive at the
// end of the job; each is reached from the drive's handle without a link at
// any step.
bool SaveText(const QString& root, const QString& rel, const QByteArray& data)
{
    return SaveFileBeneath(root, rel, data);
}

QString Text(const char* s) { return QString::fromUtf8(s); }
QByteArray Utf8(const QString& s) { return s.toUtf8(); }

// Turns backslashes into slashes and collapses runs of slashes, in this file only for log lines;
// unlike DriveRelative it keeps a leading slash.
QString NormaliseSeparators(QString path)
{
    path.replace('\\', '/');
    while (path.contains(QStringLiteral("//")))
        path.replace(QStringLiteral("//"), QStringLiteral("/"));
    return path;
}

} // namespace

std::optional<QByteArray> ReadDriveRecordBytes(const QString& path, Said* error)
{
    const QString name = QFileInfo(path).fileName();
    // Stores the reason when the caller asked for one and yields an empty result, so every refusal
    // below ends in one return.
    const auto refuse = [&](const Said& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // The limit in the message is given in whole megabytes.
    const Said tooLarge = Say(rsrecordtoolarge, "%s %d", {name, MaxDriveRecordBytes / (1024 * 1024)});
    QFile f(path);
    // A file already over the limit by its reported size is refused before it is opened.
    if (QFileInfo(path).size() > MaxDriveRecordBytes)
        return refuse(tooLarge);
    // errno is cleared so that a value left by an earlier call is not reported as the cause of
    // this open.
    errno = 0;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return refuse(name + ": " + (errno != 0 ? SystemError(errno) : Said(f.errorString())));
    // Read to its end, never past one byte beyond the limit: a file that
    // grew meanwhile is still refused. The buffer is sized by the file, not
    // by the limit: one of the limit's size, mapped and dropped for a record
    // of a few kilobytes, costs more than the reading.
    QByteArray data(qMin<qint64>(f.size(), MaxDriveRecordBytes) + 1, Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        // When the buffer is full, reading stops once it holds more than the limit; otherwise the
        // buffer doubles, capped at one byte past the limit. A file reported as 10 bytes starts
        // with 11 bytes of room, and if it grew the buffer becomes 22, 44 and so on up to the
        // limit plus one.
        if (got == data.size()) {
            if (data.size() > MaxDriveRecordBytes)
                break;
            data.resize(qMin<qint64>(data.size() * 2, MaxDriveRecordBytes + 1));
        }
        const qint64 n = f.read(data.data() + got, data.size() - got);
        // End of file and a read error both end the loop; what was read so far is kept.
        if (n <= 0)
            break;
        got += n;
    }
    data.resize(got);
    // Holding that extra byte means the file was longer than the limit.
    if (data.size() > MaxDriveRecordBytes)
        return refuse(tooLarge);
    // Records are text, so a NUL byte anywhere refuses the file.
    if (data.contains('\0'))
        return refuse(Say(rsrecordnul, "%s", {name}));
    return data;
}

bool LoadSoftwareXml(const QString& root, pugi::xml_document& doc, Said* error)
{
    Said why;
    // root is expected to end with a separator, since paths here are built by plain concatenation.
    const auto data = ReadDriveRecordBytes(root + "VELKO/software.xml", &why);
    if (data) {
        // The XML reader's own words.
        QString parse;
        if (!ParseXml(*data, doc, &parse)) {
            why = Said("software.xml: " + parse);
        } else {
            // A document of another kind lists no installed entries, and
            // the record writer will not extend it.
            const Said shape = ForeignTopElement(doc, "ISOs");
            if (shape.isEmpty())
                return true;
            why = Say(rsrecordnotlist, "%s", {shape});
        }
    }
    // A read failure leaves the reason set by ReadDriveRecordBytes; a parse or shape failure
    // leaves the one set above.
    if (error)
        *error = why;
    return false;
}

QStringList ReadSoftwareXmlIds(const QString& root)
{
    pugi::xml_document doc;
    Said error;
    // Failures are raised as SaidFault so the caller can tell a damaged record from an empty list.
    if (!LoadSoftwareXml(root, doc, &error))
        throw SaidFault(error);
    QStringList ids;
    // The ID is each element's first attribute, whatever its name; text and comment nodes are
    // skipped.
    for (pugi::xml_node n : doc.document_element().children())
        if (n.type() == pugi::node_element)
            ids << Text(n.first_attribute().value());
    return ids;
}

// Maps a catalog file name to the index passed to markInstalled, 0 to 4 in the order tested; any
// other file gives -1 and marks nothing.
int InstalledListIndex(const QString& catalogFile)
{
    if (catalogFile == QStringLiteral("QEB_AVR.xml"))
        return 0;
    if (catalogFile == QStringLiteral("QEB_UTI.xml"))
        return 1;
    if (catalogFile == QStringLiteral("QEB_LNX.xml"))
        return 2;
    if (catalogFile == WindowsCatalogName)
        return 3;
    if (catalogFile == QStringLiteral("QEB_EXT.xml"))
        return 4;
    return -1;
}

QStringList LoadInstalledFromUsb(const QString& root, const QString& comboText, const InstalledHooks& hooks,
                                 QString* damage)
{
    LogLine(QStringLiteral("Load Buttons uninstaller"));
    QStringList ids;
    if (damage)
        damage->clear();
    // A missing record is silent only for a USB target; a damaged one is logged and reported
    // through damage, and the ID list stays empty.
    if (QFileInfo::exists(root + "VELKO/software.xml")) {
        try {
            ids = ReadSoftwareXmlIds(root);
        } catch (const SaidFault& fault) {
            LogLine(QStringLiteral("software.xml not readable: ") + fault.Text().english);
            if (damage)
                *damage = fault.Text().shown;
        }
        LogLine(QStringLiteral("Found %1 software").arg(ids.size()));
    } else if (comboText != QStringLiteral("USB")) {
        LogLine(root + "VELKO" + "/" + "software.xml not found");
    }
    for (const QString& id : ids) {
        QString name, catalogFile;
        // IDs the lookup hook does not resolve are skipped, and so are all IDs when no hook is
        // set.
        if (!hooks.lookup || !hooks.lookup(id, name, catalogFile))
            continue;
        const int list = InstalledListIndex(catalogFile);
        if (list >= 0 && hooks.markInstalled)
            hooks.markInstalled(list, name);
    }
    return ids;
}

qint64 BytesToCopyFor(bool recordFound, bool efiMenu, const QStringList& ids, const SoftwareList& selection)
{
    // Without a record the drive counts as new and starts from the fixed base size that the EFI
    // menu flag selects; each selected ISO not yet listed then adds its file size.
    qint64 bytes = recordFound ? 0 : (efiMenu ? NewDriveBytesEfi : NewDriveBytes);
    for (const SoftwarePtr& s : selection) {
        // Null entries and entries already on the drive add nothing, and neither does a missing
        // ISO file.
        if (!s || ids.contains(s->ID))
            continue;
        const QFileInfo iso(s->IsoPath + s->IsoFileName);
        if (iso.isFile())
            bytes += iso.size();
    }
    return bytes;
}

// For a value of the form "isoDir|usbDir" this is the part before the bar, as SplitRuleValue gives
// it; a value without a bar serves as both halves.
QString IsoHalf(const QString& dirEstrazione)
{
    if (!dirEstrazione.contains('|'))
        return dirEstrazione;
    const QStringList parts = SplitRuleValue(dirEstrazione);
    return parts.isEmpty() ? QString() : parts.first();
}

QString UsbHalf(const QString& dirEstrazione)
{
    if (!dirEstrazione.contains('|'))
        return dirEstrazione;
    // The field after the first bar, trimmed: "a | b | c" gives "b".
    return dirEstrazione.section('|', 1, 1).trimmed();
}

QString FillExtraFileName(const Software& entry, const QString& text)
{
    // Only direct entries of the extra catalog get the placeholder filled; derived entries keep
    // the text.
    if (entry.IsDerived || entry.CatalogFile != ExtraCatalogName)
        return text;
    QString filled = text;
    // In a line ending with the EFI test marker, the chainload path is moved under /Extra before
    // name_iso is filled, ignoring letter case.
    if (filled.endsWith(QLatin1String("|# Testing EFI"), Qt::CaseInsensitive))
        filled.replace(QLatin1String("|chainloader /name_iso|"), QLatin1String("|chainloader /Extra/name_iso|"),
                       Qt::CaseInsensitive);
    // The ISO's name without its folder: "sub/a.iso" gives "a.iso", and a name without a slash
    // stays whole because lastIndexOf gives -1.
    const QString file = entry.IsoFileName.mid(entry.IsoFileName.lastIndexOf('/') + 1);
    return FillPlaceholders(filled, {{QStringLiteral("name_iso"), file}});
}

QString DrivePathNoLinks(const QString& root, const QString& relative)
{
    // An empty text means the path left the root, named the root itself, or crossed a link below
    // it.
    return ConfineBelow(root, DriveRelative(relative), PathKind::StrictlyBelow, LinkRule::NoLinks).value_or(QString());
}

NameCase BootNameCase(const QString& fileSystem)
{
    const QString fs = fileSystem.trimmed().toUpper();
    // FAT and NTFS names are looked up without regard to letter case; any other file system, or an
    // empty name, keeps case.
    return fs.contains(QLatin1String("FAT")) || fs.contains(QLatin1String("NTFS")) ? NameCase::Folded : NameCase::Kept;
}

namespace {
// The name in the folder of dirFd that GRUB takes for wanted on a drive
// without letter case: wanted itself when it stands there, else the first
// name equal to it but for the case of ASCII letters; a link is never one.
// folder: only a folder will do (a step on the way). Empty when none is.
QByteArray NameFoldedIn(int dirFd, const QByteArray& wanted, bool folder)
{
    // fstatat with AT_SYMLINK_NOFOLLOW looks at the entry itself, so a link to a folder is
    // rejected rather than followed.
    const auto fits = [&](const QByteArray& name) {
        struct stat st {};
        return ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode) &&
               (!folder || S_ISDIR(st.st_mode));
    };
    if (fits(wanted))
        return wanted;
    const QByteArray lower = wanted.toLower(); // ASCII letters only, as GRUB compares
    // The folder listing is read only when the exact name is missing; an unreadable folder gives
    // no match.
    if (const std::optional<QList<QByteArray>> names = NamesInFolder(dirFd))
        for (const QByteArray& name : *names)
            if (name.toLower() == lower && fits(name))
                return name;
    return {};
}

bool FoundFoldedBelow(const QString& root, const QString& relative)
{
    const QString rel = DriveRelative(relative);
    // A ".." step is refused before any folder is opened, so the walk cannot climb above the root.
    if (HasParentStep(rel))
        return false;
    const QStringList steps = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The root is the folder the build or the user chose: a link to it is
    // followed; below it, none.
    UniqueFd folder = OpenFolder(root);
    // Each step opens the next folder from the previous handle, so the path is never resolved by
    // name again. For example, "EFI/boot/grubx64.efi" on a drive holding "efi/BOOT/GRUBX64.EFI"
    // matches "efi", then "BOOT", then the file.
    for (qsizetype i = 0; folder.Valid() && i < steps.size(); ++i) {
        if (steps[i] == QLatin1String("."))
            continue;
        const bool last = i + 1 == steps.size();
        const QByteArray name = NameFoldedIn(folder.Get(), QFile::encodeName(steps[i]), !last);
        if (name.isEmpty())
            return false;
        if (last)
            return true;
        folder = OpenFolderAt(folder.Get(), name);
    }
    // Reached when a folder could not be opened, which gives false, or when the path ended in "."
    // steps or had none, in which case the last opened folder counts.
    return folder.Valid();
}
} // namespace

bool FoundBelow(const QString& root, const QString& relative, NameCase names)
{
    if (root.isEmpty())
        return false;
    // The exact path is tried first; the case-folded walk runs only for drives whose names fold
    // and only when the exact path is missing or refused.
    if (const auto resolved = ConfineBelow(root, DriveRelative(relative), PathKind::Any);
        resolved && QFileInfo::exists(*resolved))
        return true;
    return names == NameCase::Folded && FoundFoldedBelow(root, relative);
}

bool EntryHasEfiMenu(const QStringList& roots, const Software& entry, const SoftwareList& catalogDER,
                     const QString& jobMode, NameCase names)
{
    // A rule that creates a GRUB2 menu counts at once; a PathMenuEFI rule counts when its path
    // exists below any of the roots.
    for (const Rule& r : entry.Rules) {
        if (r.Name == QStringLiteral("CreaMenuGRUB2"))
            return true;
        if (r.Name != QStringLiteral("PathMenuEFI"))
            continue;
        for (const QString& root : roots) {
            LogLine(NormaliseSeparators(root + r.Value));
            if (FoundBelow(root, r.Value, names))
                return true;
        }
    }
    // For derived entries of an ISO job, the base entry named by Derivata is searched too, with
    // its DirEstrazione placeholder filled from the ISO half of this entry's value.
    if (jobMode != QStringLiteral("ISO") || !entry.IsDerived)
        return false;
    const QString dir = IsoHalf(entry.DirEstrazione);
    for (const SoftwarePtr& base : catalogDER) {
        if (!base || base->Name != entry.Derivata)
            continue;
        for (const Rule& r : base->Rules) {
            if (r.Name == QStringLiteral("CreaMenuGRUB2"))
                return true;
            if (r.Name != QStringLiteral("PathMenuEFI"))
                continue;
            const QString value = FillPlaceholders(r.Value, {{QStringLiteral("DirEstrazione"), dir}});
            for (const QString& root : roots)
                if (FoundBelow(root, value, names))
                    return true;
        }
    }
    return false;
}

// One root and exact letter case.
bool EntryHasEfiMenu(const QString& root, const Software& entry, const SoftwareList& catalogDER, const QString& jobMode)
{
    return EntryHasEfiMenu(QStringList{root}, entry, catalogDER, jobMode, NameCase::Kept);
}

bool HasSoftwareWin(const QString& root)
{
    // True only when the list exists, parses and holds at least one element; any failure reads as
    // no Windows entry.
    if (!QFileInfo(root + "VELKO").isDir() || !QFileInfo::exists(root + "VELKO/softwareWIN.xml"))
        return false;
    pugi::xml_document doc;
    if (!LoadXmlFile(root + "VELKO/softwareWIN.xml", doc))
        return false;
    for (pugi::xml_node n : doc.document_element().children())
        if (n.type() == pugi::node_element)
            return true;
    return false;
}

bool AddSoftwareWin(const QString& root, const QString& id, const QString& device, const QString& identifier,
                    const QString& peName)
{
    // The checked path is used for reading; the write itself goes through SaveText relative to the
    // root.
    const QString path = DrivePathNoLinks(root, QStringLiteral("VELKO/softwareWIN.xml"));
    if (path.isEmpty()) {
        LogLine("Not written: " + root + "VELKO/softwareWIN.xml is reached through a link");
        return false;
    }
    pugi::xml_document doc;
    // An ID already listed is not added twice, but the file is still written again.
    bool listed = false;
    if (QFileInfo::exists(path)) {
        // The list is only ever extended: a file that is not one is kept as
        // it is rather than replaced by this entry alone or given a second
        // top element its readers never see.
        QString error;
        if (!LoadXmlFile(path, doc, &error)) {
            LogLine("Cannot read " + path + " (" + error + "): kept as it is and not updated");
            return false;
        }
        if (const Said shape = ForeignTopElement(doc, "ISOs"); !shape.isEmpty()) {
            LogLine("Not a list of installed entries (" + shape.english + "): " + path +
                    " kept as it is and not updated");
            return false;
        }
        for (pugi::xml_node n : doc.document_element().children())
            if (n.type() == pugi::node_element && Text(n.first_attribute().value()) == id)
                listed = true;
    } else {
        // A missing file starts a new list under an ISOs top element.
        doc.append_child("ISOs");
    }
    if (!listed) {
        pugi::xml_node s = doc.document_element().append_child("software");
        s.append_attribute("ID").set_value(Utf8(id).constData());
        s.append_child("namePE").text().set(Utf8(peName).constData());
        s.append_child("device").text().set(Utf8(device).constData());
        s.append_child("identifier").text().set(Utf8(identifier).constData());
    }
    if (!SaveText(root, QStringLiteral("VELKO/softwareWIN.xml"), WriteXmlDocument(doc))) {
        LogLine("Cannot write " + path);
        return false;
    }
    return true;
}

QString TivanelKey(const ProgramKeys& keys) { return keys.tivanelKey.isEmpty() ? keys.dataKey : keys.tivanelKey; }

// Rebuilds boot/QEB_tvn.xml from software.xml. The old file is removed, and then the entries whose
// Derivata contains tivanel are written again, enciphered with key. Nothing changes when
// software.xml is missing or unreadable, or when the target is reached through a link. When no
// entry is a tivanel one, the old file is only removed.
void ResetTivanelConfig(const QString& root, const QString& key)
{
    LogLine("Reset QEB tivanel in " + root);
    const QString list = root + "VELKO/software.xml";
    pugi::xml_document src;
    if (!QFileInfo::exists(list)) {
        LogLine(QStringLiteral("File list not found"));
    } else if (!LoadXmlFile(list, src)) {
        // The old configuration stays: nothing better can replace it.
        LogLine(QStringLiteral("File list not readable"));
    } else {
        LogLine(QStringLiteral("Charge software's list"));
        QList<Software> entries;
        bool anyTivanel = false;
        for (pugi::xml_node n : src.document_element().children()) {
            if (n.type() != pugi::node_element)
                continue;
            Software s;
            s.ID = Text(n.attribute("ID").value());
            s.Derivata = Text(n.attribute("Der").value());
            s.Name = Text(n.child("name").text().get());
            s.DirEstrazione = Text(n.child("SRC").text().get());
            s.NomeBCD = Text(n.child("BCD").text().get());
            s.NomeSoftware = Text(n.child("EFI").text().get());
            anyTivanel = anyTivanel || s.Derivata.contains(QStringLiteral("tivanel"), Qt::CaseInsensitive);
            entries << s;
        }
        LogLine(QStringLiteral("List charged"));
        const QString target = DrivePathNoLinks(root, QStringLiteral("boot/QEB_tvn.xml"));
        if (target.isEmpty()) {
            LogLine("Tivanel configuration not reset: " + root + "boot/QEB_tvn.xml is reached through a link");
            // Clearing the flag keeps a new file from being written through the link.
            anyTivanel = false;
        } else {
            RemoveBeneath(root, QStringLiteral("boot/QEB_tvn.xml"), Removing::File);
        }
        if (anyTivanel) {
            LogLine(QStringLiteral("Creating Tivanel file configuration"));
            pugi::xml_document doc;
            pugi::xml_node top = doc.append_child("ISOs");
            for (const Software& s : entries) {
                if (!s.Derivata.contains(QStringLiteral("tivanel"), Qt::CaseInsensitive))
                    continue;
                // Only the two full kinds keep DirEstrazione and DirEFI; the others store ID, name
                // and NomeBCD alone.
                const bool full = s.Derivata == QStringLiteral("Windows_installer_DER_tivanel") ||
                                  s.Derivata == QStringLiteral("WindowsPE_2_DER_tivanel");
                pugi::xml_node e = top.append_child("software");
                e.append_attribute("ID").set_value(Utf8(s.ID).constData());
                e.append_attribute("name").set_value(Utf8(s.Name).constData());
                if (full)
                    e.append_child("DirEstrazione").text().set(Utf8(s.DirEstrazione).constData());
                e.append_child("NomeBCD").text().set(Utf8(s.NomeBCD).constData());
                if (full)
                    e.append_child("DirEFI").text().set(Utf8(s.NomeSoftware).constData());
            }
            QDir().mkpath(root + "boot");
            // SaveCipheredXml reports failure by exception, which is logged and not passed on.
            try {
                SaveCipheredXml(target, WriteXmlDocument(doc), key);
                LogLine(QStringLiteral("File created"));
            } catch (const std::exception& e) {
                LogLine("Cannot write " + target + ": " + QString::fromUtf8(e.what()));
            }
        }
    }
    LogLine(QStringLiteral("Tivanel file have been reset"));
}

// Returns an empty entry, never null, when the file is missing, its deciphered text does not
// parse, or no element carries that ID; callers test ID.
SoftwarePtr ReadTivanelEntry(const QString& path, const QString& id, const QString& key)
{
    auto entry = std::make_shared<Software>();
    if (!QFileInfo::exists(path))
        return entry;
    // The special log marks where the key was used; the key itself is never
    // written to a log.
    LogSpecial(QString());
    LogSpecial(QStringLiteral("-----> ") + QStringLiteral("(tivanel key)") + QStringLiteral(" <-----"));
    LogSpecial(QString());
    pugi::xml_document doc;
    if (!ParseXml(LoadCipheredXml(path, key), doc))
        return entry;
    for (pugi::xml_node n : doc.document_element().children()) {
        // The element is matched on its first attribute and its second attribute is read as the
        // name, the order in which ResetTivanelConfig writes them.
        if (n.type() != pugi::node_element || Text(n.first_attribute().value()) != id)
            continue;
        entry->ID = id;
        entry->Name = Text(n.first_attribute().next_attribute().value());
        // Unknown children are ignored; if the ID appears twice, the later element's values win.
        for (pugi::xml_node c : n.children()) {
            const QString name = Text(c.name());
            if (name == QStringLiteral("DirEstrazione"))
                entry->DirEstrazione = Text(c.text().get());
            else if (name == QStringLiteral("NomeBCD"))
                entry->NomeBCD = Text(c.text().get());
            else if (name == QStringLiteral("DirEFI"))
                entry->NomeSoftware = Text(c.text().get());
        }
    }
    return entry;
}

// Renames the Windows boot files of a drive back to the names its tivanel entry gives: the ID
// comes from sources/recovery.txt and the names from QEB_tvn.xml in Boot or boot, deciphered with
// key.
void RecoverWindowsBootNames(const QString& root, const QString& key)
{
    const QString recovery = root + "sources/recovery.txt";
    if (!QFileInfo::exists(recovery)) {
        LogLine("Recovery file not found in " + root);
        return;
    }
    LogLine("Reading recovery file from " + root);
    QString id;
    {
        QFile f(recovery);
        if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            while (!f.atEnd()) {
                const QString line = QString::fromUtf8(f.readLine()).remove('\n').remove('\r');
                // Every line that contains ID, in any case, overwrites it, so the last such line
                // wins; the ID is the second bar-separated field, and "ID|42" gives "42".
                if (line.contains(QStringLiteral("ID"), Qt::CaseInsensitive)) {
                    const QStringList parts = line.split('|');
                    id = parts.size() > 1 ? parts[1] : QString();
                }
            }
        }
    }
    LogLine(QStringLiteral("Recovery file read; reset names"));
    if (!QFileInfo::exists(root + "boot/QEB_tvn.xml") && !QFileInfo::exists(root + "Boot/QEB_tvn.xml")) {
        LogLine(QStringLiteral("Tivanel configuration not found: names not have been reset"));
        return;
    }
    // Boot is preferred over boot when both exist.
    const QString tvn = QFileInfo::exists(root + "Boot/QEB_tvn.xml") ? root + "Boot/QEB_tvn.xml"
                                                                     : root + "boot/QEB_tvn.xml";
    const SoftwarePtr entry = id.isEmpty() ? std::make_shared<Software>() : ReadTivanelEntry(tvn, id, key);
    if (entry->ID.isEmpty()) {
        // Without the entry's names a rename would have no target.
        LogLine("No tivanel entry for ID " + id + ": names not have been reset");
        return;
    }
    const QString bootDir = QFileInfo(root + "Boot").isDir() ? QStringLiteral("Boot") : QStringLiteral("boot");
    // Names on the drive and their new names are both taken without passing
    // through a link: a linked folder would carry the move outside the drive.
    const auto renameOnDrive = [&root](const QString& from, const QString& to, bool folder) {
        const QFileInfo plain(root + from);
        // A source that is neither a link nor the expected kind is skipped quietly; a link goes on
        // to DrivePathNoLinks, which refuses it with a log line.
        if (!plain.isSymLink() && (folder ? !plain.isDir() : !plain.isFile()))
            return false;
        const QString src = DrivePathNoLinks(root, from);
        const QString dst = DrivePathNoLinks(root, to);
        if (src.isEmpty() || dst.isEmpty()) {
            LogLine("Refused rename of " + from + " to " + to + ": outside the drive or through a link");
            return false;
        }
        if (!(folder ? QDir().rename(src, dst) : QFile::rename(src, dst))) {
            LogLine("Failed rename of " + from + " to " + to);
            return false;
        }
        return true;
    };
    // The three renames are independent: a failure of one does not stop the others.
    if (renameOnDrive(bootDir + "/BCD", bootDir + "/" + entry->NomeBCD, false))
        LogLine("--> " + root + "Boot/" + entry->NomeBCD);
    renameOnDrive(QStringLiteral("sources"), entry->DirEstrazione, true);
    renameOnDrive(QStringLiteral("EFI/microsoft"), entry->NomeSoftware, true);
    LogLine(QStringLiteral("Names have been reset"));
    // An existing TIVANEL.COM is overwritten with fixed text; a missing one is not created.
    const QString tivanel = DrivePathNoLinks(root, bootDir + "/TIVANEL.COM");
    if (!tivanel.isEmpty() && QFileInfo(tivanel).isFile())
        SaveText(root, bootDir + "/TIVANEL.COM", "tivanel file configuration\n");
}

// The first of the listed top folders that is a link directly under root, in the order listed, or
// an empty text when none is.
QString LinkedProgramFolder(const QString& root)
{
    for (const char* name : {"VELKO", "efi", "boot", "Extra", ".disk"}) {
        const QString path = QDir::cleanPath(root) + QLatin1Char('/') + QLatin1String(name);
        if (QFileInfo(path).isSymLink())
            return QString::fromLatin1(name);
    }
    return {};
}
