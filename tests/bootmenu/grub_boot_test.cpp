// The GRUB2 UEFI menus boot: a drive tree with the payload's GRUB loader at
// efi/boot/bootx64.efi and the menus this program writes, on a FAT32 disk
// image, shows the main menu under OVMF and opens a category menu. Without a
// VGA card GRUB stays on the firmware console, which OVMF copies to the
// serial port, so the test reads the menus there.
#include "bootmenu/grub_menu.h"
#include "boot_harness.h"
#include "core/keys.h"
#include "fat_image.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>

namespace {

bool RunQuiet(const QString& program, const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(300000))
        return false;
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Takes one member of the payload archive into destFolder (flat).
bool FromPayload(const QString& member, const QString& destFolder)
{
    const QString payload = AssembledProgramFolder() + "/VELKO_1";
    RunQuiet(AssembledProgramFolder() + "/7z", {"e", payload, "-y", "-o" + destFolder, member});
    return QFileInfo::exists(destFolder + "/" + QFileInfo(member).fileName());
}

// The GRUB loader: the payload's, else one made here the same way (it finds
// the drive by its marker file and reads /boot/grub/grub.cfg).
bool PutLoader(const QString& tree, const QString& work, QString* why)
{
    const QString efiBoot = tree + "/efi/boot";
    QDir().mkpath(efiBoot);
    if (QFileInfo::exists(AssembledProgramFolder() + "/VELKO_1") && FromPayload("efi/GRUB2/bootx64.efi", efiBoot))
        return true;
    WriteWholeFile(work + "/embed.cfg", "search --no-floppy --set=root --file /VELKO/VELKO\n"
                                        "set prefix=($root)/boot/grub\n"
                                        "configfile ($root)/boot/grub/grub.cfg\n");
    return RunQuiet("grub-mkstandalone",
                    {"-O", "x86_64-efi", "-o", efiBoot + "/bootx64.efi",
                     "--modules=part_msdos part_gpt fat normal configfile echo search search_fs_file test sleep chain "
                     "halt reboot font gfxterm png all_video",
                     "boot/grub/grub.cfg=" + work + "/embed.cfg"},
                    why);
}

} // namespace

TEST(GrubBootTest, UefiShowsMainMenuAndOpensCategoryMenu)
{
    if (!QFileInfo::exists(boot::kOvmf) || QStandardPaths::findExecutable("qemu-system-x86_64").isEmpty())
        GTEST_SKIP() << "OVMF or QEMU missing";
    TempProgramFolder app;
    QTemporaryDir work;
    const QString tree = work.path() + "/tree";
    QString why;
    ASSERT_TRUE(PutLoader(tree, work.path(), &why)) << why.toStdString();
    WriteWholeFile(tree + "/VELKO/VELKO", "VELKO Tallimor boot folder\n");

    // The shipped head and tail when the payload has them, else the built-in ones.
    const bool payload = QFileInfo::exists(AssembledProgramFolder() + "/VELKO_1");
    if (payload) {
        ASSERT_TRUE(FromPayload("efi/boot/grub.cod", tree + "/efi/boot"));
        for (const QString t : {"main", "linux"})
            FromPayload(QString("boot/grub/theme/%1.txt").arg(t), tree + "/boot/grub/theme");
        FromPayload("boot/grub/fonts/unicode.pf2", tree + "/boot/grub/fonts");
    }

    // A drive with one Linux entry whose own menu file the build writes.
    WriteWholeFile(tree + "/VELKO/software.xml",
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs>\n"
                   "<software ID=\"s-lnx-boot\" Der=\"\"><nameXML>QEB_LNX.xml</nameXML>"
                   "<CreaMenuGRUB2>boottest/menu.cfg|Boot test entry|echo VELKO-ENTRY-RAN</CreaMenuGRUB2>"
                   "</software>\n</ISOs>\n");
    auto entry = std::make_shared<Software>();
    entry->ID = "s-lnx-boot";
    entry->Name = "Boot test Linux";
    entry->CatalogFile = "QEB_LNX.xml";
    MenuContext ctx = MakeUsbJobContext(app.Context(), tree, work.path() + "/unused-staging", true);
    ctx.appDir = app.path();
    ctx.catalogs.LNX = {entry};
    EfiMenuOptions opts;
    opts.rulePauseMs = 0;
    opts.templateKey = ReadFixedKey("GrubCodKey", SourceDir() + "/data/keys.ini");
    ASSERT_TRUE(WriteEfiMenu(ctx, opts).ok());
    EXPECT_FALSE(QFileInfo::exists(tree + "/efi/boot/grub.cod"));
    for (const QString rel : {"boot/grub/grub.cfg", "boot/grub/linux.cfg", "boottest/menu.cfg"}) {
        QString out;
        EXPECT_TRUE(RunQuiet("grub-script-check", {tree + "/" + rel}, &out)) << rel.toStdString() << out.toStdString();
    }

    FatImage part(work.path() + "/part.img");
    ASSERT_TRUE(part.Create("VELKO", 64ll * 1024 * 1024)) << part.LastError().toStdString();
    ASSERT_TRUE(part.CopyTreeIn(tree)) << part.LastError().toStdString();
    const QString disk = work.path() + "/disk.img";
    ASSERT_TRUE(FatImage::WrapInDisk(part.Path(), disk, &why)) << why.toStdString();

    boot::QemuOptions q;
    q.firmware = boot::QemuOptions::Firmware::Uefi;
    q.disk = disk;
    q.noVga = true;
    boot::QemuRun vm(q, work.path());
    ASSERT_TRUE(vm.Start()) << vm.LastError().toStdString();

    // The main menu: its category block and the tail of the head in use.
    const QString tailLine = payload ? "Boot from the hard disk (default)" : "Boot from first hard disk";
    ASSERT_TRUE(vm.WaitForSerial(tailLine)) << vm.SerialText().toStdString();
    ASSERT_TRUE(vm.WaitForSerial(" Linux")) << vm.SerialText().toStdString();
    // Stop the countdown, go to the first entry (the Linux category) and open it.
    ASSERT_TRUE(vm.SendKey("home"));
    ASSERT_TRUE(vm.SendKey("ret"));
    ASSERT_TRUE(vm.WaitForSerial("Loading Linux menu...")) << vm.SerialText().toStdString();
    ASSERT_TRUE(vm.WaitForSerial("Boot test Linux")) << vm.SerialText().toStdString();
    EXPECT_TRUE(vm.WaitForSerial("<== back")) << vm.SerialText().toStdString();
    if (qEnvironmentVariableIsSet("VELKO_SHOW_SERIAL"))
        std::printf("%s\n", vm.SerialText().toUtf8().constData());
}
