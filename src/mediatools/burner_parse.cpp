/*
 * Turns the burner tool's printed text into values. Each reader splits the whole output at
 * newlines, tests every line for a case-insensitive marker and cuts fields out with BurnerWord.
 * For a single-valued field, a later matching line overwrites an earlier one. The speed helpers
 * turn kB/s into whole X factors per media class, and SpeedItems builds the deduplicated list.
 * LastErrorLine picks the line shown on failure, and BurnerDeviceAllowed filters addresses before
 * any reaches the tool.
 */
#include "mediatools/burner_parse.h"

#include "core/utils.h"
#include "mediatools/burner_messages.h"

#include <QRegularExpression>
#include <cmath>

namespace {
bool Has(const QString& line, const QString& what) { return line.contains(what, Qt::CaseInsensitive); }

QString WithoutChars(QString text, const QString& chars)
{
    for (QChar c : chars)
        text.remove(c);
    return text;
}

QStringList Lines(const QString& output) { return output.split(QLatin1Char('\n')); }

// Whole number of a word of digits; 0 for anything else.
int DigitsValue(const QString& word)
{
    // Any word with a non-digit, such as "7056k" or "40.0", gives 0. So does any value below 1
    // that SafeStrToInt returns.
    if (!IsDigitString(word))
        return 0;
    const int v = SafeStrToInt(word);
    return v > 0 ? v : 0;
}
} // namespace

// Each loop turn skips a run of delimiters, then walks one word. For example, "a::b:c" with n 2
// and ":" skips "a" and the "::" gap and returns "b". An n of 0 or less never matches and gives
// empty.
QString BurnerWord(const QString& text, int n, const QString& delimiters)
{
    int count = 0;
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size) {
        while (i < size && delimiters.contains(text[i]))
            ++i;
        if (i >= size)
            break;
        const qsizetype start = i;
        while (i < size && !delimiters.contains(text[i]))
            ++i;
        if (++count == n)
            return text.mid(start, i - start);
    }
    return {};
}

QString ScanLineAddress(const QString& line)
{
    // When a tab joins the address to what follows, the blank split keeps them together and the
    // tab split cuts them apart. For example, "\t1,0,0\t  0) 'X'" gives "\t1,0,0\t", then "1,0,0".
    const QString first = BurnerWord(BurnerWord(line, 1, QStringLiteral(" ")), 1, QStringLiteral("\t"));
    return WithoutChars(first, QStringLiteral("\t)'"));
}

BurnerScan ParseBurnerScan(const QString& output)
{
    BurnerScan scan;
    // The line is a copy, so removing '\r' leaves the output untouched. Each CD-ROM line
    // overwrites device, so with two drives the last one listed wins.
    for (QString line : Lines(output)) {
        line.remove(QLatin1Char('\r'));
        if (!Has(line, QStringLiteral("CD-ROM")))
            continue;
        scan.lines << line;
        scan.device = ScanLineAddress(line);
    }
    return scan;
}

BurnerDriveCheck ParseDriveCheck(const QString& output)
{
    BurnerDriveCheck check;
    for (const QString& line : Lines(output)) {
        if (Has(line, QStringLiteral("D-RW")))
            check.writer = true;
        if (Has(line, QStringLiteral("Vendor_info")))
            check.vendor = WithoutChars(BurnerWord(line, 2, QStringLiteral("'")), QStringLiteral("'"));
        if (Has(line, QStringLiteral("Identification")) || Has(line, QStringLiteral("Identifikation")))
            check.model = WithoutChars(BurnerWord(line, 2, QStringLiteral("'")), QStringLiteral("'"));
    }
    return check;
}

BurnerMedia ParseMediaInfo(const QString& output)
{
    BurnerMedia m;
    for (QString line : Lines(output)) {
        line.remove(QLatin1Char('\r'));
        if (Has(line, QStringLiteral("Mounted media class:"))) {
            // Blanks go first, so "Mounted media class:   CD" becomes "Mountedmediaclass:CD" and
            // word 2 at ':' is "CD".
            line.remove(QLatin1Char(' '));
            m.mediaClass = BurnerWord(line, 2, QStringLiteral(":"));
            m.report << " " + FormatRes(rsmediaclass, "%s", {m.mediaClass});
        }
        if (Has(line, QStringLiteral("Mounted media type:"))) {
            m.type = BurnerWord(BurnerWord(line, 2, QStringLiteral(":")), 1, QStringLiteral(" "));
            m.report << " " + FormatRes(rsmediatype, "%s", {m.type});
        }
        if (Has(line, QStringLiteral("erasable"))) {
            m.report << QStringLiteral(" ") + line;
            m.erasableLines << line;
            // "Is not erasable" names the word too: only a plain yes counts.
            if (!Has(line, QStringLiteral("not erasable")))
                m.erasable = true;
        }
        if (Has(line, QStringLiteral("Remaining writable size:"))) {
            line.remove(QLatin1Char(' '));
            m.hasSize = true;
            // The value is read as KiB and widened to qint64 before the multiply, so sizes past 2
            // GiB do not overflow int. A value that is not pure digits gives 0 bytes, yet hasSize
            // is still set.
            m.sizeBytes = qint64(DigitsValue(BurnerWord(line, 2, QStringLiteral(":")))) * 1024;
            m.report << " " + FormatRes(rsmediasize, "%s", {FormatSize(double(m.sizeBytes))});
        }
        if (Has(line, QStringLiteral("disk status:"))) {
            line.remove(QLatin1Char(' '));
            m.status = BurnerWord(line, 2, QStringLiteral(":"));
            m.report << " " + FormatRes(rsmediastatus, "%s", {m.status});
        }
    }
    return m;
}

