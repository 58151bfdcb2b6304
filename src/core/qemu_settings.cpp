/*
 * Loads the stored [Qemu] settings, names the first of them that bars a run, and turns a size text
 * into the size argument qemu-img create takes.
 */
#include "core/qemu_settings.h"

#include "core/program_settings.h"
#include "core/utils.h"
#include "core/qemu_messages.h"

#include <QRegularExpression>

QemuSettings ReadQemuSettings(const QString& appDir)
{
    const ProgramSettings settings(appDir);
    QemuSettings q;
    q.memoryRAM = settings.Read(Setting::QemuMemory);
    q.vga = settings.Read(Setting::QemuVga);
    q.enableVHD = settings.Read(Setting::VirtualHdOn);
    // virtualHD stays empty while the disk is off, so the refusal below tests it only when
    // enableVHD is set.
    if (q.enableVHD)
        q.virtualHD = settings.Read(Setting::VirtualHd);
    q.vhdFirst = settings.Read(Setting::VirtualHdFirst);
    q.x64 = settings.Read(Setting::Qemu64);
    q.f12Menu = settings.Read(Setting::QemuBootMenu);
    q.kvm = settings.Read(Setting::QemuKvm);
    return q;
}

Said QemuSettingsRefusal(const QemuSettings& q)
{
    // Checked in turn, VGA, then memory, then disk: only the first failure is reported.
    if (!QemuVgaCards.contains(q.vga))
        return Say(qemumsg::rsqemubadvga, "%s %s", {q.vga, QemuVgaCards.join(QStringLiteral(", "))});
    // Both bounds are allowed: 32 and 65536 pass, 31 is refused.
    if (q.memoryRAM < QemuMemoryMinMiB || q.memoryRAM > QemuMemoryMaxMiB)
        return Say(qemumsg::rsqemubadram, "%d %d %d", {q.memoryRAM, QemuMemoryMinMiB, QemuMemoryMaxMiB});
    if (q.enableVHD && q.virtualHD.isEmpty())
        return Say(qemumsg::rsqemunovhdset);
    return {};
}

QString VirtualDiskSizeArgument(const QString& sizeText)
{
    // " 16 gb " gives groups "16" and "g"; "16 b" and "1.5G" do not match.
    static const QRegularExpression size(QStringLiteral("^\\s*(\\d+)\\s*(?:([MmGg])[Bb]?)?\\s*$"));
    const QRegularExpressionMatch m = size.match(sizeText);
    if (!m.hasMatch())
        return {};
    qint64 n = 0;
    // Sizes from 1 to 1073741824 pass, so "0 Mb" gives an empty result.
    if (!ReadWholeNumber(m.captured(1), n, 1, 1024LL * 1024 * 1024))
        return {};
    const QString unit = m.captured(2).toUpper();
    // The unit is upper-cased, and a bare number is read as M: "16 gb" gives "16G", and "2048"
    // gives "2048M".
    return QString::number(n) + (unit.isEmpty() ? QStringLiteral("M") : unit);
}
