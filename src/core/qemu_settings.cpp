#include "core/qemu_settings.h"

#include "core/ini.h"
#include "core/utils.h"

#include <QRegularExpression>

QemuSettings ReadQemuSettings(const QString& appDir)
{
    const IniFile ini(appDir + "/CFG/VELKO.ini");
    const QString s = QStringLiteral("Qemu");
    QemuSettings q;
    q.memoryRAM = ini.ReadInteger(s, QStringLiteral("memoryRAM"), 512);
    q.vga = ini.ReadString(s, QStringLiteral("VGA"), QStringLiteral("cirrus"));
    q.enableVHD = ini.ReadBool(s, QStringLiteral("EnableVHD"), false);
    if (q.enableVHD)
        q.virtualHD = ini.ReadString(s, QStringLiteral("PositionVirtualHD"));
    q.vhdFirst = ini.ReadBool(s, QStringLiteral("UseVHDhda"), false);
    q.x64 = ini.ReadBool(s, QStringLiteral("64bit"), false);
    q.f12Menu = ini.ReadBool(s, QStringLiteral("F12menu"), false);
    q.kvm = ini.ReadBool(s, QStringLiteral("KVM"), false);
    return q;
}

QString QemuSettingsRefusal(const QemuSettings& q)
{
    if (!QemuVgaCards.contains(q.vga))
        return QStringLiteral("The stored VGA card \"%1\" is not one QEMU is given (%2): choose one with QEmu > "
                              "Advanced > Set VGA.")
            .arg(q.vga, QemuVgaCards.join(QStringLiteral(", ")));
    if (q.memoryRAM < QemuMemoryMinMiB || q.memoryRAM > QemuMemoryMaxMiB)
        return QStringLiteral("The stored memory RAM (%1 Mb) is outside %2 to %3 Mb: set it with QEmu > Advanced > "
                              "Set memory RAM.")
            .arg(q.memoryRAM)
            .arg(QemuMemoryMinMiB)
            .arg(QemuMemoryMaxMiB);
    if (q.enableVHD && q.virtualHD.isEmpty())
        return QStringLiteral("A virtual hard disk is enabled but none is set: build or set one with QEmu > Advanced.");
    return {};
}

QString VirtualDiskSizeArgument(const QString& sizeText)
{
    static const QRegularExpression size(QStringLiteral("^\\s*(\\d+)\\s*(?:([MmGg])[Bb]?)?\\s*$"));
    const QRegularExpressionMatch m = size.match(sizeText);
    if (!m.hasMatch())
        return {};
    qint64 n = 0;
    if (!ReadWholeNumber(m.captured(1), n, 1, 1024LL * 1024 * 1024))
        return {};
    const QString unit = m.captured(2).toUpper();
    return QString::number(n) + (unit.isEmpty() ? QStringLiteral("M") : unit);
}
