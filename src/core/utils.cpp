#include "core/utils.h"
#include "core/cipher.h"
#include "core/program_context.h"
#include "core/logs.h"
#include "core/process.h"
#include "core/run_mark.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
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
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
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
        if (d < 0 || d >= base)
            return false;
        v = v * base + d;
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
    return ReadWholeNumber(text, v) ? int(v) : -1;
}

bool IsDigitString(const QString& text)
{
    if (text.isEmpty()) {
        qint64 v;
        return ReadWholeNumber(text, v);
    }
    for (qsizetype start = 0; start < text.size(); start += 9) {
        qint64 v;
        if (!ReadWholeNumber(text.mid(start, 9), v))
            return false;
    }
    return true;
}

int IndexOfText(const QString& text, const QStringList& list)
{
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
    if (words.size() == 2) {
        static const QStringList units = {"b", "Kb", "Mb", "Gb", "Tb"};
        u = std::max<int>(0, int(units.indexOf(words[1])));
    }
    bool ok = false;
    const double x = words[0].toDouble(&ok);
    if (!ok)
        throw ConversionError("\"" + words[0].toStdString() + "\" is not a valid floating point value");
    return qint64(std::trunc(x * std::pow(1024.0, u)));
}

QString FormatSeconds(int s)
{
    const int h = s / 3600;
    const int m = s / 60 - 60 * h;
    const int r = s - 3600 * h - 60 * m;
    return QString::number(h) + ":" + QString::number(m).rightJustified(2, '0') + ":" +
           QString::number(r).rightJustified(2, '0');
}

QString IsoDateToShort(const QString& date)
{
    if (date.size() == 10) {
        const QStringList p = date.split('-');
        if (p.size() == 3 && p[0].size() == 4 && p[1].size() == 2 && p[2].size() == 2)
            return p[2] + "/" + p[1] + "/" + p[0].right(2);
        return {};
    }
    if (date.size() == 8)
        return date.mid(6, 2) + "/" + date.mid(4, 2) + "/" + date.mid(2, 2);
    return {};
}

namespace {
QDateTime ReadCatalogDate(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:\\s+(\\d{1,2})\\.(\\d{1,2})(?:\\.(\\d{1,2}))?)?\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        throw ConversionError("\"" + text.toStdString() + "\" is not a valid date");
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!d.isValid() || !t.isValid())
        throw ConversionError("\"" + text.toStdString() + "\" is not a valid date");
    return QDateTime(d, t);
}
} // namespace

QString LastCatalogDate(const CatalogDates& dates)
{
    QDateTime value = ReadCatalogDate(QStringLiteral("2015-01-01 12.00"));
    if (!dates.AVR.isEmpty())
        value = ReadCatalogDate(dates.AVR);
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
    if (level == 8)
        level = 0;
    const QString out = QString::fromLatin1(arrows[level & 7]) + QString::fromLatin1(strokes[phase & 7]);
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
    for (qsizetype p = 1; p <= n - 5; ++p) {
        if (text.mid(p - 1, 5) != QLatin1String("@crlf"))
            continue;
        if (start > 1)
            out << text.mid(start - 1, std::max<qsizetype>(0, p - 2 - start + 1));
        else
            out << text.left(p - 1);
        start = p + 6;
    }
    out << (start <= n ? text.mid(start - 1) : QString());
    return out;
}

