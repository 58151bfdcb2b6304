// Translations: the .po reader, the placeholder guard, which files are
// languages, the start-up choice, and the shipped template and Italian file.
#include "core/messages.h"
#include "core/po_file.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ResetTranslations {
    // Clears the translations in a destructor, so they are reset even when an assertion returns
    // from the test early.
    ~ResetTranslations() { ClearTranslations(); }
};

// Keys each entry by its context or, when it has none, by its English id, as with "No context".
QHash<QString, PoEntry> ByContext(const QList<PoEntry>& entries)
{
    QHash<QString, PoEntry> out;
    for (const PoEntry& e : entries)
        out.insert(e.context.isEmpty() ? e.id : e.context, e);
    return out;
}

} // namespace

TEST(PoReader, EntriesEscapesContinuationsAndFlags)
{
    const QByteArray po = R"(# header
msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"

#: src/x.h
msgctxt "rsone"
msgid "Line one\nline \"two\""
msgstr "Riga uno\nriga \"due\"\t\\"

msgctxt "rslong"
msgid ""
"Long "
"text %s"
msgstr ""
"Testo "
"lungo %s"

#, fuzzy
msgctxt "rsfuzzy"
msgid "Fuzzy"
msgstr "Incerto"

msgid "No context"
msgstr "Senza contesto"
msgctxt "rsadjacent"
msgid "Adjacent"
msgstr "Attaccato"
)";
    const PoReadResult r = ReadPoText(po);
    EXPECT_EQ(r.skipped, 0);
    // Five entries: the header with an empty msgid is not among them, and the entry with no blank
    // line before it is still counted on its own.
    ASSERT_EQ(r.entries.size(), 5);
    const auto e = ByContext(r.entries);
    EXPECT_EQ(e["rsone"].id, "Line one\nline \"two\"");
    EXPECT_EQ(e["rsone"].str, "Riga uno\nriga \"due\"\t\\");
    // Continuation strings are joined directly: "Long " + "text %s".
    EXPECT_EQ(e["rslong"].id, "Long text %s");
    EXPECT_EQ(e["rslong"].str, "Testo lungo %s");
    EXPECT_TRUE(e["rsfuzzy"].fuzzy);
    EXPECT_FALSE(e["rsone"].fuzzy);
    EXPECT_EQ(e["No context"].str, "Senza contesto");
    EXPECT_EQ(e["rsadjacent"].str, "Attaccato");
}

TEST(PoReader, MalformedEntriesAreSkippedTheRestRead)
{
    const QByteArray po = R"(msgctxt "rsgood1"
msgid "Good"
msgstr "Buono"

msgctxt "rsunclosed"
msgid "Unclosed
msgstr "Aperto"

msgctxt "rsbadescape"
msgid "Bad \q escape"
msgstr "x"

msgctxt "rsnostr"
msgid "No translation line"

msgstr "Orphan translation"

"stray continuation"

msgctxt "rsgood2"
msgid "Also good"
msgstr "Anche buono"
)";
    const PoReadResult r = ReadPoText(po);
    const auto e = ByContext(r.entries);
    EXPECT_EQ(r.entries.size(), 2);
    EXPECT_EQ(e["rsgood1"].str, "Buono");
    EXPECT_EQ(e["rsgood2"].str, "Anche buono");
    // Between the two good entries lie five broken pieces: an unclosed quote, an unknown escape,
    // an entry with no msgstr, an orphan msgstr and a stray continuation. Reading goes on after
    // each of them.
    EXPECT_EQ(r.skipped, 5);
    // Binary garbage and an empty file read as nothing, without a crash.
    EXPECT_TRUE(ReadPoText(QByteArray("\x00\xff\xfe msgid \"\x01", 12)).entries.isEmpty());
    EXPECT_TRUE(ReadPoText({}).entries.isEmpty());
}

