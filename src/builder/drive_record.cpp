#include "core/drive_files.h"
#include "builder/drive_record.h"
#include "builder/rules.h"
#include "core/catalog_lookups.h"

#include "core/file_primitives.h"
#include "core/ini.h"
#include "core/logs.h"
#include "core/utils.h"
#include "core/xmlfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <pugixml.hpp>

using namespace buildmsg;

namespace driverecord {

namespace {

// A copy that fails (unreadable source, full disk) is reported and the
// next file is tried; a stop ends the step at once.
bool CopyOrReport(RuleContext& job, const QString& path, const std::function<void()>& copy)
{
    try {
        copy();
        return true;
    } catch (const RuleStopped&) {
        throw;
    } catch (const RuleFault& fault) {
        job.Report(Say(rscopyfailed, "%s", {path}) + " (" + fault.Text() + ")", ErrorLog::Append);
        return false;
    }
}

} // namespace

bool CopyUsefulSoftware(RuleContext& job, const SoftwareList& useful)
{
    const QString target = job.BuildRoot() + "_useful-softwares";
    QDir().mkpath(target);
    LogLine("Extracting list useful software");
    bool ok = true;
    for (const SoftwarePtr& e : useful) {
        const QString src = e->IsoPath + e->IsoFileName;
        if (e->IsoFileName.isEmpty() || !QFileInfo(src).isFile())
            continue;
        LogLine("Found useful software: " + e->IsoFileName);
        if (auto t = FormatResStrict(rscopyingfilesoft, "%s", {e->Name}))
            job.RaiseReport(*t);
        const QString dest = target + '/' + QFileInfo(e->IsoFileName).fileName();
        ok = CopyOrReport(job, src, [&] { CopyFileProgress(job, src, dest); }) && ok;
    }
    LogLine("Extracted list useful software");
    return ok;
}

bool CopyExtraFiles(RuleContext& job)
{
    const QString target = job.BuildRoot() + "Extra/";
    QDir().mkpath(target);
    // The same reading GetExtraFilesSize sums up, so the space check counts
    // exactly what is copied here.
    const ExtraPersonalPaths extra = ReadExtraPersonalPaths(job.AppFolder() + "/CFG/extra.ini");
    bool ok = true;
    for (const QString& path : extra.files) {
        if (auto t = FormatResStrict(rscopyingfileextra, "%s", {path}))
            job.RaiseStatus(" " + *t);
        const QString dest = target + QFileInfo(path).fileName();
        ok = CopyOrReport(job, path, [&] { CopyFileProgress(job, path, dest); }) && ok;
    }
    for (const QString& folder : extra.folders)
        ok = CopyOrReport(job, folder, [&] { CopyExtraFolder(job, folder); }) && ok;
    return ok;
}

QString ResolveMenuText(const Software& entry, const QString& value, const QString& isoNameOverride)
{
    QString isoName = isoNameOverride.isEmpty() ? entry.IsoFileName : isoNameOverride;
    isoName.replace(' ', '-');
    // A drive record only exists for USB jobs: every entry, with or without a
    // base entry, takes the USB half of its own extraction folder.
    QString text = FillPlaceholders(value, {{"DirEstrazione", UsbHalf(entry.DirEstrazione)},
                                            {"NomeSoftware", entry.NomeSoftware},
                                            {"name_software", entry.Name},
                                            {"NomeISO", isoName},
                                            {"NomeFileIso", entry.IsoFileName},
                                            {"ID-ISO-Windows.cfg", entry.ID + ".cfg"}});
    return FillExtraFileName(entry, text);
}

namespace {

void AddText(pugi::xml_node parent, const char* name, const QString& text)
{
    parent.append_child(name).append_child(pugi::node_pcdata).set_value(text.toUtf8().constData());
}

bool IsMenuRule(const QString& name)
{
    return name == "PathMenuUSB" || name == "PathMenuEFI" || name == "CreaMenuGRUB2";
}

bool WindowsEfiTextPresent(const Software& e, const QString& root, const QString& tempFolder)
{
    const QString txt = e.ID + ".txt";
    for (const QString& p : {tempFolder + "/sources/" + txt, tempFolder + "/" + e.DirEstrazione + "/" + txt,
                             root + "sources/" + txt, root + e.DirEstrazione + "/" + txt})
        if (QFileInfo(p).isFile())
            return true;
    return false;
}

} // namespace

namespace {

// The image name the user set for the record (CFG/TestoNomeISO.txt: its
// last line), empty without one.
QString IsoNameOverride(const QString& nameFile)
{
    QString isoOverride;
    if (!QFileInfo::exists(nameFile))
        return isoOverride;
    QFile f(nameFile);
    if (f.open(QIODevice::ReadOnly)) {
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast(); // the line end of the last line
        if (!lines.isEmpty())
            isoOverride = lines.last();
        if (isoOverride.endsWith('\r'))
            isoOverride.chop(1);
    }
    LogLine("Trovato valore NomeFileISO=" + isoOverride);
    return isoOverride;
}

// A record failure: said in the report, the day log and error.log.
void RecordFailure(RecordResult& result, const Said& error, const QString& driveRoot, const StepEvents& ev)
{
    result.ok = false;
    result.error = error.shown;
    ShowAndLog(ev.Report, error, driveRoot);
}

// Reads the drive's record into doc; false (and why in result) when it is
// there but unreadable or of another kind.
bool LoadRecord(const QString& xmlPath, const QString& driveRoot, pugi::xml_document& doc, RecordResult& result,
                const StepEvents& ev)
{
    if (!QFileInfo::exists(xmlPath))
        return true;
    QFile f(xmlPath);
    QString why;
    if (!f.open(QIODevice::ReadOnly) || !ParseXml(f.readAll(), doc, &why)) {
        // Writing now would replace the drive's memory with this job's
        // entries alone, and the copy would then overwrite the backup too:
        // keep both files and tell the user.
        Said error = Say(rsrecordunreadable, "%s", {xmlPath});
        if (!why.isEmpty())
            error = error + " (" + why + ")";
        RecordFailure(result, error, driveRoot, ev);
        return false;
    }
    if (const Said shape = ForeignTopElement(doc, "ISOs"); !shape.isEmpty()) {
        // A document of another kind would get a second top element that
        // no reader sees: keep the file as it is and say why.
        RecordFailure(result, Say(rsrecordforeign, "%s %s", {xmlPath, shape}), driveRoot, ev);
        return false;
    }
    return true;
}

bool Listed(const pugi::xml_node& top, const QByteArray& id)
{
    for (pugi::xml_node n : top.children())
        if (n.type() == pugi::node_element && id == n.first_attribute().value())
            return true;
    return false;
}

// One entry's element: its fields, and the menu texts of its own rules and
// of its base entry's (which join its rules).
void AppendEntry(pugi::xml_node& top, Software& e, const SoftwareList& catalogDer, const QString& driveRoot,
                 const QString& tempFolder, const QString& isoOverride)
{
    pugi::xml_node sw = top.append_child("software");
    sw.append_attribute("ID").set_value(e.ID.toUtf8().constData());
    // The base-entry name as the job left it; empty when the entry has
    // none. A Windows entry of the boot-tool kind may carry one that names
    // no base entry: the menus rebuilt from this record need it to give the
    // entry its sub-menu, as the job's own menus do.
    sw.append_attribute("Der").set_value(e.Derivata.toUtf8().constData());
    AddText(sw, "nameIso", e.NameISO);
    AddText(sw, "nameXML", e.CatalogFile);
    AddText(sw, "version", e.Version);
    if (e.HasTipo)
        AddText(sw, "tipo", e.Tipo);
    if (e.Derivata.contains("tivanel", Qt::CaseInsensitive)) {
        AddText(sw, "name", e.Name);
        AddText(sw, "BCD", e.NomeBCD);
        AddText(sw, "SRC", e.DirEstrazione);
        AddText(sw, "EFI", "efi/" + e.NomeSoftware);
    }
    if (e.IsDerived) {
        for (const SoftwarePtr& base : catalogDer) {
            if (base->Name != e.Derivata)
                continue;
            for (const Rule& r : base->Rules)
                if (IsMenuRule(r.Name))
                    e.Rules.append(r);
            break;
        }
    }
    const bool windowsInstaller = e.Derivata.contains("Windows_installer_DER", Qt::CaseInsensitive);
    for (const Rule& r : e.Rules) {
        if (!IsMenuRule(r.Name))
            continue;
        if (windowsInstaller && r.Name == "PathMenuEFI" && !WindowsEfiTextPresent(e, driveRoot, tempFolder))
            continue;
        AddText(sw, r.Name.toUtf8().constData(), ResolveMenuText(e, r.Value, isoOverride));
        buildsteps::StepPause(200);
    }
}

} // namespace

RecordResult UpdateSoftwareXml(const QString& appDir, SoftwareList& isoList, const SoftwareList& catalogDer,
                               const QString& driveRoot, const QString& tempFolder, const StepEvents& ev)
{
    RecordResult result;
    const QString nameFile = appDir + "/CFG/TestoNomeISO.txt";
    const QString isoOverride = IsoNameOverride(nameFile);
    LogLine("Update software.xml");

    const QString folder = driveRoot + "VELKO/";
    const QString xmlPath = folder + "software.xml";

    // Read once, every entry added, written once: the record is committed
    // in one rename, all of this job's entries or none.
    pugi::xml_document doc;
    bool readable = !isoList.isEmpty();
    if (readable)
        readable = LoadRecord(xmlPath, driveRoot, doc, result, ev);
    pugi::xml_node top = doc.child("ISOs");
    if (readable && !top)
        top = doc.append_child("ISOs");
    for (const SoftwarePtr& ep : readable ? isoList : SoftwareList{}) {
        if (Listed(top, ep->ID.toUtf8()))
            continue;
        AppendEntry(top, *ep, catalogDer, driveRoot, tempFolder, isoOverride);
        ++result.added;
    }
    if (readable) {
        QString why;
        const QByteArray text = WriteXmlDocument(doc);
        // Reached from the drive's handle: a VELKO folder swapped for a
        // link fails the save rather than leading it elsewhere.
        if (!SaveFileBeneath(driveRoot, QStringLiteral("VELKO/software.xml"), text, &why) ||
            !SaveFileBeneath(driveRoot, QStringLiteral("VELKO/software.xml.back"), text, &why))
            RecordFailure(result, Say(rsrecordnotwritten, "%s", {why}), driveRoot, ev);
    }
    RemoveBeneath(appDir, QStringLiteral("CFG/TestoNomeISO.txt"), Removing::File);
    return result;
}

} // namespace driverecord
