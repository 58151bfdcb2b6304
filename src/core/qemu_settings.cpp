#include "core/qemu_settings.h"

#include "core/ini.h"
#include "core/utils.h"
#include "core/qemu_messages.h"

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
        return FormatRes(qemumsg::rsqemubadvga, "%s %s", {q.vga, QemuVgaCards.join(QStringLiteral(", "))});
    if (q.memoryRAM < QemuMemoryMinMiB || q.memoryRAM > QemuMemoryMaxMiB)
        return FormatRes(qemumsg::rsqemubadram, "%d %d %d", {q.memoryRAM, QemuMemoryMinMiB, QemuMemoryMaxMiB});
    if (q.enableVHD && q.virtualHD.isEmpty())
        return Tr(qemumsg::rsqemunovhdset);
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
