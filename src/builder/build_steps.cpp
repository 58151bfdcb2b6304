/*
 * Helpers shared by the build steps. The VELKO_1 payload is unpacked with 7z into tools/cache, and
 * that cache is dropped whenever the archive's size or change time no longer matches the stamp
 * kept there. Each request gets its own subfolder, named by a hash of the 7z mode and the members,
 * and the subfolder counts as usable only once its ".done" mark sits beside it. Files are copied
 * out of the cache, by several threads for large trees, and single tools are taken out into tools/
 * and removed again. Before a staging folder is emptied, the guard must allow it; each folder that
 * is emptied or created is then recorded in CFG/staging.lst.
 */
#include "builder/build_steps.h"
#include "core/drive_files.h"

#include "builder/rule_context.h"
#include "builder/rules.h"

#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/utils.h"

#include <QMutex>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <future>
#include <vector>
#include "core/messages.h"

namespace {
constexpr ResString rscannotcreate{"rscannotcreate", "cannot create %s"};
constexpr ResString rsfilesnotremoved{"rsfilesnotremoved", "files not removed from %s"};
// Why the payload's members are not at hand.
constexpr ResString rspayloadunreadable{"rspayloadunreadable", "%s cannot be read or %s cannot be made"};
constexpr ResString rspayloadnotextracted{"rspayloadnotextracted", "7z: %s not extracted from %s (exit %d)"};
constexpr ResString rspayloadcachenotwritten{"rspayloadcachenotwritten", "the payload cache %s cannot be written"};
// Why a folder is not emptied as a staging folder.
constexpr ResString rsstagingunset{"rsstagingunset", "no temp folder is set"};
constexpr ResString rsstagingisroot{"rsstagingisroot", "the root folder"};
constexpr ResString rsstagingiscache{"rsstagingiscache", "the payload cache %s"};
constexpr ResString rsstagingishome{"rsstagingishome", "the home folder"};
constexpr ResString rsstagingholds{"rsstagingholds", "a folder holding %s"};
constexpr ResString rsstagingnotfolder{"rsstagingnotfolder", "not a folder"};
constexpr ResString rsstagingforeign{"rsstagingforeign", "it holds files no build put there"};
} // namespace

