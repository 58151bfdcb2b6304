/*
 * Turns wget's printed lines into sizes, progress, server identity and failure reasons, and
 * derives a link's file name and a slot's progress from bytes on disk. ReadSizeLine gives the size
 * that ReadSpiderOutput reports and that ReadProgressLine needs for its time left.
 * ReadResponseHeader fills one RemoteFileId line by line, and RemoteFileChange compares a kept one
 * with a new one before a resume. The functions keep no state beyond their constant regular
 * expressions.
 */
#include "downloads/wget_output.h"

#include "core/utils.h"
#include "downloads/download_messages.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {
// Splits on runs of whitespace and drops empty pieces, so a line's leading blanks never yield an
// empty first word.
QStringList Words(const QString& line)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return line.split(blanks, Qt::SkipEmptyParts);
}
} // namespace

qint64 ReadSizeLine(const QString& line)
{
    const QString text = line.trimmed();
    if (!text.startsWith(QLatin1String("Length:")) && !text.startsWith(QLatin1String("Lunghezza"), Qt::CaseInsensitive))
        return -1;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return -1;
    // Only the first word after the colon counts: in "Length: 2000 (2.0K), 1000 (1000) remaining"
    // that is "2000".
    const QStringList words = Words(text.mid(colon + 1));
    if (words.isEmpty())
        return 0;
    // Some languages group the digits: "3.221.225.472".
    QString number = words.first();
    number.remove(QLatin1Char('.')).remove(QLatin1Char(','));
    bool ok = false;
    const qint64 size = number.toLongLong(&ok);
    return ok && size >= 0 ? size : 0;
}

qint64 RateBytes(const QString& rateWord)
{
    if (rateWord.isEmpty())
        return 0;
    QString rate = rateWord;
    qint64 unit = 1;
    // Safe to take the last character, since an empty word returned above.
    const QChar last = rate.back().toUpper();
    if (last == QLatin1Char('K'))
        unit = 1024;
    else if (last == QLatin1Char('M'))
        unit = 1048576;
    else if (last == QLatin1Char('G'))
        unit = 1073741824;
    // The unit letter, or any other trailing non-digit, is chopped off before the number is read.
    if (unit != 1 || !last.isDigit())
        rate.chop(1);
    qsizetype sep = rate.indexOf(QLatin1Char(','));
    if (sep < 0)
        sep = rate.indexOf(QLatin1Char('.'));
    bool ok = false;
    qint64 whole = (sep < 0 ? rate : rate.left(sep)).toLongLong(&ok);
    if (!ok)
        return 0;
    // Rounds by the first decimal only: "1.56M" gives whole 1, and '5' > '4' makes it 2, so 2 *
    // 1048576 = 2097152.
    if (sep >= 0 && sep + 1 < rate.size() && rate[sep + 1].isDigit() && rate[sep + 1] > QLatin1Char('4'))
        ++whole;
    return whole * unit;
}

bool ReadProgressLine(const QString& line, qint64 size, WgetProgress& out)
{
    const QStringList words = Words(line);
    // A dot line has exactly nine words with the percent seventh; out is written only when the
    // line passes every check.
    if (words.size() != 9 || !words[6].endsWith(QLatin1Char('%')))
        return false;
    WgetProgress p;
    p.percent = words[6].chopped(1);
    p.speed = words[7] + "B/s";
    if (!IsDigitString(p.percent))
        return false;
    // For example, 40% of 1000 bytes gives done 400 and left 600; at "100" (100 B/s) that is 6
    // seconds.
    const qint64 done = std::llround(p.percent.toLongLong() * (double(size) / 100.0));
    const qint64 left = std::max<qint64>(0, size - done);
    const qint64 rate = RateBytes(words[7]);
    // A stalled transfer shows no time left rather than dividing by nothing.
    if (rate > 0)
        p.remaining = FormatSeconds(int(std::llround(double(left) / double(rate))));
    out = p;
    return true;
}

QString DownloadFileName(const QString& link, QString* why)
{
    const QUrl url(link);
    const QString path = url.path(QUrl::FullyEncoded);
    // The last segment is cut while still encoded, so "%2F" decodes into a '/' that the check
    // below refuses.
    const QString last = QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), -1).toUtf8());
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..") ||
        last.contains(QLatin1Char('/')) || last.contains(QChar(0))) {
        if (why)
            *why = FormatRes(rsnofileinlink, "%s", {link});
        return {};
    }
    return last;
}

