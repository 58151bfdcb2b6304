#pragma once
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/formmain.h"

#include <QComboBox>
#include <QDir>
#include <optional>

// Makes the drive the chosen one, as a search that found only it leaves the
// drive combo and the drive records.
inline void ChooseDrive(TFormMain& form, const UsbInfoPtr& drive)
{
    form.DriveCombo()->clear();
    form.DriveCombo()->addItem(drive->Device);
    form.Drive().SetUsbList({drive});
}

// A drive for the builds of a window test: a folder the served mount table
// shows mounted from /dev/sdz1 (vfat), chosen in the drive combo.
inline UsbInfoPtr ServedDrive(TFormMain& form, const QString& folder)
{
    QDir().mkpath(folder);
    auto drive = std::make_shared<USB_info>();
    drive->MountPoint = folder;
    drive->Device = QStringLiteral("/dev/sdz1");
    drive->Uuid = QStringLiteral("ABCD-1234");
    drive->Label = QStringLiteral("VELKO");
    drive->PartitionType = QStringLiteral("FAT32");
    drive->Bus = QStringLiteral("usb");
    drive->TotalBytes = 8000000000;
    drive->FreeBytes = 7000000000;
    const QString table = "40 1 0:51 / " + folder + " rw shared:1 - vfat /dev/sdz1 rw\n";
    form.Program().machine->mountTable = [table]() -> std::optional<QString> { return table; };
    ChooseDrive(form, drive);
    return drive;
}
