/*
 * Tests the self-test routines of the selftests namespace against a whole program folder: the
 * staging-folder check, the drive file check, the genisoimage and 7z checks, the wget choice and
 * the syslinux install. The fixture skips each test when the folder has no payload, and it
 * collects every failure message that the routines report through SelfTestUi, so tests can compare
 * the exact messages and their order. The syslinux tests route drive operations through a FAT
 * image mount seam with bootable::SetDriveOps and reset them straight after each check. One test
 * runs three checks on parallel threads twice and logs every 7z call through a wrapper script.
 */
#include "fake_sudo.h"
#include "builder/selftests.h"
#include "core/ini.h"
#include "fat_image.h"
#include "whole_fixture.h"

#include <atomic>
#include <thread>
#include <gtest/gtest.h>

using namespace selftests;

namespace {
// Each test gets its own program folder and its own failure list; SetUp skips before the Failure
// hook is installed, so a skipped test never touches the list.
struct SelfTest : ::testing::Test {
    WholeProgramFolder app;
    QStringList failures;
    SelfTestUi ui;
    void SetUp() override
    {
        if (!app.HasPayload())
            GTEST_SKIP() << "no payload";
        ui.Failure = [this](const QString& t) { failures << t; };
    }
};
} // namespace

TEST_F(SelfTest, TempFolderCreatedOrEmptiedThenWritten)
{
    QTemporaryDir d;
    const QString fresh = d.path() + "/stage";
    EXPECT_TRUE(TestTempFolderOps(app.Context(), fresh, ui));
    EXPECT_TRUE(QFileInfo(fresh).isDir());
    EXPECT_FALSE(QFileInfo::exists(fresh + "/menu.lst"));

    WriteWholeFile(app.path() + "/Temp/old/file", "x");
    EXPECT_TRUE(TestTempFolderOps(app.Context(), app.path() + "/Temp", ui));
    EXPECT_TRUE(QDir(app.path() + "/Temp").isEmpty());
    EXPECT_TRUE(failures.isEmpty()) << failures.join('|').toStdString();
}

// A file the program did not put there makes the check fail with exactly one message, and the file
// must survive with its content unchanged.
TEST_F(SelfTest, TempFolderWithForeignFilesFails)
{
    QTemporaryDir d;
    WriteWholeFile(d.path() + "/mine.txt", "mine");
    EXPECT_FALSE(TestTempFolderOps(app.Context(), d.path(), ui));
    EXPECT_EQ(failures, QStringList{"Files not removed from temp folder"});
    EXPECT_EQ(ReadWholeFile(d.path() + "/mine.txt"), "mine");
}

// Without VELKO_1 nothing can be extracted, and the one message names the staging folder that was
// given.
TEST_F(SelfTest, TempFolderWithoutPayloadMember)
{
    QFile::remove(app.path() + "/VELKO_1");
    QTemporaryDir d;
    EXPECT_FALSE(TestTempFolderOps(app.Context(), d.path() + "/s", ui));
    EXPECT_EQ(failures, QStringList{"File not extracted in " + d.path() + "/s"});
}