TEST(PoReader, TranslationTableKeepsOnlyUsableTranslations)
{
    ResetTranslations reset;
    const QList<PoEntry> entries = {
        {"rsok1", "Open file %s", "Apri il file %s", false},
        {"rslost", "Remove %s", "Rimuovi", false}, // placeholder lost
        {"rsswap", "%d of %s", "%s di %d", false}, // order changed
        {"rsextra", "Ready", "Pronto %s", false},  // one too many
        {"rsfuzzy", "Finish", "Fine", true},
        {"rsempty", "Clear", "", false},
        {"", "Plain text", "Testo semplice", false},
        {"rspercent", "Show font at 25%", "Carattere al 25%", false},
    };
    int dropped = 0;
    const auto table = TranslationTable(entries, &dropped);
    // Three are counted as dropped, the ones whose placeholders are lost, reordered or added. The
    // fuzzy and the empty translation are left out as well, but the count of 3 shows they are not
    // counted.
    EXPECT_EQ(dropped, 3);
    EXPECT_EQ(table.value("rsok1"), "Apri il file %s");
    // A kept translation can be looked up by its context and by its English text.
    EXPECT_EQ(table.value("Open file %s"), "Apri il file %s");
    for (const char* gone : {"rslost", "rsswap", "rsextra", "rsfuzzy", "rsempty", "Remove %s", "Finish", "Clear"})
        EXPECT_FALSE(table.contains(gone)) << gone;
    EXPECT_EQ(table.value("Plain text"), "Testo semplice");
    // A '%' that is the same in the English and the translated text does not count as a mismatch.
    EXPECT_EQ(table.value("rspercent"), "Carattere al 25%");

    // What the messages then show: the translation, or English where it was dropped.
    SetTranslations(table);
    EXPECT_EQ(FormatRes(ResString{"rsok1", "Open file %s"}, "%s", {"a.iso"}), "Apri il file a.iso");
    // A dropped entry falls back to its English text, filled in the same way.
    EXPECT_EQ(FormatRes(ResString{"rslost", "Remove %s"}, "%s", {"a.iso"}), "Remove a.iso");
    EXPECT_EQ(Tr(ResString{"rsfuzzy", "Finish"}), "Finish");
}

// Only the part between the last two dots of the file name counts, so dots in folder names are
// ignored. The name has to end in ".po" and have a non-empty base and code.
TEST(PoReader, LanguageCodeComesFromTheFileNameOnly)
{
    struct Case {
        const char* name;
        const char* code; // nullptr: not a language
    };
    for (const Case& c :
         {Case{"x.it.po", "it"}, Case{"velko.de.po", "de"}, Case{"/opt/velko.3.4/languages/x.it.po", "it"},
          Case{"/a.b/c.d/languages/velko.pt_BR.po", "pt_BR"}, Case{"x.po", nullptr}, Case{"x.it.utf8.po", nullptr},
          Case{"x.it.pot", nullptr}, Case{".it.po", nullptr}, Case{"x..po", nullptr}}) {
        const auto code = LanguageCodeOfPo(c.name);
        if (c.code)
            EXPECT_EQ(code.value_or("-"), c.code) << c.name;
        else
            EXPECT_FALSE(code.has_value()) << c.name;
    }
}

TEST(PoReader, LanguageFilesOfAFolderWithDotsInItsPath)
{
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/velko.3.4.2/languages";
    QDir().mkpath(folder);
    for (const char* name : {"x.it.po", "x.de.po", "x.po", "x.it.utf8.po", "notes.txt"})
        WriteWholeFile(folder + "/" + name, "msgid \"\"\nmsgstr \"\"\n");
    QStringList codes;
    for (const LanguageFile& f : LanguageFiles(folder))
        codes << f.code;
    // Only files named name.code.po give codes, returned here sorted ("de" before "it"); a missing
    // folder gives none.
    EXPECT_EQ(codes, QStringList({"de", "it"}));
    EXPECT_TRUE(LanguageFiles(tmp.path() + "/missing").isEmpty());
}

