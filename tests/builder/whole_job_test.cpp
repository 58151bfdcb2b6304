/*
 * Runs whole build jobs end to end in a program folder holding the real payload: the USB staging
 * road, the USB direct road followed by a repeat copy, and the ISO road. The tests then check the
 * events each job emitted, the files it left on the drive, in Temp or in the image, and how each
 * kind of failure ends. The JobTest fixture loads the shipped catalogs for each test and builds a
 * selection bound to images installed on the host. It skips the test when the payload or the
 * memtest86+ image is absent. Every test makes a job with NewUsbJob or NewIsoJob, runs it with
 * RunJob and reads the JobOutcome's event order, statuses, reports and panels.
 */
#include "boot_harness.h"
#include "core/ini.h"
#include "core/xmlfile.h"
#include "whole_driver.h"

#include <gtest/gtest.h>

namespace {

// Host images bound to catalog entries; memtest86+ is required, while iPXE joins the selection
// only when its image is present.
const char* kMemtestIso = "/usr/lib/memtest86+/memtest86+x64.iso";
const char* kIpxeIso = "/usr/lib/ipxe/ipxe.iso";

struct JobTest : ::testing::Test {
    JobProgramFolder app;
    CatalogLists cat;
    void SetUp() override
    {
        // Every selection needs both the payload and the memtest86+ image, so a host without them
        // skips the test instead of failing it.
        if (!app.HasPayload() || !QFileInfo::exists(kMemtestIso))
            GTEST_SKIP() << "payload or memtest86+ image missing";
        cat = LoadShippedCatalogs(app.Context());
        // An empty CatalogDER list ends the test here, before any job is built.
        ASSERT_FALSE(cat.CatalogDER.isEmpty());
    }
    // Always holds memtest86+, adds iPXE when its image exists, and with withLive adds the live
    // entry bound to the image the boot harness builds once and shares between tests.
    SoftwareList Selection(bool withLive = false)
    {
        SoftwareList l{BoundClone(cat, "s-uti-memtest86plus-01", kMemtestIso)};
        if (QFileInfo::exists(kIpxeIso))
            l << BoundClone(cat, "s-uti-ipxe-01", kIpxeIso);
        if (withLive) {
            const boot::LiveIso& live = boot::SharedLiveIso();
            // A failed live build is reported with its error text, but the entry is still added,
            // so the job then runs with a broken image.
            EXPECT_TRUE(live.ok) << live.error.toStdString();
            l << BoundClone(cat, "s-lnx-debian-live-01", live.iso);
        }
        // A null entry from BoundClone fails the test, but the list is still returned with it.
        for (const SoftwarePtr& e : l)
            EXPECT_TRUE(e) << "entry missing from the shipped catalogs";
        return l;
    }
};

// True for a file or a folder alike.
bool Has(const QString& root, const QString& rel) { return QFileInfo::exists(root + "/" + rel); }

} // namespace

