/*
 * Shared helpers for parsing and formatting text, walking folders and a few file system calls.
 * ReadWholeNumber is the number reader behind SafeStrToInt, IsDigitString and DecodeHexNot. The
 * splitting functions cut rule values and message texts, the folder walkers list files by mask or
 * without following links, and the file helpers rename aside, look for open handles through lsof,
 * explain failures and read free space. Each function stands alone and keeps no state, apart from
 * the counters of a Spinner between its calls.
 */
#include "core/utils.h"
#include "core/cipher.h"
#include "core/file_primitives.h"
#include "core/program_context.h"
#include "core/logs.h"
#include "core/messages.h"
#include "core/process.h"
#include "core/run_mark.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <cmath>
#include <stdexcept>

bool ReadWholeNumber(const QString& text, qint64& value, qint64 min, qint64 max)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Leading blanks and tabs are skipped; trailing ones are not, and make the digit loop fail.
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // "$", "0x" and "x" prefix hexadecimal, "%" binary and "&" octal; without a prefix the digits
    // are decimal.
    int base = 10;
    if (i < n && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < n && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i < n && text[i] == '%') {
        base = 2;
        ++i;
    } else if (i < n && text[i] == '&') {
        base = 8;
        ++i;
    }
    // An empty text, or a sign or prefix with no digits after it, is refused.
    if (i >= n)
        return false;
    qint64 v = 0;
    for (; i < n; ++i) {
        const QChar c = text[i];
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c.unicode() - '0';
        else if (c >= 'a' && c <= 'f')
            d = c.unicode() - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c.unicode() - 'A' + 10;
        // Letters beyond the base are refused: "9" fails in octal, "a" in decimal.
        if (d < 0 || d >= base)
            return false;
        v = v * base + d;
        // The running value is capped at 2^40 so the multiplication never overflows 64 bits;
        // longer numbers are refused.
        if (v > qint64(1) << 40)
            return false;
    }
    if (negative)
        v = -v;
    if (base != 10 && !negative && v > max && v <= qint64(UINT32_MAX))
        v = qint32(quint32(v)); // hexadecimal may spell the whole 32-bit pattern
    if (v < min || v > max)
        return false;
    value = v;
    return true;
}

int SafeStrToInt(const QString& text)
{
    qint64 v = 0;
    // -1 is returned for text ReadWholeNumber refuses, so a text reading -1 gives the same answer.
    return ReadWholeNumber(text, v) ? int(v) : -1;
}

bool IsDigitString(const QString& text)
{
    // An empty text is refused by ReadWholeNumber, so this gives false.
    if (text.isEmpty()) {
        qint64 v;
        return ReadWholeNumber(text, v);
    }
    // The text is checked in 9-character pieces, each read on its own, so long runs of digits
    // never meet the 2^40 cap.
    for (qsizetype start = 0; start < text.size(); start += 9) {
        qint64 v;
        if (!ReadWholeNumber(text.mid(start, 9), v))
            return false;
    }
    return true;
}

int IndexOfText(const QString& text, const QStringList& list)
{
    // Only A to Z are folded, so the match ignores ASCII case but not that of other letters.
    auto lowerAscii = [](const QString& s) {
        QString out = s;
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z')
                c = QChar(c.unicode() + 32);
        return out;
    };
    const QString t = lowerAscii(text);
    for (int i = 0; i < list.size(); ++i)
        if (lowerAscii(list[i]) == t)
            return i;
    return -1;
}

QString FormatSize(double bytes)
{
    static const char* units[] = {" b", " Kb", " Mb", " Gb", " Tb"};
    int u = 0;
    // Divides by 1024 at most four times: 1536 gives "1.50 Kb", and sizes from 1024 Tb up stay in
    // Tb.
    while (bytes >= 1024 && u < 4) {
        bytes /= 1024;
        ++u;
    }
    return QString::asprintf("%.2f", bytes) + units[u];
}

qint64 ParseSize(const QString& text)
{
    const QStringList words = text.split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        throw std::out_of_range("ParseSize: no number in \"" + text.toStdString() + "\"");
    int u = 0;
    // Only a two-word text uses its unit; a unit not in the list, and any text with three or more
    // words, counts in bytes.
    if (words.size() == 2) {
        static const QStringList units = {"b", "Kb", "Mb", "Gb", "Tb"};
        u = std::max<int>(0, int(units.indexOf(words[1])));
    }
    bool ok = false;
    const double x = words[0].toDouble(&ok);
    if (!ok)
        throw ConversionError("\"" + words[0].toStdString() + "\" is not a valid floating point value");
    // "1.50 Kb" gives 1536; the fraction of a byte is cut, not rounded.
    return qint64(std::trunc(x * std::pow(1024.0, u)));
}

