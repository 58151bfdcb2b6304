/*
 * Reads gettext .po text into entries, turns them into the table that Tr and the Qt translator
 * share, and picks the language file to load. ReadPoText walks the lines with one Pending entry,
 * closing it on a blank line, on a comment after its strings, or on a new msgctxt or msgid.
 * TranslationTable filters the entries. ApplyLanguage finds the file, installs the table in the
 * messages and in the running application, and records the code that AppliedLanguage and
 * LanguageLocale read under languageMutex.
 */
#include "core/po_file.h"

#include "core/logs.h"
#include "core/messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMutex>
#include <QPointer>

namespace {

// One quoted .po string at the start of text (after blanks); nullopt when
// the line does not hold exactly one well-formed string.
std::optional<QString> QuotedString(QStringView text)
{
    // The line "a\"b" yields a"b. An unknown escape, or an unescaped quote inside, rejects the
    // whole line.
    text = text.trimmed();
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::nullopt;
    QString out;
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '"')
            return std::nullopt; // a quote inside must be escaped
        if (c != '\\') {
            out += c;
            continue;
        }
        // In "ab\" (five characters) the backslash is at index 3 and 3 + 2 reaches the size, so
        // the escape would take the closing quote.
        if (i + 2 >= text.size())
            return std::nullopt; // the closing quote was escaped
        const QChar e = text[++i];
        switch (e.unicode()) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case 'a':
            out += '\a';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// last points into entry, and so becomes nullptr whenever p is replaced. Because empty() counts a
// msgctxt already read, a lone msgctxt ends up counted as skipped.
struct Pending {
    PoEntry entry;
    bool hasId = false, hasStr = false, broken = false, plural = false;
    QString* last = nullptr; // the string a continuation line extends
    bool empty() const { return !hasId && !hasStr && entry.context.isNull() && !broken; }
};

QMutex languageMutex;
QString appliedCode;
// Owned by the application object: a later application (tests start
// several in one process) gets translators of its own.
QPointer<PoTranslator> translator;
QPointer<QTranslator> qtTranslator;

} // namespace

PoReadResult ReadPoText(const QByteArray& text)
{
    PoReadResult result;
    Pending p;
    bool fuzzyFlag = false;
    auto finish = [&] {
        if (p.empty()) {
            p = Pending{};
            return;
        }
        if (p.broken || !p.hasId || !p.hasStr)
            ++result.skipped;
        else if (!p.entry.id.isEmpty()) // the empty msgid is the file's header
            result.entries << p.entry;
        p = Pending{};
    };
    const QStringList lines = QString::fromUtf8(text).split('\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // A blank line also ends a fuzzy flag, which otherwise stays set for every keyword that
        // follows.
        if (line.isEmpty()) {
            finish();
            fuzzyFlag = false;
            continue;
        }
        if (line.startsWith('#')) {
            // A comment after strings starts the next entry.
            if (p.hasStr)
                finish();
            if (line.startsWith(QLatin1String("#,")) && line.contains(QLatin1String("fuzzy")))
                fuzzyFlag = true;
            continue;
        }
        // Appends to the string opened last. With none open (after msgid_plural, a further plural
        // form or a rejected keyword), the entry is marked broken.
        if (line.startsWith('"')) {
            const auto s = QuotedString(line);
            if (!s || !p.last)
                p.broken = true;
            else
                *p.last += *s;
            continue;
        }
        // The keyword is everything before the first space: msgid "Ready" gives msgid and Ready.
        // With no space, or with a value that is not one quoted string, the entry is broken.
        const qsizetype blank = line.indexOf(' ');
        const QString keyword = blank < 0 ? line : line.left(blank);
        const auto value = blank < 0 ? std::nullopt : QuotedString(QStringView(line).mid(blank + 1));
        // A keyword that begins a new entry ends the one before it.
        if ((keyword == QLatin1String("msgctxt") || keyword == QLatin1String("msgid")) && p.hasStr)
            finish();
        if (!value) {
            p.broken = true;
            p.last = nullptr;
            continue;
        }
        // Set on each keyword line, so the entry keeps the flag as it stood at its last keyword.
        p.entry.fuzzy = fuzzyFlag;
        if (keyword == QLatin1String("msgctxt")) {
            if (p.hasId || !p.entry.context.isNull())
                p.broken = true;
            p.entry.context = *value;
            p.last = &p.entry.context;
        } else if (keyword == QLatin1String("msgid")) {
            if (p.hasId)
                p.broken = true;
            p.entry.id = *value;
            p.hasId = true;
            p.last = &p.entry.id;
        } else if (keyword == QLatin1String("msgid_plural")) {
            p.plural = true;
            p.last = nullptr;
        } else if (keyword == QLatin1String("msgstr") || keyword == QLatin1String("msgstr[0]")) {
            if (!p.hasId || p.hasStr)
                p.broken = true;
            p.entry.str = *value;
            p.hasStr = true;
            p.last = &p.entry.str;
        } else if (keyword.startsWith(QLatin1String("msgstr[")) && p.plural) {
            p.last = nullptr; // further plural forms are not used
        } else {
            p.broken = true;
            p.last = nullptr;
        }
    }
    finish();
    return result;
}

