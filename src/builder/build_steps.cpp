#include "builder/build_steps.h"
#include "core/drive_files.h"

#include "builder/rule_context.h"

#include "core/logs.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>

namespace buildsteps {

namespace {
std::atomic<bool> pausesOn{true};
} // namespace

QString DirForJob(const QString& dirEstrazione, bool isoJob)
{
    return isoJob ? IsoHalf(dirEstrazione) : UsbHalf(dirEstrazione);
}

ToolResult Run7zMember(const ProgramContext& ctx, const QString& archive, const QString& mode, const QString& member,
                       const QString& destFolder)
{
    QStringList args{mode, archive, QStringLiteral("-y"), QStringLiteral("-ssc-")};
    if (!member.isEmpty())
        args << member;
    args << QStringLiteral("-o") + destFolder;
    return RunTool(ctx.sevenZip.isEmpty() ? ctx.appDir + QStringLiteral("/7z") : ctx.sevenZip, args);
}

QString ExtractPayloadTool(const ProgramContext& ctx, const QString& member)
{
    const QString tools = ctx.appDir + QStringLiteral("/tools");
    QDir().mkpath(tools);
    const QString path = tools + '/' + member;
    Run7zMember(ctx, ctx.appDir + QStringLiteral("/VELKO_1"), QStringLiteral("e"), member, tools);
    if (!QFileInfo(path).isFile())
        return {};
    // Owner may run it, nobody else may change it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::ExeOther);
    return path;
}

void SetStepPausesEnabled(bool on) { pausesOn = on; }
bool StepPausesEnabled() { return pausesOn; }
void StepPause(int msecs)
{
    if (pausesOn && msecs > 0)
        QThread::msleep(static_cast<unsigned long>(msecs));
}

} // namespace buildsteps

namespace buildsteps {

namespace {
QString Canonical(const QString& path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : c;
}

bool IsSameOrBelow(const QString& inner, const QString& outer)
{
    if (outer.isEmpty())
        return false;
    if (inner == outer)
        return true;
    return inner.startsWith(outer.endsWith('/') ? outer : outer + '/');
}

QString StagingListPath(const QString& appDir) { return appDir + "/CFG/staging.lst"; }

QStringList RememberedStaging(const QString& appDir)
{
    QFile f(StagingListPath(appDir));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}
} // namespace

bool StagingFolderMayBeEmptied(const QString& appDir, const QString& folder, const QString& driveRoot, QString* why)
{
    auto no = [&](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (folder.trimmed().isEmpty())
        return no("no temp folder is set");
    const QString f = Canonical(folder);
    if (f == "/")
        return no("the root folder");
    QStringList guarded{Canonical(appDir), Canonical(QDir::homePath())};
    if (!driveRoot.isEmpty())
        guarded << Canonical(driveRoot);
    for (const QString& g : guarded)
        if (!g.isEmpty() && g != "/" && IsSameOrBelow(g, f))
            return no(g == Canonical(QDir::homePath()) ? "the home folder" : "a folder holding " + g);
    if (!appDir.isEmpty() && f == Canonical(appDir + "/Temp"))
        return true;
    const QFileInfo fi(f);
    if (!fi.exists())
        return true;
    if (!fi.isDir())
        return no("not a folder");
    if (QDir(f).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        return true;
    if (RememberedStaging(appDir).contains(f))
        return true;
    return no("it holds files no build put there");
}

void RememberStagingFolder(const QString& appDir, const QString& folder)
{
    const QString f = Canonical(folder);
    QStringList known = RememberedStaging(appDir);
    if (known.contains(f))
        return;
    known << f;
    QDir().mkpath(appDir + "/CFG");
    QFile out(StagingListPath(appDir));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write((known.join('\n') + '\n').toUtf8());
}

bool EmptyStagingFolder(const QString& appDir, const QString& folder, const QString& driveRoot, QString* why)
{
    if (!StagingFolderMayBeEmptied(appDir, folder, driveRoot, why))
        return false;
    if (!QFileInfo(folder).exists()) {
        if (!QDir().mkpath(folder)) {
            if (why)
                *why = "cannot create " + folder;
            return false;
        }
        RememberStagingFolder(appDir, folder);
        return true;
    }
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries)
        RemoveTreeNoLinks(e.absoluteFilePath());
    RememberStagingFolder(appDir, folder);
    const bool empty =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
    if (!empty && why)
        *why = "files not removed from " + folder;
    return empty;
}

} // namespace buildsteps