QStringList SplitFields(const QString& text, const QSet<QChar>& separators, const QSet<QChar>& blanks)
{
    QStringList out;
    const qsizetype n = text.size();
    qsizetype head = 0;
    while (head < n && blanks.contains(text[head]))
        ++head;
    qsizetype tail = head;
    QChar inQuote;
    auto add = [&](qsizetype end) {
        if (end > tail)
            out << text.mid(tail, end - tail);
    };
    while (head < n) {
        const QChar c = text[head];
        if (!inQuote.isNull()) {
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
    if (what.isEmpty())
        return text;
    return text.replace(what, with, Qt::CaseInsensitive);
}

QString FillPlaceholders(QString text, std::initializer_list<Placeholder> table)
{
    for (const Placeholder& p : table)
        text = ReplaceAllNoCase(std::move(text), p.name, p.value);
    return text;
}

QString CapitalizeWords(const QString& text)
{
    if (text.isEmpty())
        return {};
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
    if (mask == QLatin1String("*.*") || mask == QLatin1String("*"))
        return true;
    const QRegularExpression
        re(QRegularExpression::wildcardToRegularExpression(mask, QRegularExpression::UnanchoredWildcardConversion),
           QRegularExpression::NoPatternOption);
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
    for (const auto& e : entries)
        if (e.isFile() && !e.fileName().startsWith('.') && MatchFileMask(e.fileName(), mask))
            list << f + e.fileName();
    if (!recurse)
        return;
    for (const auto& e : entries)
        if (e.isDir() && !e.isSymLink() && !e.fileName().startsWith('.'))
            FindFiles(list, f + e.fileName(), mask, true);
}

// The files and folders inside a folder, sorted by name, hidden ones
// included, symlinks left out; folder loses its trailing "/".
static QFileInfoList EntriesNoLinks(QString& folder)
{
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
    return f.exists() || f.isSymLink();
}

QString RenameToOld(const QString& folder, const QString& name)
{
    LogLine("Rename old file named " + folder + "/" + name);
    QString candidate = folder + "/" + name + ".old";
    int k = 1;
    // A dangling link takes a name too: never rename onto it.
    while (PathTaken(candidate)) {
        ++k;
        candidate = folder + "/" + name + "(" + QString::number(k) + ").old";
    }
    QFile::rename(folder + "/" + name, candidate);
    return candidate;
}

bool FileInUseByLsof(const QString& path)
{
    ProcessRunner lsof;
    lsof.SetProgram(QStringLiteral("lsof"));
    lsof.SetArguments({path});
    lsof.SetMergeChannels(false);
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
        carry = window.right(std::max<qsizetype>(0, needle.size() - 1));
    });
    return found;
}

QString DecodeHexNot(const QString& text)
{
    QString out;
    for (qsizetype k = 0; k + 1 < text.size(); k += 2) {
        const int v = SafeStrToInt("$" + text.mid(k, 2));
        out += QChar((~v) & 255);
    }
    return out;
}

QString FileFailureReason(const QFileDevice& file, int savedErrno)
{
    const QString said = file.errorString();
    if (savedErrno != 0 && (said.isEmpty() || said == QLatin1String("Unknown error")))
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    return said.isEmpty() ? QStringLiteral("Unknown error") : said;
}

bool FinishSave(QSaveFile& file, QString* error)
{
    errno = 0;
    if (!file.flush()) {
        const QString why = file.fileName() + ": " + FileFailureReason(file, errno);
        file.cancelWriting();
        if (error)
            *error = why;
        return false;
    }
    errno = 0;
    if (!file.commit()) {
        if (error)
            *error = file.fileName() + ": " + FileFailureReason(file, errno);
        return false;
    }
    return true;
}

namespace {
// The process's umask, read without changing it: the umask(0)-and-back
// dance is not safe while other threads save files or start tools (they
// would meet, or inherit, a mask of 0, and two threads at it could leave
// it there for good). The program never changes its mask, so it is read
// once.
mode_t ProcessUmask()
{
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    const uint m = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        return mode_t(m & 0777);
                }
        // A kernel without the line (before 4.7): read it the old way,
        // once, before any copy runs beside it.
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}
} // namespace

bool PutInPlace(QTemporaryFile& written, const QString& destination, bool keepMode)
{
    const QByteArray target = QFile::encodeName(destination);
    struct stat old {};
    mode_t mode;
    if (keepMode && ::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    } else {
        mode = 0666 & ~ProcessUmask();
    }
    errno = 0;
    if (!written.flush() || ::fchmod(written.handle(), mode) != 0)
        return false;
    const QString tempName = written.fileName(); // names the file (O_TMPFILE) while it is open
    written.close();
    if (written.error() != QFileDevice::NoError ||
        ::rename(QFile::encodeName(tempName).constData(), target.constData()) != 0)
        return false;
    written.setAutoRemove(false);
    return true;
}

namespace {
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // close() reports what a file system kept back (a full disk on NFS).
    bool Close()
    {
        const int f = fd;
        fd = -1;
        return ::close(f) == 0;
    }
};

// A name beside path for a temp file, carrying the run's token as the
// program's other temp names do (core/run_mark.h).
QByteArray TempNameBeside(const QByteArray& path)
{
    return QFile::encodeName(runmark::NameBeside(QFile::decodeName(path), runmark::RandomTail()));
}

