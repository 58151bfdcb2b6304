#pragma once
// The boot menus' walk under UEFI, for the tests that boot a built drive:
// GRUB's menus by arrow keys after its countdown is stopped. The syslinux
// menus' walk (hotkeys, synchronised on screen dumps) is in boot_harness.h.
#include "boot_harness.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace boot {

// GRUB's main menu counts down: wait for the themed menu, then a key that
// stops the countdown; the screen then settles.
bool StopGrubCountdown(QemuRun& q, QByteArray* frame);

// Under UEFI: from GRUB's main menu, one line of each menu in turn, each
// that many lines down, chosen with Enter; the next menu is awaited drawn
// and settled. Fails the running test when a step does not happen.
void ChooseInGrubMenus(QemuRun& q, const QList<int>& downs);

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
// UEFI, the lines chosen as ChooseInGrubMenus chooses them.
void BootDriveFromGrubMenus(const QString& disk, const QList<int>& downs, const QString& marker,
                            const QString& shotName);
// Under BIOS, a drive or an image (as o says) booted through its syslinux
// menus, the submenu and then its line each by its hotkey, to a leaf that
// prints on the text screen only (iPXE, GRUB through memdisk): until the
// screen holds screenText. Fails the running test otherwise.
void BootFromSyslinuxMenusToScreen(const QemuOptions& o, const QString& submenuKey, const QString& lineKey,
                                   const QString& screenText, const QString& shotName);

// Keeps the screen as name.ppm in $VELKO_BOOT_SHOTS (when set), for a boot
// that did not reach what it waited for.
void SaveScreen(QemuRun& q, const QString& name);

} // namespace boot
