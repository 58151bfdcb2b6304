#include "core/archive.h"
#include "core/drive_messages.h"
#include "core/file_primitives.h"
#include "core/program_context.h"
#include "core/logs.h"
#include "core/process.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include "core/messages.h"

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace {}

namespace {
// 7z reads a word starting with "-" as a switch and one starting with "@" as
// a list file: a path never goes to it in either form.
QString SafePathArg(const QString& path)
{
    if (path.startsWith('-') || path.startsWith('@'))
        return "./" + path;
    return path;
}

bool SafeMemberArg(const QString& member) { return !member.startsWith('-') && !member.startsWith('@'); }

// 7z runs in the program folder, or in the folder of workFd when the
// caller names the archive and the output relative to a folder it holds.
void RunSevenZip(const ProgramContext& ctx, const QStringList& args, int workFd = -1)
{
    ProcessRunner r;
    r.SetProgram(ctx.sevenZip.isEmpty() ? SevenZipPath(ctx.appDir) : ctx.sevenZip);
    r.SetArguments(args);
    if (workFd >= 0)
        r.SetWorkingFolder(workFd);
    else if (!ctx.appDir.isEmpty())
        r.SetWorkingDirectory(ctx.appDir);
    if (!r.Start()) {
        LogLine("7z could not start: " + r.ErrorString());
        return;
    }
    r.ReadAll({});
}

// Deeper than any archive the program unpacks; what lies deeper keeps its
// modes.
constexpr int kMaxGrantDepth = 256;

// Files unpacked from read-only media keep their read-only modes; later steps
// edit and delete them, so the owner gets read and write (and search on
// folders). Everything goes through handles: each folder opened from its
// parent's without following a link, each file changed through the place it
// was seen to be (O_PATH), so a link, whether unpacked or put there
// meanwhile, is never followed: its target lies outside.
void GrantOwnerAccessIn(int fd, int depth)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return;
    if ((st.st_mode & 0700) != 0700)
        ::fchmod(fd, (st.st_mode & 07777) | 0700);
    const std::optional<QList<QByteArray>> names = NamesInFolder(fd);
    if (!names || depth >= kMaxGrantDepth)
        return;
    for (const QByteArray& name : *names) {
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (const UniqueFd below = OpenFolderAt(fd, name); below.Valid())
                GrantOwnerAccessIn(below.Get(), depth + 1);
            continue;
        }
        if (!S_ISREG(st.st_mode) || (st.st_mode & 0600) == 0600)
            continue;
        const UniqueFd place(::openat(fd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!place.Valid() || ::fstat(place.Get(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // chmod through the place held: the file seen, never a link.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(place.Get());
        ::chmod(self.constData(), (st.st_mode & 07777) | 0600);
    }
}

// The folder at path (a link there is not followed) and all below it.
void GrantOwnerAccess(const QString& folder)
{
    const UniqueFd fd = OpenFolder(QDir::cleanPath(folder), O_NOFOLLOW);
    if (fd.Valid())
        GrantOwnerAccessIn(fd.Get(), 0);
}

// The program's own 7z must stay runnable ("chmod a+rx ./7z" in spirit).
void KeepOwnSevenZipRunnable(const ProgramContext& ctx)
{
    const QString own = ctx.appDir + "/7z";
    if (!ctx.appDir.isEmpty() && QFileInfo(own).isFile()) {
        const QFile::Permissions rx = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::ExeOther | QFile::ReadUser | QFile::ExeUser;
        const QFile::Permissions p = QFile::permissions(own);
        if ((p & rx) != rx)
            QFile::setPermissions(own, p | rx);
    }
}
} // namespace

QString SevenZipPath(const QString& appDir)
{
    const QFileInfo own(appDir + "/7z");
    if (!appDir.isEmpty() && own.isFile())
        return own.filePath();
    const QString system = FindProgram(QStringLiteral("7z"), appDir);
    return system.isEmpty() ? QStringLiteral("7z") : system;
}

QString ArchiveType(const QString& sevenZip, const QString& archivePath, QString* why)
{
    const ToolResult r = RunTool(sevenZip, {"l", "-slt", "--", archivePath});
    // The first "Type = " of the listing belongs to the file itself; nested
    // archives (an ISO inside) come later.
    QStringList errors;
    for (const QByteArray& raw : r.output.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith("Type = "))
            return line.mid(7).trimmed();
        if (line.startsWith("ERROR", Qt::CaseInsensitive) || line.contains("Can not open", Qt::CaseInsensitive))
            errors << line;
    }
    if (why)
        *why = !r.started ? Tr(rs7znotstarted) : errors.join("; ");
    return {};
}

QHash<QString, QString> ArchiveTypes(const QString& sevenZip, const QStringList& archivePaths)
{
    QHash<QString, QString> types;
    QStringList args{"l", "-slt", "-an", "-x!*"};
    for (const QString& path : archivePaths)
        if (!path.contains(QLatin1Char('*')) && !path.contains(QLatin1Char('?')) && !path.contains(QLatin1Char('\n')) &&
            path.startsWith(QLatin1Char('/')))
            args << "-ai!" + path;
    if (args.size() == 4)
        return types;
    // Each archive's block starts with "Listing archive: <path>"; its first
    // "Type = " line is the archive's own, as in ArchiveType.
    const ToolResult r = RunTool(sevenZip, args, false);
    QString current;
    for (const QByteArray& raw : r.output.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith("Listing archive: ")) {
            current = line.mid(17);
            continue;
        }
        const QString trimmed = line.trimmed();
        if (!current.isEmpty() && trimmed.startsWith("Type = ")) {
            if (archivePaths.contains(current))
                types.insert(current, trimmed.mid(7).trimmed());
            current.clear();
        }
    }
    return types;
}

