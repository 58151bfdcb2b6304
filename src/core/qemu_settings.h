#pragma once
#include "core/messages.h"

#include <QString>
#include <QStringList>

// The [Qemu] section of CFG/VELKO.ini: what the QEMU test runs read and the
// QEmu > Advanced items and dialogs write.

// The memory QEMU is given, in MiB: "Set memory RAM" takes nothing else, and
// a run refuses a stored value outside it.
inline constexpr int QemuMemoryMinMiB = 32;
inline constexpr int QemuMemoryMaxMiB = 65536;

// The graphics cards the program offers, in the order the dialog lists them.
inline const QStringList QemuVgaCards{QStringLiteral("std"), QStringLiteral("cirrus"), QStringLiteral("vmware")};

// The image formats a virtual hard disk is made in (and attached as).
inline const QStringList VirtualDiskFormats{QStringLiteral("raw"), QStringLiteral("qcow2"), QStringLiteral("vmdk")};

// The size argument of "qemu-img create" for a size text: "<n> Mb" or
// "<n> Gb" (blanks and letter case free, "M"/"G" accepted), or a bare "<n>"
// read as Mb; n a whole number from 1. "512 Mb" gives "512M", "16 Gb" gives
// "16G", "2048" gives "2048M". Empty when the text is no such size.
QString VirtualDiskSizeArgument(const QString& sizeText);

struct QemuSettings {
    int memoryRAM = 512;                    // memoryRAM
    QString vga = QStringLiteral("cirrus"); // VGA
    bool enableVHD = false;                 // EnableVHD
    QString virtualHD;                      // PositionVirtualHD; read only when enableVHD
    bool vhdFirst = false;                  // UseVHDhda: the virtual disk is the first disk
    bool x64 = false;                       // 64bit
    bool f12Menu = false;                   // F12menu
    bool kvm = false;                       // KVM
};

QemuSettings ReadQemuSettings(const QString& appDir);

// Why the stored settings cannot start a run (naming the setting), or empty.
Said QemuSettingsRefusal(const QemuSettings& settings);
