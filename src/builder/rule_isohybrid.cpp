#include "builder/rule_messages.h"
#include "builder/rules.h"
#include "core/cipher.h"
#include "core/file_primitives.h"
#include "core/keys.h"
#include "core/logs.h"
#include "core/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Empties the folder of fd of files and links, through handles (each folder
// below opened from its parent's without following a link); the folders
// stay.
void RemoveFilesBelow(int fd, int depth = 0)
{
    for (const QByteArray& name : NamesInFolder(fd).value_or(QList<QByteArray>())) {
        struct stat st {};
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(st.st_mode))
            ::unlinkat(fd, name.constData(), 0);
        else if (const UniqueFd below = OpenFolderAt(fd, name); below.Valid() && depth < 64)
            RemoveFilesBelow(below.Get(), depth + 1);
    }
}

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

void PrepareIsoHybrid(RuleContext& job, Software& entry, const QString& command, const QString& members)
{
    if (entry.IsoPath.isEmpty())
        return;
    QString isoPath = entry.IsoPath;
    if (!isoPath.endsWith('/'))
        isoPath += '/';
    const QString outer = isoPath + entry.IsoFileName;
    const QString temp = isoPath + "tempFold";
    // tempFold itself must be a real folder beside the ISO, not a link to
    // somewhere whose files would then be emptied.
    if (QFileInfo(temp).isSymLink()) {
        ReportRefusedPath(job, "IsoHybrid", temp);
        return;
    }
    // What an earlier entry left there goes, relative to the ISO folder's
    // handle and through handles below it, never through a link.
    // The ISO folder may be a team's: tempFold is used only through the
    // handle taken here, 7z writes in it entered through that handle, and
    // the inner image is chosen from its listing through handles, so
    // tempFold swapped for a link meanwhile gets nothing written through it.
    const UniqueFd isoFolder = OpenFolder(isoPath);
    const UniqueFd fd = isoFolder.Valid() ? MakeFoldersBeneath(isoFolder.Get(), QStringLiteral("tempFold"))
                                          : UniqueFd();
    if (!fd.Valid()) {
        ReportRefusedPath(job, "IsoHybrid", temp);
        return;
    }
    RemoveFilesBelow(fd.Get());
    ExtractWith7zProgress(job, outer, command, members, temp, fd.Get());
    QStringList files;
    for (const QString& rel : FilesBeneath(fd.Get()).value_or(QStringList()))
        files << temp + "/" + rel;
    const QString chosen = ChooseInnerImage(files);
    if (chosen.isEmpty())
        return;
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
