// A build through the staging folder copied onto a second drive that holds
// an older build with another entry (the repeat copy), then that older
// entry removed there: real jobs on FAT32 images through the mount seam,
// real boots in QEMU.
#include "boot_harness.h"
#include "builder/uninstall.h"
#include "core/drive_files.h"
#include "core/ini.h"
#include "whole_driver.h"

#include <gtest/gtest.h>

namespace {

const char* kIpxe = "/usr/lib/ipxe/ipxe.iso";

// Boots the disk made of a drive's partition image (BIOS) and starts the
// live entry from the Linux menu.
void BootsTheLiveEntry(const QString& part, const QString& disk)
{
    QString why;
    ASSERT_TRUE(FatImage::WrapInDisk(part, disk, &why)) << why.toStdString();
    boot::QemuOptions o;
    o.disk = disk;
    o.firmware = boot::QemuOptions::Firmware::Bios;
    boot::QemuRun q(o);
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    QByteArray frame;
    ASSERT_TRUE(boot::WaitForMenu(*q.MonitorClient(), &frame)) << "no syslinux menu";
    ASSERT_TRUE(boot::OpenSubmenu(*q.MonitorClient(), "l", &frame)) << "Linux menu did not open";
    ASSERT_TRUE(boot::ChooseMenuLine(*q.MonitorClient(), "d", &frame));
    EXPECT_TRUE(q.WaitForSerial(boot::kLiveMarker)) << q.SerialText().right(2000).toStdString();
}

// The files of a tree, relative to it, without the menus the jobs rewrite.
QStringList FilesBelow(const QString& root)
{
    QStringList out;
    for (const QString& f : ListFilesNoLinks(root)) {
        const QString rel = f.mid(root.size() + 1);
        if (!rel.endsWith(".cfg") && !rel.startsWith("VELKO/") && !rel.startsWith("boot/grub/"))
            out << rel;
    }
    return out;
}

} // namespace

TEST(WholeRepeatCopy, OntoADriveWithAnOlderBuildThenTheOlderEntryRemoved)
{
    if (!QFileInfo::exists(kIpxe) || FindProgram("qemu-system-x86_64").isEmpty())
        GTEST_SKIP() << "qemu or ipxe missing";
    const boot::LiveIso& live = boot::SharedVersionedLiveIso();
    ASSERT_TRUE(live.ok) << live.error.toStdString();
    JobProgramFolder app;
    ASSERT_TRUE(app.HasPayload());
    IniFile(app.path() + "/CFG/VELKO.ini").WriteString("USB", "TimeoutUseUSB", "0");
    const CatalogLists cat = LoadShippedCatalogs(app.Context());
    QTemporaryDir keep;

    // The older build: iPXE alone.
    SeamDrive older("OLDER");
    const JobOutcome first = RunJob(
        NewUsbJob(app.Context(), older, "OLDER", {BoundClone(cat, "s-uti-ipxe-01", kIpxe)}, cat, false, false));
    ASSERT_TRUE(first.usbDone && first.stopSuccess) << first.Report().toStdString();
    const QStringList ipxeFiles = FilesBelow(older.MountDir());

    // The build through the staging folder onto the first drive: the live entry.
    SeamDrive stick("STICK");
    CreateTh* build = NewUsbJob(app.Context(), stick, "STICK", {BoundClone(cat, "s-lnx-debian-live-01", live.iso)}, cat,
                                false, false);
    QString token;
    QObject::connect(build, &CreateTh::OnUsbDone, [&token, build] { token = build->MarkerToken; });
    const JobOutcome second = RunJob(build);
    ASSERT_TRUE(second.usbDone && second.stopSuccess) << second.Report().toStdString();
    ASSERT_FALSE(token.isEmpty());
    const QString stickRecords = QString::fromUtf8(ReadWholeFile(stick.MountDir() + "/VELKO/_uninstall"));

    // The repeat copy onto the older drive.
    older.Use();
    CreateTh* repeat = NewUsbJob(app.Context(), older, "OLDER", {BoundClone(cat, "s-lnx-debian-live-01", live.iso)},
                                 cat, false, false);
    repeat->RepeatCopy = true;
    repeat->StagingToken = token;
    const JobOutcome third = RunJob(repeat);
    ASSERT_TRUE(third.usbDone && third.stopSuccess) << third.Report().toStdString();
    EXPECT_EQ(ReadSoftwareXmlIds(older.MountDir() + "/"), QStringList({"s-uti-ipxe-01", "s-lnx-debian-live-01"}));
    // The drive kept its own records and gained the live entry's, each path once.
    const IniFile records(older.MountDir() + "/VELKO/_uninstall");
    const QStringList folders = records.ReadSection("Folders");
    for (const QString& key : folders)
        EXPECT_EQ(records.ReadString("Folders", key), "1") << key.toStdString();
    EXPECT_TRUE(records.SectionExists("s-uti-ipxe-01"));
    EXPECT_TRUE(records.SectionExists("s-lnx-debian-live-01"));
    EXPECT_EQ(IniFile(stick.MountDir() + "/VELKO/_uninstall").ReadSection("Folders").size() + 1, folders.size())
        << stickRecords.toStdString();

    BootsTheLiveEntry(stick.part, keep.path() + "/stick.img");
    BootsTheLiveEntry(older.part, keep.path() + "/older.img");

    // The older entry leaves the older drive: only its own files go.
    const QStringList before = FilesBelow(older.MountDir());
    UninstallJob job;
    job.Entry = BoundClone(cat, "s-uti-ipxe-01", kIpxe);
    job.Root = older.MountDir() + "/";
    for (const Rule& r : job.Entry->Rules)
        if (r.Name == "Uninstall")
            job.RuleValues << r.Value;
    job.Menus = MakeRebuildContext(app.Context(), older.MountDir());
    job.Menus.catalogs = MenuListsOf(cat);
    const UninstallOutcome out = RunUninstall(job, {});
    EXPECT_TRUE(out.Removed) << out.Text.toStdString();
    QStringList gone = before;
    for (const QString& f : FilesBelow(older.MountDir()))
        gone.removeAll(f);
    ASSERT_FALSE(gone.isEmpty());
    for (const QString& f : gone)
        EXPECT_TRUE(ipxeFiles.contains(f) && f.startsWith("ipxe/")) << f.toStdString();
    EXPECT_EQ(ReadSoftwareXmlIds(older.MountDir() + "/"), QStringList{"s-lnx-debian-live-01"});
}
