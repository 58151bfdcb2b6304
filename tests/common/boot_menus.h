#pragma once
// The boot menus' walk under UEFI, for the tests that boot a built drive:
// GRUB's menus by arrow keys after its countdown is stopped. The syslinux
// menus' walk (hotkeys, synchronised on screen dumps) is in boot_harness.h.
#include "boot_harness.h"

#include <QByteArray>
#include <QString>

namespace boot {

// GRUB's main menu counts down: wait for the themed menu, then a key that
// stops the countdown; the screen then settles.
bool StopGrubCountdown(QemuRun& q, QByteArray* frame);

// Under UEFI: from GRUB's main menu, the category a number of lines down,
// then its entry that many lines below "<== back", then the entry's own
// first line. Fails the running test when a step does not happen.
void StartFromGrubMenus(QemuRun& q, int categoryDowns, int entryDowns = 1);

// A drive image (raw disk) booted to one entry of its menus, until `marker`
// shows on the serial console; the screen is kept as shotName (SaveScreen)
// when it does not. BIOS: the syslinux submenu and then its line, each by
// its hotkey. UEFI: GRUB's category that many lines down, then its first
// entry (StartFromGrubMenus). Fails the running test otherwise.
void BootDriveFromSyslinuxMenus(const QString& disk, const QString& submenuKey, const QString& lineKey,
                                const QString& marker, const QString& shotName);
void BootDriveFromGrubMenus(const QString& disk, int categoryDowns, const QString& marker, const QString& shotName);

// Keeps the screen as name.ppm in $VELKO_BOOT_SHOTS (when set), for a boot
// that did not reach what it waited for.
void SaveScreen(QemuRun& q, const QString& name);

} // namespace boot
