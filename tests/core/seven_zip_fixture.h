/*
 * Gives each test a fresh program folder holding a working 7z and its 7z.so, plus helpers that
 * build file trees, pack them with 7z and make ISO images for the archive wrappers to read. SetUp
 * must run before any helper, because every helper uses app's folder, and SetUp also sets the
 * sevenZip path in the context.
 */
#pragma once
// A temporary program folder holding the real 7z (and its 7z.so), as the
// program has it beside its executable.
#include "core/process.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

class SevenZipProgramFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString from = AssembledProgramFolder();
        // When the assembled folder lacks either file, the system p7zip folder is used instead; if
        // neither place has them, the copies below fail and the test stops.
        if (!QFileInfo(from + "/7z").isFile() || !QFileInfo(from + "/7z.so").isFile())
            from = "/usr/lib/p7zip";
        ASSERT_TRUE(QFile::copy(from + "/7z", app.path() + "/7z"));
        ASSERT_TRUE(QFile::copy(from + "/7z.so", app.path() + "/7z.so"));
        // These are Qt permission flags: full rights for owner and user, read and execute for
        // group and others, so the copied 7z can be run.
        QFile::setPermissions(app.path() + "/7z", QFile::Permissions(0x7755));
        app.Context().sevenZip = app.path() + "/7z";
    }
    const ProgramContext& ctx() const { return app.Context(); }
    QString P(const QString& rel) const { return app.path() + "/" + rel; }
    // A folder tree from (relative path, content) pairs.
    void Tree(const QString& root, const QList<QPair<QString, QByteArray>>& files) const
    {
        for (const auto& [rel, data] : files)
            WriteWholeFile(root + "/" + rel, data);
    }
    ToolResult SevenZipAdd(const QString& archive, const QString& folder) const
    {
        return RunTool(app.path() + "/7z", {"a", "-bd", archive, "."}, true, folder);
    }
    ToolResult MakeIso(const QString& iso, const QString& folder, bool readOnlyModes = false) const
    {
        // genisoimage is used when it is found. Otherwise xorriso takes the same options after -as
        // mkisofs. -r differs from -R by also normalising file modes.
        QString tool = FindProgram("genisoimage");
        if (tool.isEmpty())
            return RunTool(FindProgram("xorriso"),
                           {"-as", "mkisofs", readOnlyModes ? "-r" : "-R", "-J", "-quiet", "-o", iso, folder});
        return RunTool(tool, {readOnlyModes ? "-r" : "-R", "-J", "-quiet", "-o", iso, folder});
    }
    TempProgramFolder app;
};
