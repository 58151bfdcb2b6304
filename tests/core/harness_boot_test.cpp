// The boot harness itself: the live ISO, QEMU runs with the serial log and
// the monitor, and a syslinux FAT32 drive made through the mount seam.
#include "boot_harness.h"
#include "fat_image.h"
#include "testutil.h"
#include "core/process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace boot;

namespace {

// Each case pairs raw serial bytes with the text StripAnsi must leave. The cases cover CSI
// sequences (screen clear, cursor moves, colours, private modes such as cursor hide), a
// character-set switch whose letters "lqqk" stay as plain text, OSC titles ended by BEL or by ESC
// backslash, shift-out and shift-in bytes, a NUL byte, ESC 7 and ESC 8, CR LF becoming LF, and
// sequences cut off at the end of the data, which are dropped rather than kept.
TEST(HarnessStripAnsi, RemovesControlSequences)
{
    struct Case {
        QByteArray raw;
        QString text;
    };
    const Case cases[] = {
        {"plain text\r\n", "plain text\n"},
        {"\x1b[2J\x1b[1;1HMenu", "Menu"},
        {"\x1b[0;37;40mBoot \x1b[1;36mLive\x1b[0m", "Boot Live"},
        {"\x1b[?25lhidden cursor\x1b[?25h", "hidden cursor"},
        {"\x1b(0lqqk\x1b(B title", "lqqk title"},
        {"\x1b]0;window title\x07"
         "after",
         "after"},
        {"\x1b]2;t\x1b\\after", "after"},
        {"a\x0e"
         "b\x0f"
         "c",
         "abc"},
        {QByteArray("x\0y", 3), "xy"},
        {"\x1b"
         "7saved\x1b"
         "8",
         "saved"},
        {"cut at the end \x1b[", "cut at the end "},
        {"lone escape \x1b", "lone escape "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StripAnsi(c.raw), c.text) << c.raw.toStdString();
}

// Arguments() is checked without starting QEMU: first with default options plus a disk, then with
// UEFI firmware, a CD-ROM and no VGA card.
TEST(HarnessQemuArguments, FollowOptions)
{
    QTemporaryDir tmp;
    QemuOptions bios;
    bios.disk = tmp.filePath("a,b.img");
    // The second constructor argument is the run folder; the serial log is expected there as
    // serial.txt.
    QemuRun a(bios, tmp.path());
    const QStringList args = a.Arguments();
    // No network card, no reboot after the guest halts, and an explicit display choice.
    for (const char* must : {"-nic", "none", "-no-reboot", "-display"})
        EXPECT_TRUE(args.contains(must)) << must;
    EXPECT_TRUE(args.contains("file:" + tmp.filePath("serial.txt")));
    // QEMU splits -drive options on commas, so a comma in the file name must be written twice:
    // "a,b.img" becomes "a,,b.img".
    EXPECT_TRUE(args.contains("file=" + tmp.filePath("a,,b.img") + ",format=raw")) << "commas doubled";
    // With default options no -bios and no -vga argument is given.
    EXPECT_FALSE(args.contains("-bios"));
    EXPECT_FALSE(args.contains("-vga"));

    QemuOptions uefi;
    uefi.firmware = QemuOptions::Firmware::Uefi;
    uefi.cdrom = tmp.filePath("x.iso");
    uefi.noVga = true;
    const QStringList u = QemuRun(uefi, tmp.path()).Arguments();
    // Each value is read as the argument right after its flag.
    EXPECT_EQ(u.at(u.indexOf("-bios") + 1), QString(kOvmf));
    EXPECT_EQ(u.at(u.indexOf("-cdrom") + 1), tmp.filePath("x.iso"));
    EXPECT_EQ(u.at(u.indexOf("-vga") + 1), "none");
}

// An unknown option makes QEMU refuse to run: Start returns false, LastError holds the reason and
// no process is left running.
TEST(HarnessQemu, StartFailsCleanlyOnBadOption)
{
    QemuOptions o;
    o.extraArgs << "-no-such-option";
    QemuRun q(o);
    EXPECT_FALSE(q.Start());
    EXPECT_FALSE(q.LastError().isEmpty());
    EXPECT_FALSE(q.IsRunning());
}

// The accelerator that Accelerator() reports must be the one that Arguments() passes, given
// exactly once.
TEST(HarnessQemu, AcceleratorComesFromTheOneRoutine)
{
    QTemporaryDir tmp;
    QemuRun q(QemuOptions{}, tmp.path());
    const QStringList args = q.Arguments();
    ASSERT_TRUE(q.Accelerator().ok()) << q.Accelerator().error.english.toStdString();
    const int at = args.indexOf("-accel");
    ASSERT_GE(at, 0);
    EXPECT_EQ(args.at(at + 1), q.Accelerator().accel);
    // A single -accel means QEMU is never handed a fallback list to choose from.
    EXPECT_EQ(args.count("-accel"), 1) << "no kvm-then-tcg pair";
    // Under TCG the guest's clock counts its instructions, unless the run
    // turns that off.
    EXPECT_EQ(args.contains("-icount"), q.Accelerator().accel == "tcg") << args.join(' ').toStdString();
    QemuOptions manyCpus;
    manyCpus.guestClock = false;
    // guestClock set to false removes -icount even when the accelerator is TCG.
    EXPECT_FALSE(QemuRun(manyCpus, tmp.path()).Arguments().contains("-icount"));
}

// A failed WaitForSerial must leave an error that is useful on its own: the accelerator, the time
// waited, the awaited text, and the last serial and screen text.
TEST(HarnessQemu, TimedOutWaitSaysAcceleratorTimeAndLastText)
{
    // No disk: the firmware finds nothing to boot and prints nothing on serial.
    QemuRun q(QemuOptions{});
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    // 1500 ms is expected to show in the error as "waited 1.5 s".
    EXPECT_FALSE(q.WaitForSerial("never printed", 1500));
    const QString e = q.LastError();
    EXPECT_TRUE(e.contains("accelerator " + q.Accelerator().accel)) << e.toStdString();
    EXPECT_TRUE(e.contains("waited 1.5 s")) << e.toStdString();
    EXPECT_TRUE(e.contains("never printed")) << e.toStdString();
    EXPECT_TRUE(e.contains("last serial text")) << e.toStdString();
    EXPECT_TRUE(e.contains("last text screen")) << e.toStdString();
}

TEST(HarnessLiveIso, HasTheDebianLiveLayout)
{
    // Every boot test starts from this ISO; when it could not be built, live.error says why.
    const LiveIso& live = SharedLiveIso();
    ASSERT_TRUE(live.ok) << live.error.toStdString();
    QTemporaryDir tmp;
    QString error;
    // The files are extracted side by side under their base names, so "/.disk/info" is read back
    // as tmp/info.
    ASSERT_TRUE(
        ExtractFromIso(live.iso,
                       {"/.disk/info", "/isolinux/isolinux.cfg", "/boot/grub/grub.cfg", "/live/filesystem.size"},
                       tmp.path(), &error))
        << error.toStdString();
    EXPECT_TRUE(ReadWholeFile(tmp.filePath("info")).startsWith("Debian GNU/Linux"));
    EXPECT_TRUE(ReadWholeFile(tmp.filePath("isolinux.cfg")).contains("KERNEL /live/vmlinuz"));
    EXPECT_TRUE(ReadWholeFile(tmp.filePath("grub.cfg")).contains("linux /live/vmlinuz"));
    // The kernel on the ISO must be the same file as kNetbootKernel.
    EXPECT_EQ(ReadWholeFile(live.kernel), ReadWholeFile(kNetbootKernel));
    // gzip-compressed newc cpio.
    EXPECT_TRUE(ReadWholeFile(live.initrd).startsWith("\x1f\x8b"));
    // A path that is not on the ISO makes the extraction fail.
    EXPECT_FALSE(ExtractFromIso(live.iso, {"/live/none"}, tmp.path(), &error));
}

TEST(HarnessLiveIso, ScriptRefusesBadUse)
{
    // Run with no arguments, the ISO script must fail with a non-zero exit and print its usage.
    const ToolResult none = RunTool("/bin/sh", {SourceDir() + "/scripts/make-test-live-iso.sh"});
    EXPECT_NE(none.exitCode, 0);
    EXPECT_TRUE(none.output.contains("usage"));
}

// Fast sanity check: the live kernel and initrd straight from QEMU. The
// marker reaches the serial log whatever the boot line names as console.
TEST(HarnessBoot, LiveKernelPrintsMarkerAndPowersOff)
{
    const LiveIso& live = SharedLiveIso();
    ASSERT_TRUE(live.ok) << live.error.toStdString();
    // kernelOnSerial says whether the kernel's own messages are expected in the serial log for
    // this boot line.
    struct Case {
        const char* append;
        bool kernelOnSerial;
    };
    const Case cases[] = {
        {"console=ttyS0,115200 panic=-1 velko.test=serial", true},
        {"console=ttyS0,115200 console=tty0 quiet velko.test=both", false}, // /dev/console is tty0
        {"panic=-1 velko.test=noconsole", false},                           // a GRUB line without console=
    };
    for (const Case& c : cases) {
        QemuOptions o;
        o.kernel = live.kernel;
        o.initrd = live.initrd;
        o.append = c.append;
        QemuRun q(o);
        ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
        ASSERT_TRUE(q.WaitForSerial(kLiveMarker)) << c.append << "\n" << q.SerialText().right(2000).toStdString();
        // The tag is the last blank-separated word of the boot line, e.g. "velko.test=serial" in
        // the first case; the booted system is expected to print it.
        const QString tag = QString(c.append).section(' ', -1);
        EXPECT_TRUE(q.WaitForSerial(tag, kMonitorTimeoutMs)) << c.append;
        // "Linux version" is the kernel's banner line, so its presence shows whether kernel
        // messages reached ttyS0.
        EXPECT_EQ(q.SerialText().contains("Linux version"), c.kernelOnSerial) << c.append;
        // A fresh QemuRun is used for each case, and each run must end by itself before the next
        // one starts.
        EXPECT_TRUE(q.WaitForExit()) << "poweroff -f ends QEMU";
    }
}

// The ISO boots by itself under isolinux (BIOS, -cdrom).
TEST(HarnessBoot, LiveIsoBootsFromCdrom)
{
    const LiveIso& live = SharedLiveIso();
    ASSERT_TRUE(live.ok) << live.error.toStdString();
    QemuOptions o;
    o.cdrom = live.iso;
    QemuRun q(o);
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    // The ISOLINUX banner shows that the CD's own loader ran before the kernel.
    EXPECT_TRUE(q.WaitForSerial("ISOLINUX")) << q.SerialText().left(2000).toStdString();
    ASSERT_TRUE(q.WaitForSerial(kLiveMarker)) << q.SerialText().right(2000).toStdString();
    EXPECT_TRUE(q.WaitForExit());
}

// A FAT32 drive prepared as the build will: files written into the mount
// folder, unmount, syslinux installed on the partition, mount again; then
// wrapped into a disk and booted by SeaBIOS through the MBR.
TEST(HarnessBoot, SyslinuxFatDriveBootsTheLiveKernel)
{
    // The order matters: files go in through the mount folder, the unmount writes them to the
    // partition, syslinux is installed on the unmounted image, and the mount shows the result
    // again.
    const LiveIso& live = SharedLiveIso();
    ASSERT_TRUE(live.ok) << live.error.toStdString();
    QTemporaryDir tmp;
    const QString part = tmp.filePath("part.img");
    FatImage img(part);
    // 64ll << 20 is 64 MiB.
    ASSERT_TRUE(img.Create("VELKO", 64ll << 20)) << img.LastError().toStdString();
    ASSERT_TRUE(img.MakeDir("/VELKO"));

    const QString mnt = tmp.filePath("mnt");
    // The seam mounts on construction, so mnt already shows the partition.
    FatMountSeam seam(mnt, part);
    // QFile::copy does not create missing folders, so live/ is made first.
    QDir().mkpath(mnt + "/live");
    ASSERT_TRUE(QFile::copy(live.kernel, mnt + "/live/vmlinuz"));
    ASSERT_TRUE(QFile::copy(live.initrd, mnt + "/live/initrd.img"));
    // SERIAL 0 puts syslinux on the first serial port so its banner reaches the log; TIMEOUT 1
    // (tenths of a second) boots the default entry almost at once.
    WriteWholeFile(mnt + "/VELKO/syslinux.cfg",
                   "SERIAL 0 115200\n"
                   "DEFAULT live\n"
                   "PROMPT 0\n"
                   "TIMEOUT 1\n"
                   "LABEL live\n"
                   "  KERNEL /live/vmlinuz\n"
                   "  APPEND initrd=/live/initrd.img console=ttyS0,115200 panic=-1 velko.test=fat\n");
    ASSERT_TRUE(seam.Unmount()) << seam.LastError().toStdString();
    ASSERT_TRUE(img.InstallSyslinux("/VELKO")) << img.LastError().toStdString();
    ASSERT_TRUE(seam.Mount()) << seam.LastError().toStdString();
    // The loader written by the installer must be visible through the mount folder.
    ASSERT_TRUE(QFile::exists(mnt + "/VELKO/ldlinux.sys"));

    const QString disk = tmp.filePath("usb.img");
    QString error;
    // The partition alone has no MBR; the wrapped disk gives SeaBIOS one to boot from.
    ASSERT_TRUE(FatImage::WrapInDisk(part, disk, &error)) << error.toStdString();

    QemuOptions o;
    o.disk = disk;
    // A run folder is named here, so the serial log stays inside tmp.
    QemuRun q(o, tmp.filePath("qemu"));
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    EXPECT_TRUE(q.WaitForSerial("SYSLINUX")) << q.SerialText().left(2000).toStdString();
    ASSERT_TRUE(q.WaitForSerial(kLiveMarker)) << q.SerialText().right(2000).toStdString();
    // The boot line's tag in the serial text shows that this config, not another, was used.
    EXPECT_TRUE(q.SerialText().contains("velko.test=fat"));
    EXPECT_TRUE(q.WaitForExit());
}

// The same kind of drive under UEFI: OVMF finds efi/boot/bootx64.efi on the
// FAT partition; GRUB runs on the serial console only without a VGA card.
TEST(HarnessBoot, UefiFatDriveBootsThroughGrub)
{
    // No syslinux is installed here; the drive boots only through the EFI loader placed on the
    // partition.
    const LiveIso& live = SharedLiveIso();
    ASSERT_TRUE(live.ok) << live.error.toStdString();
    QTemporaryDir tmp;
    const QString efi = tmp.filePath("bootx64.efi");
    QString error;
    // The GRUB config reads and writes on both serial and console, finds the partition by looking
    // for /live/vmlinuz, and boots the one entry after one second.
    ASSERT_TRUE(MakeGrubEfiLoader(efi,
                                  "serial --unit=0 --speed=115200\n"
                                  "terminal_input serial console\n"
                                  "terminal_output serial console\n"
                                  "search --no-floppy --file --set=root /live/vmlinuz\n"
                                  "set timeout=1\n"
                                  "menuentry \"Harness live\" {\n"
                                  "  linux /live/vmlinuz console=ttyS0,115200 panic=-1 velko.test=uefi\n"
                                  "  initrd /live/initrd.img\n"
                                  "}\n",
                                  &error))
        << error.toStdString();
    const QString part = tmp.filePath("part.img");
    FatImage img(part);
    ASSERT_TRUE(img.Create("VELKO", 64ll << 20)) << img.LastError().toStdString();
    // The files are copied straight into the image; no mount folder is used here.
    ASSERT_TRUE(img.CopyFileIn(efi, "/efi/boot/bootx64.efi"));
    ASSERT_TRUE(img.CopyFileIn(live.kernel, "/live/vmlinuz"));
    ASSERT_TRUE(img.CopyFileIn(live.initrd, "/live/initrd.img"));
    const QString disk = tmp.filePath("usb.img");
    ASSERT_TRUE(FatImage::WrapInDisk(part, disk, &error)) << error.toStdString();

    QemuOptions o;
    o.firmware = QemuOptions::Firmware::Uefi;
    o.disk = disk;
    // Without a VGA card the menu title can only be seen on serial, so the wait for "Harness live"
    // checks that GRUB's serial output works.
    o.noVga = true;
    QemuRun q(o);
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    EXPECT_TRUE(q.WaitForSerial("Harness live")) << q.SerialText().right(2000).toStdString();
    ASSERT_TRUE(q.WaitForSerial(kLiveMarker)) << q.SerialText().right(2000).toStdString();
    EXPECT_TRUE(q.SerialText().contains("velko.test=uefi"));
    EXPECT_TRUE(q.WaitForExit());
}

// A menu that prints nothing on serial, driven by keys and screen dumps: the
// second entry is chosen with "down" + Enter, proven by the kernel line the
// booted init prints.
TEST(HarnessBoot, MenuDrivenByKeysAndScreenDumps)
{
    // Only the keyboard chooses the entry here, because the config has no TIMEOUT and no default.
    const LiveIso& live = SharedLiveIso();
    ASSERT_TRUE(live.ok) << live.error.toStdString();
    QTemporaryDir tmp;
    const QString part = tmp.filePath("part.img");
    FatImage img(part);
    ASSERT_TRUE(img.Create("VELKO", 64ll << 20)) << img.LastError().toStdString();
    ASSERT_TRUE(img.CopyFileIn(live.kernel, "/live/vmlinuz"));
    ASSERT_TRUE(img.CopyFileIn(live.initrd, "/live/initrd.img"));
    // The menu UI needs menu.c32 and libutil.c32 next to the config; they come from the host's
    // syslinux BIOS modules.
    for (const char* m : {"menu.c32", "libutil.c32"})
        ASSERT_TRUE(img.CopyFileIn(QString(kSyslinuxBiosModules) + "/" + m, QString("/VELKO/") + m));
    // No TIMEOUT: the menu waits for a key.
    ASSERT_TRUE(img.WriteFile("/VELKO/syslinux.cfg",
                              "UI menu.c32\n"
                              "MENU TITLE Harness menu\n"
                              "LABEL first\n"
                              "  MENU LABEL First entry\n"
                              "  KERNEL /live/vmlinuz\n"
                              "  APPEND initrd=/live/initrd.img console=ttyS0,115200 panic=-1 velko.choice=first\n"
                              "LABEL second\n"
                              "  MENU LABEL Second entry\n"
                              "  KERNEL /live/vmlinuz\n"
                              "  APPEND initrd=/live/initrd.img console=ttyS0,115200 panic=-1 velko.choice=second\n"));
    ASSERT_TRUE(img.InstallSyslinux("/VELKO")) << img.LastError().toStdString();
    const QString disk = tmp.filePath("usb.img");
    QString error;
    ASSERT_TRUE(FatImage::WrapInDisk(part, disk, &error)) << error.toStdString();

    QemuOptions o;
    o.disk = disk;
    QemuRun q(o);
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    // The menu is in text mode: its text can be read off the screen.
    ASSERT_TRUE(q.WaitForScreenText("Harness menu")) << q.LastError().toStdString();
    QByteArray menu;
    // The dump of the settled menu is kept as the reference; "P6" is the binary PPM signature.
    ASSERT_TRUE(q.WaitForScreenStable(1000, kBootTimeoutMs, &menu)) << q.LastError().toStdString();
    ASSERT_TRUE(menu.startsWith("P6"));
    const QStringList rows = q.ScreenText();
    // The row and column of the second entry are found in the text rows, so the colour check below
    // looks at the right cell.
    const int second = rows.indexOf(QRegularExpression(".*Second entry.*"));
    ASSERT_GE(second, 0) << rows.join('\n').toStdString();
    const int col = rows.at(second).indexOf("Second entry");
    // ScreenCells holds two bytes per cell, character then attribute, on 80 columns.
    const QByteArray before = q.ScreenCells();

    ASSERT_TRUE(q.SendKey("down")) << q.LastError().toStdString();
    QByteArray moved;
    // A change from the stored dump shows that the key reached the guest.
    ASSERT_TRUE(q.WaitForScreenChange(menu, kMonitorTimeoutMs, &moved)) << "the highlight moves";
    // The first changed frame may be caught while the menu is still redrawing:
    // look at the cells until the second line's colours change.
    const int attr = (second * 80 + col) * 2 + 1;
    QByteArray after = q.ScreenCells();
    // The cells are polled every 100 ms until that byte differs from before, the timeout runs out,
    // or the cell array is too short.
    for (QDeadlineTimer until(kMonitorTimeoutMs);
         after.size() > attr && after.at(attr) == before.at(attr) && !until.hasExpired();) {
        QThread::msleep(100);
        after = q.ScreenCells();
    }
    ASSERT_GT(after.size(), attr);
    EXPECT_NE(before.at(attr), after.at(attr)) << "the second line's colours changed";
    // QEMU rejects an unknown key name; SendKey must return false and name the key in LastError.
    EXPECT_FALSE(q.SendKey("nosuchkey")) << "QEMU's refusal is an error";
    EXPECT_TRUE(q.LastError().contains("nosuchkey")) << q.LastError().toStdString();
    // Enter boots the entry that is now highlighted.
    ASSERT_TRUE(q.SendKey("ret"));
    ASSERT_TRUE(q.WaitForSerial(kLiveMarker)) << q.SerialText().right(2000).toStdString();
    EXPECT_TRUE(q.SerialText().contains("velko.choice=second")) << q.SerialText().right(2000).toStdString();
    EXPECT_FALSE(q.SerialText().contains("velko.choice=first"));
    // The test ends the run itself rather than waiting for the guest to exit.
    q.Kill();
    EXPECT_FALSE(q.IsRunning());
}

} // namespace
