/*
 * Tests housekeeping routines with scripted prompts and a temporary program folder. CheckPath
 * reports a path with a character outside letters, digits, '-', '.' and '_', names that character
 * in its message and logs the result; a read-only path gets its own message. DeleteOldLog removes
 * logs more than seven days old, going by the date in the file name. BackupOldFiles packs the
 * catalogs with the archive tool, and GetHostName is compared with the system's hostname command.
 */
#include "core/housekeeping.h"
#include "core/logs.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(CheckPath, CharactersAndWritability)
{
    TempProgramFolder app;
    QTemporaryDir dir;
    const struct {
        QString sub;
        bool ok;
        const char* shown;
    } cases[] = {
        {"ISO", true, nullptr},
        {"a-b.c_d", true, nullptr},
        {"with space#x", false, "--> Space <--"},
        {"hash#first x", false, "--> Space <--"}, // the blank wins even after a '#'
        {"hash#", false, "--> # <--"},
        {QString::fromUtf8("caf\xc3\xa9"), false, "--> \xc3\xa9 <--"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sub.toStdString());
        const QString path = dir.path() + "/" + c.sub;
        QDir().mkpath(path);
        ScriptedPrompts prompts;
        // Said(...) names the path in the message, and the prompts record every message shown, so
        // the test can count them.
        EXPECT_EQ(CheckPath(path, Said(QStringLiteral("ISO Directory")), prompts), c.ok);
        const auto said = prompts.CallsOf("message");
        if (c.ok) {
            EXPECT_TRUE(said.isEmpty());
            continue;
        }
        ASSERT_EQ(said.size(), 1);
        EXPECT_EQ(said[0].title, "ERROR!");
        EXPECT_TRUE(said[0].text.startsWith("ISO Directory\n\rSpecial characters not allowed!"));
        EXPECT_TRUE(said[0].text.contains(QString::fromUtf8(c.shown)));
    }
    // Paths that pass leave two lines in the day log: "is Writable" and "--> OK".
    const QString day = QString::fromUtf8(ReadWholeFile(DayLogPath(LogNow())));
    EXPECT_TRUE(day.contains(dir.path() + "/ISO is Writable"));
    EXPECT_TRUE(day.contains(dir.path() + "/ISO --> OK"));

    // Allowed characters on a read-only mount: the not-writable message, two log lines.
    const QString ro = dir.path() + "/readonly";
    QDir().mkpath(ro);
    ReadOnlyBind bind(ro);
    ASSERT_TRUE(bind.ok());
    ScriptedPrompts prompts;
    EXPECT_FALSE(CheckPath(ro, Said(QStringLiteral("Temp Folder")), prompts));
    const auto said = prompts.CallsOf("message");
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said[0].title, "Attention please!");
    EXPECT_TRUE(said[0].text.startsWith(ro + " is not writable!"));
    EXPECT_TRUE(QString::fromUtf8(ReadWholeFile(CriticalLogPath(LogNow()))).contains(ro + " not Writable"));
}

TEST(DeleteOldLog, ByTheDateInTheNameWithFourDigitYears)
{
    // The cut-off is seven days before today: 2026-03-03 stays and 2026-03-02 goes. Critical logs
    // and names without a date stay.
    QTemporaryDir root;
    // The folder's own name looks like an old day log: only file names count.
    QDir logs(root.path() + "/log_2000-01-01/log");
    logs.mkpath(".");
    struct {
        QString path() const { return d->path(); }
        const QDir* d;
    } dir{&logs};
    const QDate today(2026, 3, 10);
    const struct {
        const char* name;
        bool stays;
    } files[] = {
        {"log_2026-03-02.log", false}, // 8 days
        {"log_2026-03-03.log", true},  // 7 days
        {"log_spec_2026-02-01.log", false}, {"log_spec_2026-03-09.log", true}, {"critical_log_2020-01-01.log", true},
        {"log_1999-03-01.log", false}, // a real 1999, not 2099
        {"log_2099-03-01.log", true},  // not 1999
        {"abc20260101log.inc", false},      {"abc20260309log.inc", true},      {"notes.txt", true},
        {"log_garbage.log", true},
    };
    for (const auto& f : files)
        WriteWholeFile(dir.path() + "/" + f.name, "x");
    // Four files are deleted: the 2026-03-02 and 2026-02-01 logs, the 1999 log and
    // abc20260101log.inc.
    const QStringList deleted = DeleteOldLog(dir.path(), today);
    for (const auto& f : files)
        EXPECT_EQ(QFile::exists(dir.path() + "/" + f.name), f.stays) << f.name;
    EXPECT_EQ(deleted.size(), 4);
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(DeleteOldLog(dir.path() + "/missing", today).isEmpty());
    EXPECT_EQ(LogFileDate("abc20260301log.inc"), QDate(2026, 3, 1));
    EXPECT_FALSE(LogFileDate("log_20260301.log").isValid()); // ten characters from the fifth: no date
}

TEST(BackupOldFiles, PacksTheCatalogsWithTheArchiveTool)
{
    AppCopy app;
    // The archive is then listed with the same 7z, and every expected member must be in it.
    EXPECT_TRUE(BackupOldFiles(app.path(), app.path() + "/7z"));
    const QString archive = app.cfg(OldFilesBackupName);
    ASSERT_TRUE(QFileInfo::exists(archive));
    QProcess list;
    list.start(app.path() + "/7z", {"l", archive});
    list.waitForFinished();
    const QString out = QString::fromUtf8(list.readAllStandardOutput());
    for (const QString& member : BackupOldFilesMembers())
        EXPECT_TRUE(out.contains(member)) << member.toStdString();
    // Packed again over the backup there: neither 7z's temp file nor the
    // private folder it works in, nor the run's record, stays in CFG.
    EXPECT_TRUE(BackupOldFiles(app.path(), app.path() + "/7z"));
    EXPECT_EQ(QDir(app.cfg()).entryList({"*.tmp", "*.velko-*", ".velko-run-*"}, QDir::AllEntries | QDir::Hidden),
              QStringList());
    QFile::remove(archive);
    // When the archive tool is missing, the backup returns false.
    EXPECT_FALSE(BackupOldFiles(app.path(), app.path() + "/no-such-7z"));
}

TEST(GetHostName, MatchesTheSystem)
{
    const QString name = GetHostName();
    EXPECT_FALSE(name.isEmpty());
    QProcess p;
    p.start("hostname", QStringList{});
    p.waitForFinished();
    // The command output is trimmed because it ends with a newline.
    EXPECT_EQ(name, QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed());
}
