/*
 * Tests the staging marker. WriteStagingMarker records the tree in a marker and returns a token.
 * StagingMarkerCurrent checks the marker against that token, and CheckStagingTree returns an empty
 * result only while the tree still matches. Each case builds a new Temp tree with two files,
 * writes the marker, confirms it, applies one change and checks the result. A non-empty result
 * carries an English message that is printed on failure.
 */
#include "builder/staging_marker.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The marker tells the last good build's tree from an emptied, changed or
// foreign one; the Extra files and the uninstall records a repeat copy
// writes into the tree do not count.
TEST(StagingMarker, TellsTheBuildsTreeFromAnyOther)
{
    // change alters the tree after the marker has been written. same is whether the tree should
    // still count as the build's own.
    struct Case {
        const char* name;
        std::function<void(const QString& temp)> change;
        bool same;
    };
    const Case cases[] = {
        {"untouched", [](const QString&) {}, true},
        {"Extra files and uninstall records added",
         [](const QString& t) {
             WriteWholeFile(t + "/Extra/mine.iso", "user");
             WriteWholeFile(t + "/VELKO/_uninstall", "[Folders]\nx=1\n");
         },
         true},
        {"emptied",
         [](const QString& t) {
             QDir(t).removeRecursively();
             QDir().mkpath(t);
         },
         false},
        {"a file added", [](const QString& t) { WriteWholeFile(t + "/other.bin", "x"); }, false},
        {"a file changed in size", [](const QString& t) { WriteWholeFile(t + "/live/vmlinuz", "longer kernel"); },
         false},
        {"marker gone", [](const QString& t) { QFile::remove(StagingMarkerPath(t)); }, false},
        {"marker of another build", [](const QString& t) { WriteStagingMarker(t); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString temp = dir.path() + "/Temp";
        WriteWholeFile(temp + "/live/vmlinuz", "kernel");
        WriteWholeFile(temp + "/VELKO/syslinux.cfg", "menu");
        const QString token = WriteStagingMarker(temp);
        // An empty token would never match, so the marker write must succeed before any change is
        // tried.
        ASSERT_FALSE(token.isEmpty());
        EXPECT_TRUE(StagingMarkerCurrent(temp, token));
        c.change(temp);
        // CheckStagingTree is called a second time only to print its message when the expectation
        // fails.
        EXPECT_EQ(CheckStagingTree(temp, token).isEmpty(), c.same)
            << CheckStagingTree(temp, token).english.toStdString();
    }
    // No token: never the last build's tree.
    QTemporaryDir dir;
    // The marker exists, but an empty token is never accepted by either check.
    WriteStagingMarker(dir.path());
    EXPECT_FALSE(StagingMarkerCurrent(dir.path(), QString()));
    EXPECT_FALSE(CheckStagingTree(dir.path(), QString()).isEmpty());
}
