/*
 * Decides whether QEMU starts use KVM or TCG, proving KVM by booting a tiny guest.
 * ChooseQemuAccelerator takes the environment override first, and answers tcg when QEMU or a
 * read-write KVM device is missing. It then looks for a cached answer keyed by QEMU version,
 * kernel and device. On a miss it takes an exclusive lock file, reads the cache again, and only
 * then runs ProbeQemuAccelerator and writes the result. The probe boots QemuProbeBootSector from a
 * temporary raw disk and watches a serial-output file for the marker.
 */
#include "core/qemu_accel.h"

#include "core/machine_seams.h"
#include "core/process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include "core/messages.h"

namespace {
constexpr ResString rsaccelvariable{"rsaccelvariable", "%s must be \"kvm\" or \"tcg\", not \"%s\""};
}

namespace {

QString ResolveProgram(const QString& program)
{
    // A name with a slash is taken as a path and must be executable; any other name is looked up
    // on the search path. Empty means not found, which both callers treat as unable to run.
    if (program.contains('/'))
        return QFileInfo(program).isExecutable() ? program : QString();
    return QStandardPaths::findExecutable(program);
}

// What makes an earlier answer still valid: the same QEMU, the same kernel
// and the same KVM device. Empty when the device is not usable.
QString CacheKey(const QString& qemu, const QString& device)
{
    struct stat st {};
    // stat fails on a missing device, giving the empty key that the caller reads as no KVM.
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return {};
    const ToolResult v = RunTool(qemu, {QStringLiteral("--version")});
    const QString version = QString::fromUtf8(v.output).section('\n', 0, 0).trimmed();
    utsname u{};
    ::uname(&u);
    // The device number, its file system and its inode all go into the key, so a recreated or
    // different KVM device makes the cached answer stale.
    return QStringLiteral("qemu=%1|kernel=%2|kvm=%3:%4:%5")
        .arg(version, QString::fromLocal8Bit(u.release))
        .arg(qulonglong(st.st_rdev))
        .arg(qulonglong(st.st_dev))
        .arg(qulonglong(st.st_ino));
}

QString ReadCached(const QString& path, const QString& key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    // The first line must equal the key exactly. A file written for another QEMU or kernel, a
    // one-line file, or an unknown accelerator all read as no answer, and the caller probes again.
    if (lines.size() < 2 || lines[0] != key)
        return {};
    const QString accel = lines[1].trimmed();
    return (accel == QLatin1String("kvm") || accel == QLatin1String("tcg")) ? accel : QString();
}

void WriteCached(const QString& path, const QString& key, const QString& accel)
{
    // Temp file + rename: a parallel reader sees the old answer or the new
    // one, never half a file.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write((key + '\n' + accel + '\n').toUtf8());
    f.commit();
}

} // namespace

QString QemuAccelCachePath(const MachineSeams& machine)
{
    const QString dir = machine.qemuAccelCacheDir.isEmpty() ? QDir::tempPath() : machine.qemuAccelCacheDir;
    // The user id in the name keeps users from sharing the file. For example, uid 1000 with no
    // folder set gives <temp>/velko-qemu-accel-1000.txt.
    return dir + QStringLiteral("/velko-qemu-accel-%1.txt").arg(::getuid());
}

QByteArray QemuProbeBootSector()
{
    // Real-mode code loaded at 0x7c00: write the marker byte by byte to the
    // first serial port (0x3f8), then halt for good.
    QByteArray s = QByteArray::fromHex("fa"     // cli
                                       "31c0"   // xor ax,ax
                                       "8ed8"   // mov ds,ax
                                       "baf803" // mov dx,0x3f8
                                       "be167c" // mov si,0x7c16 (the marker below)
                                       "ac"     // lodsb
                                       "84c0"   // test al,al
                                       "7403"   // jz halt
                                       "ee"     // out dx,al
                                       "ebf8"   // jmp lodsb
                                       "f4"     // halt: hlt
                                       "ebfd"); // jmp halt
    // The marker must sit directly after the code, which reads it from a fixed address. The
    // trailing zero ends the code's print loop.
    s += QemuProbeMarker;
    s += "\r\n";
    s += '\0';
    // Padding to 510 bytes plus the two-byte signature gives exactly the 512 bytes that the probe
    // checks it wrote.
    s.resize(510, '\0');
    s += "\x55\xaa";
    return s;
}

