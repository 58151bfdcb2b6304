#include "mainwindow/controllers/uninstall_controller.h"
#include "mainwindow/formmain.h"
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
