/*
 * Tests the build-step helpers around the staging folder and the payload cache. These are the
 * guard that decides which folders may be emptied, emptying that spares foreign files and symlink
 * targets, the split of an extraction-folder value, and a cache of payload members extracted with
 * 7z. The cache tests replace VELKO_1 with a one-file archive of their own, so they can change its
 * content, size or modification time and watch the cache refresh. Copies out of the cache are
 * checked file by file, including many files at once and one whose target is blocked.
 */
#include "core/drive_files.h"
#include "core/utils.h"
#include "builder/build_steps.h"
#include "whole_fixture.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace buildsteps;

TEST(StagingGuard, WhichFoldersMayBeEmptied)
{
    WholeProgramFolder app;
    QTemporaryDir other;
    const QString empty = other.path() + "/empty";
    QDir().mkpath(empty);
    const QString foreign = other.path() + "/foreign";
    WriteWholeFile(foreign + "/thesis.odt", "mine");
    const QString drive = other.path() + "/drive";
    QDir().mkpath(drive);
    struct Case {
        QString folder;
        QString driveRoot;
        bool allowed;
    };
    // Allowed are the program's Temp (with or without a trailing slash), an empty folder and one
    // that does not exist yet. Refused are a folder with foreign files, the root, the empty
    // string, home, the program folder, the drive root itself and a parent of the drive root.
    const QList<Case> cases{
        {app.path() + "/Temp", {}, true},
        {app.path() + "/Temp/", {}, true},
        {empty, {}, true},
        {other.path() + "/not-yet", {}, true},
        {foreign, {}, false},
        {"/", {}, false},
        {"", {}, false},
        {QDir::homePath(), {}, false},
        {app.path(), {}, false},
        {drive, drive + "/", false},
        {other.path(), drive + "/", false},
    };
    for (const Case& c : cases) {
        // Each refusal must carry a reason, so the user can be told why.
        Said why;
        EXPECT_EQ(StagingFolderMayBeEmptied(app.path(), c.folder, c.driveRoot, &why), c.allowed)
            << c.folder.toStdString() << ": " << why.english.toStdString();
        if (!c.allowed) {
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

TEST(StagingGuard, ForeignFilesSurviveAndARememberedFolderIsEmptied)
{
    WholeProgramFolder app;
    QTemporaryDir other;
    const QString foreign = other.path() + "/foreign";
    WriteWholeFile(foreign + "/thesis.odt", "mine");
    Said why;
    // The foreign folder is refused and its file is left alone.
    EXPECT_FALSE(EmptyStagingFolder(app.path(), foreign, {}, &why));
    EXPECT_EQ(ReadWholeFile(foreign + "/thesis.odt"), "mine");

    const QString chosen = other.path() + "/chosen";
    // A folder that does not exist is created and remembered, so the build output put in it later
    // does not make it foreign.
    ASSERT_TRUE(EmptyStagingFolder(app.path(), chosen, {}, &why))
        << why.english.toStdString(); // created and remembered
    WriteWholeFile(chosen + "/VELKO/x.cfg", "build output");
    // A symlink inside the staging folder points at the foreign folder; emptying must remove the
    // link and not walk into it.
    ASSERT_TRUE(QFile::link(foreign, chosen + "/link-out"));
    EXPECT_TRUE(EmptyStagingFolder(app.path(), chosen, {}, &why)) << why.english.toStdString();
    // The listing includes hidden and system entries, so nothing at all may remain.
    EXPECT_TRUE(QDir(chosen).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_EQ(ReadWholeFile(foreign + "/thesis.odt"), "mine"); // the link was removed, not followed
}

TEST(StagingHelpers, ExtractionFolderHalves)
{
    struct Case {
        QString value;
        QString iso;
        QString usb;
    };
    // The value splits at '|': the left part is the ISO folder and the right part is the drive
    // folder. With no bar both parts are the same, a trailing bar gives an empty drive part, and a
    // space after the bar is dropped, so "a| b" gives "b". DirForJob(true) picks the ISO part.
    const QList<Case> cases{
        {"isodir|usbdir", "isodir", "usbdir"},
        {"both", "both", "both"},
        {"isoonly|", "isoonly", ""},
        {"a| b", "a", "b"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsoHalf(c.value), c.iso) << c.value.toStdString();
        EXPECT_EQ(UsbHalf(c.value), c.usb) << c.value.toStdString();
        EXPECT_EQ(DirForJob(c.value, true), c.iso);
        EXPECT_EQ(DirForJob(c.value, false), c.usb);
    }
}

namespace {
// A payload of our own in place of the linked VELKO_1: one file, a.txt.
void MakePayload(const QString& appDir, const QByteArray& text, const QDateTime& mtime)
{
    // The helper builds a.txt in a temporary tree, packs it with the assembled 7z, replaces
    // VELKO_1 and sets its modification time, which the cache tests vary.
    QTemporaryDir tree;
    WriteWholeFile(tree.path() + "/a.txt", text);
    QFile::remove(appDir + "/VELKO_1");
    const QString made = tree.path() + "/p.7z";
    // Running 7z inside the tree keeps the member name a plain a.txt with no folder in front.
    const ToolResult r = RunTool(AssembledProgramFolder() + "/7z", {"a", "-t7z", made, "a.txt"}, true, tree.path());
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    ASSERT_TRUE(QFile::copy(made, appDir + "/VELKO_1"));
    QFile f(appDir + "/VELKO_1");
    ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(mtime, QFileDevice::FileModificationTime));
}
} // namespace

TEST(PayloadCache, ServedFromTheCacheRefreshedWithThePayloadRebuiltWhenRemoved)
{
    WholeProgramFolder app;
    // t0 is an hour back, so t0 plus 60 s is still in the past yet newer than t0.
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-3600);
    MakePayload(app.path(), "first", t0);
    Said why;
    const QString cached = CachedPayloadMembers(app.path(), {}, "x", {"a.txt"}, &why);
    ASSERT_FALSE(cached.isEmpty()) << why.english.toStdString();
    EXPECT_TRUE(cached.startsWith(PayloadCacheFolder(app.path()) + "/"));
    EXPECT_EQ(ReadWholeFile(cached + "/a.txt"), "first");

    // A second build takes the cached copy without asking 7z again.
    WriteWholeFile(cached + "/a.txt", "from the cache");
    QTemporaryDir dest;
    EXPECT_EQ(CachedPayloadMembers(app.path(), {}, "x", {"a.txt"}), cached);
    ASSERT_TRUE(CopyCachedTree(cached, dest.path() + "/sub"));
    EXPECT_EQ(ReadWholeFile(dest.path() + "/sub/a.txt"), "from the cache");

    struct Case {
        const char* change;
        QByteArray text;
        QDateTime mtime;
    };
    // "secnd" is 5 bytes like "first" but newer, and "third payload" is 13 bytes at the same time
    // as the case before it; the test expects a refresh when either the size or the time changes.
    const QList<Case> cases{
        {"same size, newer time", "secnd", t0.addSecs(60)},
        {"other size, same time", "third payload", t0.addSecs(60)},
    };
    for (const Case& c : cases) {
        MakePayload(app.path(), c.text, c.mtime);
        const QString now = CachedPayloadMembers(app.path(), {}, "x", {"a.txt"}, &why);
        ASSERT_FALSE(now.isEmpty()) << c.change << ": " << why.english.toStdString();
        EXPECT_EQ(ReadWholeFile(now + "/a.txt"), c.text) << c.change;
    }

    // With the whole cache removed, the next call must extract again from the current payload.
    ASSERT_TRUE(QDir(PayloadCacheFolder(app.path())).removeRecursively());
    const QString again = CachedPayloadMembers(app.path(), {}, "x", {"a.txt"}, &why);
    ASSERT_FALSE(again.isEmpty()) << why.english.toStdString();
    EXPECT_EQ(ReadWholeFile(again + "/a.txt"), "third payload");

    // The tool copy for the installer comes from the cache too.
    const QString tool = ExtractPayloadTool(app.Context(), "a.txt");
    EXPECT_EQ(tool, app.path() + "/tools/a.txt");
    EXPECT_EQ(ReadWholeFile(tool), "third payload");
}

// A cached tree of many files (copied by several threads at once) arrives
// whole, folders and empty folders too; a file that cannot be put in place
// fails the copy while every other file still arrives.
TEST(PayloadCache, ManyFilesArriveWholeAndABlockedOneFailsTheCopy)
{
    QTemporaryDir cache, dest;
    QMap<QString, QByteArray> files;
    // There are 300 files spread over folders d0 to d6 and sub0 to sub2. For example, i=10 gives
    // d3/sub1/f10.c32 holding "10" repeated 1+370%5000=371 times. A 3 MiB file and an empty nested
    // folder are added as well.
    for (int i = 0; i < 300; ++i)
        files.insert(QStringLiteral("d%1/sub%2/f%3.c32").arg(i % 7).arg(i % 3).arg(i),
                     QByteArray::number(i).repeated(1 + i * 37 % 5000));
    files.insert("big.pf2", QByteArray(3 << 20, 'p'));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        WriteWholeFile(cache.path() + "/" + it.key(), it.value());
    QDir().mkpath(cache.path() + "/empty/folder");

    ASSERT_TRUE(CopyCachedTree(cache.path(), dest.path() + "/a"));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        EXPECT_EQ(ReadWholeFile(dest.path() + "/a/" + it.key()), it.value()) << it.key().toStdString();
    EXPECT_TRUE(QFileInfo(dest.path() + "/a/empty/folder").isDir());
    // The counts must match, so no file may be duplicated or left over.
    EXPECT_EQ(ListFilesNoLinks(dest.path() + "/a").size(), files.size());

    // A folder where one file goes: that file fails, the rest is copied.
    const QString blocked = "d3/sub1/f10.c32";
    // A folder where f10.c32 must go, with a child inside it, so that file cannot be written
    // there; all 299 others must still arrive.
    QDir().mkpath(dest.path() + "/b/" + blocked + "/x");
    EXPECT_FALSE(CopyCachedTree(cache.path(), dest.path() + "/b"));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (it.key() != blocked) {
            EXPECT_EQ(ReadWholeFile(dest.path() + "/b/" + it.key()), it.value()) << it.key().toStdString();
        }
}

TEST(PayloadCache, MissingPayloadOrMemberAndTheStagingGuard)
{
    WholeProgramFolder app;
    QFile::remove(app.path() + "/VELKO_1");
    Said why;
    // With no payload the result is empty and a reason is given; the tool extraction also comes
    // back empty.
    EXPECT_TRUE(CachedPayloadMembers(app.path(), {}, "x", {"a.txt"}, &why).isEmpty());
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(ExtractPayloadTool(app.Context(), "syslinux_linux").isEmpty());

    QDir().mkpath(PayloadCacheFolder(app.path()) + "/inner");
    // The cache folder, a folder inside it and tools must never count as a staging folder, even
    // though they belong to the program folder.
    for (const QString& folder :
         {PayloadCacheFolder(app.path()), PayloadCacheFolder(app.path()) + "/inner", app.path() + "/tools"}) {
        why = {};
        EXPECT_FALSE(StagingFolderMayBeEmptied(app.path(), folder, {}, &why)) << folder.toStdString();
        EXPECT_FALSE(why.isEmpty());
    }
}
