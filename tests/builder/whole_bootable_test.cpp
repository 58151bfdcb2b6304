#include "builder/bootable.h"
#include "builder/boot_files.h"
#include "core/listing.h"
#include "fat_image.h"
#include "whole_fixture.h"

#include <gtest/gtest.h>
#include <QThread>

using namespace bootable;

namespace {

// Fake system: records the order of the steps; the installer writes the
// loader into the folder named by its "-d" argument below `into` (or not).
struct FakeDrive {
    QStringList calls;
    bool installerWrites = true;
    bool unmountWorks = true;
    QString into;        // the folder the installer writes below
    QString freeDir;

    DriveOps Ops()
    {
        DriveOps ops;
        ops.Sync = [this] { calls << "sync"; };
        ops.Unmount = [this](const QString& mp, const QString& dev) {
            calls << "unmount " + QFileInfo(mp).fileName() + " " + dev;
            return unmountWorks;
        };
        ops.Relabel = [this](const QString& dev, const QString& label) {
            calls << "relabel " + dev + " " + label;
            return true;
        };
        ops.Mount = [this](const QString& dev, const QString& mp, const QString& fs) {
            calls << "mount " + dev + " " + QFileInfo(mp).fileName() + " " + fs;
            return true;
        };
        ops.FreeMountDir = [this] { return freeDir; };
        ops.RunInstaller = [this](const QString&, const QStringList& args) {
            calls << "install " + args.join(' ');
            if (installerWrites)
                WriteWholeFile(into + args[3] + "/ldlinux.sys", "fresh loader");
            return ToolResult{true, 0, {}};
        };
        return ops;
    }
};

struct OpsGuard {
    explicit OpsGuard(const DriveOps& ops) { SetDriveOps(ops); }
    ~OpsGuard() { ResetDriveOps(); }
};

} // namespace

