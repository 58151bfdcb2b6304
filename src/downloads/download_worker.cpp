#include "downloads/download_worker.h"

#include "core/archive.h"
#include "core/logs.h"
#include "core/messages.h"
#include "downloads/download_messages.h"
#include "core/process.h"
#include "core/tools.h"
#include "core/utils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QUuid>

namespace {
constexpr int ProgressEveryMs = 750;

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
    return info.path() + "/" + base;
}

// Copies a file over another, keeping its time stamp.
bool CopyOver(const QString& from, const QString& to)
{
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return false;
    QFile out(to);
    const QFileInfo in(from);
    if (out.open(QIODevice::ReadWrite))
        out.setFileTime(in.lastModified(), QFileDevice::FileModificationTime);
    return true;
}
} // namespace

bool IsDownloadArchive(const QString& extension)
{
    static const QStringList archives{".zip", ".rar", ".tar", ".gz", ".br2", ".bz2"};
    return archives.contains(extension);
}

TDownload::TDownload(DownloadJob job, DownloadSink sink, QObject* parent)
    : QThread(parent), job_(std::move(job)), sink_(std::move(sink))
{
    setStackSize(4 * 1024 * 1024);
}

TDownload::~TDownload()
{
    stop_ = true;
    wait();
}

QString TDownload::TempPath(const QString& destDir, const QString& fileName)
{
    return destDir + "/" + fileName + ".temp";
}

void TDownload::run()
{
    DownloadResult result = Fetch();
    if (stop_ && result.outcome != DownloadOutcome::Done)
        result.outcome = DownloadOutcome::Stopped;
    if (sink_.ended)
        sink_.ended(result);
}

DownloadResult TDownload::Fetch()
{
    DownloadResult result;
    LogLine(QStringLiteral("Configure download %1 of %2 from %3 in %4").arg(job_.slot).arg(job_.name, job_.link, job_.destDir));
    const QString name = DownloadFileName(job_.link, &result.why);
    result.fileName = name;
    if (name.isEmpty() || !IsWebLink(job_.link)) {
        result.outcome = DownloadOutcome::Refused;
        if (result.why.isEmpty())
            result.why = "Only http and https links are downloaded: " + job_.link;
        return result;
    }
    QDir().mkpath(job_.destDir);
    const QString temp = TempPath(job_.destDir, name);
    auto report = [this](const QString& text) {
        if (sink_.report)
            sink_.report(text);
    };
    report(FormatRes(rsstartdownload, "%s", {job_.name}));
    report(job_.destDir + "/" + name);

    ProcessRunner wget;
    wget.SetProgram(job_.wget);
    if (!job_.wgetWorkDir.isEmpty())
        wget.SetWorkingDirectory(job_.wgetWorkDir);
    // The link is one argument: no shell sees it. A cut connection is tried
    // again a few times (continuing), not wget's twenty.
    // wget's dot display writes a dot for every KiB. Into a pipe each dot is
    // a write of its own, which slows the download down; into a file of ours
    // (private, removed after) the dots are buffered, and it is read as wget
    // goes.
    QTemporaryFile logFile(QDir::tempPath() + QStringLiteral("/velko-wgetlog-XXXXXX"));
    const QString logPath = logFile.open() ? logFile.fileName() : QString();
    QStringList args{QStringLiteral("--continue"), QStringLiteral("--progress=dot:default"), QStringLiteral("--tries=5"),
                     QStringLiteral("--waitretry=2")};
    if (!logPath.isEmpty())
        args << "--output-file=" + logPath;
    args << "--output-document=" + temp << job_.link;
    wget.SetArguments(args);
    const std::unique_ptr<ProxyWgetrc> wgetrc = UseProxyAccount(wget, job_.proxyUser, job_.proxyPassword);
    LogLine("Start download of " + job_.name + " in " + temp);
    if (stop_)
        return result;
    if (!wget.Start()) {
        result.outcome = DownloadOutcome::WgetFailed;
        return result;
    }
    LogLine("Download from " + job_.link + " run");

    qint64 size = -1;
    QString sizeText;
    QByteArray buffer;
    QElapsedTimer last;
    last.start();
    WgetProgress shown;
    const auto onOutput = [&](const QByteArray& chunk) {
        buffer += chunk;
        // A read of the log can bring many lines: the consumed ones go at once.
        qsizetype from = 0, nl;
        while ((nl = buffer.indexOf('\n', from)) >= 0) {
            const QString line = QString::fromLocal8Bit(buffer.mid(from, nl - from));
            from = nl + 1;
            if (size < 0) {
                const qint64 s = ReadSizeLine(line);
                if (s >= 0) {
                    size = s;
                    sizeText = FormatSize(double(size));
                }
                continue;
            }
            WgetProgress p;
            if (ReadProgressLine(line, size, p))
                shown = p;
        }
        buffer.remove(0, from);
        if (!stop_ && last.elapsed() > ProgressEveryMs && sink_.progress) {
            sink_.progress(shown, sizeText);
            last.restart();
        }
    };
    QFile log(logPath);
    if (logPath.isEmpty() || !log.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        wget.ReadAll(onOutput, [this] { return stop_.load(); });
    } else {
        while (wget.IsRunning()) {
            if (stop_) {
                wget.Stop();
                break;
            }
            wget.WaitForOutput(100);   // back at once when wget ends
            onOutput(log.readAll());
        }
        wget.Wait();
        onOutput(log.readAll());
    }
    if (stop_)
        return result;
    result.exitCode = wget.Crashed() ? -1 : wget.ExitCode();
    if (sink_.progress)
        sink_.progress({QStringLiteral("100"), QStringLiteral("0"), QStringLiteral("0:00:00")}, sizeText);
    LogLine("Download of " + job_.name + " ended with result " + QString::number(result.exitCode));
    if (result.exitCode != 0) {
        result.outcome = DownloadOutcome::WgetFailed;
        return result;
    }
    if (!QFileInfo(temp).isFile()) {
        LogLine("ISO " + name + " not downloaded");
        result.outcome = DownloadOutcome::NotDownloaded;
        return result;
    }
    LogLine(name + " downloaded correctly!");
    report(FormatRes(rsdownloaded, "%s %s", {name, job_.name}));
    return Finish(name);
}

