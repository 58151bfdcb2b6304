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

// Keeps the screen as name.ppm in $VELKO_BOOT_SHOTS (when set), for a boot
// that did not reach what it waited for.
void SaveScreen(QemuRun& q, const QString& name);

} // namespace boot