bool ProbeQemuAccelerator(const QString& qemuProgram, const QString& accel, int timeoutMs)
{
    const QString qemu = ResolveProgram(qemuProgram);
    if (qemu.isEmpty())
        return false;
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const QString disk = dir.filePath(QStringLiteral("probe.img"));
    const QString serial = dir.filePath(QStringLiteral("serial.txt"));
    {
        QFile f(disk);
        if (!f.open(QIODevice::WriteOnly) || f.write(QemuProbeBootSector()) != 512)
            return false;
    }
    ProcessRunner p;
    p.SetProgram(qemu);
    p.SetArguments({QStringLiteral("-accel"), accel, QStringLiteral("-m"), QStringLiteral("16"),
                    QStringLiteral("-display"), QStringLiteral("none"), QStringLiteral("-vga"), QStringLiteral("none"),
                    QStringLiteral("-nic"), QStringLiteral("none"), QStringLiteral("-no-reboot"),
                    QStringLiteral("-monitor"), QStringLiteral("none"), QStringLiteral("-parallel"),
                    QStringLiteral("none"), QStringLiteral("-serial"), QStringLiteral("file:") + serial,
                    QStringLiteral("-drive"), QStringLiteral("file=") + disk + QStringLiteral(",format=raw,if=ide")});
    QDeadlineTimer deadline(timeoutMs);
    if (!p.Start())
        return false;
    const qint64 pid = p.Pid();
    bool seen = false;
    for (;;) {
        QFile f(serial);
        // The file is reopened on each pass because QEMU keeps appending to it; early on it may
        // not exist yet, which just counts as not seen.
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(QemuProbeMarker)) {
            seen = true;
            break;
        }
        if (!p.IsRunning() || deadline.hasExpired())
            break;
        // Drain what QEMU prints so it never blocks on a full pipe.
        while (!p.ReadChunk().isEmpty()) {}
        QThread::msleep(20);
    }
    // SIGKILL goes to QEMU's process group and to QEMU itself; Wait then reaps it for up to two
    // seconds.
    if (p.IsRunning()) {
        // A guest that hangs under KVM may not react to SIGTERM in time.
        if (pid > 0) {
            ::kill(-pid_t(pid), SIGKILL);
            ::kill(pid_t(pid), SIGKILL);
        }
        p.Wait(2000);
    }
    return seen;
}

QStringList QemuAccelArguments(const QemuAccelChoice& choice)
{
    if (choice.accel.isEmpty())
        return {};
    return {QStringLiteral("-accel"), choice.accel};
}

QemuAccelChoice ChooseQemuAccelerator(const QString& qemuProgram, const MachineSeams& machine)
{
    QemuAccelChoice c;
    // Any non-empty override decides alone, without a probe. The comparison is case-sensitive, so
    // "KVM" yields an error and no accel.
    const QByteArray forced = qgetenv(QemuAccelVariable).trimmed();
    if (!forced.isEmpty()) {
        if (forced == "kvm" || forced == "tcg") {
            c.accel = QString::fromLatin1(forced);
            c.how = QStringLiteral("forced");
        } else {
            c.error = Say(rsaccelvariable, "%s %s", {QLatin1String(QemuAccelVariable), QString::fromLocal8Bit(forced)});
        }
        return c;
    }
    c.accel = QStringLiteral("tcg");
    const QString device = machine.kvmDevice;
    const QString qemu = ResolveProgram(qemuProgram);
    if (qemu.isEmpty() || ::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0) {
        c.how = QStringLiteral("no kvm device");
        return c;
    }
    const QString key = CacheKey(qemu, device);
    if (key.isEmpty()) {
        c.how = QStringLiteral("no kvm device");
        return c;
    }
    const QString cache = QemuAccelCachePath(machine);
    QString cached = ReadCached(cache, key);
    if (!cached.isEmpty()) {
        c.accel = cached;
        c.how = QStringLiteral("cached");
        return c;
    }
    // One process probes, the others wait for its answer.
    const QByteArray lockPath = QFile::encodeName(cache + QStringLiteral(".lock"));
    // When the lock file cannot be opened, the probe goes ahead without the lock; the rename in
    // WriteCached still keeps the file whole.
    const int lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd >= 0)
        ::flock(lockFd, LOCK_EX);
    // The cache is read again under the lock, since another process may have probed while this one
    // waited.
    cached = ReadCached(cache, key);
    if (!cached.isEmpty()) {
        c.accel = cached;
        c.how = QStringLiteral("cached");
    } else {
        const bool runs = ProbeQemuAccelerator(qemu, QStringLiteral("kvm"), machine.qemuProbeTimeoutMs);
        c.accel = runs ? QStringLiteral("kvm") : QStringLiteral("tcg");
        c.how = QStringLiteral("probed");
        // A failed probe is cached as tcg too, so this machine is not probed again until the key
        // changes.
        WriteCached(cache, key, c.accel);
    }
    if (lockFd >= 0) {
        ::flock(lockFd, LOCK_UN);
        ::close(lockFd);
    }
    return c;
}