PoReadResult ReadPoFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty result with nothing skipped, the same as an
    // empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A translation file is small; a huge one is not a translation.
    if (f.size() > 8 * 1024 * 1024) {
        PoReadResult r;
        r.skipped = 1;
        return r;
    }
    return ReadPoText(f.readAll());
}

// "%d of %s: 100%%" gives "%d %s". The escaped percent is passed over, a '%' at the very end is
// never examined, and other letters after '%' are no placeholders.
QString PlaceholderSignature(const QString& text)
{
    QString signature;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        if (text[i + 1] == '%') {
            ++i;
            continue;
        }
        if (text[i + 1] == 's' || text[i + 1] == 'd')
            signature += QStringLiteral("%") + text[i + 1] + ' ';
    }
    return signature.trimmed();
}

QHash<QString, QString> TranslationTable(const QList<PoEntry>& entries, int* dropped)
{
    QHash<QString, QString> table;
    int lost = 0;
    for (const PoEntry& e : entries) {
        if (e.fuzzy || e.str.isEmpty())
            continue;
        // msgid "%s is not writable" with msgstr "non scrivibile" compares "%s" with "", so the
        // entry is logged, counted and left out.
        if (PlaceholderSignature(e.str) != PlaceholderSignature(e.id)) {
            LogLine("Error format line " + e.str);
            ++lost;
            continue;
        }
        // An insert under the context overwrites, so a later entry with the same context wins.
        // Under the English text, the first entry keeps its place.
        if (!e.context.isEmpty())
            table.insert(e.context, e.str);
        if (!table.contains(e.id))
            table.insert(e.id, e.str);
    }
    if (dropped)
        *dropped = lost;
    return table;
}

std::optional<QString> LanguageCodeOfPo(const QString& fileName)
{
    const QStringList parts = QFileInfo(fileName).fileName().split('.');
    // "a.pt_BR.po" gives "pt_BR". "a.b.pt.po" (four parts) and ".it.po" (empty first part) give
    // nothing.
    if (parts.size() != 3 || parts[2] != QLatin1String("po"))
        return std::nullopt;
    const QString code = parts[1].trimmed();
    if (code.isEmpty() || parts[0].trimmed().isEmpty())
        return std::nullopt;
    return code;
}

QList<LanguageFile> LanguageFiles(const QString& languagesDir)
{
    QList<LanguageFile> out;
    const QDir dir(languagesDir);
    // Name order decides which file ApplyLanguage takes when two give the same code.
    for (const QFileInfo& fi : dir.entryInfoList({QStringLiteral("*.po")}, QDir::Files | QDir::Readable, QDir::Name))
        if (const auto code = LanguageCodeOfPo(fi.fileName()))
            out << LanguageFile{*code, fi.absoluteFilePath()};
    return out;
}

