#pragma once
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/formmain.h"

#include <QComboBox>

// Makes the drive the chosen one, as a search that found only it leaves the
// drive combo and the drive records.
inline void ChooseDrive(TFormMain& form, const UsbInfoPtr& drive)
{
    form.DriveCombo()->clear();
    form.DriveCombo()->addItem(drive->Device);
    form.Drive().SetUsbList({drive});
}