TEST(InstallSequence, OrderByFileSystemAndLabel)
{
    struct Case { QString fs; QString label; QStringList want; bool moved; };
    const QList<Case> cases{
        {"FAT32", "VELKO", {"sync", "unmount drive /dev/sdz1", "install -i -f -d /VELKO /dev/sdz1",
                            "mount /dev/sdz1 drive FAT32"}, false},
        {"FAT32", "mystick", {"sync", "unmount drive /dev/sdz1", "relabel /dev/sdz1 VELKO",
                              "install -i -f -d /VELKO /dev/sdz1", "mount /dev/sdz1 VELKO3 FAT32"}, true},
        // Labels that hold the name but are not it: the BIOS lines say LABEL=VELKO.
        {"FAT32", "VELKO2", {"sync", "unmount drive /dev/sdz1", "relabel /dev/sdz1 VELKO",
                             "install -i -f -d /VELKO /dev/sdz1", "mount /dev/sdz1 VELKO3 FAT32"}, true},
        {"FAT32", "velko", {"sync", "unmount drive /dev/sdz1", "relabel /dev/sdz1 VELKO",
                            "install -i -f -d /VELKO /dev/sdz1", "mount /dev/sdz1 VELKO3 FAT32"}, true},
        {"FAT32", "", {"sync", "unmount drive /dev/sdz1", "relabel /dev/sdz1 VELKO",
                       "install -i -f -d /VELKO /dev/sdz1", "mount /dev/sdz1 VELKO3 FAT32"}, true},
        // FAT pads its label with blanks.
        {"FAT32", "VELKO      ", {"sync", "unmount drive /dev/sdz1", "install -i -f -d /VELKO /dev/sdz1",
                                  "mount /dev/sdz1 drive FAT32"}, false},
        {"NTFS", "mystick", {"sync", "install -i -f -d /VELKO /dev/sdz1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs.toStdString() + " " + c.label.toStdString());
        QTemporaryDir d;
        const QString drive = d.path() + "/drive";
        QDir().mkpath(drive);
        FakeDrive fake;
        fake.into = drive;
        fake.freeDir = d.path() + "/VELKO3";
        if (c.moved)
            fake.into = fake.freeDir;   // what the remount shows lies in the new folder
        OpsGuard guard(fake.Ops());
        UsbTarget t{drive, c.label, "/dev/sdz1", "/dev/sdz1", c.fs};
        const InstallResult r = InstallSyslinux(ProgramContext{}, t, "/x/syslinux_linux", "/VELKO", true);
        EXPECT_EQ(fake.calls, c.want);
        EXPECT_TRUE(r.installed) << r.message.toStdString();
        EXPECT_EQ(t.MountPoint, c.moved ? fake.freeDir : drive);
        EXPECT_EQ(t.UsbLabel, c.moved ? "VELKO" : c.label);
        EXPECT_EQ(r.labelNote, c.moved ? "The drive's label \"" + c.label + "\" was changed to VELKO: the start lines"
                                         " of some systems find the drive by that name"
                                       : QString());
    }
}

// A relabelling that fails leaves the label, installs all the same, and
// says which systems will not find the drive.
TEST(InstallSequence, FailedRelabelIsSaid)
{
    QTemporaryDir d;
    FakeDrive fake;
    fake.into = d.path() + "/VELKO3";
    fake.freeDir = fake.into;
    DriveOps ops = fake.Ops();
    ops.Relabel = [&](const QString& dev, const QString& label) {
        fake.calls << "relabel " + dev + " " + label;
        return false;
    };
    OpsGuard guard(ops);
    UsbTarget t{d.path(), "VELKO2", "/dev/sdz1", "/dev/sdz1", "FAT32"};
    const InstallResult r = InstallSyslinux(ProgramContext{}, t, "/x/syslinux_linux", "/VELKO", true);
    EXPECT_TRUE(r.installed) << r.message.toStdString();
    EXPECT_EQ(t.UsbLabel, "VELKO2");
    EXPECT_TRUE(fake.calls.contains("relabel /dev/sdz1 VELKO"));
    EXPECT_TRUE(r.labelNote.startsWith("The drive's label \"VELKO2\" could not be changed to VELKO"))
        << r.labelNote.toStdString();
}

TEST(InstallSequence, StaleLoaderNeverCountsAndAWorkingOneIsKept)
{
    QTemporaryDir d;
    WriteWholeFile(d.path() + "/VELKO/ldlinux.sys", "old working loader");
    FakeDrive fake;
    fake.into = d.path();
    fake.installerWrites = false;
    OpsGuard guard(fake.Ops());
    UsbTarget t{d.path(), "VELKO", "/dev/sdz1", "/dev/sdz1", "FAT32"};
    const InstallResult r = InstallSyslinux(ProgramContext{}, t, "/x/syslinux_linux", "/VELKO", true);
    EXPECT_FALSE(r.installed);
    EXPECT_FALSE(r.message.isEmpty());
    EXPECT_EQ(ReadWholeFile(d.path() + "/VELKO/ldlinux.sys"), "old working loader");
    EXPECT_EQ(Tree(d.path() + "/VELKO"), QStringList{"ldlinux.sys"});

    fake.installerWrites = true;
    SetDriveOps(fake.Ops());
    EXPECT_TRUE(InstallSyslinux(ProgramContext{}, t, "/x/syslinux_linux", "/VELKO", true).installed);
    EXPECT_EQ(ReadWholeFile(d.path() + "/VELKO/ldlinux.sys"), "fresh loader");
    EXPECT_EQ(Tree(d.path() + "/VELKO"), QStringList{"ldlinux.sys"});
}

TEST(InstallSequence, BusyDriveIsNotWrittenUnderneath)
{
    QTemporaryDir d;
    FakeDrive fake;
    fake.into = d.path();
    fake.unmountWorks = false;
    OpsGuard guard(fake.Ops());
    UsbTarget t{d.path(), "VELKO", "/dev/sdz1", "/dev/sdz1", "FAT32"};
    EXPECT_FALSE(InstallSyslinux(ProgramContext{}, t, "/x/syslinux_linux", "/VELKO", true).installed);
    EXPECT_EQ(fake.calls, (QStringList{"sync", "unmount " + QFileInfo(d.path()).fileName() + " /dev/sdz1"}));
}

// A linked loader folder on the drive: the old loader behind it is neither
// moved aside nor deleted, and no installer runs.
TEST(InstallSequence, LinkedLoaderFolderIsLeftAlone)
{
    QTemporaryDir d, outside;
    WriteWholeFile(outside.path() + "/ldlinux.sys", "outside loader");
    ASSERT_TRUE(QFile::link(outside.path(), d.path() + "/VELKO"));
    FakeDrive fake;
    fake.into = d.path();
    OpsGuard guard(fake.Ops());
    UsbTarget t{d.path(), "VELKO", "/dev/sdz1", "/dev/sdz1", "FAT32"};
    const InstallResult r = InstallSyslinux(ProgramContext{}, t, "/x/syslinux_linux", "/VELKO", true);
    EXPECT_FALSE(r.installed);
    EXPECT_TRUE(r.message.contains("through a link")) << r.message.toStdString();
    EXPECT_TRUE(fake.calls.isEmpty());
    EXPECT_EQ(Tree(outside.path()), QStringList{"ldlinux.sys"});
    EXPECT_EQ(ReadWholeFile(outside.path() + "/ldlinux.sys"), "outside loader");
}

TEST(FileSystems, FatFamily)
{
    for (const char* fs : {"FAT32", "fat16", "vfat", "W95 FAT32 (LBA)"})
        EXPECT_TRUE(IsFatFileSystem(fs)) << fs;
    for (const char* fs : {"NTFS", "ext4", "exfat-less", ""})
        EXPECT_FALSE(IsFatFileSystem(fs)) << fs;
}

// The real installer from the payload on a FAT32 partition image, through the
// FAT mount seam: the folder is packed into the image, syslinux writes the
// image, the image is unpacked again.
TEST(MakeUsbBootable, RealInstallerThroughTheFatSeam)
{
    WholeProgramFolder app;
    if (!app.HasPayload())
        GTEST_SKIP() << "no payload";
    QTemporaryDir d;
    const QString part = d.path() + "/part.img";
    FatImage img(part);
    ASSERT_TRUE(img.Create("VELKO2", 64LL * 1024 * 1024)) << img.LastError().toStdString();
    FatMountSeam seam(d.path() + "/mnt", part);
    WriteWholeFile(seam.MountDir() + "/VELKO/syslinux.cfg", "DEFAULT x\n");
    MountHooks hooks = seam.Hooks();
    DriveOps ops = SystemDriveOps(app.Context().password);
    ops.Unmount = [&](const QString& mp, const QString& dev) { return hooks.unmount(dev, mp); };
    ops.Mount = [&](const QString& dev, const QString& mp, const QString&) { return hooks.mount(dev, mp); };
    ops.FreeMountDir = [&] { return seam.MountDir(); };   // the seam has one folder
    ops.RunInstaller = [](const QString& installer, const QStringList& args) {
        return RunTool(installer, args);
    };
    OpsGuard guard(ops);
    // The target check before the unmount sees the partition mounted on the seam's folder.
    SetMountTableForTests([&]() -> std::optional<QString> {
        return "40 1 0:51 / " + seam.MountDir() + " rw shared:1 - vfat " + part + " rw\n";
    });
    QStringList reports;
    StepEvents ev;
    ev.Report = [&](const QString& t) { reports << t; };
    UsbTarget t{seam.MountDir(), "VELKO2", part, part, "FAT32"};
    EXPECT_TRUE(MakeUsbBootable(app.Context(), t, ev)) << reports.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(seam.MountDir() + "/VELKO/ldlinux.sys"));
    EXPECT_TRUE(QFileInfo::exists(seam.MountDir() + "/VELKO/syslinux.cfg"));
    EXPECT_EQ(seam.Image().Label(), "VELKO");
    EXPECT_TRUE(seam.Image().HasSyslinuxBootSector());
    EXPECT_FALSE(QFileInfo::exists(app.path() + "/tools/syslinux_linux"));   // removed after use
    EXPECT_TRUE(reports.contains(" ...The USB is Bootable!"));
    EXPECT_TRUE(reports.contains("The drive's label \"VELKO2\" was changed to VELKO: the start lines of some systems"
                                 " find the drive by that name"))
        << reports.join('\n').toStdString();
    SetMountTableForTests({});
}

TEST(BuildIso, ArgumentsAsGiven)
{
    EXPECT_EQ(GenisoimageArgs("/out/my image.iso", "/stage"),
              (QStringList{"-v", "-r", "-iso-level", "4", "-volid", "velko", "-b", "VELKO/isolinux.bin", "-c",
                           "boot.cat", "-no-emul-boot", "-boot-load-size", "4", "-boot-info-table", "-o",
                           "/out/my image.iso", "/stage"}));
}

TEST(BuildIso, BuildsBootableImageAndAnOldImageNeverPasses)
{
    WholeProgramFolder app;
    if (!app.HasPayload())
        GTEST_SKIP() << "no payload";
    QTemporaryDir stage, out;
    bootfiles::BootFilesJob job;
    job.ProgramFolder = app.path();
    job.BuildRoot = stage.path() + "/";
    bootfiles::LayBootFiles(job);
    const QString iso = out.path() + "/with blank.iso";
    ASSERT_TRUE(BuildIsoImage(app.Context(), stage.path(), iso, {}));
    EXPECT_GT(QFileInfo(iso).size(), 100000);
    EXPECT_FALSE(QFileInfo(iso).permissions() & QFile::WriteOther);
    EXPECT_FALSE(QFileInfo::exists(app.path() + "/tools/genisoimage"));
    // El Torito boot record points at VELKO/isolinux.bin
    const ToolResult r = RunTool("xorriso", {"-indev", iso, "-report_el_torito", "plain"});
    EXPECT_TRUE(r.output.contains("/VELKO/isolinux.bin")) << r.output.toStdString();

    // Now the staging tree lacks the boot image: genisoimage fails, and the
    // image of the same name left from before does not count.
    QFile::remove(stage.path() + "/VELKO/isolinux.bin");
    QStringList reports;
    StepEvents ev;
    ev.Report = [&](const QString& t) { reports << t; };
    EXPECT_FALSE(BuildIsoImage(app.Context(), stage.path(), iso, ev));
    EXPECT_FALSE(reports.isEmpty());
}

TEST(MakeUsbBootable, PayloadWithoutInstallerIsNotBootable)
{
    WholeProgramFolder app;
    QFile::remove(app.path() + "/VELKO_1");
    QTemporaryDir d;
    FakeDrive fake;
    fake.into = d.path();
    OpsGuard guard(fake.Ops());
    QStringList reports;
    StepEvents ev;
    ev.Report = [&](const QString& t) { reports << t; };
    UsbTarget t{d.path(), "VELKO", "/dev/sdz1", "/dev/sdz1", "FAT32"};
    EXPECT_FALSE(MakeUsbBootable(app.Context(), t, ev));
    EXPECT_TRUE(reports.contains("The USB is not bootable!!!"));
    EXPECT_TRUE(fake.calls.isEmpty());   // nothing unmounted for an installer that is not there
}
