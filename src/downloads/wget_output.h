#pragma once
#include <QString>
#include <QStringList>

// Reading what wget prints. wget runs under LC_ALL=C, so its lines are the
// English ones ("Length: 1048576 (1.0M) [application/octet-stream]", rates
// written "1.56M"); the Italian ones of older set-ups ("Lunghezza:
// 3.221.225.472 (3,0G)", "1,56M") still read.

// The remote size a line announces: -1 when the line is no size line; 0 when
// it is one without a number ("Length: unspecified [text/html]"). On a
// resumed download ("Length: 2000 (2.0K), 1000 (1000) remaining") the first
// number is the whole file.
qint64 ReadSizeLine(const QString& line);

// One line of wget's dot display: offset, five groups of dots, percent,
// rate, time (nine words).
struct WgetProgress {
    QString percent;   // digits only
    QString speed;     // the rate word + "B/s"
    QString remaining; // h:mm:ss; empty while the rate reads 0
};
// False for any other line. size: the remote size from the size line.
bool ReadProgressLine(const QString& line, qint64 size, WgetProgress& out);

// Bytes per second of a rate word ("1.56M", "1,56M", "12,3K", "800"):
// whole part rounded by its first decimal, times 1024 for K, 1048576 for M,
// 1073741824 for G.
qint64 RateBytes(const QString& rateWord);

// The link's file name: the last component of its path, without query or
// fragment, percent-decoding undone. Empty, with why set, for a link whose
// name is empty, "." or ".." or would leave its folder.
QString DownloadFileName(const QString& link, QString* why = nullptr);

// Only web links are fetched.
bool IsWebLink(const QString& link);

// What a spider run of wget reports: the remote size (-1 when no size line
// came, 0 when the server gave none) and the last redirect target ("Location:
// ... [following]"), empty when there was none. A target on github is left
// out: its release links redirect to one-time addresses.
struct SpiderReport {
    qint64 size = -1;
    QString redirect;
    bool unknownSize = false; // a size line without a number that says why
};
SpiderReport ReadSpiderOutput(const QStringList& lines);

// What a server's answer says of the file behind it, read from the header
// lines wget prints with --server-response (each indented by two blanks).
// A resume is only taken while the server still names the same file.
struct RemoteFileId {
    qint64 rangeTotal = -1; // Content-Range's total
    qint64 length = -1;     // Content-Length
    QString lastModified;
    QString etag;
    bool HasValidator() const { return !lastModified.isEmpty() || !etag.isEmpty(); }
    // The whole file's size; -1: not told.
    qint64 Size() const { return rangeTotal >= 0 ? rangeTotal : length; }
};
// Feeds one line of wget's log: a status line ("  HTTP/1.1 200 OK") starts a
// new answer (id cleared), a header line fills id. False for other lines.
bool ReadResponseHeader(const QString& line, RemoteFileId& id);
// Empty when now may be the file kept names; else what differs ("ETag",
// "Last-Modified", "size"). A validator kept must come back unchanged.
QString RemoteFileChange(const RemoteFileId& kept, const RemoteFileId& now);
// wget's own reason for a failed try ("Read error at byte 1/100000
// (Connection timed out). Giving up."), the date in front cut off; empty
// for other lines.
QString ReadFailureLine(const QString& line);

// The slot's progress from the bytes on disk: done of size (the whole file,
// a resumed part included) at a rate of bytes a second. The percent is empty
// while the size is unknown (0 or -1); the speed is written the way wget
// writes its rates ("412MB/s", "1.56MB/s", "980KB/s"); the time left is
// empty while the rate is 0.
WgetProgress ProgressOfFile(qint64 done, qint64 size, double bytesPerSecond);
