#include "builder/rule_messages.h"
#include "builder/rules.h"
#include "core/cipher.h"
#include "core/file_primitives.h"
#include "core/keys.h"
#include "core/logs.h"
#include "core/process.h"
#include "core/run_mark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <vector>

// The work folders the job's IsoHybrid rules made, each with its folder's
// record, and the name stored catalogs know it by (tempFold beside the
// outer image). They stand until the job lets go of them.
struct IsoHybridFolders {
    struct Made {
        QString fixedPath; // <ISO folder>/tempFold, cleaned
        // Declared before the folder it names, so it goes after it.
        std::unique_ptr<runmark::FolderRecord> record;
        std::unique_ptr<PrivateFolder> folder;
    };
    std::vector<Made> made;
};

namespace {

// The file the entry is bound to after the extraction: the ISO candidate
// (largest when there are several), else the largest file, the first listed
// among equals. Files of size 0 are never bound: the entry keeps its outer image.
QString ChooseInnerImage(const QStringList& files)
{
    if (files.isEmpty())
        return {};
    QStringList candidates;
    for (const QString& f : files)
        if (f.endsWith(".iso"))
            candidates << f;
    if (files.size() == 1)
        return candidates.isEmpty() ? QString() : files[0];
    const QStringList& pool = candidates.isEmpty() ? files : candidates;
    QString best;
    qint64 bestSize = 0;
    for (const QString& f : pool) {
        const qint64 s = QFileInfo(f).size();
        if (best.isEmpty() ? s > 0 : s > bestSize) {
            best = f;
            bestSize = s;
        }
    }
    if (candidates.size() == 1)
        return candidates[0];
    return best;
}
} // namespace

QString MapIsoHybridFolder(const RuleContext& job, const QString& path)
{
    if (!job.IsoHybridWork || !path.startsWith('/'))
        return path;
    const QString clean = QDir::cleanPath(path);
    const auto& made = job.IsoHybridWork->made;
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        const QString& fixed = it->fixedPath;
        if (clean != fixed && !clean.startsWith(fixed + '/'))
            continue;
        QString mapped = it->folder->path() + clean.mid(fixed.size());
        if (path.endsWith('/') && !mapped.endsWith('/'))
            mapped += '/';
        return mapped;
    }
    return path;
}

void PrepareIsoHybrid(RuleContext& job, Software& entry, const QString& command, const QString& members)
{
    if (entry.IsoPath.isEmpty())
        return;
    QString isoPath = entry.IsoPath;
    if (!isoPath.endsWith('/'))
        isoPath += '/';
    const QString outer = isoPath + entry.IsoFileName;
    if (!QFileInfo(outer).isFile()) {
        RuleImageMissing(job, rsErrExtractNotFound, outer);
        return;
    }
    // The inner image goes to a private folder of this run beside the outer
    // one, never to a folder found by a fixed name: a folder the user (or
    // another writer of a team's ISO folder) put at "tempFold" is never
    // entered, emptied or removed. The folder is made from the ISO folder's
    // handle and used only once proven the one just made; 7z writes in it
    // entered through its handle, and the inner image is chosen from its
    // listing through handles. It stands until the job's end, so the
    // entry's later rules, and those of stored catalogs that name tempFold,
    // find the inner image there.
    const QString isoFolder = QDir::cleanPath(isoPath);
    const UniqueFd folderFd = OpenFolder(isoFolder);
    if (!folderFd.Valid())
        throw RuleFault(Say(rsworkfoldernotmade, "%s %s", {isoFolder + "/tempFold", SystemError(errno)}));
    IsoHybridFolders::Made made;
    made.fixedPath = isoFolder + "/tempFold";
    made.record = std::make_unique<runmark::FolderRecord>(folderFd.Get());
    if (made.record->Refused())
        throw RuleFault(made.record->Failure());
    made.folder = std::make_unique<PrivateFolder>(
        folderFd.Get(), isoFolder, QFileInfo(runmark::NameBeside(made.fixedPath, QStringLiteral("XXXXXX"))).fileName(),
        made.record.get());
    if (!made.folder->isValid())
        throw RuleFault(made.folder->Why());
    const QString temp = made.folder->path();
    ExtractWith7zProgress(job, outer, command, members, temp, made.folder->Fd());
    QStringList files;
    for (const QString& rel : FilesBeneath(made.folder->Fd()).value_or(QStringList()))
        files << temp + "/" + rel;
    const QString chosen = ChooseInnerImage(files);
    // Nothing to bind: the folder goes at once.
    if (chosen.isEmpty())
        return;
    if (!job.IsoHybridWork)
        job.IsoHybridWork = std::make_shared<IsoHybridFolders>();
    job.IsoHybridWork->made.push_back(std::move(made));
    entry.IsoPath = chosen.left(chosen.lastIndexOf('/') + 1);
    entry.IsoFileName = chosen.mid(chosen.lastIndexOf('/') + 1);
}

void BuildAutoExtraItem(RuleContext& job, const QString& isoFile)
{
    const QString root = job.BuildRoot();
    RunTool(job.SevenZipProgram(), {"x", "-y", "-ssc-", "-o" + root, "--", job.AppFolder() + "/VELKO_1", "_ISO_"});
    const QString boot = root + "_ISO_/BOOT/";
    const QString templ = boot + "VELKO.cod";
    const QFileInfo ti(templ);
    if (ti.isFile() && !ti.isSymLink()) {
        LogLine("Reading menu template " + templ);
        const QString& key = job.Program.keys.velkoCodKey;
        QStringList lines;
        for (const QString& cipherLine : ReadTextLines(templ)) {
            const QString plain = DecipherString(cipherLine.trimmed(), key);
            lines << AsByteText(plain.mid(1));
        }
        LogLine("Menu template deciphered");
        LogLine("Writing menu " + boot + "VELKO.EXT");
        try {
            SaveTextLines(boot + "VELKO.EXT", lines);
        } catch (const RuleFault& e) {
            LogLine("File handling error occurred. Reason: " + e.Text().english);
        }
        RemoveBeneath(root, QStringLiteral("_ISO_/BOOT/VELKO.cod"), Removing::File);
    }
    LogLine("Automatic Extra item from " + isoFile);
    const QString name = isoFile.mid(isoFile.lastIndexOf('/') + 1);
    if (!QFileInfo(isoFile).isFile()) {
        RuleImageMissing(job, rsErrIsoFolderNotFound, isoFile);
        return;
    }
    job.RaisePanel(Tr(rscopyisoinprogress), 1);
    const auto message = FormatResStrict(rscopyingfile, "%d %d %s", {1, 1, name});
    if (message)
        job.RaiseStatus(" " + *message);
    QDir().mkpath(root + "_ISO_");
    LogLine("Copy file in " + root + "/" + "_ISO_");
    job.RaiseReport(QString());
    if (message) {
        job.RaiseReport(" " + *message);
        LogLine(FormatEnglish(rscopyingfile, {1, 1, name}));
    }
    job.RaiseReport(QString());
    CopyFileProgress(job, isoFile, root + "_ISO_/" + name);
}
