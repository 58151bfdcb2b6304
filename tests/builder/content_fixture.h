/*
 * MakeLiveIso packs a tiny live tree into an ISO with genisoimage, and ContentTest builds on it.
 * ContentTest's SetUp pairs a catalog entry, whose rules extract the kernel and initrd into its
 * DirEstrazione and put them on the menu, with a live entry that derives from it. It then points
 * the context at a fresh drive folder and at the program's Temp folder, and collects reports.
 * Tests hand the job to the content steps, which reach the context and list through its pointers.
 */
#pragma once
// The content build's tests (whole and step by step): a program folder with
// the real 7z and payload, a drive folder, one derived live entry.
#include "builder/content_build.h"
#include "whole_fixture.h"

#include <gtest/gtest.h>

// A small ISO in the Debian live layout (dummy kernel and initrd).
inline QString MakeLiveIso(const QString& folder)
{
    const QString tree = folder + "/tree";
    // The kernel and initrd sizes differ, so a test can tell which file came out whole from its
    // size alone.
    WriteWholeFile(tree + "/live/vmlinuz", QByteArray(300000, 'k'));
    WriteWholeFile(tree + "/live/initrd.img", QByteArray(200000, 'i'));
    WriteWholeFile(tree + "/.disk/info", "Debian live");
    WriteWholeFile(tree + "/live/filesystem.squashfs", "squash");
    // The space in the name is kept; the entry header report shows this file name as is.
    const QString iso = folder + "/debian live.iso";
    const ToolResult r = RunTool("genisoimage", {"-quiet", "-r", "-J", "-o", iso, tree});
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return void and cannot sit in a
    // function that returns a QString.
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    return iso;
}

struct ContentTest : ::testing::Test {
    WholeProgramFolder app;
    QTemporaryDir work, drive;
    RuleContext ctx;
    SoftwareList list;
    ContentJob job;
    QStringList reports;
    SoftwarePtr base, live;

    void SetUp() override
    {
        // Skipping first means no ISO is built and no entry is made without the payload.
        if (!app.HasPayload())
            GTEST_SKIP() << "no payload";
        const QString iso = MakeLiveIso(work.path());
        base = MakeEntry("der-debian-live", "Debian_live_DER", {},
                         {{"Extract", "x|live/vmlinuz* live/initrd*|DirEstrazione"},
                          {"PathMenuUSB", "name_software|LINUX /DirEstrazione/live/vmlinuz"}});
        live = MakeEntry("lnx-debian", "Debian Live", "Debian_live_DER", {{"Uninstall", "DirEstrazione"}});
        live->IsoPath = work.path() + "/";
        live->IsoFileName = QFileInfo(iso).fileName();
        // Two halves of the extraction folder; in USB mode the steps take "debusb".
        live->DirEstrazione = "debiso|debusb";
        list = {live};
        ctx.Program = app.Context();
        ctx.MountPoint = drive.path();
        ctx.TempFolder = app.path() + "/Temp";
        ctx.JobMode = "USB";
        ctx.FileSystem = "FAT32";
        // Only reports are caught; every other event stays unset.
        ctx.Events.Report = [this](const QString& t) { reports << t; };
        job.Ctx = &ctx;
        job.IsoList = &list;
        // The base entry sits in the catalog so the live entry's "Debian_live_DER" derivation
        // finds its rules.
        job.CatalogDer = {base};
    }
    QString Reports() const { return reports.join('\n'); }
};