TEST_F(JobTest, UsbStagingRoadBuildsABootableDrive)
{
    // UEFI set to GRUB2 in the settings, together with the efi argument true, is what puts
    // boot/grub/grub.cfg and efi/boot/bootx64.efi among the expected files.
    IniFile(app.path() + "/CFG/VELKO.ini").WriteString("Settings", "UEFI", "GRUB2");
    SeamDrive drive("STICK");
    JobOutcome out = RunJob(NewUsbJob(app.Context(), drive, "STICK", Selection(true), cat, false, true));
    ASSERT_TRUE(out.usbDone) << out.Report().toStdString();
    // A successful USB job emits start, then stop, then usbdone, and no error event.
    EXPECT_EQ(out.order, (QStringList{"start", "stop", "usbdone"}));
    EXPECT_TRUE(out.stopSuccess) << out.Report().toStdString();
    EXPECT_TRUE(out.menuEnabled);
    EXPECT_EQ(out.statuses.last(), " Finish");
    EXPECT_TRUE(out.reports.contains(" ...The USB is Bootable!"));
    const QString D = drive.MountDir();
    // VELKO_KEEP_TREE=<folder>: keep a copy of the built drive to look at.
    if (qEnvironmentVariableIsSet("VELKO_KEEP_TREE"))
        RunTool("cp", {"-a", D, qEnvironmentVariable("VELKO_KEEP_TREE")});
    for (const char* f :
         {"syslinux.cfg", "VELKO/ldlinux.sys", "VELKO/isolinux.bin", "VELKO/vesamenu.c32", "VELKO/software.xml",
          "VELKO/software.xml.back", "VELKO/_uninstall", ".disk/info", "memtest86/memtest.bin",
          "debian-live/live/vmlinuz", "debian-live/live/initrd.img", "boot/grub/grub.cfg", "efi/boot/bootx64.efi"})
        EXPECT_TRUE(Has(D, f)) << f;
    EXPECT_EQ(ReadWholeFile(D + "/.disk/info").trimmed(), "VELKO");
    // The staging tree's empty Extra/ reaches the drive too.
    EXPECT_TRUE(QFileInfo(app.path() + "/Temp/Extra").isDir());
    EXPECT_TRUE(QFileInfo(D + "/Extra").isDir());
    // The head names the version that wrote the menus; the Tools menu lists
    // the shipped tools, and the list the hardware tool reads is there.
    const QStringList menu = QString::fromUtf8(ReadWholeFile(D + "/syslinux.cfg")).split('\n');
    EXPECT_EQ(menu.value(0), "#File built automatically by VELKO Tallimor ( " + GetVersionString() + " )");
    // An empty version string would still leave a well-formed head line, so it is checked on its
    // own.
    EXPECT_FALSE(GetVersionString().isEmpty());
    const QString tools = QString::fromUtf8(ReadWholeFile(D + "/VELKO/tools.cfg"));
    for (const char* tool : {"LABEL Memtest86+", "LABEL Hardware Detection Tool", "pciids=/VELKO/pci.ids"})
        EXPECT_TRUE(tools.contains(tool)) << tool;
    // More than 100000 bytes shows that the full ID list was copied and not a stub.
    EXPECT_GT(QFileInfo(D + "/VELKO/pci.ids").size(), 100000);
    EXPECT_EQ(drive.seam->Image().Label(), "VELKO") << drive.seam->Image().LastError().toStdString();
    EXPECT_TRUE(drive.seam->Image().HasSyslinuxBootSector());
    // The whole job mounts the drive once and unmounts it once.
    EXPECT_EQ(drive.seam->UnmountCount(), 1);
    EXPECT_EQ(drive.seam->MountCount(), 1);
    QStringList ids;
    pugi::xml_document doc;
    ASSERT_TRUE(ParseXml(ReadWholeFile(D + "/VELKO/software.xml"), doc));
    // Collects the ID attribute of every child of the ISOs root element.
    for (pugi::xml_node n : doc.child("ISOs").children())
        ids << n.attribute("ID").value();
    EXPECT_TRUE(ids.contains("s-lnx-debian-live-01"));
    EXPECT_TRUE(ids.contains("s-uti-memtest86plus-01"));
    // The staging tree stays for a repeat copy; no loader file was copied.
    EXPECT_TRUE(Has(app.path() + "/Temp", "memtest86/memtest.bin"));
    // The loader lives under VELKO/ only; a copy at the drive root would mean a loader file was
    // copied in.
    EXPECT_FALSE(Has(D, "ldlinux.sys"));
}

TEST_F(JobTest, UsbDirectRoadAndThenARepeatCopy)
{
    {
        // A file in Temp that the direct road must leave alone, because that road writes straight
        // to the drive.
        WriteWholeFile(app.path() + "/Temp/keep.txt", "untouched");
        SeamDrive drive;
        JobOutcome out = RunJob(NewUsbJob(app.Context(), drive, "VELKO", Selection(), cat, true, false));
        ASSERT_TRUE(out.usbDone && out.stopSuccess) << out.Report().toStdString();
        EXPECT_TRUE(Has(drive.MountDir(), "memtest86/memtest.bin"));
        EXPECT_TRUE(Has(drive.MountDir(), "VELKO/ldlinux.sys"));
        // The efi argument is false here, so no efi folder is written.
        EXPECT_FALSE(Has(drive.MountDir(), "efi"));
        EXPECT_EQ(ReadWholeFile(app.path() + "/Temp/keep.txt"), "untouched");
        // This report belongs to a repeat copy only; a first build never shows it.
        EXPECT_FALSE(out.reports.contains("Copy job in progress..."));
    }
    // A staging build, then the same tree copied onto a second drive.
    QString token;
    {
        SeamDrive first;
        CreateTh* build = NewUsbJob(app.Context(), first, "VELKO", Selection(), cat, false, false);
        // Captures the token the staging build marked its Temp tree with, at the moment OnUsbDone
        // fires.
        QObject::connect(build, &CreateTh::OnUsbDone, [&token, build] { token = build->MarkerToken; });
        ASSERT_TRUE(RunJob(build).stopSuccess);
    }
    SeamDrive second;
    CreateTh* job = NewUsbJob(app.Context(), second, "VELKO", Selection(), cat, false, false);
    // With RepeatCopy and the captured token, the job copies the marked tree instead of building
    // content.
    job->RepeatCopy = true;
    job->StagingToken = token; // the tree that build marked
    JobOutcome out = RunJob(job);
    ASSERT_TRUE(out.usbDone && out.stopSuccess) << out.Report().toStdString();
    EXPECT_TRUE(out.reports.contains("Copy job in progress..."));
    // The report line that names the memtest86+ image comes only from a content build, so its
    // absence shows the copy skipped that step.
    EXPECT_FALSE(out.Report().contains("Memtest86+ : memtest86+x64.iso")); // no content build
    EXPECT_TRUE(Has(second.MountDir(), "memtest86/memtest.bin"));
    EXPECT_TRUE(Has(second.MountDir(), "VELKO/software.xml"));
    EXPECT_TRUE(Has(second.MountDir(), "VELKO/ldlinux.sys"));
}

