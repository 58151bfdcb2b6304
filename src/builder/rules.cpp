#include "builder/rules.h"
#include "bootmenu/menu_conversion.h"
#include "builder/rule_messages.h"
#include "core/logs.h"
#include "core/utils.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {
enum Op {
    opExtract,
    opTestoDaSost,
    opFileCopy,
    opDirCreate,
    opDirMove,
    opDirRemove,
    opExtractFromFile,
    opCercaVolume,
    opCopyIDFromFile,
    opCopyImage,
    opIsoHybrid,
    opCopyFilesDaCartellaISO,
    opFileMove,
    opEseguiBatch,
    opPrendiValore,
    opFileRename,
    opFileRemove,
    opScriviIni,
    opDirMovei386,
    opPreparaMiniISO,
    opAggiungiTesto,
    opDeleteINI,
    opExtractFromFileTemp,
    opMiniIsoXP,
    opSostituisciVolume,
    opMenuEuristico,
    opCreaPersistenza,
    opMenuGrub2ToSyslinux,
};

void NeedFields(const QString& name, const QString& value, const QStringList& fields, int count)
{
    if (fields.size() < count) {
        throw RuleFault(Say(rsErrShortValue, "%s %s", {name, value}));
    }
}

QStringList FillTo(QStringList f, int n)
{
    while (f.size() < n)
        f << QString();
    return f;
}

QString IsoFileOf(const Software& e) { return e.IsoPath + e.IsoFileName; }
} // namespace

const QStringList& RuleNames()
{
    static const QStringList names = {"Extract",
                                      "TestoDaSost",
                                      "FileCopy",
                                      "DirCreate",
                                      "DirMove",
                                      "DirRemove",
                                      "ExtractFromFile",
                                      "CercaVolume",
                                      "CopyIDFromFile",
                                      "CopyImage",
                                      "IsoHybrid",
                                      "CopyFilesDaCartellaISO",
                                      "FileMove",
                                      "EseguiBatch",
                                      "PrendiValore",
                                      "FileRename",
                                      "FileRemove",
                                      "ScriviIni",
                                      "DirMovei386",
                                      "PreparaMiniISO",
                                      "AggiungiTesto",
                                      "DeleteINI",
                                      "ExtractFromFileTemp",
                                      "MiniIsoXP",
                                      "SostituisciVolume",
                                      "MenuEuristico",
                                      "CreaPersistenza",
                                      "MenuGrub2ToSyslinux"};
    return names;
}