QList<BurnerSpeed> ParseWriteSpeeds(const QString& output)
{
    // The regex captures the speed word and the media letter: "Write speed  :  7056k ,  40.0xC"
    // gives "7056k" and "C". The list's "L:" and "H:" lines fail because only blanks may stand
    // before the colon.
    static const QRegularExpression listForm(QStringLiteral("^\\s*Write speed\\s+:\\s*(\\S+)\\s*,\\s*[0-9.]+x([CDB])"),
                                             QRegularExpression::CaseInsensitiveOption);
    QList<BurnerSpeed> speeds;
    for (QString line : Lines(output)) {
        line.remove(QLatin1Char('\r'));
        BurnerSpeed s;
        if (const QRegularExpressionMatch m = listForm.match(line); m.hasMatch()) {
            QString word = m.captured(1);
            if (word.endsWith(QLatin1Char('k'), Qt::CaseInsensitive))
                word.chop(1);
            s.kbps = DigitsValue(word);
            s.kind = m.captured(2).at(0).toUpper();
        } else if (Has(line, QStringLiteral("  Write speed"))) {
            s.kbps = DigitsValue(BurnerWord(line, 5, QStringLiteral(" ")));
        } else {
            continue;
        }
        if (s.kbps > 0)
            speeds << s;
    }
    return speeds;
}

int SpeedDivisor(const QString& mediaClass)
{
    if (mediaClass == QLatin1String("CD"))
        return 176;
    if (mediaClass == QLatin1String("DVD"))
        return 1385;
    if (mediaClass == QLatin1String("BD"))
        return 5645;
    return 0;
}

int SpeedFactor(const BurnerSpeed& speed, const QString& mediaClass)
{
    // The disc's class wins, and only an unknown class falls back to the tool's letter. Any letter
    // other than C or D counts as BD. For example, 7056 kB/s on CD is 7056/176 = 40.09, which
    // rounds to 40.
    int divisor = SpeedDivisor(mediaClass);
    if (divisor == 0 && !speed.kind.isNull())
        divisor = SpeedDivisor(speed.kind == QLatin1Char('C')   ? QStringLiteral("CD")
                               : speed.kind == QLatin1Char('D') ? QStringLiteral("DVD")
                                                                : QStringLiteral("BD"));
    if (divisor == 0)
        return 0;
    // The default rounding mode sends a half to the even neighbour.
    return int(std::nearbyint(double(speed.kbps) / divisor));
}

QStringList SpeedItems(const QList<BurnerSpeed>& speeds, const QString& mediaClass)
{
    QStringList items;
    for (const BurnerSpeed& s : speeds) {
        const int x = SpeedFactor(s, mediaClass);
        const QString item = QString::number(x) + QStringLiteral(" X");
        // 7056 and 7040 kB/s on CD both round to 40 and yield one "40 X". Factors of 0 are
        // dropped.
        if (x > 0 && !items.contains(item))
            items << item;
    }
    return items;
}

QString LastErrorLine(const QString& output)
{
    QString error, sudo, last;
    for (const QString& raw : Lines(output)) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        last = line;
        // A later FATAL or SORRY line replaces an earlier one. These tests are case-sensitive,
        // unlike the other readers. For example, "sudo: a\nFATAL: b\nend" gives "FATAL: b".
        if (line.contains(QStringLiteral("FATAL")) || line.contains(QStringLiteral("SORRY")))
            error = line;
        if (line.startsWith(QStringLiteral("sudo:")))
            sudo = line;
    }
    return !error.isEmpty() ? error : !sudo.isEmpty() ? sudo : last;
}

bool BurnerDeviceAllowed(const QString& device, bool emulated)
{
    static const QRegularExpression address(QStringLiteral("^\\d{1,3},\\d{1,3},\\d{1,3}$"));
    static const QRegularExpression sr(QStringLiteral("^/dev/sr\\d{1,3}$"));
    // The patterns are anchored, so "1,0,0 x" or "/dev/sr0a" fail. Each number allows one to three
    // digits.
    if (device.isEmpty() || address.match(device).hasMatch() || sr.match(device).hasMatch())
        return true;
    if (!emulated || !device.startsWith(QLatin1String("stdio:/")))
        return false;
    // mid(6) keeps the slash after "stdio:", so "stdio:/tmp/a.iso" gives "/tmp/a.iso".
    const QString path = device.mid(6);
    return !path.contains(QLatin1Char('\n')) && !path.contains(QStringLiteral("/../"));
}
