// A line said twice: in the language the window speaks, and in English for
// the logs. Say fills both sides from the message tables; a translation whose
// placeholders no longer match gives the English words on both sides; a
// reason handed on keeps its two sides inside the message that carries it;
// joining keeps both sides; ShowAndLog puts each side where it belongs.
#include "core/logs.h"
#include "core/messages.h"
#include "core/po_file.h"
#include "testutil.h"

#include <QDir>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

namespace {

constexpr ResString rsSaidFull{"rsSaidFull", "no room left"};
constexpr ResString rsSaidCopied{"rsSaidCopied", "%s copied to %s"};
constexpr ResString rsSaidCount{"rsSaidCount", "%d files of %s"};
constexpr ResString rsSaidStopped{"rsSaidStopped", "Build stopped: %s"};
constexpr ResString rsSaidLost{"rsSaidLost", "%s is lost"};
constexpr ResString rsSaidUntranslated{"rsSaidUntranslated", "kept in English"};

// The Italian of the messages above, as a .po file loads it: by identifier,
// or by the English text. Two translations no longer fit their messages:
// one swapped its placeholders, one lost its own.
const QHash<QString, QString> kItalian = {
    {QStringLiteral("rsSaidFull"), QStringLiteral("spazio esaurito")},
    {QStringLiteral("%s copied to %s"), QStringLiteral("%s copiato in %s")},
    {QStringLiteral("rsSaidCount"), QStringLiteral("%s: %d file")},
    {QStringLiteral("rsSaidStopped"), QStringLiteral("Creazione fermata: %s")},
    {QStringLiteral("rsSaidLost"), QStringLiteral("perso")},
};

struct Translated {
    Translated() { SetTranslations(kItalian); }
    ~Translated() { ClearTranslations(); }
};

} // namespace

TEST(Said, ShownInTheLanguageLoggedInEnglish)
{
    TempProgramFolder app;
    const Translated italian;
    struct Case {
        const char* name;
        std::function<Said()> say;
        QString shown, english;
    };
    const QList<Case> cases = {
        {"a message", [] { return Say(rsSaidFull); }, "spazio esaurito", "no room left"},
        {"values the same in both",
         [] {
             return Say(rsSaidCopied, "%s %s", {"a.iso", "/mnt/VELKO"});
         },
         "a.iso copiato in /mnt/VELKO", "a.iso copied to /mnt/VELKO"},
        {"no translation", [] { return Say(rsSaidUntranslated); }, "kept in English", "kept in English"},
        {"placeholders swapped: English",
         [] {
             return Say(rsSaidCount, "%d %s", {3, "/mnt"});
         },
         "3 files of /mnt", "3 files of /mnt"},
        {"placeholder lost: English", [] { return Say(rsSaidLost, "%s", {"x.iso"}); }, "x.iso is lost",
         "x.iso is lost"},
        {"a reason said in both", [] { return Say(rsSaidStopped, "%s", {Say(rsSaidFull)}); },
         "Creazione fermata: spazio esaurito", "Build stopped: no room left"},
        {"a reason of the system",
         [] { return Say(rsSaidStopped, "%s", {Said(QStringLiteral("Input/output error"))}); },
         "Creazione fermata: Input/output error", "Build stopped: Input/output error"},
        // The English words of a message that lost its placeholder still
        // carry the reason in the language on the side the user reads.
        {"a reason in a message that lost its placeholder", [] { return Say(rsSaidLost, "%s", {Say(rsSaidFull)}); },
         "spazio esaurito is lost", "no room left is lost"},
        {"joined with a value", [] { return Say(rsSaidFull) + " (" + Said(QStringLiteral("/mnt")) + ")"; },
         "spazio esaurito (/mnt)", "no room left (/mnt)"},
        {"a value before", [] { return "Memtest86+: " + Say(rsSaidFull); }, "Memtest86+: spazio esaurito",
         "Memtest86+: no room left"},
        {"two messages joined",
         [] {
             return Say(rsSaidFull) + ": " + Say(rsSaidCopied, "%s %s", {"a", "b"});
         },
         "spazio esaurito: a copiato in b", "no room left: a copied to b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Said said = c.say();
        EXPECT_EQ(said.shown, c.shown);
        EXPECT_EQ(said.english, c.english);
    }
    // Each translation that did not fit was named in the day log.
    const QString log = QString::fromUtf8(ReadWholeFile(DayLogPath(LogNow())));
    EXPECT_TRUE(log.contains("Error format line %s: %d file")) << log.toStdString();
    EXPECT_TRUE(log.contains("Error format line perso")) << log.toStdString();
}

// Without a language loaded both sides are the English words.
TEST(Said, EnglishWindowSaysTheSameTwice)
{
    const Said said = Say(rsSaidStopped, "%s", {Say(rsSaidFull)});
    EXPECT_EQ(said.shown, "Build stopped: no room left");
    EXPECT_EQ(said.english, said.shown);
    EXPECT_TRUE(Said().isEmpty());
    EXPECT_FALSE(Say(rsSaidFull).isEmpty());
}

// The one place a line is said: the window gets the language, the day log
// the English, error.log (when a folder is given) what the user read.
TEST(Said, ShowAndLogPutsEachSideWhereItBelongs)
{
    TempProgramFolder app;
    const Translated italian;
    const QString target = app.path() + "/drive/";
    QDir().mkpath(target);
    QStringList shown;
    const auto show = [&shown](const QString& line) { shown << line; };
    ShowAndLog(show, Say(rsSaidCopied, "%s %s", {"a.iso", "/mnt"}));
    ShowAndLog(show, Say(rsSaidStopped, "%s", {Say(rsSaidFull)}), target);
    ShowAndLog({}, Say(rsSaidFull));
    EXPECT_EQ(shown, QStringList({"a.iso copiato in /mnt", "Creazione fermata: spazio esaurito"}));
    const QString log = QString::fromUtf8(ReadWholeFile(DayLogPath(LogNow())));
    for (const char* english : {" - a.iso copied to /mnt\n", " - Build stopped: no room left\n", " - no room left\n"})
        EXPECT_TRUE(log.contains(english)) << english << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains("spazio")) << log.toStdString();
    EXPECT_EQ(ReadWholeFile(target + "error.log"), "Creazione fermata: spazio esaurito\n");
}

// The system's words: Qt's in the window's language (its own translations
// are installed with the program's packages), the C library's English for
// the logs, whatever locale the program runs in.
TEST(Said, TheSystemsWordsInTheLanguageAndInEnglish)
{
    ApplyLanguage(AssembledProgramFolder() + "/languages", QStringLiteral("it"));
    const Said full = SystemError(ENOSPC);
    const Said missing = SystemError(ENOENT);
    ApplyLanguage(QString(), QString());
    EXPECT_EQ(full.english, "No space left on device");
    EXPECT_EQ(full.shown, "Spazio esaurito sul dispositivo");
    EXPECT_EQ(missing.english, "No such file or directory");
    EXPECT_NE(missing.shown, missing.english);
    const Said inEnglish = SystemError(ENOSPC);
    EXPECT_EQ(inEnglish.shown, "No space left on device");
    EXPECT_EQ(inEnglish.english, inEnglish.shown);
}
