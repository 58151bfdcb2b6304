// The QEMU test runs' argument list, a pure function of the [Qemu] settings
// and the run, and the checks around it.
#include "core/qemu_settings.h"
#include "core/usb_detect.h"
#include "mediatools/qemu_test.h"
#include "testutil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// DiskNameOf returns the bare disk name, so both "/dev/sdb1" and "/dev/sdb10" become "/dev/sdb".
QemuTestRun Usb(const QString& partition, const QString& vhdFormat = {}, bool snapshot = false)
{
    QemuTestRun r;
    r.kind = QemuTestKind::Usb;
    r.disk = "/dev/" + DiskNameOf(partition);
    r.vhdFormat = vhdFormat;
    r.snapshot = snapshot;
    // The TCG accelerator and the gtk window are the starting values; single cases change them.
    r.accel = "tcg";
    r.display = "gtk";
    return r;
}

QemuTestRun Iso(const QString& iso, const QString& vhdFormat = {})
{
    QemuTestRun r;
    r.kind = QemuTestKind::Iso;
    r.iso = iso;
    r.vhdFormat = vhdFormat;
    r.accel = "tcg";
    r.display = "gtk";
    return r;
}

// Default settings with one change applied, so each case names only the keys it alters.
QemuSettings With(std::function<void(QemuSettings&)> change)
{
    QemuSettings s;
    change(s);
    return s;
}

// What the default settings end with, in this order: VGA, memory in MiB, clock, machine type.
const QStringList kTail{"-vga", "cirrus", "-m", "512", "-rtc", "base=localtime", "-M", "pc"};

} // namespace

