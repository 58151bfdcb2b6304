/*
 * Checks that IniFile reads sections and keys without regard to case, keeps values and comments as
 * written, and puts each write on the disk at once. It also checks that booleans are read by their
 * first character and that a save that runs out of space leaves the old file and no other file
 * behind. The message tests check that a resource is translated by its name or by its English
 * text. A translation whose placeholders do not fit the expected pattern falls back to English,
 * logs an error line, and makes the strict formatter return nothing.
 */
#include "core/ini.h"
#include "core/messages.h"
#include "core/logs.h"
#include "core/process.h"
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Ini, CaseInsensitiveVerbatimOrderedAndSavedAtOnce)
{
    TempProgramFolder app;
    const QString path = app.path() + "/CFG/VELKO.ini";
    // Path holds commas, blanks and quotes, so the reads below show that a value runs unchanged to
    // the end of its line.
    WriteWholeFile(path,
                   "; comment kept\n[Settings]\nLanguage=it\nPath=/a,b c/\"q\"\n\n[USB]\nTimeoutUSB=30\nTimeout=5\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("settings", "LANGUAGE"), "it");
    EXPECT_EQ(ini.ReadString("Settings", "Path"), "/a,b c/\"q\"");
    EXPECT_EQ(ini.ReadInteger("usb", "timeout", 0), 5);
    EXPECT_EQ(ini.ReadInteger("usb", "TimeoutUSB", 0), 30);
    EXPECT_EQ(ini.ReadInteger("usb", "missing", 7), 7);
    // The file is read straight after these writes with no save call, so each write must already
    // be on the disk.
    EXPECT_TRUE(ini.WriteString("USB", "timeout", "9"));
    ini.WriteBool("Settings", "Efi", true);
    ini.WriteString("New", "k", "v=w");
    const QByteArray text = ReadWholeFile(path);
    // Timeout is replaced in its own line. Efi goes last in its section, before the blank line,
    // with true written as 1. The new section goes at the end of the file, and only the first '='
    // splits a line, so k keeps "v=w".
    EXPECT_EQ(text, "; comment kept\n[Settings]\nLanguage=it\nPath=/a,b "
                    "c/\"q\"\nEfi=1\n\n[USB]\nTimeoutUSB=30\nTimeout=9\n[New]\nk=v=w\n");
    IniFile again(path);
    EXPECT_EQ(again.ReadString("new", "K"), "v=w");
    // Sections are returned in file order and spelled as in the file, not as they were asked for.
    EXPECT_EQ(again.Sections(), QStringList({"Settings", "USB", "New"}));
    EXPECT_EQ(again.ReadSection("usb"), QStringList({"TimeoutUSB", "Timeout"}));
}

// Only the first character counts: "1" and "10" are true, while "true" and an empty value are
// false. The default applies only to a key that is not there.
TEST(Ini, BooleansByFirstCharacter)
{
    TempProgramFolder app;
    const QString path = app.path() + "/b.ini";
    WriteWholeFile(path, "[S]\na=1\nb=0\nc=10\nd=true\ne=\n");
    IniFile ini(path);
    EXPECT_TRUE(ini.ReadBool("S", "a", false));
    EXPECT_FALSE(ini.ReadBool("S", "b", true));
    EXPECT_TRUE(ini.ReadBool("S", "c", false));
    EXPECT_FALSE(ini.ReadBool("S", "d", true));
    EXPECT_FALSE(ini.ReadBool("S", "e", true));
    EXPECT_TRUE(ini.ReadBool("S", "absent", true));
}

TEST(Ini, FailedWriteKeepsOldFile)
{
    // A full disk for real: a tiny tmpfs holding the file and a filler; with
    // and without the sync per save.
    for (const bool sync : {true, false}) {
        SCOPED_TRACE(sync ? "synced save" : "save without sync");
        QTemporaryDir dir;
        // A 64 KiB tmpfs gives a disk that really fills up. Without the rights to mount one, the
        // whole test is skipped.
        if (RunTool("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", dir.path()}).exitCode != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
        const QString path = dir.path() + "/x.ini";
        WriteWholeFile(path, "[A]\nk=old\n");
        QFile filler(dir.path() + "/filler");
        filler.open(QIODevice::WriteOnly);
        const QByteArray block(4096, 'f');
        // Writes 4096-byte blocks until a write or a flush fails, so no free space is left for the
        // save.
        while (filler.write(block) == block.size() && filler.flush()) {}
        filler.close();
        IniFile ini(path);
        ini.SetSyncOnSave(sync);
        // A 16384-character value cannot fit in what is left, so this save must fail.
        const bool ok = ini.WriteString("A", "k", QString(16384, 'n'));
        const QByteArray after = ReadWholeFile(path);
        const QStringList left = QDir(dir.path()).entryList(QDir::Files);
        // The results are taken first so that the tmpfs can be unmounted before they are checked.
        RunTool("umount", {dir.path()});
        EXPECT_FALSE(ok);
        EXPECT_TRUE(ini.LastError().startsWith(path + ": ")) << ini.LastError().toStdString();
        EXPECT_EQ(after, "[A]\nk=old\n");
        // Only the filler and the original file may remain, so the failed save left no partial
        // file beside them.
        EXPECT_EQ(left, QStringList({"filler", "x.ini"}));
    }
}

TEST(Ini, SaveWithoutSyncWritesTheSameFile)
{
    TempProgramFolder app;
    const QString synced = app.path() + "/a.ini", unsynced = app.path() + "/b.ini";
    for (const QString& path : {synced, unsynced}) {
        WriteWholeFile(path, "; kept\n[S]\nk=1\n");
        // Both files get the same owner and group mode first, so the check below shows that the
        // synced save and the unsynced save end with the same permissions.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        IniFile ini(path);
        ini.SetSyncOnSave(path == synced);
        // The two writes are batched, and EndUpdate reports whether the single save worked.
        ini.BeginUpdate();
        ini.WriteString("S", "k", "2");
        ini.WriteString("T", "x", "y");
        EXPECT_TRUE(ini.EndUpdate());
    }
    EXPECT_EQ(ReadWholeFile(unsynced), "; kept\n[S]\nk=2\n[T]\nx=y\n");
    EXPECT_EQ(ReadWholeFile(unsynced), ReadWholeFile(synced));
    EXPECT_EQ(QFileInfo(unsynced).permissions(), QFileInfo(synced).permissions());
    // The pattern also matches longer names that begin with a list's own name, so this shows that
    // no extra file is left next to either list.
    EXPECT_EQ(QDir(app.path()).entryList({"*.ini*"}, QDir::Files), QStringList({"a.ini", "b.ini"}));
}

TEST(Messages, TranslationAndGuardedFormatting)
{
    TempProgramFolder app;
    static constexpr ResString rsCopy{"rsCopy", "Copy %s to %s"};
    // With no translations set, the English text is used.
    EXPECT_EQ(FormatRes(rsCopy, "%s %s", {"a", "b"}), "Copy a to b");
    SetTranslations({{"rsCopy", "Copia %s in %s"}});
    EXPECT_EQ(FormatRes(rsCopy, "%s %s", {"a", "b"}), "Copia a in b");
    // This translation is keyed by the English text, and it has one %s where the pattern expects
    // two.
    SetTranslations({{"Copy %s to %s", "Copia %s"}});
    EXPECT_EQ(Tr(rsCopy), "Copia %s");
    // Because of that mismatch, FormatRes uses the English text, FormatResStrict returns nothing,
    // and the error is written to today's log.
    EXPECT_EQ(FormatRes(rsCopy, "%s %s", {"a", "b"}), "Copy a to b");
    EXPECT_FALSE(FormatResStrict(rsCopy, "%s %s", {"a", "b"}).has_value());
    EXPECT_TRUE(ReadWholeFile(DayLogPath(LogNow())).contains("Error format line Copia %s"));
    ClearTranslations();
    // %d takes 42 and %% gives a literal percent sign, so the result is "42% of disk".
    EXPECT_EQ(PascalFormat("%d%% of %s", {42, "disk"}), "42% of disk");
}
