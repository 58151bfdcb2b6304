#include "program_main.h"
#include "dialogs/insertText.h"
#include "mainwindow/formmain.h"
#include "core/appversion.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

TEST(ProgramEntry, StartsWithTitleFormsAndQuitsWithZero)
{
    static char arg0[] = "velko";
    char* argv[] = {arg0, nullptr};
    QString title;
    bool haveForms = false;
    const int rc = ProgramMain(1, argv, [&] {
        title = QApplication::applicationName();
        haveForms = FormMain != nullptr && InsertText != nullptr && FormMain->isVisible();
        FormMain->close();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(title, "VELKO");
    EXPECT_TRUE(haveForms);
}

TEST(ProgramEntry, VersionText)
{
    EXPECT_EQ(VersionText(), "3.4.2.0");
    EXPECT_EQ(VersionText("{mjr}.{mnr}"), "3.4");
    EXPECT_EQ(VersionText("b{bld}-{bld} v{rev}"), "b0-0 v2");
    EXPECT_EQ(&AppVersionInfo(), &AppVersionInfo());
    EXPECT_EQ(AppVersionInfo().Instance, -1);
}
