#include "builder/rule_context.h"
#include "builder/rule_messages.h"
#include "core/logs.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
QString NoSlash(QString s)
{
    while (s.size() > 1 && s.endsWith('/'))
        s.chop(1);
    return s;
}

// Follows the path component by component the way the kernel would, so a
// link anywhere along it is seen; the part that does not exist yet is
// appended as written. A dangling link gives nothing: writing through it
// would create its target wherever it points.
std::optional<QString> ResolveLinks(const QString& cleanPath)
{
    const QStringList comps = cleanPath.split('/', Qt::SkipEmptyParts);
    QString cur = QStringLiteral("/");
    auto join = [](const QString& a, const QString& b) { return a == "/" ? "/" + b : a + "/" + b; };
    for (int i = 0; i < comps.size(); ++i) {
        const QString next = join(cur, comps[i]);
        const QFileInfo fi(next);
        if (fi.isSymLink()) {
            const QString canon = fi.canonicalFilePath();
            if (canon.isEmpty())
                return std::nullopt;
            cur = canon;
            continue;
        }
        if (!fi.exists())
            return join(cur, comps.mid(i).join('/'));
        cur = next;
    }
    return cur;
}

QString CanonicalFolder(const QString& folder)
{
    const QString canon = QFileInfo(folder).canonicalFilePath();
    return canon.isEmpty() ? QDir::cleanPath(folder) : canon;
}
} // namespace

QString RuleContext::BuildRoot() const
{
    const QString base = DirectExtraction ? MountPoint : TempFolder;
    if (NoSlash(base).isEmpty() || NoSlash(base) == "/")
        throw RuleFault(DirectExtraction ? "The job has no drive folder to build in"
                                         : "The job has no staging folder to build in");
    return NoSlash(QDir::cleanPath(base)) + "/";
}

QString RuleContext::DriveRoot() const
{
    if (NoSlash(MountPoint).isEmpty() || NoSlash(MountPoint) == "/")
        throw RuleFault("The job has no drive folder");
    return NoSlash(QDir::cleanPath(MountPoint)) + "/";
}

QString RuleContext::Mode() const
{
    if (JobMode.isEmpty())
        throw RuleFault("The job has no mode (USB or ISO)");
    return JobMode;
}

QString RuleContext::AppFolder() const
{
    if (Program.appDir.isEmpty())
        throw RuleFault("The job has no program folder");
    return Program.appDir;
}

QString RuleContext::SevenZipProgram() const
{
    return Program.sevenZip.isEmpty() ? AppFolder() + "/7z" : Program.sevenZip;
}

bool IsInside(const QString& path, const QString& base, PathKind kind)
{
    const QString p = QDir::cleanPath(path);
    const QString b = NoSlash(QDir::cleanPath(base));
    if (b.isEmpty() || b == "/")
        return false;
    if (p == b)
        return kind == PathKind::Any;
    return p.startsWith(b + "/");
}

void RuleErrorLog(const RuleContext& job, const QString& text)
{
    QString root;
    try {
        root = job.BuildRoot();
    } catch (const RuleFault&) {
        LogLine("error.log: " + text);
        return;
    }
    QDir().mkpath(root);
    AppendErrorLog(root, text);
}

void ReportRefusedPath(const RuleContext& job, const QString& rule, const QString& path)
{
    const QString line = FormatRes(rsErrPathRefused, "%s %s", {rule, path});
    RuleErrorLog(job, line);
    LogLine(line);
}

std::optional<QString> ConfinePath(const RuleContext& job, const QString& base, const QString& relative,
                                   PathKind kind, const QString& rule)
{
    const QString b = NoSlash(QDir::cleanPath(base));
    if (b.isEmpty() || b == "/" || relative.startsWith('/')) {
        ReportRefusedPath(job, rule, relative);
        return std::nullopt;
    }
    const QString clean = QDir::cleanPath(b + "/" + relative);
    if (!IsInside(clean, b, kind)) {
        ReportRefusedPath(job, rule, relative);
        return std::nullopt;
    }
    const auto real = ResolveLinks(clean);
    if (!real || !IsInside(*real, CanonicalFolder(b), kind)) {
        ReportRefusedPath(job, rule, relative);
        return std::nullopt;
    }
    return clean;
}

std::optional<QString> ConfineAbsolute(const RuleContext& job, const QString& path, const QStringList& areas,
                                       PathKind kind, const QString& rule)
{
    if (path.startsWith('/')) {
        const QString clean = QDir::cleanPath(path);
        const auto real = ResolveLinks(clean);
        for (const QString& area : areas) {
            if (NoSlash(area).isEmpty() || NoSlash(area) == "/")
                continue;
            if (IsInside(clean, area, kind) && real && IsInside(*real, CanonicalFolder(area), kind))
                return clean;
        }
    }
    ReportRefusedPath(job, rule, path);
    return std::nullopt;
}

bool RemoveTreeNoLinks(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.isSymLink() || !fi.isDir())
        return QFile::remove(path);
    bool ok = true;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const auto& e : entries)
        ok = RemoveTreeNoLinks(e.filePath()) && ok;
    return QDir().rmdir(path) && ok;
}

QStringList ReadTextLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw RuleFault("Cannot read " + path.toStdString() + ": " + f.errorString().toStdString());
    const QByteArray data = f.readAll();
    QStringList lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        QByteArray line = data.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines << QString::fromLatin1(line);
        start = end + 1;
    }
    return lines;
}

void SaveTextLines(const QString& path, const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toLatin1() + '\n';
    QString why;
    if (!SaveFileAtomic(path, bytes, &why))
        throw RuleFault("Cannot write " + why.toStdString());
}