// A temp name beside target, made by make (false with errno set; EEXIST:
// another name is tried). 0, or why none could be made.
int MakeTempBeside(const QByteArray& target, const std::function<bool(const QByteArray&)>& make, QByteArray& temp)
{
    for (int tries = 0; tries < 100; ++tries) {
        const QByteArray name = TempNameBeside(target);
        if (make(name)) {
            temp = name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

bool CopyBytes(int in, int out)
{
    // The kernel moves the blocks (sendfile); where the pair of files cannot
    // do that, the rest goes through a buffer.
    for (;;) {
        const ssize_t n = ::sendfile(out, in, nullptr, size_t(1) << 30);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EINVAL && errno != ENOSYS)
                return false;
            break;
        }
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                if (w == 0)
                    errno = ENOSPC;
                return false;
            }
            done += w;
        }
    }
}
} // namespace

bool CopyFileWhole(const QString& source, const QString& destination, CopyFailure* failure, bool unnamedFirst)
{
    const auto fail = [&](const QString& path, int e) {
        if (failure) {
            failure->reading = path == source && path != destination;
            failure->reason = QString::fromLocal8Bit(std::strerror(e ? e : EIO));
        }
        return false;
    };
    const QByteArray target = QFile::encodeName(destination);
    const Fd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return fail(source, errno);
    const mode_t mode = 0666 & ~ProcessUmask();
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    // Unnamed until whole; a file system without unnamed files (FAT) gets a
    // temp file beside the target instead.
    std::optional<runmark::FolderRecord> record; // while a temp name may stand
    QByteArray temp;
    Fd out(unnamedFirst ? ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode) : -1);
    if (out.fd < 0) {
        if (unnamedFirst && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return fail(destination, errno);
        record.emplace(QFile::decodeName(folder));
        const auto create = [&](const QByteArray& name) {
            out.fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            return out.fd >= 0;
        };
        if (const int e = MakeTempBeside(target, create, temp))
            return fail(destination, e);
    }
    const auto dropTemp = [&temp] {
        if (!temp.isEmpty())
            ::unlink(temp.constData());
    };
    if (!CopyBytes(in.fd, out.fd)) {
        const int e = errno;
        dropTemp();
        return fail(destination, e);
    }
    if (temp.isEmpty()) {
        // Named at once where nothing stands; else under a temp name renamed
        // over what stands there (a link included, never written through).
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(out.fd);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno != EEXIST)
                return fail(destination, errno);
            record.emplace(QFile::decodeName(folder));
            const auto link = [&](const QByteArray& name) {
                return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0;
            };
            if (const int e = MakeTempBeside(target, link, temp))
                return fail(destination, e);
        }
    }
    if (!out.Close()) {
        const int e = errno;
        dropTemp();
        if (temp.isEmpty())
            ::unlink(target.constData());
        return fail(destination, e);
    }
    if (!temp.isEmpty() && ::rename(temp.constData(), target.constData()) != 0) {
        const int e = errno;
        dropTemp();
        return fail(destination, e);
    }
    return true;
}

std::optional<qint64> BytesAvailable(const QString& path)
{
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(path).constData(), &fs) != 0)
        return std::nullopt;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

std::optional<QByteArray> ReadSmallRegularFile(const QString& path, qsizetype limit, QString* logWhy)
{
    const auto fail = [&](const QString& reason) -> std::optional<QByteArray> {
        if (logWhy)
            *logWhy = reason;
        return std::nullopt;
    };
    const Fd in(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (in.fd < 0)
        return errno == ENOENT ? std::nullopt
                               : fail(errno == ELOOP ? QStringLiteral("it is a link")
                                                     : QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(in.fd, &st) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("it is no regular file"));
    const QString tooLarge = QStringLiteral("it is larger than %1 bytes").arg(limit);
    if (st.st_size > limit)
        return fail(tooLarge);
    // One byte more than the limit tells a file grown meanwhile.
    QByteArray bytes(limit + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(in.fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0)
            break;
        got += n;
    }
    if (got > limit)
        return fail(tooLarge);
    bytes.truncate(got);
    return bytes;
}

bool SaveFileAtomic(const QString& path, const QByteArray& data, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = path + ": " + why;
        return false;
    };
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);
    const runmark::FolderRecord record(QFileInfo(path).absolutePath());
    QTemporaryFile f(runmark::NameBeside(path, QStringLiteral("XXXXXX")));
    errno = 0;
    if (!f.open())
        return fail(FileFailureReason(f, errno));
    errno = 0;
    if (f.write(data) != data.size() || !f.flush())
        return fail(FileFailureReason(f, errno));
    errno = 0;
    if (!PutInPlace(f, path, true))
        return fail(QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
    return true;
}