QString FormatSeconds(int s)
{
    const int h = s / 3600;
    // 3725 seconds gives "1:02:05"; hours are not capped at 24 and are not padded.
    const int m = s / 60 - 60 * h;
    const int r = s - 3600 * h - 60 * m;
    return QString::number(h) + ":" + QString::number(m).rightJustified(2, '0') + ":" +
           QString::number(r).rightJustified(2, '0');
}

QString IsoDateToShort(const QString& date)
{
    // "YYYY-MM-DD" gives "DD/MM/YY"; a 10-character text of any other shape gives empty.
    if (date.size() == 10) {
        const QStringList p = date.split('-');
        if (p.size() == 3 && p[0].size() == 4 && p[1].size() == 2 && p[2].size() == 2)
            return p[2] + "/" + p[1] + "/" + p[0].right(2);
        return {};
    }
    // An 8-character "YYYYMMDD" is cut by position alone, with no check that it holds digits.
    if (date.size() == 8)
        return date.mid(6, 2) + "/" + date.mid(4, 2) + "/" + date.mid(2, 2);
    return {};
}

namespace {
QDateTime ReadCatalogDate(const QString& text)
{
    // Accepts "year-month-day", optionally followed by "hour.minute" and ".second"; missing time
    // parts read as 0.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:\\s+(\\d{1,2})\\.(\\d{1,2})(?:\\.(\\d{1,2}))?)?\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        throw ConversionError("\"" + text.toStdString() + "\" is not a valid date");
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // Values the regular expression accepts can still be out of range, such as month 13, and are
    // refused the same way.
    if (!d.isValid() || !t.isValid())
        throw ConversionError("\"" + text.toStdString() + "\" is not a valid date");
    return QDateTime(d, t);
}
} // namespace

QString LastCatalogDate(const CatalogDates& dates)
{
    // The fixed starting value is the floor: no date before it is ever returned.
    QDateTime value = ReadCatalogDate(QStringLiteral("2015-01-01 12.00"));
    if (!dates.AVR.isEmpty())
        value = ReadCatalogDate(dates.AVR);
    // Empty dates are skipped, but a malformed one throws ConversionError out of the whole call.
    for (const QString* d : {&dates.UTI, &dates.LNX, &dates.DER})
        if (!d->isEmpty()) {
            const QDateTime other = ReadCatalogDate(*d);
            if (other > value)
                value = other;
        }
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString Spinner::Next()
{
    static const char* arrows[] =
        {"", "-> ", "-> -> ", "-> -> ->", "-> -> -> ->", "-> -> -> -> ->", "-> -> -> -> -> ->", "-> -> -> -> -> -> ->"};
    static const char* strokes[] = {"/", "-", "\\", "|", "/", "-", "\\", "|"};
    // The level wraps at the start, so the arrows grow over eight levels and then begin again.
    if (level == 8)
        level = 0;
    const QString out = QString::fromLatin1(arrows[level & 7]) + QString::fromLatin1(strokes[phase & 7]);
    // Each level shows all eight strokes before the arrows grow: 64 calls make a full cycle.
    if (phase == 7) {
        phase = 0;
        ++level;
    } else {
        ++phase;
    }
    return out;
}

bool FormatMatches(const QString& format, const QString& expected)
{
    QString signature;
    // Builds the sequence of %s and %d in order: "Copy %s to %d" gives "%s %d", which must equal
    // expected exactly; other conversions are left out.
    for (qsizetype i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (format[i + 1] == 's')
            signature += QStringLiteral("%s ");
        else if (format[i + 1] == 'd')
            signature += QStringLiteral("%d ");
    }
    if (signature.trimmed() == expected)
        return true;
    LogLine("Error format line " + format);
    return false;
}

QStringList SplitAtCrlf(const QString& text)
{
    // Positions are 1-based as the marker rule is stated; each later piece
    // loses the blank written on either side of " @crlf ".
    QStringList out;
    const qsizetype n = text.size();
    qsizetype start = 1;
    // "a @crlf b @crlf c" gives "a ", "b" and "c": the first piece keeps the blank before the
    // marker, later pieces lose both.
    for (qsizetype p = 1; p <= n - 5; ++p) {
        if (text.mid(p - 1, 5) != QLatin1String("@crlf"))
            continue;
        if (start > 1)
            out << text.mid(start - 1, std::max<qsizetype>(0, p - 2 - start + 1));
        else
            out << text.left(p - 1);
        start = p + 6;
    }
    // A text ending in the marker gives a final empty piece; a text with no marker is returned as
    // one piece.
    out << (start <= n ? text.mid(start - 1) : QString());
    return out;
}

QStringList SplitFields(const QString& text, const QSet<QChar>& separators, const QSet<QChar>& blanks)
{
    QStringList out;
    const qsizetype n = text.size();
    qsizetype head = 0;
    // Blanks are skipped only at the start and after a separator; blanks before a separator stay
    // in the field: "a | b" gives "a " and "b".
    while (head < n && blanks.contains(text[head]))
        ++head;
    qsizetype tail = head;
    QChar inQuote;
    auto add = [&](qsizetype end) {
        // Empty fields, such as those between two separators in a row, are dropped.
        if (end > tail)
            out << text.mid(tail, end - tail);
    };
    while (head < n) {
        const QChar c = text[head];
        if (!inQuote.isNull()) {
            // A doubled quote inside quotes stands for itself and does not end the quoted part;
            // quote characters are kept in the field.
            if (c == inQuote) {
                if (head + 1 < n && text[head + 1] == inQuote)
                    ++head;
                else
                    inQuote = QChar();
            }
        } else if (c == '\'' || c == '"') {
            inQuote = c;
        } else if (separators.contains(c) || c == '\r' || c == '\n') {
            add(head);
            ++head;
            while (head < n && blanks.contains(text[head]))
                ++head;
            tail = head;
            continue;
        }
        ++head;
    }
    add(head);
    return out;
}

QStringList SplitRuleValue(const QString& value) { return SplitFields(value, {QLatin1Char('|')}, {QLatin1Char(' ')}); }

QStringList SplitPathList(const QString& value)
{
    QStringList out;
    // Leading blanks of each piece are cut, trailing ones kept, and pieces of only blanks are
    // dropped.
    for (const QString& part : value.split(QLatin1Char('|'))) {
        qsizetype i = 0;
        while (i < part.size() && part[i] == QLatin1Char(' '))
            ++i;
        if (i < part.size())
            out << part.mid(i);
    }
    return out;
}

QString ReplaceAllNoCase(QString text, const QString& what, const QString& with)
{
    // An empty pattern leaves the text unchanged.
    if (what.isEmpty())
        return text;
    return text.replace(what, with, Qt::CaseInsensitive);
}

QString FillPlaceholders(QString text, std::initializer_list<Placeholder> table)
{
    // Names are replaced in table order, so a value that contains a later name is replaced again.
    for (const Placeholder& p : table)
        text = ReplaceAllNoCase(std::move(text), p.name, p.value);
    return text;
}

QString CapitalizeWords(const QString& text)
{
    if (text.isEmpty())
        return {};
    // Only ASCII letters change case: "hELLO wORLD" gives "Hello World".
    auto upper = [](QChar c) { return (c >= 'a' && c <= 'z') ? QChar(c.unicode() - 32) : c; };
    auto lower = [](QChar c) { return (c >= 'A' && c <= 'Z') ? QChar(c.unicode() + 32) : c; };
    QString out(upper(text[0]));
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == ' ')
            out += c;
        else
            out += text[i - 1] == ' ' ? upper(c) : lower(c);
    }
    return out;
}