// A stored choice wins, then --lang or -l, then the language part of the LANG-style string before
// '_', '@' or '.'. C and POSIX give no language, and a bare "--lang" falls through to the locale
// string.
TEST(PoReader, StartLanguageStoredThenOptionThenLang)
{
    struct Case {
        const char* stored;
        QStringList args;
        const char* lang;
        const char* chosen;
    };
    const Case cases[] = {
        {"de", {"velko", "--lang", "it"}, "fr_FR.UTF-8", "de"},
        {"", {"velko", "--lang", "it"}, "fr_FR.UTF-8", "it"},
        {"", {"velko", "-l", "es"}, "fr_FR.UTF-8", "es"},
        {"", {"velko", "--lang=pt_BR"}, "", "pt_BR"},
        {"", {"velko"}, "fr_FR.UTF-8", "fr"},
        {"", {"velko"}, "it_IT@euro", "it"},
        {"", {"velko", "--lang"}, "C.UTF-8", ""},
        {"", {"velko"}, "POSIX", ""},
        {"", {"velko"}, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseLanguageCode(c.stored, c.args, c.lang), c.chosen) << c.args.join(' ').toStdString();
}

TEST(PoReader, ApplyLanguageLoadsAndFallsBackToEnglish)
{
    ResetTranslations reset;
    QTemporaryDir tmp;
    // The file is named velko.<code>.po; ApplyLanguage returns the path it loaded.
    WriteWholeFile(tmp.path() + "/velko.it.po", "msgctxt \"rsyes\"\nmsgid \"Yes\"\nmsgstr \"S\xc3\xac\"\n");
    const ResString yes{"rsyes", "Yes"};
    EXPECT_EQ(ApplyLanguage(tmp.path(), "it"), tmp.path() + "/velko.it.po");
    EXPECT_EQ(AppliedLanguage(), "it");
    EXPECT_EQ(Tr(yes), QString::fromUtf8("S\xc3\xac"));
    // A region falls back on its language; an unknown one on English.
    EXPECT_FALSE(ApplyLanguage(tmp.path(), "it_CH").isEmpty());
    EXPECT_EQ(ApplyLanguage(tmp.path(), "de"), QString());
    EXPECT_EQ(AppliedLanguage(), "");
    EXPECT_EQ(Tr(yes), "Yes");
}

// Dates follow the applied language: its own forms for a language Qt knows
// (the month in figures in Italian), the system's when none is applied or
// the code names no language Qt knows.
TEST(PoReader, DatesFollowTheAppliedLanguage)
{
    ResetTranslations reset;
    QTemporaryDir tmp;
    for (const char* code : {"it", "pt_BR", "xx"})
        WriteWholeFile(tmp.path() + "/velko." + code + ".po", "msgctxt \"rsyes\"\nmsgid \"Yes\"\nmsgstr \"Y\"\n");
    struct Case {
        const char* code;
        QLocale::Language language; // C: the system's locale
        QLocale::Territory territory;
    };
    const Case cases[] = {
        {"it", QLocale::Italian, QLocale::Italy},
        {"pt_BR", QLocale::Portuguese, QLocale::Brazil},
        {"xx", QLocale::C, QLocale::AnyTerritory},
        {"", QLocale::C, QLocale::AnyTerritory},
    };
    // 14 December 2026, used for the Italian short format below.
    const QDate day(2026, 12, 14);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ApplyLanguage(tmp.path(), QString::fromLatin1(c.code));
        const QLocale locale = LanguageLocale();
        // Where no locale is expected, or the system already uses the case's language, the locale
        // has to equal the system one.
        if (c.language == QLocale::C || c.language == QLocale().language()) {
            EXPECT_EQ(locale, QLocale());
            continue;
        }
        EXPECT_EQ(locale.language(), c.language);
        EXPECT_EQ(locale.territory(), c.territory);
    }
    ApplyLanguage(tmp.path(), QStringLiteral("it"));
    // The Italian short form is day/month/two-digit year.
    EXPECT_EQ(LanguageLocale().toString(day, QLocale::ShortFormat), "14/12/26");
    // An empty folder and code leave no language applied for later tests.
    ApplyLanguage(QString(), QString());
}