bool IsWebLink(const QString& link)
{
    const QUrl url(link);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

SpiderReport ReadSpiderOutput(const QStringList& lines)
{
    SpiderReport r;
    for (const QString& line : lines) {
        const qint64 size = ReadSizeLine(line);
        if (size >= 0) {
            r.size = size;
            // A later size line overwrites both fields, so the last size line wins.
            r.unknownSize = size == 0 && line.contains(QLatin1String("unspecified"), Qt::CaseInsensitive);
        }
        if (line.contains(QLatin1String("[following]"), Qt::CaseInsensitive)) {
            // Every "[following]" line overwrites redirect, so the last non-github target is kept.
            for (const QString& word : Words(line))
                if (word.contains(QLatin1String("://")) && !word.contains(QLatin1String("github"), Qt::CaseInsensitive))
                    r.redirect = word;
        }
    }
    return r;
}

bool ReadResponseHeader(const QString& line, RemoteFileId& id)
{
    if (!line.startsWith(QLatin1String("  ")))
        return false;
    const QString text = line.trimmed();
    if (text.startsWith(QLatin1String("HTTP/"))) {
        // A new status line clears id, so headers of an earlier answer, such as a redirect, do not
        // carry over.
        id = RemoteFileId{};
        return true;
    }
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    const QString key = text.left(colon).trimmed().toLower();
    const QString value = text.mid(colon + 1).trimmed();
    if (key == QLatin1String("last-modified")) {
        id.lastModified = value;
    } else if (key == QLatin1String("etag")) {
        id.etag = value;
    } else if (key == QLatin1String("content-range")) {
        // "bytes 100-999/1000": the total after the slash.
        bool ok = false;
        const qint64 total = value.section(QLatin1Char('/'), -1).toLongLong(&ok);
        if (ok && total >= 0)
            id.rangeTotal = total;
    } else if (key == QLatin1String("content-length")) {
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        if (ok && n >= 0)
            id.length = n;
    }
    // Unknown headers still count as header lines.
    return true;
}

QString RemoteFileChange(const RemoteFileId& kept, const RemoteFileId& now)
{
    // A validator counts only when it was kept: an empty kept field never reports a change, while
    // a kept one that is now missing does.
    if (!kept.etag.isEmpty() && kept.etag != now.etag)
        return QStringLiteral("ETag");
    if (!kept.lastModified.isEmpty() && kept.lastModified != now.lastModified)
        return QStringLiteral("Last-Modified");
    // Sizes are compared only when both answers told one.
    if (kept.Size() >= 0 && now.Size() >= 0 && kept.Size() != now.Size())
        return QStringLiteral("size");
    return {};
}

QString ReadFailureLine(const QString& line)
{
    QString text = line.trimmed();
    // Removes a leading "YYYY-MM-DD HH:MM:SS " stamp and an optional "(...) - " part after it.
    static const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (\\([^)]*\\) - )?"));
    text.remove(stamp);
    static const QRegularExpression reason(QStringLiteral(
                                               "(error|failed|timed out|giving up|unable to|refused|not found)"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Any keyword anywhere keeps the whole stripped line as the reason.
    return reason.match(text).hasMatch() ? text : QString();
}

WgetProgress ProgressOfFile(qint64 done, qint64 size, double bytesPerSecond)
{
    WgetProgress p;
    if (size > 0)
        p.percent = QString::number(std::clamp<qint64>(done * 100 / size, 0, 100));
    static const char* units[] = {"", "K", "M", "G"};
    double rate = std::max(0.0, bytesPerSecond);
    int u = 0;
    // For example, 1638400 B/s divides once to 1600K, then to 1.5625M.
    while (rate >= 1024 && u < 3) {
        rate /= 1024;
        ++u;
    }
    // Under 10 units two decimals, under 100 one, else none, and plain bytes none: 1.5625M prints
    // "1.56MB/s".
    const int decimals = u == 0 ? 0 : rate < 10 ? 2 : rate < 100 ? 1 : 0;
    p.speed = QString::number(rate, 'f', decimals) + units[u] + "B/s";
    // A rate below one byte a second gives no time left rather than a huge one.
    if (size > 0 && bytesPerSecond >= 1)
        p.remaining = FormatSeconds(int(std::llround(double(std::max<qint64>(0, size - done)) / bytesPerSecond)));
    return p;
}