bool MatchFileMask(const QString& name, const QString& mask)
{
    // "*.*" matches every name, also one without a dot.
    if (mask == QLatin1String("*.*") || mask == QLatin1String("*"))
        return true;
    const QRegularExpression
        re(QRegularExpression::wildcardToRegularExpression(mask, QRegularExpression::UnanchoredWildcardConversion),
           QRegularExpression::NoPatternOption);
    // The converted wildcard is wrapped in \A and \z so the whole name must match; the match keeps
    // case, so "*.TXT" does not match "a.txt".
    const QRegularExpression anchored("\\A(?:" + re.pattern() + ")\\z");
    return anchored.match(name).hasMatch();
}

namespace {
QString WithSlash(const QString& folder) { return folder.endsWith('/') ? folder : folder + '/'; }
} // namespace

int CountFiles(const QString& folder, const QString& mask)
{
    const QString f = WithSlash(folder);
    const QFileInfoList entries =
        QDir(f).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    int count = 0;
    // Files of the folder itself are counted, hidden ones included; subfolders are not entered.
    for (const auto& e : entries)
        if (!e.isDir() && MatchFileMask(e.fileName(), mask))
            ++count;
    return count;
}

void FindFiles(QStringList& list, const QString& folder, const QString& mask, bool recurse)
{
    const QString f = WithSlash(folder);
    const QFileInfoList entries = QDir(f).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                                        QDir::Name);
    // Names starting with a dot are left out, although the listing reads hidden entries.
    for (const auto& e : entries)
        if (e.isFile() && !e.fileName().startsWith('.') && MatchFileMask(e.fileName(), mask))
            list << f + e.fileName();
    if (!recurse)
        return;
    // Files of a folder come before those of its subfolders; folder links and dot folders are not
    // entered.
    for (const auto& e : entries)
        if (e.isDir() && !e.isSymLink() && !e.fileName().startsWith('.'))
            FindFiles(list, f + e.fileName(), mask, true);
}