QString ChooseLanguageCode(const QString& stored, const QStringList& arguments, const QString& langVariable)
{
    if (!stored.isEmpty())
        return stored;
    // Index 0, the program's name, is passed over. A trailing --lang with no value is ignored.
    // Stored and command-line codes are returned as given; only LANG is cut to its language part.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if ((a == QLatin1String("--lang") || a == QLatin1String("-l")) && i + 1 < arguments.size())
            return arguments[i + 1];
        if (a.startsWith(QLatin1String("--lang=")))
            return a.mid(7);
    }
    QString lang = langVariable;
    // "pt_BR.UTF-8" becomes "pt_BR" and then "pt"; "sr@latin" becomes "sr".
    lang = lang.section('.', 0, 0).section('@', 0, 0);
    if (lang.isEmpty() || lang == QLatin1String("C") || lang == QLatin1String("POSIX"))
        return {};
    return lang.section('_', 0, 0);
}

// Context, disambiguation and count are not used. An empty result tells Qt this translator has no
// text for sourceText.
QString PoTranslator::translate(const char*, const char* sourceText, const char*, int) const
{
    if (!sourceText || table_.isEmpty())
        return {};
    return table_.value(QString::fromUtf8(sourceText));
}

QString ApplyLanguage(const QString& languagesDir, const QString& code)
{
    QString used;
    QHash<QString, QString> table;
    if (!code.isEmpty()) {
        const QList<LanguageFile> files = LanguageFiles(languagesDir);
        // The exact code first, then its language part ("pt_BR" -> "pt").
        for (const QString& wanted : {code, code.section('_', 0, 0)}) {
            for (const LanguageFile& f : files)
                if (f.code == wanted) {
                    used = f.path;
                    break;
                }
            if (!used.isEmpty())
                break;
        }
        if (!used.isEmpty()) {
            const PoReadResult read = ReadPoFile(used);
            if (read.skipped)
                LogLine(QStringLiteral("Language file %1: %2 entries skipped").arg(used).arg(read.skipped));
            table = TranslationTable(read.entries);
        }
    }
    if (table.isEmpty())
        ClearTranslations();
    else
        SetTranslations(table);

    QMutexLocker lock(&languageMutex);
    // The code as asked, not the file's own: "pt_BR" served by a "pt" file is recorded as "pt_BR"
    // and used in the qtbase_ name. It is also set when the file gave an empty table.
    appliedCode = used.isEmpty() ? QString() : code;
    if (auto* app = QCoreApplication::instance()) {
        // Made once per application object. The QPointer turns null when that object is destroyed,
        // so the next application makes its own.
        if (!translator) {
            translator = new PoTranslator;
            translator->setParent(app);
        }
        // Removed before its table changes, and installed again only with a non-empty table.
        QCoreApplication::removeTranslator(translator);
        translator->SetTable(table);
        if (!table.isEmpty())
            QCoreApplication::installTranslator(translator);
        // Qt's own translator is replaced on every call. The new one is kept only when qtbase_ for
        // the applied code loads from Qt's translation folder.
        if (qtTranslator) {
            QCoreApplication::removeTranslator(qtTranslator);
            delete qtTranslator;
            qtTranslator = nullptr;
        }
        if (!appliedCode.isEmpty()) {
            auto* qt = new QTranslator(app);
            if (qt->load(QStringLiteral("qtbase_") + appliedCode, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
                QCoreApplication::installTranslator(qt);
                qtTranslator = qt;
            } else {
                delete qt;
            }
        }
    }
    return used;
}

QString AppliedLanguage()
{
    QMutexLocker lock(&languageMutex);
    return appliedCode;
}

QLocale LanguageLocale()
{
    const QString code = AppliedLanguage();
    // An unknown code gives a QLocale of language C, and so the system locale. With system locale
    // it_CH and code "it", the system locale is kept with its Swiss forms.
    const QLocale chosen(code);
    const QLocale system;
    if (code.isEmpty() || chosen.language() == QLocale::C || chosen.language() == system.language())
        return system;
    return chosen;
}