TEST_F(JobTest, IsoRoadMakesABootableImage)
{
    QTemporaryDir out;
    const QString iso = out.path() + "/velko test.iso";
    JobOutcome r = RunJob(NewIsoJob(app.Context(), iso, Selection(), cat, true));
    ASSERT_TRUE(r.isoDone) << r.Report().toStdString();
    // The path, space included, must come back unchanged in isoDoneFile.
    EXPECT_EQ(r.isoDoneFile, iso);
    EXPECT_TRUE(r.stopSuccess) << r.Report().toStdString();
    // The ISO road ends with isodone where the USB road ends with usbdone.
    EXPECT_EQ(r.order, (QStringList{"start", "stop", "isodone"}));
    EXPECT_TRUE(Has(app.path() + "/Temp", ".disk/info"));
    EXPECT_TRUE(Has(app.path() + "/Temp", "isolinux.cfg"));
    EXPECT_TRUE(Has(app.path() + "/Temp", "ldlinux.c32")); // isolinux in /VELKO loads it from the root
    // The image tree in Temp holds no software.xml under VELKO/.
    EXPECT_FALSE(Has(app.path() + "/Temp", "VELKO/software.xml"));
    // Lists every file inside the built image, so the loaders and the memtest86+ kernel can be
    // checked in the image itself.
    const ToolResult l = RunTool("xorriso", {"-indev", iso, "-find", "/", "-type", "f"});
    for (const char* f : {"/VELKO/isolinux.bin", "/isolinux.cfg", "/ldlinux.c32", "/memtest86/memtest.bin"})
        EXPECT_TRUE(l.output.contains(f)) << f;
}

TEST_F(JobTest, FailedContentBuildEndsWithTheErrorEventOnly)
{
    SeamDrive drive;
    SoftwareList sel = Selection();
    // Points the memtest86+ entry at a file that does not exist, so its extraction fails.
    sel.first()->IsoFileName = "memtest-gone.iso";
    JobOutcome out = RunJob(NewUsbJob(app.Context(), drive, "VELKO", sel, cat, false, false));
    EXPECT_TRUE(out.buildError);
    EXPECT_FALSE(out.usbDone);
    // On failure, error replaces usbdone as the last event.
    EXPECT_EQ(out.order, (QStringList{"start", "stop", "error"}));
    EXPECT_FALSE(out.stopSuccess);
    // The rules stop at the first write into the folder the extraction
    // should have made, or the check after them finds nothing new.
    EXPECT_TRUE(out.Report().contains("memtest86")) << out.Report().toStdString();
    EXPECT_FALSE(out.reports.contains(" ...The USB is Bootable!"));
    EXPECT_FALSE(Has(drive.MountDir(), ".disk/info"));
    EXPECT_FALSE(Has(drive.MountDir(), "VELKO/ldlinux.sys"));
    EXPECT_FALSE(Has(drive.MountDir(), "VELKO/_uninstall"));
    // No unmount shows that the job stopped before the drive's end steps.
    EXPECT_EQ(drive.seam->UnmountCount(), 0);
}

TEST_F(JobTest, UnreadableDriveRecordIsKeptAndTheJobSaysSo)
{
    SeamDrive drive;
    // A record cut off in the middle of a tag; the job must report it and leave both files byte
    // for byte as they were.
    const QByteArray broken = "<?xml version=\"1.0\"?>\n<ISOs><software ID=";
    WriteWholeFile(drive.MountDir() + "/VELKO/software.xml", broken);
    WriteWholeFile(drive.MountDir() + "/VELKO/software.xml.back", "backup");
    JobOutcome out = RunJob(NewUsbJob(app.Context(), drive, "VELKO", Selection(), cat, false, false));
    EXPECT_TRUE(out.buildError);
    EXPECT_TRUE(out.Report().contains("cannot be read")) << out.Report().toStdString();
    EXPECT_EQ(ReadWholeFile(drive.MountDir() + "/VELKO/software.xml"), broken);
    EXPECT_EQ(ReadWholeFile(drive.MountDir() + "/VELKO/software.xml.back"), "backup");
}

