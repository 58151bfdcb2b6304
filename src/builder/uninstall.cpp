#include "builder/uninstall.h"
#include "builder/drive_intent.h"

#include "bootmenu/grub_menu.h"
#include "bootmenu/syslinux_menu.h"
#include "builder/build_steps.h"
#include "builder/rule_context.h"
#include "builder/rules.h"
#include "core/catalog_readers.h"
#include "core/confine.h"
#include "core/drive_files.h"
#include "core/file_primitives.h"
#include "core/ini.h"
#include "core/logs.h"
#include "core/utils.h"
#include "core/xmlfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace uninstallmsg;

QStringList UninstallItems(const Software& entry, const QString& ruleValue, const QString& isoFileName)
{
    const bool needsIso = ruleValue.contains(QLatin1String("NomeFileIso"), Qt::CaseInsensitive) ||
                          (entry.CatalogFile == QLatin1String("QEB_EXT.xml") &&
                           ruleValue.contains(QLatin1String("name_iso"), Qt::CaseInsensitive));
    // Without the name the placeholder would leave its folder's path, and
    // the whole folder would be taken for the entry's file.
    if (needsIso && isoFileName.trimmed().isEmpty())
        return {};
    QString folder;
    if (entry.IsDerived && ruleValue.contains(QLatin1String("DirEstrazione"), Qt::CaseInsensitive)) {
        folder = UsbHalf(entry.DirEstrazione);
        if (folder.isEmpty())
            throw RuleFault(Say(rsnousbfolder, "%s %s", {entry.Name, entry.DirEstrazione}));
    }
    // The value is split at its blanks before the names go in: an image's
    // name may hold blanks ("my tool.img") and stays one path.
    QStringList items;
    for (QString piece : SplitWords(ruleValue)) {
        if (!folder.isEmpty())
            piece = FillPlaceholders(piece, {{"DirEstrazione", folder}});
        piece = FillPlaceholders(piece, {{"NomeFileIso", isoFileName}});
        if (entry.CatalogFile == QLatin1String("QEB_EXT.xml"))
            piece = FillPlaceholders(piece, {{"name_iso", isoFileName.mid(isoFileName.lastIndexOf('/') + 1)}});
        const QString item = DriveRelative(piece);
        if (!item.isEmpty() && !items.contains(item))
            items << item;
    }
    return items;
}

namespace {

QString NameOf(const Software& e) { return e.Name.isEmpty() ? e.ID : e.Name; }

// A fault of the job's own files: the job ends here with its last word.
struct UninstallFault : RuleFault {
    using RuleFault::RuleFault;
};

class Remover {
public:
    Remover(const UninstallJob& job, const UninstallEvents& events)
        : job_(job), ev_(events), entry_(*job.Entry), root_(job.Root), rootFd_(OpenFolder(job.Root))
    {}

    UninstallOutcome Run();

private:
    void Status(const QString& t) const
    {
        if (ev_.Status)
            ev_.Status(t);
    }
    void Report(const Said& t) const
    {
        LogLine(t.english);
        Forward(t.shown);
    }
    // A line the day log has already (recovery's).
    void Forward(const QString& t) const
    {
        if (ev_.Report)
            ev_.Report(t);
    }
    void ItemProgress(qint64 v) const
    {
        if (ev_.ItemProgress)
            ev_.ItemProgress(v);
    }
    void TotalProgress(qint64 v) const
    {
        if (ev_.TotalProgress)
            ev_.TotalProgress(v);
    }
    void TotalMax(qint64 v) const
    {
        if (ev_.TotalMax)
            ev_.TotalMax(v);
    }

    void EditTivanelMenu();
    void GiveSourcesBack();
    QStringList Items(const QString& isoName);
    void RemoveItem(const QString& recordPath, const QString& item);
    void DeleteFiles(int folderFd, const QStringList& files, const QString& item);
    bool RemoveFromSoftwareXml();
    bool RebuildMenus();
    bool SettleDrive();
    bool SoftwareXmlReadable();
    QStringList CountedItems(const QString& recordPath, const QStringList& items);
    bool RemoveRecordedItems();

