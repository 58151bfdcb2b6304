#pragma once
#include "core/job.h"
#include "core/program_context.h"
#include "downloads/proxy_wgetrc.h"
#include "downloads/wget_output.h"

#include <functional>
#include <optional>

// What one download slot fetches, fixed when its worker is made: the worker
// reads nothing the window may change meanwhile.
struct DownloadJob {
    QString id;          // the catalog entry's
    QString name;        // its display name
    QString catalogFile; // QEB_XML of the entry
    QString version;
    QString nameIso;        // the file name or pattern the catalog expects (nameISO / nameFile)
    QString link;           // http or https
    int slot = 0;           // 0..4
    QString destDir;        // the ISO folder
    QString wget;           // the wget to run
    QString wgetWorkDir;    // its working folder (the program's own copy runs in its folder)
    ProgramContext program; // program folder and 7z
    // The proxy account of the settings; wget gets it through a private
    // wgetrc, never on its command line. Empty user: no proxy account.
    QString proxyUser;
    QString proxyPassword;
    // A server that stalls fails the try after this many seconds without a
    // byte (and a connection that does not open); tries and the pause
    // between them are wget's, so a slot is free again within
    // tries x (timeout + 2 s).
    int timeoutSeconds = 30;
    int tries = 5;
};

// How a download ended.
enum class DownloadOutcome {
    Stopped,        // stopped by the user: the ".temp" stays for the next start
    Refused,        // the link names no file
    WgetFailed,     // wget's exit status was not 0; the ".temp" stays
    NotDownloaded,  // wget ended well without leaving a file
    ArchiveCorrupt, // the archive failed its test; nothing is bound
    ImageCorrupt,   // the image failed its test; deleted, nothing of the user's moved
    UnpackChanged,  // someone else changed the unpack folder: nothing of it was used (why says so)
    Done,           // the file is in place: bind it
};

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::Stopped;
    int exitCode = -1;
    QString fileName;       // the link's file name (the messages' "%s")
    QString boundFolder;    // Done: the folder of the file, ending with "/"
    QString boundName;      // Done: the file to bind
    QStringList olderPaths; // the files moved aside to ".old" (for CFG/older)
    QString why;            // Refused, UnpackChanged: the reason; WgetFailed: wget's own, when it gave one
};

// The worker's events, called on the window's thread in the order the worker
// raised them (progress as its latest value).
struct DownloadSink {
    // At most every 750 ms, and only after wget printed something.
    std::function<void(const WgetProgress&, const QString& sizeText)> progress;
    std::function<void(const QString&)> report;       // a report line, also for panel 1
    std::function<void(const DownloadResult&)> ended; // always, exactly once, last
};

// One download slot's worker: runs wget into "<name>.temp" in the ISO folder
// (continuing a partial file), reads its progress, and when wget ends puts
// the file in place (an older one becomes ".old"), unpacks archives and
// tests images. Binding the file to its entry is the window's business.
//
// A job of the program's JobRunner (job.program is its context): sink.ended
// is its final event, also for a job stopped before it began. Stop() ends
// wget's process group at once; the ".temp" stays, and the worker ends with
// Stopped.
class TDownload : public Job {
    Q_OBJECT
public:
    TDownload(DownloadJob job, DownloadSink sink);

    const DownloadJob& Input() const { return job_; }
    // The ".temp" this worker writes.
    static QString TempPath(const QString& destDir, const QString& fileName);
    // Beside it: what the server said of the file when the ".temp" was
    // begun (size, Last-Modified, ETag), so that a resume can tell whether
    // the server still holds the same file.
    static QString TempIdPath(const QString& temp);

protected:
    JobResult Run() override;
    void Finished(const JobResult& result) override;

private:
    struct Transfer;
    DownloadResult Fetch();
    Transfer RunWget(const QString& name, const QString& temp);
    DownloadResult Finish(const QString& fileName);
    QString Unpack(int destFd, const QString& fileName, DownloadResult& result);
    // Puts a finished file at name in the ISO folder, never over anything
    // (false with EEXIST when the name is taken; any other errno: it could
    // not be put there).
    using PlaceAs = std::function<bool(const QByteArray& name)>;
    QString PutInPlace(int destFd, const QString& wanted, const PlaceAs& place, DownloadResult& result);
    QString PlaceMember(int fromFd, const QByteArray& from, int destFd, const QString& wanted, DownloadResult& result);
    void Report(const QString& text);
    void Progress(const WgetProgress& progress, const QString& sizeText);

    const DownloadJob job_;
    const DownloadSink sink_;
    DownloadResult result_; // Stopped until the job has run
};

// The resume record "<name>.temp.id": what the server said of the file when
// its ".temp" was begun. A few lines, so a file larger than this is no
// record.
inline constexpr qsizetype MaxTempIdBytes = 4096;
// The record at path; nothing when none stands there or what stands there
// is no record: a link (never followed), a folder, a FIFO or device (never
// waited on), a file larger than MaxTempIdBytes (never read whole).
// logWhy then says which, in the day log's English; it stays empty when the
// name is free.
std::optional<RemoteFileId> ReadTempId(const QString& path, QString* logWhy = nullptr);
// Keeps the record at path as a regular file of the folder, replacing only a
// regular file; false with logWhy set (for the day log) when anything else
// stands at the name (nothing is written then) or the write failed.
bool WriteTempId(const QString& path, const RemoteFileId& id, QString* logWhy = nullptr);

// For tests: called with the unpack folder's path (in the program folder)
// once it is made and reaches the downloaded archive, before anything of it
// is used (nothing by default), so a test can look at the download folder,
// or play someone else changing that folder, in that moment.
using UnpackFolderHook = void (*)(const QString& folderPath);
void SetUnpackFolderHookForTests(UnpackFolderHook hook);

// The archive extensions a download is unpacked for (exact case).
bool IsDownloadArchive(const QString& extension);
