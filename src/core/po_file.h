#pragma once
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <optional>

// Translations come as gettext .po files that users drop into languages/ of
// the program folder: a file is user input, so a broken entry is skipped and
// a translation that lost a placeholder is dropped (the English text shows).

struct PoEntry {
    QString context; // msgctxt: the message identifier ("rs...", a menu item's object name)
    QString id;      // msgid: the English text
    QString str;     // msgstr: the translation (empty: untranslated)
    bool fuzzy = false;
};

struct PoReadResult {
    QList<PoEntry> entries; // complete entries, in file order (the header entry left out)
    int skipped = 0;        // malformed entries left out
};

// Reads .po text: "#, fuzzy" flags, msgctxt, msgid, msgstr, strings continued
// over several lines, the C escapes \n \t \r \" \\. Plural forms are read as
// their first form.
PoReadResult ReadPoText(const QByteArray& text);
PoReadResult ReadPoFile(const QString& path);

// The placeholders of a message ("%s %d"), as FormatMatches compares them.
QString PlaceholderSignature(const QString& text);

// The table Tr looks texts up in: each usable entry under its context and
// under its English text. Fuzzy entries, empty translations and those whose
// placeholders differ from the English text's are left out; dropped counts
// the latter.
QHash<QString, QString> TranslationTable(const QList<PoEntry>& entries, int* dropped = nullptr);

// The language code of a translation file: the middle part of a file name
// made of exactly three dot-separated parts, the last "po" ("velko.it.po" ->
// "it"). Only the file name counts, never the folders above it.
std::optional<QString> LanguageCodeOfPo(const QString& fileName);

struct LanguageFile {
    QString code;
    QString path;
};
// The translations in a folder (not recursive), sorted by file name.
QList<LanguageFile> LanguageFiles(const QString& languagesDir);

// The language the program starts in: the stored one, else the --lang / -l
// option of the command line, else the language part of LANG ("it_IT.UTF-8"
// -> "it"). Empty: no choice (English).
QString ChooseLanguageCode(const QString& stored, const QStringList& arguments, const QString& langVariable);

// Qt's own texts (dialog buttons, context menus) looked up in the loaded
// table by their English text.
class PoTranslator : public QTranslator {
public:
    void SetTable(const QHash<QString, QString>& table) { table_ = table; }
    bool isEmpty() const override { return table_.isEmpty(); }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;

private:
    QHash<QString, QString> table_;
};

// Loads the translation of code from languagesDir into the message tables
// and the application's translator (installed once). An empty code, or one
// without a file, puts the English texts back. Returns the file used.
QString ApplyLanguage(const QString& languagesDir, const QString& code);
// The code ApplyLanguage last applied (empty: English).
QString AppliedLanguage();
// The locale dates are written in: the applied language's, or the system's
// when that speaks the same language (its country's forms kept) or when no
// language is applied or Qt does not know the code.
QLocale LanguageLocale();