TEST(QemuTestArguments, TableOfSettingsAndRuns)
{
    struct Case {
        const char* what;
        QemuSettings settings;
        QemuTestRun run;
        QString program;
        QStringList args;
        bool noted = false;
    };
    // Blanks, quotes, "$(x)" and a comma must pass through as one list element, unquoted; a comma
    // is doubled only inside a -drive file= value.
    const QString odd = "/tmp/my isos/it's \"new\" $(x), v2.iso";
    // The accel field records what the probe chose, so "kvm" here stands for a machine with KVM.
    QemuTestRun kvmRun = Usb("/dev/sdb1");
    kvmRun.accel = "kvm";
    // The F12 menu and KVM options come before the tail, and -enable-kvm only when the run's accel
    // is kvm; the "probe chose TCG" case leaves it out and must carry a note. x64 switches the
    // program, and a snapshot run appends snapshot=on to the drive.
    const QList<Case> cases{
        // Every key at its default, the drive /dev/sdb1: -localtime is gone,
        // the disk has its format, nothing is left to probing.
        {"defaults",
         {},
         Usb("/dev/sdb1"),
         "qemu-system-i386",
         kTail + QStringList{"-usb", "-drive", "file=/dev/sdb,format=raw,media=disk,index=0"}},
        {"partition 10 keeps its disk",
         {},
         Usb("/dev/sdb10"),
         "qemu-system-i386",
         kTail + QStringList{"-usb", "-drive", "file=/dev/sdb,format=raw,media=disk,index=0"}},
        {"F12 and KVM, probe saw KVM", With([](QemuSettings& s) { s.f12Menu = s.kvm = true; }), kvmRun,
         "qemu-system-i386",
         QStringList{"-boot", "menu=on", "-enable-kvm"} + kTail +
             QStringList{"-usb", "-drive", "file=/dev/sdb,format=raw,media=disk,index=0"}},
        {"F12 and KVM, probe chose TCG", With([](QemuSettings& s) { s.f12Menu = s.kvm = true; }), Usb("/dev/sdb1"),
         "qemu-system-i386",
         QStringList{"-boot", "menu=on"} + kTail +
             QStringList{"-usb", "-drive", "file=/dev/sdb,format=raw,media=disk,index=0"},
         true},
        {"64 bit", With([](QemuSettings& s) { s.x64 = true; }), Iso("/iso/a.iso"), "qemu-system-x86_64",
         QStringList{"-cdrom", "/iso/a.iso", "-boot", "d"} + kTail},
        {"VGA and memory", With([](QemuSettings& s) {
             // Non-default VGA and memory replace "cirrus" and "512" in the tail.
             s.vga = "std";
             s.memoryRAM = 2048;
         }),
         Iso("/iso/a.iso"), "qemu-system-i386",
         QStringList{"-cdrom", "/iso/a.iso", "-boot", "d", "-vga", "std", "-m", "2048", "-rtc", "base=localtime", "-M",
                     "pc"}},
        {"virtual disk off, a path stored", With([](QemuSettings& s) { s.virtualHD = "/vm/hd.qcow2"; }),
         Usb("/dev/sdc1"), "qemu-system-i386",
         kTail + QStringList{"-usb", "-drive", "file=/dev/sdc,format=raw,media=disk,index=0"}},
        {"USB, virtual disk second", With([](QemuSettings& s) {
             // With the virtual disk on, it becomes a second -drive with the run's vhdFormat: the
             // USB disk takes index 0 and the virtual disk index 1.
             s.enableVHD = true;
             s.virtualHD = "/vm/hd.qcow2";
         }),
         Usb("/dev/sdc1", "qcow2"), "qemu-system-i386",
         kTail + QStringList{"-usb", "-drive", "file=/dev/sdc,format=raw,media=disk,index=0", "-drive",
                             "file=/vm/hd.qcow2,format=qcow2,media=disk,index=1"}},
        {"USB, virtual disk first", With([](QemuSettings& s) {
             // vhdFirst swaps only the indexes (virtual disk 0, USB 1); the USB -drive is still
             // written first.
             s.enableVHD = s.vhdFirst = true;
             s.virtualHD = "/vm/hd.vmdk";
         }),
         Usb("/dev/sdc1", "vmdk"), "qemu-system-i386",
         kTail + QStringList{"-usb", "-drive", "file=/dev/sdc,format=raw,media=disk,index=1", "-drive",
                             "file=/vm/hd.vmdk,format=vmdk,media=disk,index=0"}},
        {"ISO, virtual disk second", With([](QemuSettings& s) {
             // With an ISO the CD is not a -drive, so the single virtual disk follows the tail at
             // index 1.
             s.enableVHD = true;
             s.virtualHD = "/vm/hd.img";
         }),
         Iso("/iso/a.iso", "raw"), "qemu-system-i386",
         QStringList{"-cdrom", "/iso/a.iso", "-boot", "d"} + kTail +
             QStringList{"-drive", "file=/vm/hd.img,format=raw,media=disk,index=1"}},
        {"ISO, virtual disk first", With([](QemuSettings& s) {
             s.enableVHD = s.vhdFirst = true;
             // The comma is doubled in file=, giving "file=/vm/a,,b.qcow2".
             s.virtualHD = "/vm/a,b.qcow2";
         }),
         Iso("/iso/a.iso", "qcow2"), "qemu-system-i386",
         QStringList{"-cdrom", "/iso/a.iso", "-boot", "d"} + kTail +
             QStringList{"-drive", "file=/vm/a,,b.qcow2,format=qcow2,media=disk,index=0"}},
        {"snapshot run",
         {},
         Usb("/dev/sdd1", {}, true),
         "qemu-system-i386",
         kTail + QStringList{"-usb", "-drive", "file=/dev/sdd,format=raw,media=disk,index=0,snapshot=on"}},
        {"ISO path with blanks, quotes, $(x) and a comma is one argument",
         {},
         Iso(odd),
         "qemu-system-i386",
         QStringList{"-cdrom", odd, "-boot", "d"} + kTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QemuArguments a = QemuTestArguments(c.settings, c.run);
        // Every case in the table is accepted.
        EXPECT_TRUE(a.error.isEmpty()) << a.error.english.toStdString();
        EXPECT_EQ(a.program, c.program);
        // The window display always closes the list.
        EXPECT_EQ(a.args, c.args + QStringList({"-display", "gtk"})) << a.args.join(' ').toStdString();
        // Only the case where KVM was asked for but TCG was chosen carries a note.
        EXPECT_EQ(!a.note.isEmpty(), c.noted) << a.note.english.toStdString();
        // The clock comes only from -rtc and the disks only from -drive.
        EXPECT_FALSE(a.args.contains("-localtime"));
        EXPECT_FALSE(a.args.contains("-hda"));
    }
}

TEST(QemuTestArguments, AWindowDisplayOrNoRun)
{
    QemuTestRun sdl = Iso("/iso/a.iso");
    sdl.display = "sdl";
    // mid(12) skips "-cdrom", the path, "-boot", "d" and the eight tail arguments.
    EXPECT_EQ(QemuTestArguments({}, sdl).args.mid(12), (QStringList{"-display", "sdl"}));
    QemuTestRun none = Iso("/iso/a.iso");
    none.display.clear();
    const QemuArguments a = QemuTestArguments({}, none);
    // An empty display with no machine arguments gives no list at all, only an error.
    EXPECT_TRUE(a.args.isEmpty());
    EXPECT_FALSE(a.error.isEmpty());
    // A seam that names its own display takes the window's place.
    none.machineArgs = {"-display", "none", "-nic", "none"};
    EXPECT_EQ(QemuTestArguments({}, none).args.mid(12), (QStringList{"-display", "none", "-nic", "none"}));
    sdl.machineArgs = {"-nic", "none"};
    EXPECT_EQ(QemuTestArguments({}, sdl).args.mid(12), (QStringList{"-display", "sdl", "-nic", "none"}));
}

// What "-display help" offers decides the display: a fake QEMU on PATH
// prints what a QEMU with and without its window modules prints.
TEST(QemuWindowDisplay, FakeQemuOnPathOffersGtkSdlOrNone)
{
    const QByteArray head = "Available display backend types:\nnone\n";
    // These lines name gtk and sdl, but only as missing modules, so they must not count as offered
    // displays.
    const QByteArray missing = "qemu: module ui-ui-gtk not found, do you want to install qemu-system-gui package?\n"
                               "qemu: module ui-ui-sdl not found, do you want to install qemu-system-gui package?\n";
    struct Case {
        const char* what;
        QByteArray help;
        int exitCode;
        QString display;
    } cases[] = {
        {"gtk and sdl", head + "gtk\nsdl\negl-headless\ncurses\n", 0, "gtk"},
        {"sdl only", head + "sdl\ncurses\n", 0, "sdl"},
        {"none: the modules are missing", head + missing + "egl-headless\ncurses\nspice-app\ndbus\n", 0, ""},
        {"a QEMU that fails", "qemu: unsupported\n", 1, ""},
    };
    QTemporaryDir bin;
    const QByteArray oldPath = qgetenv("PATH");
    // The temporary folder goes first on PATH, so the bare name finds the fake.
    qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(bin.path() + "/help.txt", c.help);
        const QString fake = bin.path() + "/qemu-system-i386";
        // The fake prints the help text only when called with "-display help"; otherwise it exits
        // 3.
        WriteWholeFile(fake, "#!/bin/sh\n[ \"$1 $2\" = \"-display help\" ] || exit 3\ncat \"" + bin.path().toUtf8() +
                                 "/help.txt\"\nexit " + QByteArray::number(c.exitCode) + "\n");
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Only cases whose QEMU exits 0 have an expected choice from the text alone; for the
        // failing case the run below does the checking.
        EXPECT_EQ(ChooseWindowDisplay(c.help), c.exitCode == 0 ? c.display : ChooseWindowDisplay(c.help));
        // Looked up by name on PATH, and by full path on the next line; both must give the same
        // display.
        EXPECT_EQ(QemuWindowDisplay("qemu-system-i386"), c.display);
        EXPECT_EQ(QemuWindowDisplay(fake), c.display);
    }
    qputenv("PATH", oldPath);
    // A program that does not exist gives an empty display.
    EXPECT_EQ(QemuWindowDisplay(bin.path() + "/no-such-qemu"), "");
}

