#pragma once
#include <QHash>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>

// A translatable message: its identifier (the "rs..." name) and the built-in
// English text. Subsystems declare their own tables of these.
struct ResString {
    const char* id;
    const char* text;
};

// A table of fixed captions a window is built with (their English texts).
using CaptionTable = std::span<const ResString>;
// The caption whose English text is english, in the first table that has it.
const ResString* FindCaption(const QString& english, std::initializer_list<CaptionTable> tables);

// Translations loaded from a .po file: msgid (the English text) or the
// identifier → translated text.
void SetTranslations(const QHash<QString, QString>& table);
void ClearTranslations();

// The message in the current language (the English text when untranslated).
QString Tr(const ResString& rs);

// Pascal-style formatting of "%s" and "%d" placeholders in order; "%%" is a
// percent sign. Only used after FormatMatches agreed.
QString PascalFormat(const QString& format, const QList<QVariant>& args);

// The translated message formatted with args when its placeholders still
// match expected ("%s", "%d %s", ...); otherwise the English text formatted
// (and "Error format line ..." in the day log).
QString FormatRes(const ResString& rs, const char* expected, std::initializer_list<QVariant> args);
// As FormatRes, but nothing when the translation no longer matches (for the
// messages that are then not shown at all).
std::optional<QString> FormatResStrict(const ResString& rs, const char* expected, std::initializer_list<QVariant> args);
// The English text formatted with args, whatever the language: the day log
// keeps the words a report line in the language stands for.
QString FormatEnglish(const ResString& rs, std::initializer_list<QVariant> args);

// A line said twice: in the language where the user reads it, in English in
// the logs, which stay English whatever the language. A text that is the
// same in every language (a path, a tool's own output, an English-only
// line) stands for both, and says so (Said(text)): a translated text never
// becomes a Said by itself. Nor does a Said turn into a QString by itself,
// so every use picks the side it needs.
struct Said {
    QString shown;
    QString english;

    Said() = default;
    explicit Said(const QString& same) : shown(same), english(same) {} // a value says the same in both
    Said(QString inLanguage, QString inEnglish) : shown(std::move(inLanguage)), english(std::move(inEnglish)) {}
    bool isEmpty() const { return shown.isEmpty() && english.isEmpty(); }
};
Said operator+(const Said& a, const Said& b);
Said operator+(const Said& a, const QString& b);
Said operator+(const QString& a, const Said& b);
// A value put into a message: the same in both languages (a path, a name, a
// number), or itself said in both (a reason handed on), each side going
// into its own side of the message.
struct SayArg {
    QVariant shown;
    QVariant english;
    SayArg(const Said& said) : shown(said.shown), english(said.english) {}
    template <typename T>
    requires(std::is_constructible_v<QVariant, const T&> && !std::is_same_v<T, Said>) SayArg(const T& value)
        : shown(value), english(value)
    {}
};
// The message in the language and in English.
Said Say(const ResString& rs);
// FormatRes and FormatEnglish of the same message, each with its side of
// the values.
Said Say(const ResString& rs, const char* expected, std::initializer_list<SayArg> args);

// A fault that ends what was under way and says why in both languages:
// what() in the window's language, Text() also in English. Made of a text
// alone, it says the same in both (a value, the system's or a tool's words).
struct SaidFault : std::runtime_error {
    using std::runtime_error::runtime_error;
    explicit SaidFault(const Said& said) : std::runtime_error(said.shown.toStdString()), english_(said.english) {}
    Said Text() const
    {
        const QString shown = QString::fromUtf8(what());
        return {shown, english_.isNull() ? shown : english_};
    }

private:
    QString english_;
};

// The system's words for an error number: as Qt says them (in the window's
// language where Qt's own translations have them), and as the C library
// says them in English, for the logs.
Said SystemError(int err);
// Whether English words (the system's, or a tool's such as 7z's or
// genisoimage's) tell that a write found its disk full.
bool SaysNoSpace(const QString& english);

// The closing words every job shows: the status text and panel 1.
inline constexpr ResString rsready{"rsready", " Ready"};
inline constexpr ResString rsfinish{"rsfinish", "Finish"};
// The titles of the message boxes that tell or warn.
inline constexpr ResString rserrortitle{"rserrortitle", "Error"};
inline constexpr ResString rsinfotitlebox{"rsinfotitlebox", "Info"};
// The start-up checks' words, shared by the path checks and the window's.
inline constexpr ResString rsattentiontitle{"rsattentiontitle", "Attention please!"};
inline constexpr ResString rsnotwritable{"rsnotwritable", "is not writable!\n\nThis problem might be due to read only "
                                                          "attributes, Antivirus or firewall settings!"};
// The image chooser's title, shared by the digest and burn commands.
inline constexpr ResString rsloadiso{"rsloadiso", "Load ISO"};
// The file choosers' filter names; the patterns in brackets are the same in
// every language.
inline constexpr ResString rsdiskimagefilter{"rsdiskimagefilter", "Disk Image (*.iso)"};
inline constexpr ResString rsimagediskfilter{"rsimagediskfilter", "Image Disk (*.iso)"};
inline constexpr ResString rsdiskimgfilter{"rsdiskimgfilter", "Disk Image (*.img)"};
inline constexpr ResString rslistfilter{"rslistfilter", "eXtensible Markup Language (*.xml)"};
