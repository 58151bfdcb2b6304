// The USB road on a real (virtual) USB stick. This machine's kernel has no
// vfat and no USB bus, so the road runs in a Debian 12 guest under QEMU
// (made by scripts/make-usb-guest.sh, kept in the user's cache) that sees
// a 256 MiB stick on an xHCI controller through udev; there the guest test
// (guest_road.cpp) drives the window's controllers as an ordinary user whose
// sudo asks for a password. The guest powers off; the stick's image then
// boots here, under BIOS and UEFI, through the menus the builds wrote.
//
// Every wait has a deadline; a wait that gives up shows the guest's last
// console lines.
#include "boot_harness.h"
#include "boot_menus.h"
#include "core/process.h"
#include "testutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const qint64 kStickBytes = 256LL * 1024 * 1024;

// The guest lives in the user's cache, outside every checkout, so a fresh
// clone on this machine boots the image another one made (made again only
// when its inputs change: the script's stamp).
QString GuestFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/velko/usb-guest";
}

// The tail of a text, for failure messages.
std::string Tail(const QString& text, int lines = 40)
{
    const QStringList all = text.split('\n');
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join('\n').toStdString();
}

// Runs a command to its end or its deadline; its output in *out.
bool RunFor(const QString& program, const QStringList& args, int timeoutMs, QString* out,
            const QList<QPair<QString, QString>>& env = {})
{
    ProcessRunner r;
    r.SetProgram(program);
    r.SetArguments(args);
    for (const auto& [k, v] : env)
        r.SetEnvironment(k, v);
    if (!r.Start()) {
        *out = program + " did not start: " + r.ErrorString();
        return false;
    }
    QByteArray got;
    QElapsedTimer t;
    t.start();
    r.ReadAll([&got](const QByteArray& c) { got += c; }, [&t, timeoutMs] { return t.elapsed() > timeoutMs; });
    *out = QString::fromUtf8(got);
    if (t.elapsed() > timeoutMs) {
        *out += QStringLiteral("\n(stopped after %1 s)").arg(timeoutMs / 1000);
        return false;
    }
    return r.ExitCode() == 0;
}

bool Sh(const QString& script, QString* out, int timeoutMs = 300000)
{
    return RunFor(QStringLiteral("/bin/sh"), {QStringLiteral("-ec"), script}, timeoutMs, out);
}

// The stick as sfdisk leaves it: an MBR disk with no boot code and one FAT32
// partition, not active, labelled STICK (the search must find it by what it
// is, not by its name). The program writes the boot code and the flag.
bool MakeStick(const QString& image, QString* out)
{
    return Sh(QStringLiteral("truncate -s %1 '%2'\n"
                             "printf 'label: dos\\nstart=2048, type=c\\n' | sfdisk -q '%2'\n"
                             "mkfs.vfat -F 32 -n STICK --offset=2048 '%2' %3 >/dev/null\n")
                  .arg(kStickBytes)
                  .arg(image)
                  .arg((kStickBytes / 512 - 2048) / 2),
              out);
}

QByteArray FirstSector(const QString& image)
{
    QFile f(image);
    return f.open(QIODevice::ReadOnly) ? f.read(512) : QByteArray();
}