QString NormalisePath(QString text)
{
    text.replace('\\', '/');
    // One pass from the left: "///" becomes "//" the way the rule engine
    // always did it.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            out += '/';
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

QStringList SplitWords(const QString& text) { return SplitFields(text, {' '}, {' '}); }

namespace {
// The row a rule name stands for: the persistence rows run only where the
// job and the entry ask for persistence, the numbered batch rows are one.
QString EffectiveRuleName(const RuleContext& job, const Software& entry, const QString& name)
{
    if (name == "TestoDaSostPer" && job.Persistence && !entry.PersistenceSize.isEmpty())
        return QStringLiteral("TestoDaSost");
    if (name == "CreaPersistenza" && (!job.Persistence || entry.PersistenceSize.isEmpty()))
        return QStringLiteral("_CreaPersistenza");
    if (name == "EseguiBatch1" || name == "EseguiBatch2")
        return QStringLiteral("EseguiBatch");
    return name;
}

void NeedFields(const PreparedRule& r, int count) { NeedFields(r.name, r.value, r.fields, count); }

// The rows whose arguments are their own fields, a few paths normalised:
// false for any other row.
bool FieldArgs(PreparedRule& r, const QString& iso)
{
    const QStringList& f = r.fields;
    switch (r.index) {
    case opExtract:
        NeedFields(r, 2);
        r.args = {iso, f[0], f[1], f.size() == 3 ? f[2] : QString()};
        return true;
    case opFileCopy:
    case opFileMove:
    case opFileRename:
    case opDirMovei386:
    case opCopyIDFromFile:
    case opPrendiValore:
    case opSostituisciVolume:
    case opDirMove:
    case opMenuGrub2ToSyslinux:
        NeedFields(r, 2);
        r.args = {f[0], f[1]};
        return true;
    case opDirCreate:
    case opDirRemove:
        r.args = {r.value};
        return true;
    case opCopyImage:
        r.args = {iso, r.value};
        return true;
    case opExtractFromFile:
    case opExtractFromFileTemp:
        r.args = FillTo(f, 4).mid(0, 4);
        return true;
    case opCercaVolume:
    case opDeleteINI:
        NeedFields(r, 3);
        r.args = {NormalisePath(f[0]), f[1], f[2]};
        return true;
    case opScriviIni:
        NeedFields(r, 4);
        r.args = {NormalisePath(f[0]), f[1], f[2], f[3]};
        return true;
    }
    return false;
}

// TestoDaSost: file, search text, replacement and one more field, the
// entry's ISO name and display name filled in.
QStringList TextReplaceArgs(const PreparedRule& r, const Software& entry)
{
    NeedFields(r, 4);
    QStringList a = r.fields.mid(0, 4);
    a[0] = NormalisePath(a[0]);
    a[1] = NormalisePath(a[1]);
    for (QString& x : a)
        x = FillPlaceholders(x, {{"NomeFileISO", entry.IsoFileName}, {"NomeSoftware", entry.Name}});
    return a;
}

// The rows whose arguments take the entry's or the job's values.
void EntryArgs(PreparedRule& r, const RuleContext& job, const Software& entry, const QString& iso)
{
    const QStringList& f = r.fields;
    switch (r.index) {
    case opTestoDaSost:
        r.args = TextReplaceArgs(r, entry);
        break;
    case opIsoHybrid:
        NeedFields(r, 2);
        if (f.size() > 2)
            SafeStrToInt(f[2]); // read as a number and otherwise unused
        r.args = {f[0], f[1]};
        break;
    case opCopyFilesDaCartellaISO:
        NeedFields(r, 1);
        r.args = {f[0] == "NomeFileISO" ? iso : iso.left(iso.lastIndexOf('/') + 1) + f[0],
                  f.size() == 2 ? f[1] : QString()};
        break;
    case opEseguiBatch: {
        NeedFields(r, 3);
        QStringList a = f;
        a[2] = FillPlaceholders(a[2], {{"ValoreDevice", job.ValoreDevice}, {"ValoreIdentifier", job.ValoreIdentifier}});
        r.args = FillTo(a, 4).mid(0, 4);
        break;
    }
    case opFileRemove:
        r.args = {FillPlaceholders(r.value, {{"NomeFileIso", entry.IsoFileName}})};
        break;
    case opAggiungiTesto:
        NeedFields(r, 3);
        r.args = {FillPlaceholders(f[0], {{"NomeFileISO", entry.IsoFileName}}), QString::number(SafeStrToInt(f[1])),
                  FillPlaceholders(f[2], {{"NomeFileISO", entry.IsoFileName}})};
        break;
    case opMenuEuristico:
        r.runs = job.EfiMenu && job.FileSystem.toUpper() != "NTFS";
        if (r.runs) {
            NeedFields(r, 2);
            r.args = {f[0], f[1]};
        }
        break;
    case opCreaPersistenza: {
        NeedFields(r, 3);
        QString file = f[0];
        if (file.contains("overlay", Qt::CaseInsensitive))
            file += "-VELKO-" + job.Uuid;
        r.args = {file, entry.PersistenceSize, f[1], f[2], entry.PersistenceOverwrite ? "1" : "0"};
        break;
    }
    case opPreparaMiniISO:
    case opMiniIsoXP:
        r.runs = false;
        break;
    }
}
} // namespace

PreparedRule PrepareRule(const RuleContext& job, const Software& entry, const QString& name, const QString& value)
{
    PreparedRule r;
    r.name = EffectiveRuleName(job, entry, name);
    static const QStringList keepAsWritten = {"TestoDaSost", "EseguiBatch", "ScriviIni", "CercaVolume",
                                              "AggiungiTesto"};
    r.value = keepAsWritten.contains(r.name) ? value : NormalisePath(value);
    r.fields = SplitRuleValue(r.value);
    r.index = IndexOfText(r.name, RuleNames());
    if (r.index < 0)
        return r;
    r.runs = true;
    const QString iso = IsoFileOf(entry);
    if (!FieldArgs(r, iso))
        EntryArgs(r, job, entry, iso);
    return r;
}

namespace {
// The menu conversions work below the build root, for the tree the job makes.
ConversionJob ConversionOf(RuleContext& job)
{
    return ConversionJob{job.BuildRoot(), job.Mode() == "ISO" ? MenuTree::Iso : MenuTree::Usb,
                         [&job](const QString& line) { job.RaiseReport(line); }, job.Program.endpoints.homePageUrl,
                         [&job](const QString& path) { job.Laid(path); }};
}

// The first image need not wait for the 7z run that checks all the images:
// one that looks like a disc is extracted meanwhile.
bool ExtractRule(RuleContext& job, const QStringList& a)
{
    const QString image = ReplacePathUsb(job, a[0]);
    // Without its image nothing of the entry can come: it fails here, with
    // the reason the rest of its rules would only hide.
    if (!QFileInfo(image).isFile())
        throw RuleFault(Say(rsErrExtractNotFound, "%s", {image}));
    const bool verdictAfter = DiscVerdictMayFollow(job, image);
    if (!verdictAfter)
        RequireDiscImage(job, image);
    const bool result = ExtractWith7z(job, a[0], a[1], a[2], a[3]);
    if (verdictAfter)
        RequireDiscImage(job, image);
    return result;
}

// The archive may lie below the build root ("Path_USB"), beside the entry's
// ISO, or in the program folder (a relative path, as the program runs
// there); nowhere else.
void ExtractFromFileRule(RuleContext& job, const Software& entry, const PreparedRule& r)
{
    const QStringList& a = r.args;
    QString archive = ReplacePathUsb(job, a[0]);
    if (!archive.startsWith('/'))
        archive = MapIsoHybridFolder(job, job.AppFolder() + "/" + archive);
    QStringList areas = {job.BuildRoot(), job.AppFolder()};
    if (!entry.IsoPath.isEmpty())
        areas << entry.IsoPath;
    if (const auto ok = ConfineAbsolute(job, archive, areas, PathKind::StrictlyBelow, r.name))
        ExtractWith7z(job, *ok, a[1], a[2], a[3]);
}

// Only what lies beside the entry's ISO file may be copied.
void CopyFromIsoFolderRule(RuleContext& job, const Software& entry, const PreparedRule& r)
{
    const QString iso = IsoFileOf(entry);
    const QString folder = iso.left(iso.lastIndexOf('/') + 1);
    if (const auto source = ConfineAbsolute(job, r.args[0], {folder}, PathKind::StrictlyBelow, r.name))
        CopyFilesFromIsoFolder(job, *source, r.args[1]);
    if (r.fields[0] == "NomeFileISO") {
        // The drive record would take a non-empty line as the ISO name of
        // every entry of the job, so the line is left empty.
        const QString path = job.AppFolder() + "/CFG/TestoNomeISO.txt";
        QDir().mkpath(job.AppFolder() + "/CFG");
        SaveTextLines(path, {QString()});
    }
}

// A name with "*" in its file part stands for every file it matches.
bool NamesManyFiles(const QString& path) { return path.mid(path.lastIndexOf('/') + 1).contains('*'); }

// The rows on files and folders of the build: false for any other row.
bool RunFileRule(RuleContext& job, const QStringList& a, int index)
{
    switch (index) {
    case opFileCopy:
        CopyOneFile(job, a[0], a[1]);
        return true;
    case opDirCreate:
        CreateFolder(job, a[0]);
        return true;
    case opDirMove:
        // The source goes only when its copy went through.
        if (CopyFolder(job, a[0], a[1]))
            RemoveFolder(job, a[0]);
        return true;
    case opDirRemove:
        RemoveFolder(job, a[0]);
        return true;
    case opFileMove:
        MoveOneFile(job, a[0], a[1]);
        return true;
    case opFileRename:
        RenameOneFile(job, a[0], a[1]);
        return true;
    case opFileRemove:
        RemoveOneFile(job, a[0]);
        return true;
    case opDirMovei386:
        MoveI386Folder(job, a[0], a[1]);
        return true;
    }
    return false;
}

// The rows that change text in files of the build: false for any other row.
bool RunTextRule(RuleContext& job, const QStringList& a, int index)
{
    switch (index) {
    case opTestoDaSost:
        if (NamesManyFiles(a[0]))
            ReplaceTextWildcard(job, a[0], a[1], a[2], a[3]);
        else
            ReplaceTextInFile(job, a[0], a[1], a[2], a[3]);
        return true;
    case opCercaVolume:
        if (NamesManyFiles(a[0]))
            ChangeVolumeLabelWildcard(job, a[0], a[1], a[2]);
        else
            ChangeVolumLabel(job, a[0], a[1], a[2]);
        return true;
    case opCopyIDFromFile:
        CopyUuidFromFile(job, a[0], a[1]);
        return true;
    case opPrendiValore:
        TakeBcdValue(job, a[0], a[1]);
        return true;
    case opScriviIni:
        WriteIniText(job, a[0], a[1], a[2], a[3]);
        return true;
    case opAggiungiTesto:
        AppendText(job, a[0], a[1].toInt(), a[2]);
        return true;
    case opDeleteINI:
        DeleteIniText(job, a[0], a[1], a[2]);
        return true;
    case opSostituisciVolume:
        ReplaceSearchVolume(job, a[0], a[1]);
        return true;
    }
    return false;
}

// The rows that work with the entry's image, tools or menus.
void RunEntryRule(RuleContext& job, Software& entry, const PreparedRule& r)
{
    const QStringList& a = r.args;
    switch (r.index) {
    case opExtractFromFile:
        ExtractFromFileRule(job, entry, r);
        break;
    case opCopyImage:
        CopyIsoImage(job, a[0], a[1]);
        break;
    case opIsoHybrid:
        PrepareIsoHybrid(job, entry, a[0], a[1]);
        break;
    case opCopyFilesDaCartellaISO:
        CopyFromIsoFolderRule(job, entry, r);
        break;
    case opEseguiBatch:
        RunBatch(job, a[0], a[1], a[2], a[3]);
        break;
    case opExtractFromFileTemp:
        ExtractFromTemp(job, a[0], a[1], a[2], a[3]);
        break;
    case opMenuEuristico:
        HeuristicGrubMenu(ConversionOf(job), entry, a[0], a[1]);
        break;
    case opCreaPersistenza:
        CreatePersistenceFile(job, a[0], a[1], a[2], a[3], a[4] == "1");
        break;
    case opMenuGrub2ToSyslinux:
        Grub2ToSyslinuxMenu(ConversionOf(job), entry, a[0], a[1]);
        break;
    }
}
} // namespace

bool ExecuteRule(RuleContext& job, Software& entry, const QString& name, const QString& value)
{
    PreparedRule r = PrepareRule(job, entry, name, value);
    if (!r.runs)
        return true;
    // Stored catalogs name the IsoHybrid rule's work folder tempFold.
    for (QString& arg : r.args)
        arg = MapIsoHybridFolder(job, arg);
    if (r.index == opExtract)
        return ExtractRule(job, r.args);
    // A 7z run asks for itself, folder by folder.
    job.AwaitBootFiles();
    if (!RunFileRule(job, r.args, r.index) && !RunTextRule(job, r.args, r.index))
        RunEntryRule(job, entry, r);
    return true;
}

void MissingRulePrimitive(RuleContext& job, const QString& operation)
{
    job.Report(Say(rsErrNotAvailable, "%s", {operation}), ErrorLog::Append);
}
