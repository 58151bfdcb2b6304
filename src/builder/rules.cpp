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
        const QString text = FormatRes(rsErrShortValue, "%s %s", {name, value});
        throw RuleFault(text.toStdString());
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

PreparedRule PrepareRule(const RuleContext& job, const Software& entry, const QString& name, const QString& value)
{
    PreparedRule r;
    r.name = name;
    if (name == "TestoDaSostPer" && job.Persistence && !entry.PersistenceSize.isEmpty())
        r.name = "TestoDaSost";
    if (name == "CreaPersistenza" && (!job.Persistence || entry.PersistenceSize.isEmpty()))
        r.name = "_CreaPersistenza";
    if (name == "EseguiBatch1" || name == "EseguiBatch2")
        r.name = "EseguiBatch";

    static const QStringList keepAsWritten = {"TestoDaSost", "EseguiBatch", "ScriviIni", "CercaVolume",
                                              "AggiungiTesto"};
    r.value = keepAsWritten.contains(r.name) ? value : NormalisePath(value);
    r.fields = SplitRuleValue(r.value);
    r.index = IndexOfText(r.name, RuleNames());
    if (r.index < 0)
        return r;
    r.runs = true;

    const QStringList& f = r.fields;
    const QString iso = IsoFileOf(entry);
    auto need = [&](int n) { NeedFields(r.name, r.value, f, n); };
    switch (r.index) {
    case opExtract:
        need(2);
        r.args = {iso, f[0], f[1], f.size() == 3 ? f[2] : QString()};
        break;
    case opTestoDaSost: {
        need(4);
        QStringList a = f.mid(0, 4);
        a[0] = NormalisePath(a[0]);
        a[1] = NormalisePath(a[1]);
        for (QString& x : a)
            x = FillPlaceholders(x, {{"NomeFileISO", entry.IsoFileName}, {"NomeSoftware", entry.Name}});
        r.args = a;
        break;
    }
    case opFileCopy:
    case opFileMove:
    case opFileRename:
    case opDirMovei386:
    case opCopyIDFromFile:
    case opPrendiValore:
    case opSostituisciVolume:
    case opDirMove:
        need(2);
        r.args = {f[0], f[1]};
        break;
    case opDirCreate:
    case opDirRemove:
        r.args = {r.value};
        break;
    case opCopyImage:
        r.args = {iso, r.value};
        break;
    case opExtractFromFile:
    case opExtractFromFileTemp:
        r.args = FillTo(f, 4).mid(0, 4);
        break;
    case opCercaVolume:
        need(3);
        r.args = {NormalisePath(f[0]), f[1], f[2]};
        break;
    case opIsoHybrid: {
        need(2);
        QStringList a = f;
        if (a.size() == 2)
            a << "1";
        SafeStrToInt(a[2]); // read as a number and otherwise unused
        r.args = {a[0], a[1]};
        break;
    }
    case opCopyFilesDaCartellaISO: {
        need(1);
        const QString folder = iso.left(iso.lastIndexOf('/') + 1);
        const QString sub = f.size() == 2 ? f[1] : QString();
        r.args = {f[0] == "NomeFileISO" ? iso : folder + f[0], sub};
        break;
    }
    case opEseguiBatch: {
        need(3);
        QStringList a = f;
        a[2] = FillPlaceholders(a[2], {{"ValoreDevice", job.ValoreDevice}, {"ValoreIdentifier", job.ValoreIdentifier}});
        r.args = FillTo(a, 4).mid(0, 4);
        break;
    }
    case opFileRemove:
        r.args = {FillPlaceholders(r.value, {{"NomeFileIso", entry.IsoFileName}})};
        break;
    case opScriviIni:
        need(4);
        r.args = {NormalisePath(f[0]), f[1], f[2], f[3]};
        break;
    case opDeleteINI:
        need(3);
        r.args = {NormalisePath(f[0]), f[1], f[2]};
        break;
    case opAggiungiTesto:
        need(3);
        r.args = {FillPlaceholders(f[0], {{"NomeFileISO", entry.IsoFileName}}), QString::number(SafeStrToInt(f[1])),
                  FillPlaceholders(f[2], {{"NomeFileISO", entry.IsoFileName}})};
        break;
    case opMenuEuristico:
        r.runs = job.EfiMenu && job.FileSystem.toUpper() != "NTFS";
        if (r.runs) {
            need(2);
            r.args = {f[0], f[1]};
        }
        break;
    case opCreaPersistenza: {
        need(3);
        QString file = f[0];
        if (file.contains("overlay", Qt::CaseInsensitive))
            file += "-VELKO-" + job.Uuid;
        r.args = {file, entry.PersistenceSize, f[1], f[2], entry.PersistenceOverwrite ? "1" : "0"};
        break;
    }
    case opMenuGrub2ToSyslinux:
        need(2);
        r.args = {f[0], f[1]};
        break;
    case opPreparaMiniISO:
    case opMiniIsoXP:
        r.runs = false;
        break;
    }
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
} // namespace