// The run's payload disk (ext4, label VELKORUN): the guest's script, the
// guest test with the program folder's guard beside it (where it looks, as
// the program does), the program folder and the images the test drops.
bool MakePayload(const QString& folder, const QString& image, const QString& liveIso, QString* out)
{
    const QString src = SourceDir();
    return Sh(QStringLiteral("p='%1'\n"
                             "mkdir -p \"$p/isos\" \"$p/out\"\n"
                             "install -m 0755 '%2/tests/usbguest/guest-run.sh' \"$p/guest-run.sh\"\n"
                             "strip -o \"$p/velko-usb-guest\" '%3'\n"
                             "cp -a '%4' \"$p/app\"\n"
                             "strip \"$p/app/velko\"\n"
                             "install -m 0755 \"$p/app/velko-guard\" \"$p/velko-guard\"\n"
                             "cp /usr/lib/memtest86+/memtest86+x64.iso /usr/lib/ipxe/ipxe.iso \"$p/isos/\"\n"
                             "cp '%5' \"$p/isos/debian-live-12.8.0-amd64-standard.iso\"\n"
                             "chmod -R a+rX \"$p\"\n"
                             "size=$(( $(du -sm \"$p\" | cut -f1) + 300 ))\n"
                             "truncate -s ${size}M '%6'\n"
                             "mkfs.ext4 -q -F -L VELKORUN -d \"$p\" '%6'\n")
                  .arg(folder, src, QStringLiteral(VELKO_GUEST_TEST_EXE), AssembledProgramFolder(), liveIso, image),
              out);
}

class UsbStick : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"qemu-system-x86_64", "mmdebstrap", "mkfs.vfat", "sfdisk", "mkfs.ext4", "strip"})
            if (FindProgram(tool).isEmpty())
                GTEST_SKIP() << tool << " missing";
    }

    // Waits for a console line of the guest; on failure the reason and the
    // console's tail.
    void WaitFor(boot::QemuRun& q, const QString& text, int timeoutMs, const char* what)
    {
        if (q.WaitForSerial(text, timeoutMs))
            return;
        FAIL() << what << " (no \"" << text.toStdString() << "\" within " << timeoutMs / 1000
               << " s); the guest's console ends:\n"
               << Tail(q.SerialText());
    }

    QTemporaryDir work;
};

// A package server that takes the connection and never answers: the guest
// maker gives up within its deadline and says why, and leaves no image.
TEST_F(UsbStick, AStalledPackageDownloadFailsClearlyWithinTheDeadline)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Connections complete in the backlog and are never read from.
    ASSERT_EQ(::listen(fd, 16), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const QString mirror = QStringLiteral("http://127.0.0.1:%1/debian").arg(ntohs(addr.sin_port));

    QString out;
    const bool made = RunFor(QStringLiteral("bash"),
                             {SourceDir() + "/scripts/make-usb-guest.sh", work.path() + "/guest"}, 300000, &out,
                             {{"VELKO_GUEST_MIRROR", mirror},
                              {"VELKO_GUEST_HTTP_TIMEOUT", "3"},
                              {"VELKO_GUEST_MAKE_TIMEOUT", "120"}});
    ::close(fd);
    EXPECT_FALSE(made) << out.toStdString();
    EXPECT_TRUE(out.contains("make-usb-guest: the guest could not be made")) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(work.path() + "/guest/root.img"));
    EXPECT_FALSE(QFileInfo::exists(work.path() + "/guest/stamp"));
}