// Each refused value gives no arguments and an error whose English text names the setting:
// "Cirrus" fails on letter case, "qxl -display gtk" on its extra words, memory one past either
// bound or negative, and a virtual disk that is on without a path or with the vdi format.
TEST(QemuTestArguments, RefusedSettingsNameTheSetting)
{
    struct Case {
        QemuSettings settings;
        QemuTestRun run;
        const char* named;
    };
    const QList<Case> cases{
        {With([](QemuSettings& s) { s.vga = ""; }), Usb("/dev/sdb1"), "VGA"},
        {With([](QemuSettings& s) { s.vga = "Cirrus"; }), Usb("/dev/sdb1"), "VGA"},
        {With([](QemuSettings& s) { s.vga = "qxl -display gtk"; }), Iso("/a.iso"), "VGA"},
        {With([](QemuSettings& s) { s.memoryRAM = QemuMemoryMinMiB - 1; }), Usb("/dev/sdb1"), "memory RAM"},
        {With([](QemuSettings& s) { s.memoryRAM = QemuMemoryMaxMiB + 1; }), Iso("/a.iso"), "memory RAM"},
        {With([](QemuSettings& s) { s.memoryRAM = -512; }), Iso("/a.iso"), "memory RAM"},
        {With([](QemuSettings& s) { s.enableVHD = true; }), Iso("/a.iso"), "virtual hard disk"},
        {With([](QemuSettings& s) {
             s.enableVHD = true;
             s.virtualHD = "/vm/x.vdi";
         }),
         Iso("/a.iso", "vdi"), "virtual hard disk"},
    };
    for (const Case& c : cases) {
        const QemuArguments a = QemuTestArguments(c.settings, c.run);
        SCOPED_TRACE(c.named);
        EXPECT_TRUE(a.args.isEmpty());
        EXPECT_TRUE(a.error.english.contains(c.named)) << a.error.english.toStdString();
    }
    // The bounds themselves are taken.
    for (int ram : {QemuMemoryMinMiB, QemuMemoryMaxMiB})
        EXPECT_TRUE(
            QemuTestArguments(With([ram](QemuSettings& s) { s.memoryRAM = ram; }), Iso("/a.iso")).error.isEmpty());
}

