#include "mainwindow/controllers/uninstall_controller.h"
#include "mainwindow/formmain.h"
#include "chosen_drive.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

// The window rebuilds an existing drive's menus from its own record.
TEST(FormMainMenus, RebuildWritesSyslinuxAndGrubMenusFromTheDriveRecord)
{
    TempProgramFolder app;
    app.Context().keys.dataKey = QStringLiteral("VelkoTallimorKey");
    QTemporaryDir drive;
    WriteWholeFile(drive.path() + "/VELKO/software.xml",
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<software>\n</software>\n");
    TFormMain form(app.Context());
    EXPECT_TRUE(form.Uninstall().UpdateSyslinuxMenu(drive.path()));
    EXPECT_TRUE(QFile::exists(drive.path() + "/syslinux.cfg"));
    EXPECT_TRUE(form.Uninstall().UpdateEfiMenu(drive.path()));
    EXPECT_TRUE(QFile::exists(drive.path() + "/boot/grub/grub.cfg"));
    EXPECT_FALSE(form.ReportText().isEmpty());

    // A drive whose root cannot be written: the window says so and reports failure.
    QFile::remove(drive.path() + "/syslinux.cfg");
    QDir(drive.path()).mkdir("syslinux.cfg"); // a folder where the file must go
    EXPECT_FALSE(form.Uninstall().UpdateSyslinuxMenu(drive.path()));
    EXPECT_NE(form.StatusPanelText(1), QString());
}

// "Update menu" hands its menus the chosen drive's file system as the drive
// search found it: GRUB reads the names of a FAT or NTFS drive without
// letter case, and the menus' check finds the lines' files the same way
// (the roads' tables in tests/bootmenu). A folder that is not the chosen
// drive's gets none.
TEST(FormMainMenus, RebuildTakesTheChosenDrivesFileSystem)
{
    TempProgramFolder app;
    QTemporaryDir drive, other;
    TFormMain form(app.Context());
    for (const QString fileSystem : {"FAT32", "NTFS", "ext4"}) {
        SCOPED_TRACE(fileSystem.toStdString());
        ServedDrive(form, drive.path())->PartitionType = fileSystem;
        EXPECT_EQ(form.Uninstall().RebuildContext(drive.path()).fileSystem, fileSystem);
        EXPECT_EQ(form.Uninstall().RebuildContext(drive.path() + "/").fileSystem, fileSystem);
        EXPECT_EQ(form.Uninstall().RebuildContext(other.path()).fileSystem, "");
    }
}