TEST_F(SelfTest, DriveFileOps)
{
    QTemporaryDir drive;
    EXPECT_TRUE(TestUsbFileOps(app.Context(), drive.path(), ui));
    // Hidden entries are listed too, so even a dot file left on the drive would fail the check.
    EXPECT_TRUE(QDir(drive.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_TRUE(failures.isEmpty());

    failures.clear();
    // A "mount folder" that is a plain file: nothing can be written below it.
    WriteWholeFile(drive.path() + "/not-a-folder", "x");
    // Both failures are reported, in this order: the copy first, then the INI file.
    EXPECT_FALSE(TestUsbFileOps(app.Context(), drive.path() + "/not-a-folder", ui));
    EXPECT_EQ(failures, (QStringList{"File not copied in USB", "File INI not created in USB"}));
}

TEST_F(SelfTest, GenisoimageAnd7z)
{
    EXPECT_TRUE(CheckGenisoimage(app.Context(), ui));
    // The extracted genisoimage stays in tools while the test image is removed; removing 7z
    // afterwards must make Check7z fail.
    EXPECT_TRUE(QFileInfo::exists(app.path() + "/tools/genisoimage")); // stays for the next run
    EXPECT_FALSE(QFileInfo::exists(app.path() + "/test_mkisofs.iso"));
    EXPECT_TRUE(Check7z(app.Context()));
    QFile::remove(app.path() + "/7z");
    EXPECT_FALSE(Check7z(app.Context()));
}

// The build's tests beside each other, twice, as two clicks make them: each
// passes, the staging folder is left empty, nothing is left on the drive, and
// menu.lst came out of the payload once.
TEST_F(SelfTest, BesideEachOtherTheyExtractMenuLstOnce)
{
    // Without the cache the first click has to call 7z for menu.lst, so the count below cannot be
    // zero because of an earlier test.
    QDir(app.path() + "/tools/cache").removeRecursively();
    const QString runs = app.path() + "/7z-runs", counting = app.path() + "/7z-counting";
    // The wrapper appends its arguments as one line to the runs file, then execs the real 7z with
    // the same arguments, so every call is logged and still works.
    WriteWholeFile(counting,
                   ("#!/bin/sh\necho \"$*\" >> '" + runs + "'\nexec '" + app.path() + "/7z' \"$@\"\n").toUtf8());
    QFile::setPermissions(counting, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    ProgramContext ctx = app.Context();
    ctx.sevenZip = counting;
    QTemporaryDir drive;
    // The second click must be served from the cache left by the first, so menu.lst appears in
    // exactly one logged call across both clicks and all three threads.
    for (int click = 0; click < 2; ++click) {
        SCOPED_TRACE(click);
        // These are atomic because each one is written on its own thread and read here only after
        // the joins.
        std::atomic_bool temp{false}, usb{false}, iso{false};
        std::thread a([&] { temp = TestTempFolderOps(ctx, app.path() + "/Temp"); });
        std::thread b([&] { usb = TestUsbFileOps(ctx, drive.path()); });
        std::thread c([&] { iso = CheckGenisoimage(ctx); });
        a.join();
        b.join();
        c.join();
        EXPECT_TRUE(temp);
        EXPECT_TRUE(usb);
        EXPECT_TRUE(iso);
        EXPECT_TRUE(QDir(app.path() + "/Temp").isEmpty());
        EXPECT_TRUE(QDir(drive.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
    const QStringList lines = QString::fromUtf8(ReadWholeFile(runs)).split('\n', Qt::SkipEmptyParts);
    // filter keeps each logged call whose arguments mention menu.lst; a count of 2 would mean two
    // threads or both clicks extracted it.
    EXPECT_EQ(lines.filter("menu.lst").size(), 1) << lines.join('|').toStdString();
}

TEST_F(SelfTest, WgetChoice)
{
    IniFile(app.path() + "/CFG/VELKO.ini").WriteString("Download", "repo", "0");
    // Starting from true means the test also fails if the callback is never called; with repo 0
    // the callback must be asked with false.
    bool asked = true;
    EXPECT_FALSE(CheckWget(app.Context(), [&](bool system) {
        asked = system;
        return false;
    }));
    EXPECT_FALSE(asked);
    IniFile(app.path() + "/CFG/VELKO.ini").WriteString("Download", "repo", "1");
    // With repo 1 the system wget is checked only where one is installed.
    if (!FindProgram("wget").isEmpty()) {
        EXPECT_TRUE(CheckWget(app.Context()));
    }
}

// Drive operations through the FAT mount seam, the installer run directly.
bootable::DriveOps SeamOps(MountHooks& hooks)
{
    // Sync does nothing. Mount and Unmount forward to the seam with their arguments reordered, and
    // the third mount argument is ignored. The lambdas hold hooks by reference, so the MountHooks
    // must stay alive until ResetDriveOps.
    bootable::DriveOps ops;
    ops.Sync = [] {};
    ops.Unmount = [&hooks](const QString& mp, const QString& dev) { return hooks.unmount(dev, mp); };
    ops.Mount = [&hooks](const QString& dev, const QString& mp, const QString&) { return hooks.mount(dev, mp); };
    ops.RunInstaller = [](const QString& installer, const QStringList& args) { return RunTool(installer, args); };
    return ops;
}

TEST_F(SelfTest, SyslinuxIntoEfiThroughTheFatSeam)
{
    QTemporaryDir d;
    const QString part = d.path() + "/part.img";
    FatImage img(part);
    // This is a 48 MiB FAT image, and the seam mounts it at d/mnt.
    ASSERT_TRUE(img.Create("STICK", 48LL * 1024 * 1024));
    FatMountSeam seam(d.path() + "/mnt", part);
    // A loader left by an earlier test run must not make this one pass.
    WriteWholeFile(seam.MountDir() + "/efi/ldlinux.sys", "stale");
    MountHooks hooks = seam.Hooks();
    bootable::DriveOps ops = SeamOps(hooks);
    bootable::SetDriveOps(ops);
    bootable::UsbTarget t{seam.MountDir(), "STICK", part, part, "FAT32"};
    const bool ok = CheckSyslinux(app.Context(), t, ui);
    // The reset comes before any expectation, so the seam ops never stay installed for later
    // tests.
    bootable::ResetDriveOps();
    EXPECT_TRUE(ok);
    EXPECT_NE(ReadWholeFile(seam.MountDir() + "/efi/ldlinux.sys"), "stale");
    EXPECT_EQ(t.MountPoint, seam.MountDir());
    EXPECT_EQ(seam.Image().Label(), "STICK"); // the self-test never relabels

    // Installer that writes nothing: the stale file is back, the test fails.
    WriteWholeFile(seam.MountDir() + "/efi/ldlinux.sys", "stale");
    // This installer reports success with exit 0 and writes nothing, so the stale loader stays and
    // the check must notice it.
    ops.RunInstaller = [](const QString&, const QStringList&) { return ToolResult{true, 0, {}}; };
    bootable::SetDriveOps(ops);
    EXPECT_FALSE(CheckSyslinux(app.Context(), t, ui));
    bootable::ResetDriveOps();
    EXPECT_FALSE(QFileInfo::exists(app.path() + "/tools/syslinux_linux"));
}

// The password box comes only when sudo wants a password that is not held:
// a sudo that asks nothing runs the installer without asking.
TEST_F(SelfTest, SyslinuxAsksThePasswordOnlyWhenSudoWantsOne)
{
    struct Case {
        const char* name;
        QStringList noPassword;
        bool expectAsked, expectInstalled;
    };
    const Case cases[] = {
        {"sudo asks nothing", {"ALL"}, false, true},
        {"sudo asks and the user gives none", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir d;
        const QString part = d.path() + "/part.img";
        FatImage img(part);
        ASSERT_TRUE(img.Create("STICK", 48LL * 1024 * 1024));
        FatMountSeam seam(d.path() + "/mnt", part);
        MountHooks hooks = seam.Hooks();
        FakeSudo sudo;
        // With the list {"ALL"} the fake sudo runs everything without a password; with an empty
        // list it wants one.
        sudo.SetNoPassword(c.noPassword);
        bootable::SetDriveOps(SeamOps(hooks));
        int asked = 0;
        // The box counts each call and declines, so in the second case nothing can be installed.
        ui.AskPassword = [&] {
            ++asked;
            return false;
        };
        bootable::UsbTarget t{seam.MountDir(), "STICK", part, part, "FAT32"};
        const bool ok = CheckSyslinux(app.Context(), t, ui);
        bootable::ResetDriveOps();
        // The hook is cleared because it captures this iteration's local asked.
        ui.AskPassword = {};
        EXPECT_EQ(asked > 0, c.expectAsked);
        EXPECT_EQ(ok, c.expectInstalled);
    }
}