// Every message the sources declare is in the shipped template, and the
// Italian translation covers every message of the template with the same
// placeholders.
TEST(ShippedLanguages, TemplateHoldsEveryMessageOfTheSources)
{
    // In the template every msgstr is empty; it maps each context to its English text.
    const PoReadResult tpl = ReadPoFile(AssembledProgramFolder() + "/languages/velko.en.po");
    ASSERT_FALSE(tpl.entries.isEmpty());
    EXPECT_EQ(tpl.skipped, 0);
    QHash<QString, QString> templateTexts;
    for (const PoEntry& e : tpl.entries) {
        EXPECT_TRUE(e.str.isEmpty()) << e.context.toStdString();
        templateTexts.insert(e.context, e.id);
    }
    // Declarations: `ResString name{"id", ...}` and rows `{"id", "text"}` of
    // ResString tables.
    const QRegularExpression single(QStringLiteral("ResString\\s+\\w+\\s*\\{\\s*\"(\\w+)\""));
    // Non-greedy up to the first "};" and matching across lines, so each table body is taken
    // alone. The row regex then takes the first quoted word after each "{".
    const QRegularExpression table(QStringLiteral("ResString\\s+\\w+\\s*\\[\\s*\\]\\s*=\\s*\\{(.*?)\\};"),
                                   QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression row(QStringLiteral("\\{\\s*\"(\\w+)\"\\s*,"));
    int declared = 0;
    QDirIterator it(SourceDir() + "/src", {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString code = QString::fromUtf8(ReadWholeFile(path));
        QStringList ids;
        for (auto m = single.globalMatch(code); m.hasNext();)
            ids << m.next().captured(1);
        for (auto t = table.globalMatch(code); t.hasNext();)
            for (auto m = row.globalMatch(t.next().captured(1)); m.hasNext();)
                ids << m.next().captured(1);
        for (const QString& id : ids) {
            ++declared;
            EXPECT_TRUE(templateTexts.contains(id)) << id.toStdString() << " of " << path.toStdString();
        }
    }
    // Over 150 declarations guards against regexes that silently match nothing.
    EXPECT_GT(declared, 150);
    // The menu captions are there too.
    EXPECT_EQ(templateTexts.value("MenuUSBTimeout"), "Set boot timeout");
    EXPECT_EQ(templateTexts.value("rssettimeoutboot"), "Set timeout, in seconds, for boot %s");
}

TEST(ShippedLanguages, ItalianTranslatesEveryTemplateMessage)
{
    // For each template message the Italian file needs an entry with the same context and the same
    // English text that is not empty, not fuzzy and keeps the same placeholders.
    const PoReadResult tpl = ReadPoFile(AssembledProgramFolder() + "/languages/velko.en.po");
    const PoReadResult it = ReadPoFile(AssembledProgramFolder() + "/languages/velko.it.po");
    EXPECT_EQ(it.skipped, 0);
    const auto italian = ByContext(it.entries);
    ASSERT_FALSE(tpl.entries.isEmpty());
    for (const PoEntry& e : tpl.entries) {
        SCOPED_TRACE(e.context.toStdString());
        ASSERT_TRUE(italian.contains(e.context)) << "no Italian text for this message";
        const PoEntry& t = italian[e.context];
        EXPECT_EQ(t.id, e.id) << "the Italian file translates an older English text";
        EXPECT_FALSE(t.str.isEmpty());
        EXPECT_FALSE(t.fuzzy);
        EXPECT_EQ(PlaceholderSignature(t.str), PlaceholderSignature(e.id));
    }
    // Starts at -1 so the final check shows that TranslationTable wrote the count.
    int dropped = -1;
    TranslationTable(it.entries, &dropped);
    EXPECT_EQ(dropped, 0);
}