    const UninstallJob& job_;
    const UninstallEvents& ev_;
    const Software& entry_;
    const QString root_;
    // The drive's folder as the job found it: every place the job removes,
    // renames or writes is taken from it without a link at any step.
    const UniqueFd rootFd_;
};

void Remover::EditTivanelMenu()
{
    const QString com = DrivePathNoLinks(root_, QStringLiteral("boot/QEB_TVN_EFI.COM"));
    if (com.isEmpty() || !QFileInfo(com).isFile())
        return;
    LogLine("Uninstall Windows " + entry_.ID);
    Said why;
    const auto bytes = ReadDriveRecordBytes(com, &why);
    if (!bytes) {
        Report(Say(rsrecordrefused, "%s %s", {QStringLiteral("boot/QEB_TVN_EFI.COM"), why}));
        return;
    }
    // The work file, the old copy and the menu are named relative to the
    // handle of their folder, taken from the drive's without a link.
    const UniqueFd boot = OpenFolderBeneath(rootFd_.Get(), QStringLiteral("boot"));
    if (!boot.Valid()) {
        Report(Say(rsitemrefused, "%s", {QStringLiteral("boot/QEB_TVN_EFI.COM")}));
        return;
    }
    struct stat st {};
    if (::fstatat(boot.Get(), "_QEB_TVN_EFI.COM", &st, AT_SYMLINK_NOFOLLOW) != 0)
        LogSpecial(QStringLiteral("Non ho trovato il file _QEB_TVN_EFI.COM e lo ho creato"));
    // Lines are kept as stored; only their decoded text tells whose they are.
    QStringList kept;
    for (QByteArray line : bytes->split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QString text = QString::fromLatin1(line);
        if (!DecodeHexNot(text).contains(entry_.ID, Qt::CaseInsensitive))
            kept << text;
    }
    if (bytes->endsWith('\n') && !kept.isEmpty() && kept.last().isEmpty())
        kept.removeLast();
    QByteArray text;
    for (const QString& line : kept)
        text += line.toLatin1() + '\n';
    QString failure;
    if (!SaveFileAt(boot.Get(), "_QEB_TVN_EFI.COM", text, &failure))
        throw UninstallFault(Said("boot/_QEB_TVN_EFI.COM: " + failure));
    ::unlinkat(boot.Get(), "QEB_TVN_EFI.COM.OLD", 0);
    if (::renameat(boot.Get(), "QEB_TVN_EFI.COM", boot.Get(), "QEB_TVN_EFI.COM.OLD") != 0 ||
        ::renameat(boot.Get(), "_QEB_TVN_EFI.COM", boot.Get(), "QEB_TVN_EFI.COM") != 0)
        throw UninstallFault(Say(rsnotreplaced, "%s", {QStringLiteral("boot/QEB_TVN_EFI.COM")}));
}

void Remover::GiveSourcesBack()
{
    if (!entry_.Derivata.contains(QLatin1String("Windows"), Qt::CaseInsensitive))
        return;
    const QString recovery = DrivePathNoLinks(root_, QStringLiteral("sources/recovery.txt"));
    if (recovery.isEmpty() || !QFileInfo(recovery).isFile())
        return;
    LogLine("Reading recovery file from " + root_);
    Said why;
    const auto bytes = ReadDriveRecordBytes(recovery, &why);
    if (!bytes) {
        Report(Say(rsrecordrefused, "%s %s", {QStringLiteral("sources/recovery.txt"), why}));
        return;
    }
    bool owner = false;
    for (const QByteArray& raw : bytes->split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (!line.contains(QLatin1String("ID"), Qt::CaseInsensitive))
            continue;
        const QStringList fields = SplitRuleValue(line);
        if (fields.size() > 1 && fields[1] == entry_.ID)
            owner = true;
    }
    LogLine(QStringLiteral("Recovery file read"));
    if (!owner)
        return;
    // The folder gets back the name the build gave it on the drive: the
    // USB half of the entry's folder. Both ends are taken from the drive's
    // handle without a link, and nothing standing there is replaced.
    const QString back = QDir::cleanPath(DriveRelative(UsbHalf(entry_.DirEstrazione)));
    const auto refused = [&] { Report(Say(rsitemrefused, "%s", {"sources -> " + back})); };
    if (back.isEmpty() || back == QLatin1String(".") || HasParentStep(back)) {
        refused();
        return;
    }
    const QString folder = back.contains('/') ? back.left(back.lastIndexOf('/')) : QString();
    const QByteArray name = QFile::encodeName(back.mid(back.lastIndexOf('/') + 1));
    struct stat st {};
    if (::fstatat(rootFd_.Get(), "sources", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
        refused();
        return;
    }
    const UniqueFd to = MakeFoldersBeneath(rootFd_.Get(), folder);
    if (!to.Valid()) {
        refused();
        return;
    }
    if (!RenameNoReplaceAt(rootFd_.Get(), "sources", to.Get(), name)) {
        if (errno == EEXIST)
            refused();
        else
            Report(Say(rsnotremovedfile, "%s", {QStringLiteral("sources")}));
    }
}

QStringList Remover::Items(const QString& isoName)
{
    QStringList items;
    for (const QString& value : job_.RuleValues) {
        try {
            for (const QString& item : UninstallItems(entry_, value, isoName))
                if (!items.contains(item))
                    items << item;
        } catch (const RuleFault& fault) {
            Report(fault.Text());
        }
    }
    return items;
}

void Remover::DeleteFiles(int folderFd, const QStringList& files, const QString& item)
{
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        if (!RemoveBeneath(folderFd, file))
            Report(Say(rsnotremovedfile, "%s", {item + '/' + file}));
        const QString name = file.mid(file.lastIndexOf('/') + 1);
        if (const auto text = FormatResStrict(rsdeletingfile, "%s %d %d", {name, qint64(i), qint64(files.size())}))
            Status(" " + *text);
        else
            Status("deleting file " + name);
        ItemProgress(i + 1);
    }
}

void Remover::RemoveItem(const QString& recordPath, const QString& item)
{
    LogLine("check how many softwares uses " + item);
    IniFile ini(recordPath);
    ini.SaveBeneath(root_);
    if (!ini.ValueExists(QStringLiteral("Folders"), item)) {
        Report(Say(rsitemnotrecorded, "%s", {item}));
        return;
    }
    const QString raw = ini.ReadString(QStringLiteral("Folders"), item).trimmed();
    bool numeric = false;
    const int count = raw.toInt(&numeric);
    if (!numeric || count < 1) {
        Report(Say(rscountrefused, "%s %s", {item, raw}));
        return;
    }
    // Everything below is done relative to the handles taken here: a folder
    // on the way swapped for a link from now on leads nowhere else.
    // The item itself a link: what it leads to is not the entry's.
    PlaceBeneath place = HasParentStep(item) ? PlaceBeneath() : FindBeneath(rootFd_.Get(), item);
    place.refused = place.refused || HasParentStep(item) || place.type == S_IFLNK;
    UniqueFd folder;
    if (!place.refused && place.type == S_IFDIR) {
        folder = OpenFolderAt(place.folder.Get(), place.name);
        place.refused = !folder.Valid() && errno != ENOENT;
    }
    if (place.refused) {
        Report(Say(rsitemrefused, "%s", {item}));
        return;
    }
    if (count > 1) {
        LogLine(item + " used by other software");
        Report(Say(rsfolderbusy, "%s", {item}));
        if (!ini.WriteInteger(QStringLiteral("Folders"), item, count - 1))
            throw UninstallFault(Said("_uninstall: " + ini.LastError()));
        return;
    }
    LogLine("remove " + item);
    Report(Say(rsfolderremoving, "%s", {item}));
    bool found = false;
    if (folder.Valid()) {
        LogLine("found folder! " + item);
        found = true;
        const QStringList files = FilesBeneath(folder.Get()).value_or(QStringList());
        LogLine(QStringLiteral("file loaded..."));
        LogLine(QString(41, QLatin1Char('-')));
        DeleteFiles(folder.Get(), files, item);
        // What the listing left out (links, empty folders) goes too, never
        // what a link points at; and only while the name still stands for
        // the folder emptied.
        struct stat now {
        }, held{};
        const bool same = ::fstatat(place.folder.Get(), place.name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                          ::fstat(folder.Get(), &held) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino;
        if (!same || !RemoveTreeAt(place.folder.Get(), place.name))
            Report(Say(rsnotremovedfile, "%s", {item}));
        LogLine(root_ + item + " deleted");
    } else if (place.type != 0 && place.type != S_IFDIR) {
        LogLine("found file " + item);
        found = true;
        if (::unlinkat(place.folder.Get(), place.name.constData(), 0) != 0 && errno != ENOENT)
            Report(Say(rsnotremovedfile, "%s", {item}));
        const QByteArray cfg = place.name + ".cfg";
        struct stat c {};
        if (::fstatat(place.folder.Get(), cfg.constData(), &c, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(c.st_mode) &&
            ::unlinkat(place.folder.Get(), cfg.constData(), 0) != 0 && errno != ENOENT)
            Report(Say(rsnotremovedfile, "%s", {item + ".cfg"}));
    } else {
        LogLine(root_ + item + " not found!!!");
    }
    Report(Say(rsfolderremove, "%s", {item}));
    ini.BeginUpdate();
    ini.DeleteKey(QStringLiteral("Folders"), item);
    ini.EraseSection(entry_.ID);
    if (!ini.EndUpdate())
        throw UninstallFault(Said("_uninstall: " + ini.LastError()));
    if (!found)
        if (const auto line = FormatResStrict(rserrorremdir, "%s", {root_ + item}))
            AppendErrorLog(root_, *line);
}

bool Remover::RemoveFromSoftwareXml()
{
    const QString xml = DrivePathNoLinks(root_, QStringLiteral("VELKO/software.xml"));
    const QString back = DrivePathNoLinks(root_, QStringLiteral("VELKO/software.xml.back"));
    if (xml.isEmpty() || back.isEmpty()) {
        Report(Say(rsitemrefused, "%s", {QStringLiteral("VELKO/software.xml")}));
        return false;
    }
    if (!QFileInfo(xml).isFile()) {
        Report(Say(rsfilespnotfound, "%s", {QStringLiteral("software.xml")}));
        return true;
    }
    pugi::xml_document doc;
    Said why;
    if (!LoadSoftwareXml(root_, doc, &why)) {
        // Neither the record nor its copy is touched, and no menu is
        // written from it.
        Report(Say(rsrecordrefused, "%s %s", {QStringLiteral("VELKO/software.xml"), why}));
        return false;
    }
    Said failure;
    if (!driveintent::RemoveFromSoftwareXml(root_, entry_.ID, &failure))
        throw UninstallFault("software.xml: " + failure);
    return true;
}

bool Remover::RebuildMenus()
{
    MenuContext ctx = job_.Menus;
    ctx.callbacks.report = [this](const QString& t) {
        if (ev_.Report)
            ev_.Report(t);
    };
    ctx.callbacks.panel = [this](const QString& t) {
        if (ev_.Panel)
            ev_.Panel(t);
    };
    const bool syslinux = WriteSyslinuxMenu(ctx).ok();
    const bool efi = WriteEfiMenu(ctx).ok();
    return syslinux && efi;
}

// What an ended run left is put right first; counts that drifted on an
// older drive are lowered to the entries that use them. False when the
// drive cannot be put right.
bool Remover::SettleDrive()
{
    const auto tell = [this](const QString& line) { Forward(line); };
    if (!driveintent::Recover(root_, tell))
        return false;
    const MenuCatalogs& c = job_.Menus.catalogs;
    const QList<const SoftwareList*> lists{&c.AVR, &c.UTI, &c.LNX, &c.WIN, &c.EXT, &c.DER};
    driveintent::RepairUseCounts(
        root_, [&](const QString& id) { return driveintent::CatalogItems(lists, root_, id); }, tell);
    return true;
}

// A record that cannot be read is refused before anything is deleted: the
// entry could not leave it afterwards.
bool Remover::SoftwareXmlReadable()
{
    if (!QFileInfo::exists(root_ + "VELKO/software.xml"))
        return true;
    pugi::xml_document doc;
    Said why;
    if (LoadSoftwareXml(root_, doc, &why))
        return true;
    Report(Say(rsrecordrefused, "%s %s", {QStringLiteral("VELKO/software.xml"), why}));
    return false;
}

// The items of the entry that some entry still counts as its own.
QStringList Remover::CountedItems(const QString& recordPath, const QStringList& items)
{
    QStringList counted;
    const IniFile ini(recordPath);
    for (const QString& item : items)
        if (ini.ReadString(QStringLiteral("Folders"), item).trimmed().toInt() >= 1)
            counted << item;
    return counted;
}

// The entry's items as the drive's record lists them, each removed or its
// count lowered. False when the record or the uninstall's intent refuses.
bool Remover::RemoveRecordedItems()
{
    const QString recordPath = DrivePathNoLinks(root_, QStringLiteral("VELKO/_uninstall"));
    if (recordPath.isEmpty() || !QFileInfo(recordPath).isFile()) {
        LogLine(QStringLiteral("file _uninstall not found on USB"));
        Report(Say(rsnouninstallfile));
        return true;
    }
    Said why;
    if (!ReadDriveRecordBytes(recordPath, &why)) {
        Report(Say(rsrecordrefused, "%s %s", {QStringLiteral("VELKO/_uninstall"), why}));
        return false;
    }
    EditTivanelMenu();
    GiveSourcesBack();
    // The ISO name the build recorded: the row may be bound to another file
    // by now.
    QString isoName = IniFile(recordPath).ReadString(entry_.ID, QStringLiteral("NomeFileISO"));
    if (isoName.isEmpty())
        isoName = entry_.IsoFileName;
    const QStringList items = Items(isoName);
    // The uninstall's intent: a kill from here on is finished by the next
    // build, uninstall or menu update.
    const driveintent::Intent intent = driveintent::MakeIntent(root_, QStringLiteral("uninstall"),
                                                               {{entry_.ID, CountedItems(recordPath, items)}});
    // The intent file's path and the system's reason.
    if (QString failure; !driveintent::WriteIntent(root_, intent, &failure)) {
        Report(Said(failure));
        return false;
    }
    TotalMax(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        RemoveItem(recordPath, items[i]);
        TotalProgress(i + 1);
    }
    return true;
}

UninstallOutcome Remover::Run()
{
    UninstallOutcome out;
    const QString name = NameOf(entry_);
    LogLine("start uninstall " + name);
    if (!SettleDrive() || !SoftwareXmlReadable() || !RemoveRecordedItems()) {
        out.Text = FormatRes(rsnotuninstalled, "%s", {name});
        return out;
    }
    LogLine(QStringLiteral("delete files complete!"));
    const bool recordOk = RemoveFromSoftwareXml();
    if (recordOk)
        driveintent::Recover(root_, [this](const QString& line) { Forward(line); });
    if (recordOk && job_.RebuildMenus && QFileInfo::exists(root_ + "VELKO/software.xml"))
        out.MenusRebuilt = RebuildMenus();
    if (!recordOk) {
        out.Text = FormatRes(rsnotuninstalled, "%s", {name});
        return out;
    }
    out.Removed = true;
    const Said done = Say(rssoftuninstalled, "%s", {name});
    out.Text = done.shown;
    Report(done);
    return out;
}

} // namespace

UninstallOutcome RunUninstall(const UninstallJob& job, const UninstallEvents& events)
{
    UninstallOutcome out;
    const QString name = job.Entry ? NameOf(*job.Entry) : QString();
    const auto fail = [&](const Said& why) {
        LogCritical("Uninstall of " + name + " stopped: " + why.english);
        if (events.Report)
            events.Report(why.shown);
        out.Text = FormatRes(rsnotuninstalled, "%s", {name});
        out.Removed = false;
    };
    if (!job.Entry || job.Entry->ID.isEmpty()) {
        fail(Say(rsnoentrytoremove));
        return out;
    }
    if (job.Root.isEmpty() || !job.Root.endsWith('/') || !QFileInfo(job.Root).isDir()) {
        fail(Say(rsnodrivefolderat, "%s", {job.Root}));
        return out;
    }
    if (const QString linked = LinkedProgramFolder(job.Root); !linked.isEmpty()) {
        fail(Say(buildmsg::rsdrivefolderlink, "%s %s", {linked, job.Root}));
        return out;
    }
    try {
        return Remover(job, events).Run();
    } catch (const RuleFault& fault) {
        fail(fault.Text());
    } catch (const std::exception& e) {
        // A fault of the system (memory, a library): its own words.
        fail(Said(QString::fromUtf8(e.what())));
    } catch (...) {
        fail(Say(rsunknownerror));
    }
    return out;
}