bool ExecuteRule(RuleContext& job, Software& entry, const QString& name, const QString& value)
{
    bool result = true;
    const PreparedRule r = PrepareRule(job, entry, name, value);
    if (!r.runs)
        return result;
    // A 7z run asks for itself, folder by folder.
    if (r.index != opExtract)
        job.AwaitBootFiles();
    const QStringList& a = r.args;
    switch (r.index) {
    case opExtract: {
        // The first image need not wait for the 7z run that checks all the
        // images: one that looks like a disc is extracted meanwhile.
        const QString image = ReplacePathUsb(job, a[0]);
        const bool verdictAfter = DiscVerdictMayFollow(job, image);
        if (!verdictAfter)
            RequireDiscImage(job, image);
        result = ExtractWith7z(job, a[0], a[1], a[2], a[3]);
        if (verdictAfter)
            RequireDiscImage(job, image);
        break;
    }
    case opTestoDaSost: {
        const QString fileName = a[0].mid(a[0].lastIndexOf('/') + 1);
        if (fileName.contains('*'))
            ReplaceTextWildcard(job, a[0], a[1], a[2], a[3]);
        else
            ReplaceTextInFile(job, a[0], a[1], a[2], a[3]);
        break;
    }
    case opFileCopy:
        CopyOneFile(job, a[0], a[1]);
        break;
    case opDirCreate:
        CreateFolder(job, a[0]);
        break;
    case opDirMove:
        // The source goes only when its copy went through.
        if (CopyFolder(job, a[0], a[1]))
            RemoveFolder(job, a[0]);
        break;
    case opDirRemove:
        RemoveFolder(job, a[0]);
        break;
    case opExtractFromFile: {
        // The archive may lie below the build root ("Path_USB"), beside the
        // entry's ISO, or in the program folder (a relative path, as the
        // program runs there); nowhere else.
        QString archive = ReplacePathUsb(job, a[0]);
        if (!archive.startsWith('/'))
            archive = job.AppFolder() + "/" + archive;
        QStringList areas = {job.BuildRoot(), job.AppFolder()};
        if (!entry.IsoPath.isEmpty())
            areas << entry.IsoPath;
        if (const auto ok = ConfineAbsolute(job, archive, areas, PathKind::StrictlyBelow, r.name))
            ExtractWith7z(job, *ok, a[1], a[2], a[3]);
        break;
    }
    case opCercaVolume: {
        const QString fileName = a[0].mid(a[0].lastIndexOf('/') + 1);
        if (fileName.contains('*'))
            ChangeVolumeLabelWildcard(job, a[0], a[1], a[2]);
        else
            ChangeVolumLabel(job, a[0], a[1], a[2]);
        break;
    }
    case opCopyIDFromFile:
        CopyUuidFromFile(job, a[0], a[1]);
        break;
    case opCopyImage:
        CopyIsoImage(job, a[0], a[1]);
        break;
    case opIsoHybrid:
        PrepareIsoHybrid(job, entry, a[0], a[1]);
        break;
    case opCopyFilesDaCartellaISO: {
        // Only what lies beside the entry's ISO file may be copied.
        const QString iso = IsoFileOf(entry);
        const QString folder = iso.left(iso.lastIndexOf('/') + 1);
        if (const auto source = ConfineAbsolute(job, a[0], {folder}, PathKind::StrictlyBelow, r.name))
            CopyFilesFromIsoFolder(job, *source, a[1]);
        if (r.fields[0] == "NomeFileISO") {
            // The drive record would take a non-empty line as the ISO name of
            // every entry of the job, so the line is left empty.
            const QString path = job.AppFolder() + "/CFG/TestoNomeISO.txt";
            QDir().mkpath(job.AppFolder() + "/CFG");
            SaveTextLines(path, {QString()});
        }
        break;
    }
    case opFileMove:
        MoveOneFile(job, a[0], a[1]);
        break;
    case opEseguiBatch:
        RunBatch(job, a[0], a[1], a[2], a[3]);
        break;
    case opPrendiValore:
        TakeBcdValue(job, a[0], a[1]);
        break;
    case opFileRename:
        RenameOneFile(job, a[0], a[1]);
        break;
    case opFileRemove:
        RemoveOneFile(job, a[0]);
        break;
    case opScriviIni:
        WriteIniText(job, a[0], a[1], a[2], a[3]);
        break;
    case opDirMovei386:
        MoveI386Folder(job, a[0], a[1]);
        break;
    case opAggiungiTesto:
        AppendText(job, a[0], a[1].toInt(), a[2]);
        break;
    case opDeleteINI:
        DeleteIniText(job, a[0], a[1], a[2]);
        break;
    case opExtractFromFileTemp:
        ExtractFromTemp(job, a[0], a[1], a[2], a[3]);
        break;
    case opSostituisciVolume:
        ReplaceSearchVolume(job, a[0], a[1]);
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
    default:
        break;
    }
    return result;
}

void MissingRulePrimitive(RuleContext& job, const QString& operation)
{
    const QString line = FormatRes(rsErrNotAvailable, "%s", {operation});
    job.RaiseReport(line);
    RuleErrorLog(job, line);
    LogLine(line);
}
