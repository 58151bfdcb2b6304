#include "core/tools.h"
#include "core/program_settings.h"
#include "core/archive.h"
#include "core/drive_messages.h"
#include "core/file_primitives.h"
#include "core/program_context.h"
#include "core/logs.h"
#include "core/process.h"
#include "core/run_mark.h"
#include "core/utils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
QStringList CompleteLines(const QByteArray& output)
{
    // The last piece without a line feed is a line too: 7z ends its listing
    // with one, and nothing of it may be lost.
    return QString::fromUtf8(output).remove('\r').split('\n', Qt::SkipEmptyParts);
}

ToolResult RunSevenZipListing(const ProgramContext& ctx, const QStringList& args)
{
    return RunTool(ctx.sevenZip.isEmpty() ? SevenZipPath(ctx.appDir) : ctx.sevenZip, args, true, ctx.appDir);
}
} // namespace

bool EnsureWget(const ProgramContext& ctx, bool useSystemWget, const std::function<void(const QString&)>& showMessage)
{
    if (useSystemWget) {
        if (!QStandardPaths::findExecutable(QStringLiteral("wget")).isEmpty())
            return true;
        if (showMessage)
            showMessage(FormatRes(rssoftnfl, "%s %s", {QStringLiteral("Wget a"), QStringLiteral("wget")}));
        return false;
    }
    const QString folder = ctx.appDir + "/tools/wget";
    if (QFileInfo(folder).isDir())
        return true;
    ExtractArchiveFile(ctx, ctx.appDir + "/VELKO_1", QStringLiteral("wget_linux"), folder);
    if (!QFileInfo(folder).isDir()) {
        if (showMessage)
            showMessage(FormatRes(rssoftnfw, "%s", {QStringLiteral("Wget")}));
        return false;
    }
    // Instead of a world-writable "chmod -R 777": the owner may run and change the tool; nobody
    // else may change it.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QFile::setPermissions(folder, QFile::Permissions(0x7755));
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isSymLink())
            QFile::setPermissions(it.filePath(), QFile::Permissions(0x7755));
    }
    RemoveBeneath(ctx.appDir, QStringLiteral("tools/wget/wget_linux"));
    return true;
}

QString QemuProgramName(const QString& appDir)
{
    return ProgramSettings(appDir).Read(Setting::Qemu64) ? QStringLiteral("qemu-system-x86_64")
                                                         : QStringLiteral("qemu-system-i386");
}

bool QemuAvailable(const QString& appDir) { return !QStandardPaths::findExecutable(QemuProgramName(appDir)).isEmpty(); }

namespace {
// "7z t" of archive (a path, or a name relative to the folder of workFd).
bool SevenZipTestPasses(const ProgramContext& ctx, const QString& archive, int workFd)
{
    ProcessRunner r;
    r.SetProgram(ctx.sevenZip.isEmpty() ? SevenZipPath(ctx.appDir) : ctx.sevenZip);
    r.SetArguments({QStringLiteral("t"), archive.startsWith('-') ? "./" + archive : archive});
    r.SetMergeChannels(false);
    if (workFd >= 0)
        r.SetWorkingFolder(workFd);
    else if (!ctx.appDir.isEmpty())
        r.SetWorkingDirectory(ctx.appDir);
    if (!r.Start())
        return false;
    const QByteArray needle("everything");
    QByteArray carry;
    bool found = false;
    r.ReadAll([&](const QByteArray& chunk) {
        // Keep the end of the previous chunk in front: the word may be cut.
        const QByteArray window = carry + chunk.toLower();
        if (window.contains(needle))
            found = true;
        carry = window.right(needle.size() - 1);
    });
    return found;
}
} // namespace

bool TestArchive(const ProgramContext& ctx, const QString& archivePath)
{
    return QFileInfo(archivePath).isFile() && SevenZipTestPasses(ctx, archivePath, -1);
}

bool TestArchiveAt(const ProgramContext& ctx, int folderFd, const QString& relPath)
{
    struct stat st {};
    return !relPath.startsWith('/') &&
           ::fstatat(folderFd, QFile::encodeName(relPath).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && SevenZipTestPasses(ctx, relPath, folderFd);
}

bool ParseSevenZipListLine(const QString& line, qint64& size, QString& name)
{
    // "2024-01-01 10:00:00 ....A   4294967297   4294967297  sources/install.wim":
    // date, time, attributes, size and compressed size stand in fixed columns
    // and the name fills the rest of the line from column 53 (blanks kept);
    // the compressed size may be blank, so the name is never found by words.
    static const QRegularExpression re(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (\\S{5}) +(\\d+)(?: +\\d+)?  (.*\\S)\\s*$"));
    constexpr qsizetype NameColumn = 53;
    const auto m = re.match(line);
    if (!m.hasMatch())
        return false;
    bool ok = false;
    size = m.captured(2).toLongLong(&ok);
    name = line.size() > NameColumn && line[NameColumn - 1] == ' ' ? line.mid(NameColumn).trimmed() : m.captured(3);
    return ok && !name.isEmpty();
}

bool WimFitsFat32(const ProgramContext& ctx, const QString& isoPath,
                  const std::function<void(const QString&)>& reportLine)
{
    bool result = true;
    const ToolResult r = RunSevenZipListing(ctx,
                                            {QStringLiteral("l"), isoPath.startsWith('-') ? "./" + isoPath : isoPath,
                                             QStringLiteral("sources/*.wim")});
    for (const QString& line : CompleteLines(r.output)) {
        qint64 size = 0;
        QString name;
        if (!ParseSevenZipListLine(line, size, name))
            continue;
        if (!name.startsWith(QStringLiteral("sources/"), Qt::CaseInsensitive) &&
            !name.startsWith(QStringLiteral("sources\\"), Qt::CaseInsensitive))
            continue;
        if (size < Fat32FileLimit)
            continue;
        result = false;
        const QString english = FormatEnglish(rsfileover4gb, {isoPath, name});
        LogLine(english);
        LogCritical(english);
        if (reportLine)
            reportLine(FormatRes(rsfileover4gb, "%s %s", {isoPath, name}));
    }
    return result;
}

bool ArchiveHasFile(const ProgramContext& ctx, const QString& member, const QString& archivePath)
{
    const QString name = QFileInfo(member).fileName();
    if (name.isEmpty() || name == QStringLiteral("..") || name == QStringLiteral("."))
        return false;
    RemoveBeneath(ctx.appDir, "log/" + name, Removing::File);
    // 7z matches the member in any letter case and writes it under the
    // archive's own spelling: it goes into a folder of its own inside the log
    // folder, so whatever name it gets is found and removed again. The
    // folder carries the run's token beside the run's record, so the next
    // start removes what a killed run left there.
    const runmark::FolderRecord record(ctx.appDir + "/log");
    PrivateFolder work(runmark::NameBeside(ctx.appDir + "/log/member", QStringLiteral("XXXXXX")), &record);
    if (!work.isValid())
        return false;
    ExtractArchiveFile(ctx, archivePath, member, work.path());
    bool found = false;
    for (const QFileInfo& fi : QDir(work.path()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (fi.fileName().compare(name, Qt::CaseInsensitive) == 0)
            found = true;
    work.remove();
    return found;
}

bool ArchiveListContains(const ProgramContext& ctx, const QString& text, const QString& archivePath)
{
    const ToolResult r = RunSevenZipListing(ctx, {QStringLiteral("l"),
                                                  archivePath.startsWith('-') ? "./" + archivePath : archivePath});
    for (const QString& line : CompleteLines(r.output))
        if (line.contains(text, Qt::CaseInsensitive))
            return true;
    return false;
}
