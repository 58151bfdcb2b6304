#include "core/drive_files.h"
#include "builder/build_steps.h"
#include "whole_fixture.h"

#include <gtest/gtest.h>

using namespace buildsteps;

TEST(StagingGuard, WhichFoldersMayBeEmptied)
{
    WholeProgramFolder app;
    QTemporaryDir other;
    const QString empty = other.path() + "/empty";
    QDir().mkpath(empty);
    const QString foreign = other.path() + "/foreign";
    WriteWholeFile(foreign + "/thesis.odt", "mine");
    const QString drive = other.path() + "/drive";
    QDir().mkpath(drive);
    struct Case { QString folder; QString driveRoot; bool allowed; };
    const QList<Case> cases{
        {app.path() + "/Temp", {}, true},
        {app.path() + "/Temp/", {}, true},
        {empty, {}, true},
        {other.path() + "/not-yet", {}, true},
        {foreign, {}, false},
        {"/", {}, false},
        {"", {}, false},
        {QDir::homePath(), {}, false},
        {app.path(), {}, false},
        {drive, drive + "/", false},
        {other.path(), drive + "/", false},
    };
    for (const Case& c : cases) {
        QString why;
        EXPECT_EQ(StagingFolderMayBeEmptied(app.path(), c.folder, c.driveRoot, &why), c.allowed)
            << c.folder.toStdString() << ": " << why.toStdString();
        if (!c.allowed)
            EXPECT_FALSE(why.isEmpty());
    }
}

TEST(StagingGuard, ForeignFilesSurviveAndARememberedFolderIsEmptied)
{
    WholeProgramFolder app;
    QTemporaryDir other;
    const QString foreign = other.path() + "/foreign";
    WriteWholeFile(foreign + "/thesis.odt", "mine");
    QString why;
    EXPECT_FALSE(EmptyStagingFolder(app.path(), foreign, {}, &why));
    EXPECT_EQ(ReadWholeFile(foreign + "/thesis.odt"), "mine");

    const QString chosen = other.path() + "/chosen";
    ASSERT_TRUE(EmptyStagingFolder(app.path(), chosen, {}, &why)) << why.toStdString();   // created and remembered
    WriteWholeFile(chosen + "/VELKO/x.cfg", "build output");
    ASSERT_TRUE(QFile::link(foreign, chosen + "/link-out"));
    EXPECT_TRUE(EmptyStagingFolder(app.path(), chosen, {}, &why)) << why.toStdString();
    EXPECT_TRUE(QDir(chosen).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_EQ(ReadWholeFile(foreign + "/thesis.odt"), "mine");   // the link was removed, not followed
}

TEST(StagingHelpers, ExtractionFolderHalves)
{
    struct Case { QString value; QString iso; QString usb; };
    const QList<Case> cases{
        {"isodir|usbdir", "isodir", "usbdir"},
        {"both", "both", "both"},
        {"isoonly|", "isoonly", ""},
        {"a| b", "a", "b"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsoHalf(c.value), c.iso) << c.value.toStdString();
        EXPECT_EQ(UsbHalf(c.value), c.usb) << c.value.toStdString();
        EXPECT_EQ(DirForJob(c.value, true), c.iso);
        EXPECT_EQ(DirForJob(c.value, false), c.usb);
    }
}