bool IsDiscImageType(const QString& type)
{
    return type.compare("Iso", Qt::CaseInsensitive) == 0 || type.compare("Udf", Qt::CaseInsensitive) == 0;
}

QString ArchiveBasePath(const QString& archivePath)
{
    const qsizetype slash = archivePath.lastIndexOf('/');
    const qsizetype dot = archivePath.indexOf('.', slash + 1);
    return dot < 0 ? archivePath : archivePath.left(dot);
}

void ExtractArchive(const ProgramContext& ctx, const QString& archivePathIn, const QString& command,
                    const QString& members, const QString& outputDir, bool deleteArchive, const ExtractHooks& hooks)
{
    QString archivePath = archivePathIn;
    while (archivePath.contains(QStringLiteral("//")))
        archivePath.replace(QStringLiteral("//"), QStringLiteral("/"));
    const bool updateReply = archivePath == ctx.appDir + "/regole.zip";
    if (updateReply && hooks.statusPanel)
        hooks.statusPanel(1, Tr(rscheckforupdate));
    LogLine("Procedure: extract archive " + archivePath);
    if (updateReply && QFileInfo::exists(archivePath)) {
        LogLine("--- FILE UPDATE regole.zip SIZE (" + FormatSize(double(QFileInfo(archivePath).size())) + ")");
        if (hooks.statusPanel)
            hooks.statusPanel(1, Tr(rsloadupdate));
    }
    KeepOwnSevenZipRunnable(ctx);
    const QString base = ArchiveBasePath(archivePath);
    if (hooks.reportLine)
        hooks.reportLine(Tr(rsextractingfrom) + archivePath);

    if (!members.isEmpty() && !SafeMemberArg(members)) {
        LogLine("Refused member name " + members);
    } else {
        QStringList args{command, SafePathArg(archivePath), QStringLiteral("-y"), QStringLiteral("-ssc-")};
        if (!members.isEmpty())
            args << members;
        args << "-o" + outputDir;
        RunSevenZip(ctx, args);
    }
    // A file name starting with a dot has no base name: the cut would name
    // the archive's folder itself, which is not the unpacked tree.
    if (!QFileInfo(base).fileName().isEmpty())
        GrantOwnerAccess(base + "/");

    if (archivePath.contains(QStringLiteral("regole"), Qt::CaseInsensitive) && hooks.installUpdate) {
        if (!hooks.installUpdate(archivePath))
            return;
    }
    if (deleteArchive)
        QFile::remove(archivePath);
}

void ExtractArchiveAt(const ProgramContext& ctx, int folderFd, const QString& shownFolder, const QString& archiveRel,
                      const QString& command, const QString& outputRel, bool deleteArchive)
{
    LogLine("Procedure: extract archive " + shownFolder + "/" + archiveRel);
    KeepOwnSevenZipRunnable(ctx);
    RunSevenZip(ctx,
                {command, SafePathArg(archiveRel), QStringLiteral("-y"), QStringLiteral("-ssc-"),
                 "-o" + SafePathArg(outputRel)},
                folderFd);
    if (const UniqueFd out = OpenFolderBeneath(folderFd, outputRel); out.Valid())
        GrantOwnerAccessIn(out.Get(), 0);
    QByteArray name;
    if (const UniqueFd parent = OpenParentBeneath(folderFd, archiveRel, name); deleteArchive && parent.Valid())
        ::unlinkat(parent.Get(), name.constData(), 0);
}

void ExtractArchiveMask(const ProgramContext& ctx, const QString& archivePath, const QString& mask,
                        const QString& outputDir)
{
    if (!SafeMemberArg(mask)) {
        LogLine("Refused member mask " + mask);
        return;
    }
    RunSevenZip(ctx, {QStringLiteral("e"), SafePathArg(archivePath), QStringLiteral("-y"), QStringLiteral("-ssc-"),
                      "-o" + outputDir, mask, QStringLiteral("-r")});
}

void ExtractArchiveFile(const ProgramContext& ctx, const QString& archivePath, const QString& member,
                        const QString& destFolder)
{
    if (!SafeMemberArg(member)) {
        LogLine("Refused member name " + member);
        return;
    }
    RunSevenZip(ctx, {QStringLiteral("e"), SafePathArg(archivePath), QStringLiteral("-y"), QStringLiteral("-ssc-"),
                      "-o" + destFolder, member, QStringLiteral("-r")});
}

// 7z's own account of a failure: its "ERROR:" lines (a damaged archive, a
// full disk), else the last lines it printed.
QString SevenZipWords(const QByteArray& tail)
{
    QStringList errors, last;
    for (const QByteArray& raw : tail.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        last << line;
        // Headers and counters ("ERRORS:", "Sub items Errors: 1") say nothing.
        if (line.endsWith(':') || line.contains(QRegularExpression("Errors: \\d+$")))
            continue;
        static const char* const said[] = {"ERROR",         "Can not open",    "Cannot open",    "Unexpected end",
                                           "No space left", "errno=",          "Is not archive", "Data Error",
                                           "CRC Failed",    "not enough space"};
        for (const char* s : said)
            if (line.contains(QLatin1String(s))) {
                if (!errors.contains(line))
                    errors << line;
                break;
            }
    }
    const QStringList& words = errors.isEmpty() ? last : errors;
    return words.mid(qMax<qsizetype>(0, words.size() - 5)).join("; ");
}
