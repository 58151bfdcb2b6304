#include "downloads/download_worker.h"

#include "core/archive.h"
#include "core/catalog_lookups.h"
#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/messages.h"
#include "downloads/download_messages.h"
#include "core/process.h"
#include "core/run_mark.h"
#include "core/tools.h"
#include "core/utils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int ProgressEveryMs = 750;
// Nested archives (a tar in a gzip) are unpacked pass by pass; more passes
// than this is no download but a trap.
constexpr int MaxUnpackPasses = 8;

QString Extension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

bool IsImage(const QString& extension)
{
    return extension == QLatin1String(".iso") || extension == QLatin1String(".img");
}

// The folder an archive is unpacked into: its path with every extension
// taken off its file name ("/iso/tool-1.2.tar.gz" -> "/iso/tool-1").
QString ExtractFolder(const QString& archivePath)
{
    const QFileInfo info(archivePath);
    QString base = info.fileName();
    while (base.contains(QLatin1Char('.')) && !base.startsWith(QLatin1Char('.')))
        base = base.left(base.lastIndexOf(QLatin1Char('.')));
    if (base == info.fileName())
        base += QLatin1Char('_');
    return info.path() + "/" + base;
}

// Whether anything stands at name in the folder of dirFd, a dangling link
// included.
bool TakenAt(int dirFd, const QString& name)
{
    struct stat st {};
    return ::fstatat(dirFd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// "tool.iso" -> "tool (2).iso", "tool (3).iso" ...: the first name nothing
// stands under in the folder of dirFd.
QString FreeName(int dirFd, const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int k = 2;; ++k) {
        const QString candidate = stem + " (" + QString::number(k) + ")" + ext;
        if (!TakenAt(dirFd, candidate))
            return candidate;
    }
}

// A regular file at name in the folder of dirFd, and its size.
std::optional<qint64> RegularSizeAt(int dirFd, const QString& name)
{
    struct stat st {};
    if (::fstatat(dirFd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

// Whether the file system of the folder of dirFd (named folder) shows a
// file this run has just made as another user's, as a share mounted with
// one owner for every file does (CIFS with uid=0, NFS all_squash): made
// O_CREAT | O_EXCL through the handle under a name of the run's (named in
// the folder's record meanwhile), so surely the run's own, looked at and
// removed at once.
bool ShowsOwnFilesAsOthers(int dirFd, const runmark::FolderRecord& record, const QString& folder)
{
    for (int tries = 0; tries < 100; ++tries) {
        const QString name = runmark::NameBeside(QStringLiteral(".owner"), runmark::RandomTail());
        const QByteArray n = QFile::encodeName(name);
        const UniqueFd fd(::openat(dirFd, n.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.Valid()) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        struct stat st {};
        bool others = false;
        {
            const runmark::OwnedName owned(record, folder + "/" + name, fd.Get());
            others = ::fstat(fd.Get(), &st) == 0 && st.st_uid != ::geteuid();
        }
        ::unlinkat(dirFd, n.constData(), 0);
        return others;
    }
    return false;
}

// Test hook: called once the unpack folder is made and holds the archive.
std::atomic<UnpackFolderHook> unpackFolderMade{nullptr};

// Only a regular file of the ISO folder is ours to remove under the
// record's name: a link or folder standing there is the user's.
void RemoveTempId(const QString& path)
{
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(name.constData());
}
} // namespace

std::optional<RemoteFileId> ReadTempId(const QString& path, QString* logWhy)
{
    // Never through a link, never waiting on a FIFO or device, never more
    // than a record holds: the name lies in a folder the user shares.
    const std::optional<QByteArray> data = ReadSmallRegularFile(path, MaxTempIdBytes, logWhy);
    if (!data)
        return std::nullopt;
    RemoteFileId id;
    for (const QString& line : QString::fromUtf8(*data).split(QLatin1Char('\n'))) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const QString value = line.section(QLatin1Char('='), 1);
        if (key == QLatin1String("size"))
            id.length = value.toLongLong();
        else if (key == QLatin1String("last-modified"))
            id.lastModified = value;
        else if (key == QLatin1String("etag"))
            id.etag = value;
    }
    return id;
}

bool WriteTempId(const QString& path, const RemoteFileId& id, QString* logWhy)
{
    // What stands at the name and is no regular file (a link, even a
    // dangling one, a folder, a FIFO) is the user's: neither written
    // through nor replaced. A regular file there is replaced by a rename,
    // which never writes into what it replaces; a link put there meanwhile
    // is replaced as a name, its target left alone. The temp file is made
    // afresh in the same folder, so nothing is written outside it.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (logWhy)
            *logWhy = S_ISLNK(st.st_mode) ? QStringLiteral("a link stands at its name")
                                          : QStringLiteral("something else than a file stands at its name");
        return false;
    }
    auto one = [](QString v) { return v.remove(QLatin1Char('\n')).remove(QLatin1Char('\r')); };
    const QByteArray record = ("size=" + QString::number(id.Size()) + "\nlast-modified=" + one(id.lastModified) +
                               "\netag=" + one(id.etag) + "\n")
                                  .toUtf8();
    if (record.size() > MaxTempIdBytes) {
        if (logWhy)
            *logWhy = QStringLiteral("the server's answer is longer than a record holds");
        return false;
    }
    return SaveFileAtomic(path, record, logWhy);
}

bool IsDownloadArchive(const QString& extension)
{
    static const QStringList archives{".zip", ".rar", ".tar", ".gz", ".br2", ".bz2"};
    return archives.contains(extension);
}

TDownload::TDownload(DownloadJob job, DownloadSink sink)
    : Job(job.program), job_(std::move(job)), sink_(std::move(sink))
{}

QString TDownload::TempPath(const QString& destDir, const QString& fileName)
{
    return destDir + "/" + fileName + ".temp";
}

QString TDownload::TempIdPath(const QString& temp) { return temp + ".id"; }

void TDownload::Report(const QString& text)
{
    if (sink_.report)
        Post([this, text] { sink_.report(text); });
}

void TDownload::Progress(const WgetProgress& progress, const QString& sizeText)
{
    if (sink_.progress)
        PostLatest(0, [this, progress, sizeText] { sink_.progress(progress, sizeText); });
}

JobResult TDownload::Run()
{
    result_ = Fetch();
    if (result_.outcome == DownloadOutcome::Done)
        return JobResult::Success();
    if (StopRequested()) {
        result_.outcome = DownloadOutcome::Stopped;
        return JobResult::Stop();
    }
    return JobResult::Failure(result_.why);
}

void TDownload::Finished(const JobResult&)
{
    if (sink_.ended)
        sink_.ended(result_);
}

// One run of wget and what came of it.
struct TDownload::Transfer {
    bool started = false;
    bool stopped = false;
    int exitCode = -1;
    QString failure;   // wget's last reason for a failed try
    QString change;    // the server's file is another than the ".temp" began with
    bool lost = false; // the ".temp" name no longer names the file wget wrote
};

DownloadResult TDownload::Fetch()
{
    DownloadResult result;
    LogLine(QStringLiteral("Configure download %1 of %2 from %3 in %4")
                .arg(job_.slot)
                .arg(job_.name, job_.link, job_.destDir));
    const QString name = DownloadFileName(job_.link, &result.why);
    result.fileName = name;
    if (name.isEmpty() || !IsWebLink(job_.link)) {
        result.outcome = DownloadOutcome::Refused;
        if (result.why.isEmpty())
            result.why = FormatRes(rsonlyweblinks, "%s", {job_.link});
        return result;
    }
    QDir().mkpath(job_.destDir);
    const QString temp = TempPath(job_.destDir, name);
    // wget would write through a link or fail on a folder: neither is ours.
    const QFileInfo tempInfo(temp);
    if (tempInfo.isSymLink() || (tempInfo.exists() && !tempInfo.isFile())) {
        result.outcome = DownloadOutcome::Refused;
        result.why = FormatRes(rsnotadownloadfile, "%s", {temp});
        return result;
    }
    Report(FormatRes(rsstartdownload, "%s", {job_.name}));
    Report(job_.destDir + "/" + name);

    Transfer t;
    for (int round = 0;; ++round) {
        t = RunWget(name, temp);
        if (t.change.isEmpty() || StopRequested())
            break;
        // The server holds another file than the one the ".temp" began
        // with: its bytes would not fit. Both files are ours.
        LogLine("The file " + name + " changed on the server (" + t.change + "): its download starts over");
        Report(FormatRes(rsfilechanged, "%s %s", {name, t.change}));
        QFile::remove(temp);
        RemoveTempId(TempIdPath(temp));
        if (round > 0) {
            // It changed again: no file to trust.
            result.outcome = DownloadOutcome::WgetFailed;
            return result;
        }
    }
    if (StopRequested() || t.stopped)
        return result;
    if (!t.started) {
        result.outcome = DownloadOutcome::WgetFailed;
        result.why = t.failure;
        return result;
    }
    result.exitCode = t.exitCode;
    if (t.lost) {
        result.why = t.failure;
        result.outcome = DownloadOutcome::WgetFailed;
        return result;
    }
    LogLine("Download of " + job_.name + " ended with result " + QString::number(result.exitCode));
    if (result.exitCode != 0) {
        if (!t.failure.isEmpty())
            LogLine("wget: " + t.failure);
        result.why = t.failure;
        result.outcome = DownloadOutcome::WgetFailed;
        return result;
    }
    if (!QFileInfo(temp).isFile()) {
        LogLine("ISO " + name + " not downloaded");
        result.outcome = DownloadOutcome::NotDownloaded;
        return result;
    }
    LogLine(name + " downloaded correctly!");
    Report(FormatRes(rsdownloaded, "%s %s", {name, job_.name}));
    return Finish(name);
}

TDownload::Transfer TDownload::RunWget(const QString& name, const QString& temp)
{
    Transfer t;
    const QString idPath = TempIdPath(temp);
    const bool resuming = QFileInfo(temp).size() > 0;
    if (!resuming)
        RemoveTempId(idPath);
    QString notRecord; // why what stands at idPath is no record
    const std::optional<RemoteFileId> record = resuming ? ReadTempId(idPath, &notRecord) : std::nullopt;
    RemoteFileId kept = record.value_or(RemoteFileId{});
    bool haveKept = record.has_value();

    ProcessRunner wget;
    wget.SetProgram(job_.wget);
    if (!job_.wgetWorkDir.isEmpty())
        wget.SetWorkingDirectory(job_.wgetWorkDir);
    // wget's dot display writes every few dots on their own, hundreds of
    // thousands of writes for a big file, which slows wget down by a fifth;
    // its bar refreshes five times a second. So wget draws its bar into its
    // log (a file in memory, read as wget goes), and the slot's percent,
    // speed and time left come from the bytes in the ".temp".
    MemoryFile logFile("velko-wgetlog");
    const QString logPath = logFile.Path();
    // The link is one argument: no shell sees it. A cut connection is tried
    // again a few times (continuing), not wget's twenty; a stalled one ends
    // its try after the timeout, not wget's quarter of an hour.
    const QString timeout = QString::number(std::max(1, job_.timeoutSeconds));
    QStringList args{QStringLiteral("--continue"),        QStringLiteral("--progress=bar:force:noscroll"),
                     QStringLiteral("--server-response"), "--tries=" + QString::number(std::max(1, job_.tries)),
                     QStringLiteral("--waitretry=2"),     "--connect-timeout=" + timeout,
                     "--read-timeout=" + timeout};
    if (!logPath.isEmpty())
        args << "--output-file=" + logPath;
    // wget opens its output by name, and would write through a link someone
    // put at the ".temp" name after the look at it: it is handed the file
    // held here instead, taken from the download folder's handle and never
    // through a link, and continues it wherever its name goes meanwhile.
    const UniqueFd destFd = OpenFolder(job_.destDir);
    const QByteArray heldName = QFile::encodeName(QFileInfo(temp).fileName());
    const UniqueFd held = destFd.Valid() ? HoldRegularAt(destFd.Get(), heldName, true) : UniqueFd();
    if (!held.Valid()) {
        t.failure = FormatRes(rsnotadownloadfile, "%s", {temp});
        LogLine("wget not started: " + temp + ": " + SystemError(errno).english);
        return t;
    }
    args << "--output-document=" + HeldFileName(held.Get()) << job_.link;
    wget.SetArguments(args);
    const std::unique_ptr<ProxyWgetrc> wgetrc = UseProxyAccount(wget, job_.proxyUser, job_.proxyPassword);
    LogLine("Start download of " + job_.name + " in " + temp);
    if (StopRequested())
        return t;
    QFile log(logPath);
    const bool logOpen = !logPath.isEmpty() && log.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (!wget.Start())
        return t;
    t.started = true;
    LogLine("Download from " + job_.link + " run");

    qint64 size = -1;
    QString sizeText;
    QByteArray buffer;
    QElapsedTimer last;
    last.start();
    qint64 lastBytes = QFileInfo(temp).size();
    RemoteFileId answer;
    bool inHeaders = false;
    bool uncheckedLogged = false;
    const auto onLine = [&](const QString& line) {
        if (line.startsWith(QLatin1String("HTTP request sent")) ||
            line.startsWith(QLatin1String("Proxy request sent"))) {
            inHeaders = true;
            answer = RemoteFileId{};
            return;
        }
        if (inHeaders) {
            if (ReadResponseHeader(line, answer))
                return;
            inHeaders = false;
        }
        const qint64 announced = ReadSizeLine(line);
        if (announced >= 0) {
            // The answer that brings the bytes: the same file as the
            // ".temp" began with, or none of its bytes are kept.
            if (haveKept) {
                t.change = RemoteFileChange(kept, answer);
                if (!t.change.isEmpty())
                    return;
                if (!kept.HasValidator() && !uncheckedLogged) {
                    uncheckedLogged = true;
                    LogLine("Resume of " + name + " unchecked: the server gave no Last-Modified or ETag");
                }
            } else {
                if (resuming && !uncheckedLogged) {
                    uncheckedLogged = true;
                    LogLine("Resume of " + name + " unchecked: " +
                            (notRecord.isEmpty() ? QStringLiteral("nothing was kept of the server's first answer")
                                                 : idPath + " is no resume record (" + notRecord + ")"));
                }
                kept = answer;
                haveKept = true;
                QString notKept;
                if (!WriteTempId(idPath, kept, &notKept))
                    LogLine("The resume record " + idPath + " is not kept: " + notKept);
            }
            if (size < 0) {
                size = announced;
                sizeText = FormatSize(double(size));
            }
            return;
        }
        const QString failure = ReadFailureLine(line);
        if (!failure.isEmpty())
            t.failure = failure;
    };
    const auto onOutput = [&](const QByteArray& chunk) {
        buffer += chunk;
        // A read of the log can bring many lines: the consumed ones go at
        // once. The bar's refreshes end with a carriage return.
        qsizetype from = 0;
        for (qsizetype i = 0; i < buffer.size(); ++i) {
            if (buffer[i] != '\n' && buffer[i] != '\r')
                continue;
            // A bar refresh tells nothing the ".temp" does not.
            if (buffer[i] == '\n')
                onLine(QString::fromLocal8Bit(buffer.mid(from, i - from)));
            from = i + 1;
        }
        buffer.remove(0, from);
        if (StopRequested() || !t.change.isEmpty() || !sink_.progress || size < 0 || last.elapsed() <= ProgressEveryMs)
            return;
        const qint64 bytes = QFileInfo(temp).size();
        if (bytes == lastBytes && chunk.isEmpty())
            return;
        const double rate = double(bytes - lastBytes) * 1000.0 / double(std::max<qint64>(1, last.elapsed()));
        Progress(ProgressOfFile(bytes, size, rate), sizeText);
        lastBytes = bytes;
        last.restart();
    };
    const auto mustEnd = [&] { return StopRequested() || !t.change.isEmpty(); };
    if (!logOpen) {
        wget.ReadAll(onOutput, mustEnd);
    } else {
        while (wget.IsRunning()) {
            if (mustEnd()) {
                wget.Stop();
                break;
            }
            wget.WaitForOutput(100); // back at once when wget ends
            onOutput(log.readAll());
        }
        wget.Wait();
        onOutput(log.readAll());
    }
    if (StopRequested()) {
        t.stopped = true;
        return t;
    }
    if (!t.change.isEmpty())
        return t;
    t.exitCode = wget.Crashed() ? -1 : wget.ExitCode();
    // What wget wrote counts only while the ".temp" name still names it.
    struct stat wrote {
    }, named{};
    if (::fstat(held.Get(), &wrote) != 0 ||
        ::fstatat(destFd.Get(), heldName.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        wrote.st_dev != named.st_dev || wrote.st_ino != named.st_ino) {
        LogLine("wget's file " + temp + " is no longer at its name");
        t.failure = FormatRes(rsnotadownloadfile, "%s", {temp});
        t.lost = true;
    }
    Progress({QStringLiteral("100"), QStringLiteral("0"), QStringLiteral("0:00:00")}, sizeText);
    return t;
}

void SetUnpackFolderHookForTests(UnpackFolderHook hook) { unpackFolderMade = hook; }

QString TDownload::PutInPlace(int destFd, const QString& wanted, const PlaceAs& place, DownloadResult& result)
{
    // Every name is taken relative to the held ISO folder: what the user
    // has there is moved aside to ".old" (and listed) or, a folder or a link,
    // left where it stands under a free name beside it; nothing is replaced.
    const QString dest = job_.destDir;
    QString placed = wanted;
    struct stat st {};
    if (::fstatat(destFd, QFile::encodeName(wanted).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) {
            // A folder or a link is never moved, replaced, merged or followed.
            placed = FreeName(destFd, wanted);
        } else {
            const QString moved = RenameToOldAt(destFd, dest, wanted);
            if (!TakenAt(destFd, wanted))
                result.olderPaths << moved;
            else
                placed = FreeName(destFd, wanted);
        }
    }
    // Something took the name meanwhile: the next free one.
    while (!place(QFile::encodeName(placed))) {
        if (errno != EEXIST)
            return {};
        placed = FreeName(destFd, wanted);
    }
    if (placed != wanted) {
        LogLine(dest + "/" + wanted + " is in the way: kept as " + placed);
        Report(FormatRes(rsfileintheway, "%s %s", {wanted, placed}));
    }
    return placed;
}

namespace {
// An image is good when 7z reads it whole and it holds more than 1000 bytes;
// name lies in the folder of dirFd and is tested there.
bool ImageGood(const ProgramContext& program, int dirFd, const QString& name)
{
    const std::optional<qint64> size = RegularSizeAt(dirFd, name);
    return size && *size > 1000 && TestArchiveAt(program, dirFd, name);
}
} // namespace

QString TDownload::PlaceMember(int fromFd, const QByteArray& from, int destFd, const QString& wanted,
                               DownloadResult& result)
{
    // On the same file system the member moves from the private unpack
    // folder into the ISO folder by a rename that replaces nothing, so a
    // large image is not written twice. Elsewhere (another disk, a share)
    // it is copied into a file made for it alone in the ISO folder: unnamed
    // where the file system has such files, else under a temporary name
    // carrying the run's token, made O_CREAT | O_EXCL through the folder's
    // handle and named in the folder's record (taken from that handle) while
    // it stands. It takes its name only once whole.
    const QString dest = job_.destDir;
    bool elsewhere = false;
    const QString moved = PutInPlace(
        destFd, wanted,
        [&](const QByteArray& n) {
            if (RenameNoReplaceAt(fromFd, from, destFd, n))
                return true;
            elsewhere = errno == EXDEV;
            return false;
        },
        result);
    if (!moved.isEmpty() || !elsewhere) {
        if (moved.isEmpty())
            LogLine("Cannot move " + QFile::decodeName(from) + " to " + dest + ": " + SystemError(errno).english);
        return moved;
    }
    const UniqueFd in = OpenRegularAt(fromFd, from);
    FileBeside out(destFd, QFile::encodeName(wanted));
    if (!in.Valid() || !out.IsOpen() || !CopyBytes(in.Get(), out.Fd())) {
        const Said why = out.IsOpen() ? SystemError(errno ? errno : EIO) : out.Why();
        LogLine("Cannot copy " + QFile::decodeName(from) + " to " + dest + ": " + why.english);
        Report(FormatRes(rsmembernotwritten, "%s %s %s", {wanted, dest, why.shown}));
        return {};
    }
    const QString placed = PutInPlace(
        destFd, wanted, [&](const QByteArray& n) { return out.PlaceNew(n); }, result);
    if (placed.isEmpty()) {
        // A share that refuses every way of taking a name without replacing
        // what stands there: the whole file stays, under its temporary name.
        const Said why = SystemError(errno ? errno : EIO);
        const QString kept = QFile::decodeName(out.KeepUnderTempName());
        LogLine("Cannot name " + dest + "/" + wanted + ": " + why.english +
                (kept.isEmpty() ? QString() : "; kept as " + kept));
        if (!kept.isEmpty())
            Report(FormatRes(rskeptundertempname, "%s %s %s", {wanted, why.shown, kept}));
        else
            Report(FormatRes(rsmembernotwritten, "%s %s %s", {wanted, dest, why.shown}));
    }
    return placed;
}

QString TDownload::Unpack(int destFd, const QString& fileName, DownloadResult& result)
{
    const QString dest = job_.destDir;
    // The ISO folder may be a team's, where others may rename and put names,
    // or a share that shows every file as another user's, where no folder
    // can be told for the program's own: no folder is made there. The
    // archive wget wrote is held and read through its handle; it is
    // unpacked in a private folder of the program folder, which no one else
    // may change, and only the files kept go to the ISO folder, each made
    // there for itself (PlaceMember). The download's ".temp" goes once
    // the unpack has run, whatever came of it.
    const QByteArray tempName = QFile::encodeName(fileName + ".temp");
    const UniqueFd archive = OpenRegularAt(destFd, tempName);
    struct stat archiveSt {};
    if (!archive.Valid() || ::fstat(archive.Get(), &archiveSt) != 0) {
        LogLine("Cannot open the downloaded " + dest + "/" + fileName + ".temp: " + SystemError(errno).english);
        result.outcome = DownloadOutcome::NotDownloaded;
        return {};
    }
    // Not the Temp folder: a build empties it whole and images it as its
    // staging folder, which may happen while a download unpacks.
    const QString appDir = QDir::cleanPath(job_.program.appDir);
    const UniqueFd appFd = OpenFolder(appDir);
    if (!appFd.Valid()) {
        LogLine("Cannot open " + appDir + " to unpack " + fileName + ": " + SystemError(errno).english);
        result.outcome = DownloadOutcome::NotDownloaded;
        return {};
    }
    // The program folder's record, taken from its handle; the unpack
    // folder's name carries the run's token, so what a killed run leaves
    // there goes at the next start's sweep.
    const runmark::FolderRecord record(appFd.Get());
    if (record.Refused()) {
        Report(record.Failure().shown);
        LogLine(record.Failure().english);
        result.outcome = DownloadOutcome::NotDownloaded;
        return {};
    }
    // A program folder on such a share cannot hold a folder the program can
    // tell for its own: nothing is made there, and the line says why.
    if (ShowsOwnFilesAsOthers(appFd.Get(), record, appDir)) {
        const Said why = Say(rsownersnotshown, "%s", {appDir});
        Report(why.shown);
        LogLine(why.english);
        result.outcome = DownloadOutcome::NotDownloaded;
        return {};
    }
    const PrivateFolder work(appFd.Get(), appDir,
                             runmark::NameBeside(QStringLiteral(".unpack"), QStringLiteral("XXXXXX")), &record);
    const auto changed = [&] {
        LogLine("The unpack folder " + work.path() + " of " + fileName +
                " was changed by someone else: nothing of it was used");
        result.outcome = DownloadOutcome::UnpackChanged;
        result.why = FormatRes(rsunpackchanged, "%s", {fileName});
        return QString();
    };
    if (!work.isValid()) {
        // What was found at its name in its place, left as it was.
        if (work.ChangedByOthers()) {
            result.outcome = DownloadOutcome::UnpackChanged;
            result.why = work.Why().shown;
            return {};
        }
        LogLine("Cannot make a folder to unpack " + fileName + " in " + appDir);
        result.outcome = DownloadOutcome::NotDownloaded;
        return {};
    }
    // The download's own ".temp", while its name still names the file held.
    const auto dropArchive = qScopeGuard([&] {
        RemoveTreeAt(destFd, tempName, FileId{archiveSt.st_dev, archiveSt.st_ino});
    });
    const int wd = work.Fd();
    // Pass n unpacks the archive n/<name> into n/<name without extensions>.
    const auto passFolder = [&](int pass) {
        const QByteArray n = QByteArray::number(pass);
        if (::mkdirat(wd, n.constData(), 0700) != 0)
            return UniqueFd();
        return OpenFolderAt(wd, n);
    };
    // 7z reads the held archive under its own name (it tells a ".gz"
    // member's name from it): 1/<name> is a link to the held file.
    const QString heldArchive = HeldFileName(archive.Get());
    const UniqueFd in = passFolder(1);
    if (!in.Valid() || ::symlinkat(QFile::encodeName(heldArchive).constData(), in.Get(),
                                   QFile::encodeName(fileName).constData()) != 0) {
        LogLine("Cannot unpack " + fileName + " in " + work.path() + ": " + SystemError(errno).english);
        result.outcome = DownloadOutcome::NotDownloaded;
        return {};
    }
    if (const UnpackFolderHook hook = unpackFolderMade)
        hook(work.path());
    const bool useful = job_.catalogFile.contains(QLatin1String("QEB_SOF"), Qt::CaseInsensitive);
    QStringList members; // chosen files, relative to the unpack folder, in the order found
    QString archiveRel = "1/" + fileName;
    for (int pass = 1; pass <= MaxUnpackPasses && !archiveRel.isEmpty(); ++pass) {
        if (!work.StillAtItsName())
            return changed();
        if (pass == 1 ? !TestArchive(job_.program, heldArchive) : !TestArchiveAt(job_.program, wd, archiveRel)) {
            // A damaged archive is no download: it is never bound.
            LogLine("Archive " + QFileInfo(archiveRel).fileName() + " is corrupted");
            result.outcome = DownloadOutcome::ArchiveCorrupt;
            return {};
        }
        LogLine("Extracting archive " + work.path() + "/" + archiveRel);
        const QString folder = ExtractFolder(archiveRel);
        ExtractArchiveAt(job_.program, wd, work.path(), archiveRel, QStringLiteral("e"), folder, pass > 1);
        if (!work.StillAtItsName())
            return changed();
        const QString base = QFileInfo(folder).fileName();
        QStringList files;
        if (const UniqueFd out = OpenFolderBeneath(wd, folder); out.Valid())
            for (const QString& f : FilesBeneath(out.Get()).value_or(QStringList()))
                if (!QFileInfo(f).fileName().startsWith(QLatin1Char('.')))
                    files << folder + "/" + f;
        LogLine("Found " + QString::number(files.size()) + " in " + work.path() + "/" + folder);
        QStringList chosen;
        for (const QString& f : files) {
            const QString fname = QFileInfo(f).fileName();
            if (IsImage(Extension(fname)) || fname.contains(base, Qt::CaseInsensitive) || useful)
                chosen << f;
        }
        archiveRel.clear();
        // The last file chosen, when itself an archive, is the next pass's.
        if (!chosen.isEmpty() && IsDownloadArchive(Extension(chosen.last())) && pass < MaxUnpackPasses) {
            const QString next = chosen.takeLast();
            const QString name = QFileInfo(next).fileName();
            QByteArray inName;
            const UniqueFd from = OpenParentBeneath(wd, next, inName);
            const UniqueFd to = passFolder(pass + 1);
            if (from.Valid() && to.Valid() && RenameNoReplaceAt(from.Get(), inName, to.Get(), QFile::encodeName(name)))
                archiveRel = QString::number(pass + 1) + "/" + name;
        }
        members << chosen;
    }
    if (members.isEmpty())
        return {};
    // What gets bound: for an image archive its image, not whatever came
    // last; for the useful software the file its catalog entry names, the
    // last one only when none matches (a readme is no program).
    qsizetype bound = members.size() - 1;
    for (qsizetype i = 0; i < members.size(); ++i) {
        const QString member = QFileInfo(members[i]).fileName();
        const bool match = useful ? (!job_.nameIso.isEmpty() && MatchWildcard(job_.nameIso, member))
                                  : IsImage(Extension(member));
        if (match) {
            bound = i;
            break;
        }
    }
    // The image is tested where it was unpacked: a bad one never reaches
    // the ISO folder, and nothing the user has there is moved aside for it.
    if (IsImage(Extension(members[bound]))) {
        LogLine("check if " + work.path() + "/" + members[bound] + " is corrupted");
        if (!ImageGood(job_.program, wd, members[bound])) {
            LogLine("ISO " + QFileInfo(members[bound]).fileName() + " is corrupted");
            result.fileName = QFileInfo(members[bound]).fileName();
            result.outcome = DownloadOutcome::ImageCorrupt;
            return {};
        }
        LogLine("ISO " + QFileInfo(members[bound]).fileName() + " is OK");
    }
    if (!work.StillAtItsName())
        return changed();
    QString boundPlaced;
    for (qsizetype i = 0; i < members.size(); ++i) {
        const QString fname = QFileInfo(members[i]).fileName();
        LogLine("Copy file " + work.path() + "/" + members[i] + " to " + dest + "/" + fname);
        QByteArray inName;
        const UniqueFd from = OpenParentBeneath(wd, members[i], inName);
        const QString placed = from.Valid() ? PlaceMember(from.Get(), inName, destFd, fname, result) : QString();
        if (i == bound)
            boundPlaced = placed;
    }
    LogLine("Delete folder " + work.path());
    if (!boundPlaced.isEmpty())
        LogLine("Iso " + boundPlaced + " extracted");
    return boundPlaced;
}

DownloadResult TDownload::Finish(const QString& fileName)
{
    DownloadResult result;
    result.fileName = fileName;
    const QString dest = job_.destDir;
    const QString temp = TempPath(dest, fileName);
    RemoveTempId(TempIdPath(temp));
    // The ISO folder as the user chose it (a link to it followed), held from
    // here on: every later name is taken relative to this handle.
    const UniqueFd destFd = OpenFolder(dest);
    if (!destFd.Valid()) {
        result.outcome = DownloadOutcome::NotDownloaded;
        return result;
    }
    const QString tempName = fileName + ".temp";
    QString name;
    if (IsDownloadArchive(Extension(fileName))) {
        name = Unpack(destFd.Get(), fileName, result);
        if (result.outcome == DownloadOutcome::ArchiveCorrupt || result.outcome == DownloadOutcome::ImageCorrupt ||
            result.outcome == DownloadOutcome::UnpackChanged)
            return result;
    } else {
        // An image is tested before it takes its name: a bad one is removed
        // as the download's own file, and nothing of the user's is moved.
        if (IsImage(Extension(fileName))) {
            LogLine("check if " + temp + " is corrupted");
            if (!ImageGood(job_.program, destFd.Get(), tempName)) {
                LogLine("ISO " + fileName + " is corrupted");
                if (RegularSizeAt(destFd.Get(), tempName))
                    ::unlinkat(destFd.Get(), QFile::encodeName(tempName).constData(), 0);
                result.outcome = DownloadOutcome::ImageCorrupt;
                return result;
            }
            LogLine("ISO " + fileName + " is OK");
        }
        const QByteArray from = QFile::encodeName(tempName);
        name = PutInPlace(
            destFd.Get(), fileName,
            [&](const QByteArray& n) {
                if (RenameNoReplaceAt(destFd.Get(), from, destFd.Get(), n))
                    return true;
                // Taken only while the ".temp" still stands.
                if (errno == EEXIST && !TakenAt(destFd.Get(), tempName))
                    errno = ENOENT;
                if (errno != EEXIST)
                    LogLine("Cannot move " + tempName + " to " + dest + "/" + QFile::decodeName(n) + ": " +
                            SystemError(errno).english);
                return false;
            },
            result);
    }
    if (name.isEmpty() || !RegularSizeAt(destFd.Get(), name)) {
        result.outcome = DownloadOutcome::NotDownloaded;
        return result;
    }
    result.fileName = name;
    result.boundFolder = dest + "/";
    result.boundName = name;
    result.outcome = DownloadOutcome::Done;
    return result;
}