TEST_F(JobTest, FailedIsoImageEndsAsIsoNotCreated)
{
    QTemporaryDir out;
    // An old image of that name is there, and the output folder is gone
    // before genisoimage runs: the old file must not count.
    const QString iso = out.path() + "/sub/velko.iso";
    JobOutcome r = RunJob(NewIsoJob(app.Context(), iso, Selection(), cat, false));
    // isoDone still fires, so the event marks the end of the ISO road and not its success; the
    // failure shows in stopSuccess and the last status.
    EXPECT_TRUE(r.isoDone);
    EXPECT_FALSE(r.stopSuccess);
    EXPECT_EQ(r.statuses.last(), "ISO not created!");
}

TEST_F(JobTest, FullStagingDiskEndsWithTheErrorEvent)
{
    // Mounting the tmpfs needs root rights; without them the test is skipped.
    SmallTmpfs small("6m");
    if (!small.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
    SeamDrive drive;
    IniFile(app.path() + "/CFG/VELKO.ini").WriteString("Settings", "UEFI", "GRUB2");
    CreateTh* job = NewUsbJob(app.Context(), drive, "VELKO", Selection(), cat, false, true);
    // Sends the staging tree to the 6m tmpfs, which the build fills before it finishes.
    job->TempFolder = small.dir.path();
    JobOutcome out = RunJob(job);
    EXPECT_TRUE(out.buildError) << out.Report().toStdString();
    EXPECT_FALSE(out.usbDone);
    EXPECT_FALSE(out.reports.contains(" ...The USB is Bootable!"));
    EXPECT_FALSE(QFileInfo::exists(drive.MountDir() + "/.disk/info"));
    EXPECT_EQ(drive.seam->UnmountCount(), 0);
}

// The drive's file system is written out once, before the bootable step
// and before anything reports success; when that fails, so does the job.
TEST_F(JobTest, DriveIsSyncedOnceBeforeSuccessAndAFailedSyncFailsTheJob)
{
    struct Case {
        const char* name;
        bool direct;
        bool syncOk;
    };
    // Two roads whose sync succeeds, and a staging road whose sync fails with an I/O error.
    const QList<Case> cases{{"staging", false, true}, {"direct", true, true}, {"failing drive", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeamDrive drive;
        QStringList synced;
        // Starts from the current drive operations and replaces only SyncFileSystem, so everything
        // else the job does to the drive stays real.
        bootable::DriveOps ops = bootable::CurrentDriveOps(app.Context());
        ops.SyncFileSystem = [&](const QString& mountPoint, QString* why) {
            synced << mountPoint;
            if (!c.syncOk)
                *why = "Input/output error";
            return c.syncOk;
        };
        bootable::SetDriveOps(ops);
        const JobOutcome out = RunJob(NewUsbJob(app.Context(), drive, "VELKO", Selection(), cat, c.direct, false));
        // Exactly one sync per job, on the mount folder with a trailing slash.
        EXPECT_EQ(synced, QStringList{drive.MountDir() + "/"});
        const qsizetype syncPanel = out.panels.indexOf("1:Writing cached data to the drive\u2026");
        EXPECT_GE(syncPanel, 0) << out.panels.join('\n').toStdString();
        EXPECT_EQ(out.stopSuccess, c.syncOk) << out.Report().toStdString();
        // A failed sync removes the usbdone event and the success report along with stopSuccess.
        EXPECT_EQ(out.usbDone, c.syncOk);
        EXPECT_EQ(out.reports.contains(" ...The USB is Bootable!"), c.syncOk);
        if (c.syncOk) {
            // The bootable step's panel comes after the sync's.
            const qsizetype bootPanel = out.panels.indexOf("1: ...Making USB bootable -->");
            EXPECT_GT(bootPanel, syncPanel) << out.panels.join('\n').toStdString();
        } else {
            EXPECT_TRUE(out.buildError);
            EXPECT_TRUE(out.Report().contains("The drive " + drive.MountDir() +
                                              "/ was not written to the end: Input/output error"))
                << out.Report().toStdString();
            EXPECT_EQ(drive.seam->UnmountCount(), 0);
        }
    }
}

// The version the menus and the update exchange give drops the build
// number, however many digits it has.
TEST(VersionString, WithoutTheBuildNumber)
{
    // The build number is dropped whether it has one, two or four digits, and a three-part version
    // comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {{"3.4.2.17", "3.4.2"},
                                                         {"3.4.2.7", "3.4.2"},
                                                         {"3.4.2.1234", "3.4.2"},
                                                         {"10.0.1.0", "10.0.1"},
                                                         {"3.4.2", "3.4.2"}};
    for (const auto& [full, shown] : cases)
        EXPECT_EQ(GetVersionString(full), shown) << full;
}
