/*
 * Holds the loaded translation table behind a mutex and builds every message from it. Tr looks a
 * ResString up, PascalFormat fills its placeholders, and the FormatRes family and Say choose
 * between the translated and the English text. A Said carries both sides, so each concatenation
 * and each argument list works on the shown and the English text separately. SystemError and
 * SaysNoSpace give the C library's English words for error numbers, which the logs and the
 * disk-full check compare against.
 */
#include "core/messages.h"
#include "core/utils.h"

#include <QMutex>
#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <locale.h>

namespace {
// Every read and write of translations takes this mutex, so a table swap and a lookup never
// overlap.
QMutex tableMutex;
QHash<QString, QString> translations;
} // namespace

void SetTranslations(const QHash<QString, QString>& table)
{
    QMutexLocker lock(&tableMutex);
    translations = table;
}

void ClearTranslations()
{
    QMutexLocker lock(&tableMutex);
    translations.clear();
}

QString Tr(const ResString& rs)
{
    QMutexLocker lock(&tableMutex);
    if (!translations.isEmpty()) {
        // The identifier is tried first, then the English text as msgid. An entry found with an
        // empty translation falls back to English, the same as a missing one.
        auto it = translations.constFind(QString::fromLatin1(rs.id));
        if (it == translations.constEnd())
            it = translations.constFind(QString::fromUtf8(rs.text));
        if (it != translations.constEnd() && !it->isEmpty())
            return *it;
    }
    return QString::fromUtf8(rs.text);
}

// Placeholders take args in order: "%d of %s 100%%" with {3, "disk"} gives "3 of disk 100%". A
// placeholder with no argument left writes nothing, and unused arguments are ignored. A '%' before
// any other character, or at the very end, is copied as it stands.
QString PascalFormat(const QString& format, const QList<QVariant>& args)
{
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            const QChar k = format[i + 1];
            if (k == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (k == 's' || k == 'd') {
                if (next < args.size()) {
                    const QVariant& v = args[next++];
                    out += k == 'd' ? QString::number(v.toLongLong()) : v.toString();
                }
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

namespace {
// The translation formatted when its placeholders still match expected, the
// English text otherwise.
QString FormatInLanguage(const ResString& rs, const char* expected, const QList<QVariant>& args)
{
    const QString translated = Tr(rs);
    if (FormatMatches(translated, QString::fromLatin1(expected)))
        return PascalFormat(translated, args);
    return PascalFormat(QString::fromUtf8(rs.text), args);
}
} // namespace

QString FormatRes(const ResString& rs, const char* expected, std::initializer_list<QVariant> args)
{
    return FormatInLanguage(rs, expected, args);
}

std::optional<QString> FormatResStrict(const ResString& rs, const char* expected, std::initializer_list<QVariant> args)
{
    const QString translated = Tr(rs);
    if (FormatMatches(translated, QString::fromLatin1(expected)))
        return PascalFormat(translated, args);
    return std::nullopt;
}

QString FormatEnglish(const ResString& rs, std::initializer_list<QVariant> args)
{
    return PascalFormat(QString::fromUtf8(rs.text), args);
}

Said operator+(const Said& a, const Said& b) { return {a.shown + b.shown, a.english + b.english}; }
Said operator+(const Said& a, const QString& b) { return {a.shown + b, a.english + b}; }
Said operator+(const QString& a, const Said& b) { return {a + b.shown, a + b.english}; }

Said Say(const ResString& rs) { return {Tr(rs), QString::fromUtf8(rs.text)}; }

Said Say(const ResString& rs, const char* expected, std::initializer_list<SayArg> args)
{
    // The shown values go into the translated text and the English values into the English text,
    // so a Said handed on as a reason keeps each language on its own side.
    QList<QVariant> shown, english;
    for (const SayArg& a : args) {
        shown << a.shown;
        english << a.english;
    }
    return {FormatInLanguage(rs, expected, shown), PascalFormat(QString::fromUtf8(rs.text), english)};
}

Said SystemError(int err)
{
    // The C library's own words, whatever locale the program runs in.
    static const locale_t english = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const QString inEnglish = english ? QString::fromLocal8Bit(strerror_l(err, english))
                                      : QString::fromLocal8Bit(std::strerror(err));
    return {qt_error_string(err), inEnglish};
}

bool SaysNoSpace(const QString& english)
{
    // The C library's words for ENOSPC, which the tools print as well.
    static const QString full = SystemError(ENOSPC).english;
    return english.contains(full);
}

// Tables are searched in the order given. The result points into the caller's table, and is
// nullptr when no English text is equal.
const ResString* FindCaption(const QString& english, std::initializer_list<CaptionTable> tables)
{
    for (const CaptionTable& table : tables)
        for (const ResString& rs : table)
            if (english == QLatin1String(rs.text))
                return &rs;
    return nullptr;
}
