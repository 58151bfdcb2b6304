#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/qemu_accel.h"

class ProcessRunner;
class QTemporaryDir;

// Real boots for tests: QEMU (TCG here) with one clean serial stream in a
// file, a monitor on a unix socket for keys and screen dumps, and a live ISO
// whose init prints a marker and powers off.
//
// Time-outs in this file are upper bounds for a slow emulator, never claims
// about speed: a wait returns as soon as its condition holds.

namespace boot {

inline constexpr char kLiveMarker[] = "VELKO-LIVE-MARKER-OK";
inline constexpr char kNetbootKernel[] = "/usr/lib/debian-installer/images/12/amd64/text/debian-installer/amd64/linux";
inline constexpr char kOvmf[] = "/usr/share/ovmf/OVMF.fd";
inline constexpr char kSyslinuxMbr[] = "/usr/lib/syslinux/mbr/mbr.bin";
inline constexpr char kSyslinuxBiosModules[] = "/usr/lib/syslinux/modules/bios";

// Generous bounds for TCG on a small machine.
inline constexpr int kBootTimeoutMs = 180'000;
inline constexpr int kMonitorTimeoutMs = 30'000;

// Drops terminal control sequences (CSI, OSC, charset switches, SI/SO),
// carriage returns and NULs, so text drawn by a boot menu can be searched.
QString StripAnsi(const QByteArray& raw);

struct QemuOptions {
    enum class Firmware { Bios, Uefi };
    Firmware firmware = Firmware::Bios;
    QString disk;   // raw disk image (-drive file=…,format=raw)
    QString cdrom;  // ISO image (-cdrom)
    QString kernel; // direct kernel boot (-kernel/-initrd/-append)
    QString initrd;
    QString append;
    bool noVga = false; // -vga none: GRUB then stays on the serial console
    // Under TCG the guest's clock follows its own progress (-icount), so a
    // guest the loaded host leaves without CPU time still sees its timer
    // tick while it waits for it: a Linux kernel checking its timer at boot
    // otherwise saw no tick and panicked ("IO-APIC + timer doesn't work!").
    // -icount runs every vCPU on one thread; a run with several vCPUs turns
    // it off and boots its kernel with no_timer_check instead.
    bool guestClock = true;
    int memoryMiB = 512;
    QStringList extraArgs;
};

// The QEMU arguments of that clock (TCG only), also for the QEMU runs the
// program starts in the window tests.
QStringList GuestClockArguments();

// A client of a QEMU monitor (HMP) on a unix socket: keys, screen dumps, the
// VGA text screen. QemuRun has one; a test attaches one of its own to a QEMU
// that the program under test started (its socket named by the test's seam).
class QemuMonitor {
public:
    struct Hooks {
        std::function<bool()> alive;       // false once QEMU ended (unset: the socket tells)
        std::function<void(int)> wait;     // a pause between two looks (unset: sleep)
        std::function<void()> idle;        // called while an answer is awaited
        std::function<QString()> describe; // added to the message of a wait that gave up
    };
    // dumpDir: where screen dumps are written (and removed again).
    QemuMonitor(QString socketPath, QString dumpDir, Hooks hooks = {});
    ~QemuMonitor();
    QemuMonitor(const QemuMonitor&) = delete;
    QemuMonitor& operator=(const QemuMonitor&) = delete;

    // Connects, retrying until the socket opens and the prompt comes.
    bool Connect(int timeoutMs = kMonitorTimeoutMs);
    void Close();
    const QString& LastError() const { return error_; }

    // A monitor (HMP) command; the reply without the prompt.
    bool Command(const QString& command, QString* reply = nullptr, int timeoutMs = kMonitorTimeoutMs);
    bool SendKey(const QString& key);   // "down", "ret", "a", "ctrl-alt-delete"
    bool SendText(const QString& text); // letters, digits, blank, '-', '.', '/', '='
    QByteArray ScreenDump();            // PPM bytes; empty on failure
    QByteArray ScreenCells();           // 80x25 character and attribute bytes
    QStringList ScreenText();           // the VGA text screen, one string per row
    bool WaitForScreenText(const QString& text, int timeoutMs = kBootTimeoutMs);
    bool WaitForScreenChange(const QByteArray& from, int timeoutMs = kBootTimeoutMs, QByteArray* now = nullptr);
    bool WaitForScreenStable(int stableMs = 1500, int timeoutMs = kBootTimeoutMs, QByteArray* frame = nullptr);

    // A pause between two looks (the hook's, else a sleep).
    void Wait(int msecs);

private:
    bool Alive() const;
    void Idle();
    bool ReadUntilPrompt(QByteArray* got, int timeoutMs);
    bool TimedOut(const QString& what, int timeoutMs);

    QString socket_;
    QString dumpDir_;
    Hooks hooks_;
    int monitorFd_ = -1;
    int dumps_ = 0;
    QString error_;
};

// The boot tests' menu walk, for syslinux's graphical menus (vesamenu):
// share of pixels of a PPM frame that are not (nearly) black.
double NonBlackShare(const QByteArray& ppm);
// Waits for a drawn menu that stays put (minShare: the part of the screen
// it must light).
bool WaitForMenu(QemuMonitor& q, QByteArray* frame, int timeoutMs = kBootTimeoutMs, double minShare = 0.3);
// A menu line chosen by its hotkey (the menus only move the highlight on a
// hotkey), then Enter.
bool ChooseMenuLine(QemuMonitor& q, const QString& hotkey, QByteArray* frame);
// A submenu opened by its hotkey; waits until it is drawn and settled.
bool OpenSubmenu(QemuMonitor& q, const QString& hotkey, QByteArray* frame);

// One QEMU run. The destructor always ends QEMU (its whole process group).
class QemuRun {
public:
    // workDir holds the serial log, the monitor socket and the screen dumps;
    // empty: a temporary folder of its own, removed with the object.
    explicit QemuRun(QemuOptions options, const QString& workDir = {});
    ~QemuRun();
    QemuRun(const QemuRun&) = delete;
    QemuRun& operator=(const QemuRun&) = delete;