// The files and folders inside a folder, sorted by name, hidden ones
// included, symlinks left out; folder loses its trailing "/".
static QFileInfoList EntriesNoLinks(QString& folder)
{
    // Trailing slashes are cut, but "/" alone is kept.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    QFileInfoList out;
    for (const QFileInfo& e :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        if (!e.isSymLink() && (e.isFile() || e.isDir()))
            out << e;
    return out;
}

QStringList ListFilesNoLinks(const QString& folder)
{
    QString f = folder;
    const QFileInfoList entries = EntriesNoLinks(f);
    QStringList out;
    // Files of a folder come first, then each subfolder's files, depth first in name order.
    for (const auto& e : entries)
        if (e.isFile())
            out << f + QLatin1Char('/') + e.fileName();
    for (const auto& e : entries)
        if (e.isDir())
            out << ListFilesNoLinks(f + QLatin1Char('/') + e.fileName());
    return out;
}

QStringList ListEmptyFoldersNoLinks(const QString& folder)
{
    QString f = folder;
    QStringList out;
    for (const auto& e : EntriesNoLinks(f)) {
        if (!e.isDir())
            continue;
        QString sub = f + QLatin1Char('/') + e.fileName();
        // A folder holding only links counts as empty; a folder whose subfolders are all empty is
        // not itself listed, only those subfolders.
        if (EntriesNoLinks(sub).isEmpty())
            out << sub;
        else
            out << ListEmptyFoldersNoLinks(sub);
    }
    return out;
}

void ListSubfolders(const QString& folder, QStringList& list)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const auto& e : entries)
        if (!e.fileName().startsWith('.'))
            list << folder + e.fileName();
}

bool PathTaken(const QString& path)
{
    const QFileInfo f(path);
    // exists() follows links and is false for a dangling one; isSymLink still reports that name as
    // taken.
    return f.exists() || f.isSymLink();
}

QString RenameToOldAt(int folderFd, const QString& folder, const QString& name)
{
    LogLine("Rename old file named " + folder + "/" + name);
    QString candidate = name + ".old";
    // A dangling link takes a name too: never rename onto it; a name taken
    // meanwhile is refused by the rename, and the next one tried.
    for (int k = 2; k < 100000; ++k) {
        const QByteArray to = QFile::encodeName(candidate);
        struct stat st {};
        // Only a name that lstat finds missing is tried; any other stat result moves on to the
        // next candidate.
        if (::fstatat(folderFd, to.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
            if (RenameNoReplaceAt(folderFd, QFile::encodeName(name), folderFd, to) || errno != EEXIST)
                break;
        }
        candidate = name + "(" + QString::number(k) + ").old";
    }
    // The path returned is the candidate the loop stopped at.
    return folder + "/" + candidate;
}

bool FileInUseByLsof(const QString& path)
{
    ProcessRunner lsof;
    lsof.SetProgram(QStringLiteral("lsof"));
    lsof.SetArguments({path});
    lsof.SetMergeChannels(false);
    // lsof that cannot be started reports the file as not in use.
    if (!lsof.Start())
        return false;
    // The path may be cut between two chunks: keep the tail of the previous
    // chunk in front of the next one.
    const QByteArray needle = path.toUtf8().toLower();
    QByteArray carry;
    bool found = false;
    lsof.ReadAll([&](const QByteArray& chunk) {
        const QByteArray window = carry + chunk.toLower();
        if (window.contains(needle))
            found = true;
        // needle.size() - 1 bytes are enough: a match split between chunks keeps all but its last
        // byte here.
        carry = window.right(std::max<qsizetype>(0, needle.size() - 1));
    });
    return found;
}

QString DecodeHexNot(const QString& text)
{
    QString out;
    // Each pair of hexadecimal digits gives one character whose code is the pair's value inverted
    // in 8 bits: "FE" gives code 1; an odd last character is ignored.
    for (qsizetype k = 0; k + 1 < text.size(); k += 2) {
        const int v = SafeStrToInt("$" + text.mid(k, 2));
        // A pair SafeStrToInt refuses gives -1, which inverts to code 0.
        out += QChar((~v) & 255);
    }
    return out;
}

QString FileFailureReason(const QFileDevice& file, int savedErrno)
{
    const QString said = file.errorString();
    // The errno's own words, in English: the reason reaches the logs, and Qt
    // says a few of them in the window's language.
    if (savedErrno != 0 &&
        (said.isEmpty() || said == QLatin1String("Unknown error") || said == SystemError(savedErrno).shown))
        return SystemError(savedErrno).english;
    return said.isEmpty() ? QStringLiteral("Unknown error") : said;
}

std::optional<qint64> BytesAvailable(const QString& path)
{
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(path).constData(), &fs) != 0)
        return std::nullopt;
    // f_bavail counts blocks free to unprivileged users, times the fragment size; nullopt when
    // statvfs fails.
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}