TEST_F(UsbStick, TheWholeRoadInAGuestThenTheStickBootsBiosAndUefi)
{
    QElapsedTimer clock;
    clock.start();
    QString out;
    // The guest: made once, again only when its inputs change. A download
    // that fails or stalls ends the script with its reason.
    ASSERT_TRUE(
        RunFor(QStringLiteral("bash"), {SourceDir() + "/scripts/make-usb-guest.sh", GuestFolder()}, 1300000, &out))
        << "the guest could not be made:\n"
        << Tail(out);
    std::printf("[guest ready after %.0f s]\n", clock.elapsed() / 1000.0);
    const QByteArray password = ReadWholeFile(GuestFolder() + "/password").trimmed();
    ASSERT_FALSE(password.isEmpty());

    const boot::LiveIso& live = boot::SharedVersionedLiveIso();
    ASSERT_TRUE(live.ok) << live.error.toStdString();
    const QString stick = work.path() + "/stick.img";
    const QString payload = work.path() + "/payload.img";
    ASSERT_TRUE(MakeStick(stick, &out)) << out.toStdString();
    const QByteArray sectorBefore = FirstSector(stick);
    ASSERT_EQ(sectorBefore.size(), 512);
    ASSERT_EQ(sectorBefore.left(440), QByteArray(440, '\0')) << "the stick starts with boot code";
    ASSERT_TRUE(MakePayload(work.path() + "/payload", payload, live.iso, &out)) << out.toStdString();

    {
        boot::QemuOptions o;
        o.kernel = GuestFolder() + "/vmlinuz";
        o.initrd = GuestFolder() + "/initrd.img";
        // Two vCPUs: the kernel skips its timer check (see guestClock).
        o.append = QStringLiteral(
            "root=/dev/vda rw init=/sbin/velko-guest-init console=ttyS0 panic=-1 quiet no_timer_check");
        o.guestClock = false;
        o.memoryMiB = 1536;
        // The system disk is the cached image, never written (snapshot);
        // the payload disk takes the run's results; the stick hangs on xHCI.
        o.extraArgs = {"-smp",    "2",
                       "-drive",  "file=" + GuestFolder() + "/root.img,format=raw,if=virtio,snapshot=on",
                       "-drive",  "file=" + payload + ",format=raw,if=virtio",
                       "-device", "qemu-xhci,id=xhci",
                       "-drive",  "if=none,id=stick,file=" + stick + ",format=raw",
                       "-device", "usb-storage,bus=xhci.0,drive=stick"};
        boot::QemuRun q(o, work.path());
        ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
        ASSERT_NO_FATAL_FAILURE(WaitFor(q, "VELKO-GUEST-READY", 240000, "the guest did not find the stick"));
        std::printf("[guest found the stick after %.0f s]\n", clock.elapsed() / 1000.0);
        ASSERT_NO_FATAL_FAILURE(WaitFor(q, "VELKO-GUEST-RESULT:", 1500000, "the guest test did not end"));
        EXPECT_TRUE(q.WaitForExit(120000)) << "the guest did not power off:\n" << Tail(q.SerialText());
        const QString console = q.SerialText();
        std::printf("%s\n", Tail(console, 60).c_str());
        EXPECT_TRUE(console.contains("VELKO-GUEST-RESULT: PASS")) << Tail(console, 120);
        // It powered off cleanly: no panic, no kernel trace.
        EXPECT_FALSE(console.contains("Kernel panic") || console.contains("Call Trace")) << Tail(console, 120);
        // Nothing the guest printed holds the password.
        EXPECT_FALSE(q.SerialRaw().contains(password)) << "the password went to the console";
        std::printf("[guest done after %.0f s]\n", clock.elapsed() / 1000.0);
        if (!console.contains("VELKO-GUEST-RESULT: PASS"))
            return;
    }

    // The program wrote syslinux's boot code and marked the partition
    // active; the rest of the first sector is as sfdisk left it.
    const QByteArray sectorAfter = FirstSector(stick);
    ASSERT_EQ(sectorAfter.size(), 512);
    EXPECT_EQ(sectorAfter.left(440), ReadWholeFile(QString::fromLatin1(boot::kSyslinuxMbr)));
    EXPECT_EQ(sectorAfter.mid(440, 6), sectorBefore.mid(440, 6));
    EXPECT_EQ(uchar(sectorAfter[446]), 0x80);
    EXPECT_EQ(sectorAfter.mid(447), sectorBefore.mid(447));

    // The stick boots here through the menus the builds wrote.
    ASSERT_NO_FATAL_FAILURE(boot::BootDriveFromSyslinuxMenus(stick, "u", "m", "Memtest86+", "usb-guest-bios-memtest"));
    ASSERT_NO_FATAL_FAILURE(
        boot::BootDriveFromSyslinuxMenus(stick, "l", "d", boot::kLiveMarker, "usb-guest-bios-live"));
    ASSERT_NO_FATAL_FAILURE(boot::BootDriveFromGrubMenus(stick, 1, boot::kLiveMarker, "usb-guest-uefi-live"));
    std::printf("[all done after %.0f s]\n", clock.elapsed() / 1000.0);
}

} // namespace