    // Starts QEMU and connects to its monitor; false (see LastError) when
    // QEMU could not start or its monitor never answered.
    bool Start();
    const QString& LastError() const { return error_; }
    QStringList Arguments() const; // what QEMU is (or would be) started with
    // The accelerator Start() chose (empty before Start).
    const QemuAccelChoice& Accelerator() const;

    bool IsRunning() const;
    // Waits until QEMU ended by itself (guest power-off with -no-reboot).
    bool WaitForExit(int timeoutMs = kBootTimeoutMs);
    int ExitCode() const;
    void Kill();
    QByteArray QemuOutput(); // what QEMU itself printed (errors)

    QString SerialPath() const;
    QByteArray SerialRaw() const;
    QString SerialText() const; // StripAnsi(SerialRaw())
    // Waits until the stripped serial text holds `text`. Gives up early when
    // QEMU has ended and the text is not there.
    bool WaitForSerial(const QString& text, int timeoutMs = kBootTimeoutMs);

    // A monitor (HMP) command; the reply without the prompt.
    bool Monitor(const QString& command, QString* reply = nullptr, int timeoutMs = kMonitorTimeoutMs);
    bool SendKey(const QString& key);   // "down", "ret", "a", "ctrl-alt-delete"
    bool SendText(const QString& text); // letters, digits, blank, '-', '.', '/', '='
    // The screen as PPM bytes (header included); empty on failure.
    QByteArray ScreenDump();
    // Waits until a dump differs from `from`; the new frame in *now.
    bool WaitForScreenChange(const QByteArray& from, int timeoutMs = kBootTimeoutMs, QByteArray* now = nullptr);
    // Waits until dumps stay the same for stableMs (cursor blinking is
    // tolerated: a frame counts as stable when it alternates with one other
    // frame only); the settled frame in *frame.
    bool WaitForScreenStable(int stableMs = 1500, int timeoutMs = kBootTimeoutMs, QByteArray* frame = nullptr);

    // The VGA text screen (80x25 at 0xb8000), read through the monitor: one
    // string per row, printable ASCII kept, everything else (box drawing,
    // CP437 letters) a blank. Meaningful in text mode only (SeaBIOS,
    // isolinux/syslinux menu.c32, GRUB's console terminal); in a graphics mode
    // (vesamenu, gfxterm, OVMF) use screen dumps instead.
    QStringList ScreenText();
    // Character and attribute bytes of the 80x25 cells (4000 bytes), e.g. to
    // see which menu line is highlighted; empty on failure.
    QByteArray ScreenCells();
    // Waits until the text screen holds `text` (on one row).
    bool WaitForScreenText(const QString& text, int timeoutMs = kBootTimeoutMs);
    QemuMonitor* MonitorClient() { return monitor_.get(); }

private:
    bool ConnectMonitor(int timeoutMs);
    bool Track(bool ok);
    QString RunDescription();
    void DrainOutput();
    void Pause(int msecs);
    // Notes a wait that gave up: sets LastError and prints it to stderr.
    bool TimedOut(const QString& what, int timeoutMs);

    QemuOptions opts_;
    std::unique_ptr<QTemporaryDir> ownDir_;
    QString dir_;
    std::unique_ptr<ProcessRunner> proc_;
    std::unique_ptr<QemuMonitor> monitor_;
    QByteArray qemuOut_;
    QString error_;
    mutable QemuAccelChoice accel_;
};

// A standalone GRUB2 x86_64 EFI loader (grub-mkstandalone) whose embedded
// boot/grub/grub.cfg is `embeddedCfg`; for UEFI boots of test drives.
bool MakeGrubEfiLoader(const QString& outEfi, const QByteArray& embeddedCfg, QString* error = nullptr);

// Runs scripts/make-test-live-iso.sh OUT.iso; with a kernel version, kernel
// and initrd are named after it as Debian 12 live images name them.
bool MakeTestLiveIso(const QString& outIso, QString* error = nullptr, const QString& kernelVersion = {});

// The kernel ABI of Debian 12.8's live images.
inline constexpr char kDebian12KernelAbi[] = "6.1.0-27-amd64";

// Copies files out of an ISO (xorriso); isoPaths like "/live/vmlinuz", each
// written under destDir with its base name.
bool ExtractFromIso(const QString& iso, const QStringList& isoPaths, const QString& destDir, QString* error = nullptr);

struct LiveIso {
    bool ok = false;
    QString error;
    QString iso;    // the live ISO
    QString kernel; // its live/vmlinuz, extracted
    QString initrd; // its live/initrd.img, extracted
};
// The live ISO built once per test program (in a temporary folder kept to
// the program's end), with its kernel and initrd beside it.
const LiveIso& SharedLiveIso();
// The same with live/vmlinuz-<kDebian12KernelAbi> and live/initrd.img-<…>.
const LiveIso& SharedVersionedLiveIso();

} // namespace boot