namespace buildsteps {

namespace {
// Atomic, so the switch can be flipped on one thread while steps read it on another.
std::atomic<bool> pausesOn{true};
} // namespace

QString DirForJob(const QString& dirEstrazione, bool isoJob)
{
    return isoJob ? IsoHalf(dirEstrazione) : UsbHalf(dirEstrazione);
}

ToolResult Run7zMember(const ProgramContext& ctx, const QString& archive, const QString& mode, const QString& member,
                       const QString& destFolder)
{
    // "-y" answers 7z's prompts with yes, and "-ssc-" makes 7z match names without regard to case;
    // "-o" is joined to the folder with no space, as 7z expects.
    QStringList args{mode, archive, QStringLiteral("-y"), QStringLiteral("-ssc-")};
    if (!member.isEmpty())
        args << member;
    args << QStringLiteral("-o") + destFolder;
    return RunTool(ctx.sevenZip.isEmpty() ? ctx.appDir + QStringLiteral("/7z") : ctx.sevenZip, args);
}

namespace {
QString PayloadArchive(const QString& appDir) { return appDir + QStringLiteral("/VELKO_1"); }

// Which payload the cache was made from: VELKO_1's size and change time.
// The time straight from stat: a QDateTime would first be put in local
// time, which costs more than the rest of the look-up.
QString PayloadStamp(const QString& appDir)
{
    struct stat st {};
    // A missing VELKO_1, or one that is not a regular file, gives an empty stamp, which
    // PayloadCacheCurrent takes as "no payload".
    if (::stat(QFile::encodeName(PayloadArchive(appDir)).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // Seconds and nanoseconds become milliseconds: tv_sec 12 and tv_nsec 345678901 give 12345, so
    // a 1048576-byte archive has the stamp "1048576 12345".
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return QString::number(qint64(st.st_size)) + ' ' + QString::number(ms);
}

QString StampFile(const QString& appDir) { return PayloadCacheFolder(appDir) + QStringLiteral("/payload.stamp"); }

// Empties the cache when it was made from another payload than the one
// there now; false when there is no payload or no cache folder can be made.
bool PayloadCacheCurrent(const QString& appDir)
{
    const QString stamp = PayloadStamp(appDir);
    if (stamp.isEmpty())
        return false;
    QFile in(StampFile(appDir));
    if (in.open(QIODevice::ReadOnly) && QString::fromUtf8(in.readAll()) == stamp)
        return true;
    in.close();
    const QString dir = PayloadCacheFolder(appDir);
    // The whole cache goes, the stamp and every keyed folder included. If the new stamp then
    // cannot be written, the next call finds no match and tries again.
    RemoveBeneath(appDir, QStringLiteral("tools/cache"));
    if (!QDir().mkpath(dir))
        return false;
    QFile out(StampFile(appDir));
    // A short write counts as a failure, like a failed open.
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(stamp.toUtf8()) == stamp.toUtf8().size();
}
} // namespace

QString PayloadCacheFolder(const QString& appDir) { return appDir + QStringLiteral("/tools/cache"); }

QString CachedPayloadMembers(const QString& appDir, const QString& sevenZip, const QString& mode,
                             const QStringList& members, Said* error)
{
    auto fail = [&](const Said& why) {
        if (error)
            *error = why;
        return QString();
    };
    // The self-tests and a job's boot files may ask at the same time: one
    // extraction at a time, the others then find its folder.
    static QMutex cacheMutex;
    // The lock covers the stamp check, the extraction and the rename, so two callers asking for
    // the same key never both fill the same ".part" folder.
    const QMutexLocker lock(&cacheMutex);
    if (!PayloadCacheCurrent(appDir))
        return fail(Say(rspayloadunreadable, "%s %s", {PayloadArchive(appDir), PayloadCacheFolder(appDir)}));
    // The key is the first 24 hex characters of the SHA-256 of the mode and the members joined by
    // newlines; mode "e" with member "x" hashes "e\nx". The order of the members changes the key.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash((mode + '\n' + members.join('\n')).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(24));
    const QString folder = PayloadCacheFolder(appDir) + '/' + key;
    const QString done = folder + QStringLiteral(".done");
    // Both the mark and the folder are needed; a mark whose folder was removed leads to a fresh
    // extraction.
    if (QFileInfo(done).isFile() && QFileInfo(folder).isDir())
        return folder;
    const QString part = folder + QStringLiteral(".part");
    // Whatever an earlier try left goes, relative to the program folder's
    // handle.
    const QString inCache = QStringLiteral("tools/cache/") + key;
    // These removals clear what an interrupted earlier run may have left under this key: the
    // folder, its ".part" and its mark.
    RemoveBeneath(appDir, inCache);
    RemoveBeneath(appDir, inCache + QStringLiteral(".part"));
    RemoveBeneath(appDir, inCache + QStringLiteral(".done"), Removing::File);
    QDir().mkpath(part);
    // "--" ends 7z's switches, so a member whose name starts with "-" is not read as one.
    QStringList args{mode,
                     PayloadArchive(appDir),
                     QStringLiteral("-y"),
                     QStringLiteral("-ssc-"),
                     QStringLiteral("-o") + part + '/',
                     QStringLiteral("--")};
    args << members;
    const ToolResult r = RunTool(sevenZip.isEmpty() ? appDir + QStringLiteral("/7z") : sevenZip, args);
    // Exit codes 0 and 1 (warnings) count as success; a tool that did not start, or code 2 and
    // above, drops the ".part" folder.
    if (!r.started || r.exitCode >= 2) {
        RemoveBeneath(appDir, inCache + QStringLiteral(".part"));
        return fail(Say(rspayloadnotextracted, "%s %s %d", {members.join(' '), PayloadArchive(appDir), r.exitCode}));
    }
    QFile mark(done);
    // The mark is written only after the rename, so an interrupted run leaves no mark and is
    // redone. If the mark cannot be made, the folder stays unmarked and is rebuilt on the next
    // call.
    if (!QDir().rename(part, folder) || !mark.open(QIODevice::WriteOnly))
        return fail(Say(rspayloadcachenotwritten, "%s", {folder}));
    return folder;
}

bool CopyOwnFile(const QString& from, const QString& to, Said* why)
{
    // Without events or a stop, and no sync per file: the boot files are
    // hundreds of small files, each copied in a few system calls.
    CopyFailure failure;
    if (CopyFileWhole(from, to, &failure))
        return true;
    const Said& reason = failure.why;
    // The log names the source on a read failure and the destination on a write failure.
    LogLine((failure.reading ? CannotRead(from, reason) : CannotWrite(to, reason)).Text().english);
    if (why)
        *why = reason;
    return false;
}

bool CopyCachedTree(const QString& cached, const QString& dest, int maxHelpers, Said* why)
{
    bool ok = QDir().mkpath(dest);
    const QDir from(cached);
    QStringList files;
    QDirIterator it(cached, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi = it.nextFileInfo();
        const QString rel = from.relativeFilePath(fi.filePath());
        // QDirIterator does not descend into a linked folder, so such a link goes to the file list
        // rather than being made as a folder in dest.
        if (fi.isDir() && !fi.isSymLink())
            ok = QDir().mkpath(dest + '/' + rel) && ok;
        else
            files << rel;
    }
    // The folders stand; the files, hundreds of small ones, are copied by a
    // few threads at once: each copy waits mostly on its own system calls.
    std::atomic<qsizetype> next{0};
    std::atomic<bool> allCopied{true};
    std::mutex firstLock;
    Said first;
    const auto copyFiles = [&] {
        // The atomic post-increment hands each index to exactly one thread; a thread stops once
        // its index passes the end of the list.
        for (qsizetype i = next++; i < files.size(); i = next++) {
            Said failed;
            if (CopyOwnFile(cached + '/' + files[i], dest + '/' + files[i], &failed))
                continue;
            allCopied = false;
            // Only the first failure's reason is kept, under the lock; later failures only clear
            // allCopied.
            const std::lock_guard lock(firstLock);
            if (first.isEmpty())
                first = failed;
        }
    };
    // One helper per 32 files, capped by maxHelpers and by the ideal thread count less the
    // caller's thread. With 200 files, maxHelpers 3 and 8 ideal threads: 200/32 is 6, capped to 3,
    // so four threads copy in all. With 20 files there are no helpers, and a negative maxHelpers
    // also gives none.
    const qsizetype helpers = std::clamp<qsizetype>(files.size() / 32, 0,
                                                    qMax(0, qMin(maxHelpers, QThread::idealThreadCount() - 1)));
    std::vector<std::future<void>> running;
    for (qsizetype h = 0; h < helpers; ++h)
        running.push_back(std::async(std::launch::async, copyFiles));
    // The caller copies as well, then waits on every future: the lambda holds the locals by
    // reference, so they must all finish before first and allCopied are read.
    copyFiles();
    for (auto& r : running)
        r.get();
    if (why)
        *why = first;
    return ok && allCopied;
}

QString ExtractPayloadTool(const ProgramContext& ctx, const QString& member)
{
    const QString tools = ctx.appDir + QStringLiteral("/tools");
    QDir().mkpath(tools);
    const QString path = tools + '/' + member;
    // Mode "e" drops the member's folders, so the file lies at the top of the cached folder.
    const QString cached = CachedPayloadMembers(ctx.appDir, ctx.sevenZip, QStringLiteral("e"), {member});
    if (cached.isEmpty() || !CopyOwnFile(cached + '/' + member, path))
        return {};
    // Owner may run it, nobody else may change it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return path;
}

void RemovePayloadTool(const ProgramContext& ctx, const QString& path)
{
    const std::optional<QString> rel = RelativeBeneath(ctx.appDir, path);
    // Only a path below the program folder whose relative form starts with "tools/" is removed;
    // any other path is ignored.
    if (rel && rel->startsWith(QStringLiteral("tools/")))
        RemoveBeneath(ctx.appDir, *rel, Removing::File);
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
    // canonicalFilePath is empty for a path that does not exist, so missing folders still compare
    // by their cleaned absolute path.
    return c.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : c;
}

bool IsSameOrBelow(const QString& inner, const QString& outer)
{
    if (outer.isEmpty())
        return false;
    if (inner == outer)
        return true;
    // The added '/' keeps "/data/tempx" from counting as below "/data/temp".
    return inner.startsWith(outer.endsWith('/') ? outer : outer + '/');
}

QString StagingListPath(const QString& appDir) { return appDir + "/CFG/staging.lst"; }

QStringList RememberedStaging(const QString& appDir)
{
    QFile f(StagingListPath(appDir));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // One canonical path per line; a missing or unreadable list gives an empty one.
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}
} // namespace

bool StagingFolderMayBeEmptied(const QString& appDir, const QString& folder, const QString& driveRoot, Said* why)
{
    auto no = [&](const Said& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (folder.trimmed().isEmpty())
        return no(Say(rsstagingunset));
    const QString f = Canonical(folder);
    if (f == "/")
        return no(Say(rsstagingisroot));
    // The payload cache lives in the program folder; a temp folder set to
    // it, or to a folder inside it, would wipe it or be wiped with it.
    const QString cache = appDir.isEmpty() ? QString() : Canonical(PayloadCacheFolder(appDir));
    if (!cache.isEmpty() && IsSameOrBelow(f, cache))
        return no(Say(rsstagingiscache, "%s", {cache}));
    QStringList guarded{Canonical(appDir), cache, Canonical(QDir::homePath())};
    if (!driveRoot.isEmpty())
        guarded << Canonical(driveRoot);
    // A guarded folder that equals f or lies below it refuses f; for example, f "/home" is refused
    // for a home folder "/home/u". Empty entries and "/" are skipped.
    for (const QString& g : guarded)
        if (!g.isEmpty() && g != "/" && IsSameOrBelow(g, f))
            return no(g == Canonical(QDir::homePath()) ? Say(rsstagingishome) : Say(rsstagingholds, "%s", {g}));
    // The program's own Temp folder is allowed even when it holds files, but only after passing
    // the guards above.
    if (!appDir.isEmpty() && f == Canonical(appDir + "/Temp"))
        return true;
    const QFileInfo fi(f);
    // A missing folder is allowed; EmptyStagingFolder creates it.
    if (!fi.exists())
        return true;
    if (!fi.isDir())
        return no(Say(rsstagingnotfolder));
    if (QDir(f).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        return true;
    // Matched by canonical path, the form RememberStagingFolder writes.
    if (RememberedStaging(appDir).contains(f))
        return true;
    return no(Say(rsstagingforeign));
}

void RememberStagingFolder(const QString& appDir, const QString& folder)
{
    const QString f = Canonical(folder);
    QStringList known = RememberedStaging(appDir);
    if (known.contains(f))
        return;
    // The whole list is written again with a trailing newline; if the file cannot be opened, it
    // stays as it was.
    known << f;
    QDir().mkpath(appDir + "/CFG");
    QFile out(StagingListPath(appDir));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write((known.join('\n') + '\n').toUtf8());
}

bool EmptyStagingFolder(const QString& appDir, const QString& folder, const QString& driveRoot, Said* why)
{
    if (!StagingFolderMayBeEmptied(appDir, folder, driveRoot, why))
        return false;
    if (!QFileInfo(folder).exists()) {
        if (!QDir().mkpath(folder)) {
            if (why)
                *why = Say(rscannotcreate, "%s", {folder});
            return false;
        }
        RememberStagingFolder(appDir, folder);
        return true;
    }
    EmptyFolderNoLinks(folder);
    // The folder is recorded even when files are left in it, so a later build may empty it again.
    RememberStagingFolder(appDir, folder);
    // Success is judged by listing the folder afterwards; if anything is left, the call fails and
    // why names the folder.
    const bool empty =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
    if (!empty && why)
        *why = Say(rsfilesnotremoved, "%s", {folder});
    return empty;
}

} // namespace buildsteps
