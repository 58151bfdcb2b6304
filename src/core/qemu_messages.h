/*
 * Holds the texts a QEMU test shows when it will not start or ends badly, each a ResString pairing
 * a key, equal to its constant's name, with its English text. The %s and %d fields are filled in
 * order from the values a caller passes to Say, as QemuSettingsRefusal does for the VGA, memory
 * and virtual-disk texts.
 */
#pragma once
#include "core/messages.h"

// Why a QEMU test does not start, as the report and the message box say it.
namespace qemumsg {
inline constexpr ResString rsqemunodrive{"rsqemunodrive", "No drive to test"};
inline constexpr ResString rsqemunoiso{"rsqemunoiso", "No ISO image to test"};
inline constexpr ResString rsqemuvhdformat{"rsqemuvhdformat",
                                           "The virtual hard disk %s is in a format the program does not attach (%s)"};
// A lone word rather than a sentence, unlike the texts around it.
inline constexpr ResString rsqemuvhdunknown{"rsqemuvhdunknown", "unknown"};
inline constexpr ResString rsqemunokvm{"rsqemunokvm", "KVM is on in the settings, but no guest runs under KVM on this "
                                                      "computer: QEMU runs without it (TCG)"};
inline constexpr ResString rsqemunodisplay{"rsqemunodisplay", "No window display for QEMU"};
inline constexpr ResString rsqemuvhdmissing{"rsqemuvhdmissing", "The virtual hard disk %s does not exist"};
inline constexpr ResString rsqemuimgmissing{"rsqemuimgmissing", "qemu-img not found"};
inline constexpr ResString rsqemuimgunread{"rsqemuimgunread", "qemu-img could not read %s"};
inline constexpr ResString rsqemunotcandidate{"rsqemunotcandidate",
                                              "%s is not a drive partition the program offers: the test is not run"};
inline constexpr ResString rsqemusystemdisk{"rsqemusystemdisk", "%s holds the running system: the test is not run"};
// The first %s is the drive, the second where it is mounted.
inline constexpr ResString rsqemudiskinuse{"rsqemudiskinuse",
                                           "%s is mounted on %s: QEMU would write a disk in use, the test is not run"};
// Filled with the stored card, then QemuVgaCards joined by ", ", so a stored "vga" reads "\"vga\"
// is not one QEMU is given (std, cirrus, vmware)".
inline constexpr ResString rsqemubadvga{"rsqemubadvga", "The stored VGA card \"%s\" is not one QEMU is given (%s): "
                                                        "choose one with QEmu > Advanced > Set VGA."};
// Takes the stored value, QemuMemoryMinMiB and QemuMemoryMaxMiB, so a stored 16 reads "(16 Mb) is
// outside 32 to 65536 Mb".
inline constexpr ResString rsqemubadram{"rsqemubadram", "The stored memory RAM (%d Mb) is outside %d to %d Mb: set it "
                                                        "with QEmu > Advanced > Set memory RAM."};
// Said with no values, since it names no disk.
inline constexpr ResString rsqemunovhdset{
    "rsqemunovhdset", "A virtual hard disk is enabled but none is set: build or set one with QEmu > Advanced."};
inline constexpr ResString rsqemuneedsudo{"rsqemuneedsudo", "The USB test needs the sudo password: it is not run"};
// Worded as a yes/no question, where No cancels the test.
inline constexpr ResString rsqemusnapshot{"rsqemusnapshot",
                                          "%s could not be unmounted. Start QEMU on a snapshot of the drive (nothing "
                                          "the test does is written to it)? No cancels the test."};
inline constexpr ResString rsqemustillmounted{"rsqemustillmounted", "The USB test was cancelled: %s is still mounted"};
inline constexpr ResString rsqemunotremounted{"rsqemunotremounted", "%s could not be mounted again on %s"};
inline constexpr ResString rsqemuexitcode{"rsqemuexitcode", "QEMU ended with exit code %d"};
// A lowercase fragment, unlike the other texts.
inline constexpr ResString rsqemutestnotrun{"rsqemutestnotrun", "the test is not run"};
} // namespace qemumsg