DownloadResult TDownload::Finish(const QString& fileName)
{
    DownloadResult result;
    result.fileName = fileName;
    const QString dest = job_.destDir;
    QString name = fileName;
    QString ext = Extension(name);
    QString old;
    bool moved = false;
    if (!IsDownloadArchive(ext)) {
        const bool existed = QFileInfo::exists(dest + "/" + name);
        if (existed) {
            old = RenameToOld(dest, name);
            moved = true;
        }
    }
    QFile::remove(dest + "/" + name);
    QFile::rename(TempPath(dest, fileName), dest + "/" + name);

    const bool useful = job_.catalogFile.contains(QLatin1String("QEB_SOF"), Qt::CaseInsensitive);
    while (IsDownloadArchive(ext)) {
        const QString archive = dest + "/" + name;
        if (!TestArchive(job_.program, archive)) {
            // A damaged archive is no download: it is never bound.
            LogLine("Archive " + name + " is corrupted");
            QFile::remove(archive);
            result.outcome = DownloadOutcome::ArchiveCorrupt;
            return result;
        }
        LogLine("Extracting archive " + archive);
        const QString folder = ExtractFolder(archive);
        ExtractArchive(job_.program, archive, QStringLiteral("e"), QString(), folder, true);
        const QString base = QFileInfo(folder).fileName();
        if (!QFileInfo(dest + "/" + base).isDir())
            break;
        QStringList files;
        FindFiles(files, dest + "/" + base + "/", QStringLiteral("*"), true);
        LogLine("Found " + QString::number(files.size()) + " in " + dest + "/" + base);
        QString found, foundImage;
        ext.clear();
        for (const QString& f : files) {
            const QString fname = QFileInfo(f).fileName();
            const QString fext = Extension(fname);
            if (!IsImage(fext) && !fname.contains(base, Qt::CaseInsensitive) && !useful)
                continue;
            if (!IsDownloadArchive(fext) && QFileInfo::exists(dest + "/" + fname)) {
                old = RenameToOld(dest, fname);
                moved = true;
            }
            LogLine("Copy file " + f + " to " + dest + "/" + fname);
            CopyOver(f, dest + "/" + fname);
            found = fname;
            if (IsImage(fext) && foundImage.isEmpty())
                foundImage = fname;
        }
        LogLine("Delete folder " + dest + "/" + base);
        QDir(dest + "/" + base).removeRecursively();
        // The image of an ISO archive is what gets bound, not whatever was
        // copied last; the useful software binds its last file.
        name = !useful && !foundImage.isEmpty() ? foundImage : found;
        ext = Extension(name);
        LogLine("Iso " + name + " extracted");
        if (name.isEmpty())
            break;
    }

    const QString path = dest + "/" + name;
    if (!name.isEmpty() && QFileInfo::exists(path) && IsImage(ext)) {
        LogLine("check if " + path + " is corrupted");
        if (!TestArchive(job_.program, path) || QFileInfo(path).size() <= 1000) {
            LogLine("ISO " + name + " is corrupted");
            QFile::remove(path);
            if (moved && QFileInfo::exists(old))
                QFile::rename(old, path);
            result.fileName = name;
            result.outcome = DownloadOutcome::ImageCorrupt;
            return result;
        }
        LogLine("ISO " + name + " is OK");
    }
    if (name.isEmpty() || !QFileInfo::exists(path)) {
        result.outcome = DownloadOutcome::NotDownloaded;
        return result;
    }
    if (moved)
        result.olderPath = old;
    result.fileName = name;
    result.boundFolder = dest + "/";
    result.boundName = name;
    result.outcome = DownloadOutcome::Done;
    return result;
}