TEST(QemuSettingsFile, ReadsTheKeysWithTheirDefaults)
{
    QTemporaryDir app;
    QDir().mkpath(app.path() + "/CFG");
    // With no settings file, the defaults are 512 MiB, cirrus and every flag off.
    QemuSettings d = ReadQemuSettings(app.path());
    EXPECT_EQ(d.memoryRAM, 512);
    EXPECT_EQ(d.vga, "cirrus");
    EXPECT_FALSE(d.enableVHD || d.vhdFirst || d.x64 || d.f12Menu || d.kvm);
    // PositionVirtualHD feeds virtualHD, UseVHDhda feeds vhdFirst and 64bit feeds x64.
    WriteWholeFile(app.path() + "/CFG/VELKO.ini",
                   "[Qemu]\nmemoryRAM=1024\nVGA=std\nEnableVHD=0\nPositionVirtualHD=/vm/hd.qcow2\nUseVHDhda=1\n"
                   "64bit=1\nF12menu=1\nKVM=1\n");
    QemuSettings s = ReadQemuSettings(app.path());
    EXPECT_EQ(s.memoryRAM, 1024);
    EXPECT_EQ(s.vga, "std");
    // vhdFirst is still read even though the path is not.
    EXPECT_TRUE(s.virtualHD.isEmpty()) << "the path is not read while the virtual disk is off";
    EXPECT_TRUE(s.vhdFirst && s.x64 && s.f12Menu && s.kvm);
}

TEST(VirtualDiskSize, SizeTexts)
{
    // A whole number with an optional Mb or Gb, in any letter case and with blanks trimmed, gives
    // an M or G suffix, and a bare number means MiB. Zero, negatives, fractions, Tb, empty text
    // and trailing text all give "".
    const QList<QPair<QString, QString>> cases{
        {"512 Mb", "512M"},      {"1 Gb", "1G"},    {"16 Gb", "16G"},
        {"32 Gb", "32G"},        {"2048", "2048M"}, {"2048 mb", "2048M"},
        {" 3G ", "3G"},          {"0 Gb", ""},      {"", ""},
        {"-1 Gb", ""},           {"1.5 Gb", ""},    {"4 Tb", ""},
        {"12 Gb; rm -rf /", ""},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(VirtualDiskSizeArgument(text), want) << text.toStdString();
}

TEST(UsbTestRefusal, TheDiskMustBeTheDrivesAlone)
{
    // The mount table: sdb1 is on /media/stick and sdc2 on /media/other.
    const QString mounts = "30 1 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n"
                           "31 1 8:34 / /media/other rw - vfat /dev/sdc2 rw\n";
    struct Case {
        QString device, mountPoint;
        QSet<QString> system;
        bool refused;
    };
    // The system set is matched by whole disk names, so {"sdd1"} does not cover disk sdd, and
    // sdd10 is accepted while nothing of sdd is mounted.
    const QList<Case> cases{
        {"/dev/sdb1", "/media/stick", {}, false},      {"/dev/sdb1", "/media/stick/", {}, false},
        {"/dev/sdc1", "/media/c1", {}, true},         // partition 2 of the same disk is mounted elsewhere
        {"/dev/sdb1", "/mnt/VELKO", {}, true},        // the partition is mounted on another folder
        {"/dev/sde1", "/mnt/VELKO", {"sde"}, true},   // the running system's disk
        {"/dev/sdb2", "/mnt/VELKO", {}, true},        // not a name the search offers
        {"/dev/sdb10", "/mnt/VELKO", {"sdb1"}, true}, // sdb10 is on sdb, still mounted on /media/stick
        {"/dev/sdd10", "/mnt/VELKO", {"sdd1"}, false},
    };
    // A non-empty refusal text means the run is refused.
    for (const Case& c : cases)
        EXPECT_EQ(!UsbTestRefusal(c.device, c.mountPoint, c.system, mounts).isEmpty(), c.refused)
            << c.device.toStdString() << " on " << c.mountPoint.toStdString();
}
