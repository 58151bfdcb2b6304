#pragma once
#include "builder/rule_context.h"
#include "builder/rules.h"
#include "core/process.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The 7z of the assembled program folder, else the system's.
inline QString TestSevenZip()
{
    const QString assembled = AssembledProgramFolder() + "/7z";
    if (QFileInfo(assembled).isExecutable())
        return assembled;
    return QStringLiteral("/usr/lib/p7zip/7z");
}

// Every path below root (relative; folders as "<dir>") with its contents.
inline QMap<QString, QByteArray> TreeContents(const QString& root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        tree.insert(fi.filePath().mid(root.size()), fi.isDir() ? QByteArray("<dir>") : ReadWholeFile(fi.filePath()));
    }
    return tree;
}

// Records every event a rule raises, as "kind:payload" lines.
struct EventLog {
    QStringList lines;
    void Attach(RuleContext& job)
    {
        job.Events.Status = [this](const QString& t) { lines << "status:" + t; };
        job.Events.Panel = [this](const QString& t, int p) { lines << QString("panel%1:%2").arg(p).arg(t); };
        job.Events.Report = [this](const QString& t) { lines << "report:" + t; };
        job.Events.ItemProgress = [this](qint64 v) { lines << "item:" + QString::number(v); };
        job.Events.ItemMax = [this](qint64 v) { lines << "itemmax:" + QString::number(v); };
        job.Events.TotalProgress = [this](qint64 v) { lines << "total:" + QString::number(v); };
        job.Events.TotalMax = [this](qint64 v) { lines << "totalmax:" + QString::number(v); };
        job.Events.DirectBytes = [this](qint64 v) { lines << "direct:" + QString::number(v); };
    }
    QStringList Of(const QString& kind) const
    {
        QStringList out;
        for (const QString& l : lines)
            if (l.startsWith(kind + ":"))
                out << l.mid(kind.size() + 1);
        return out;
    }
};

// A job with a staging folder, a drive folder and an ISO folder, all inside
// one temporary folder that also holds an "outside" area the rules must never
// touch.
struct JobFixture {
    QTemporaryDir dir;
    TempProgramFolder app;
    RuleContext job;
    EventLog events;
    QString staging, drive, isoFolder, outside;

    explicit JobFixture(const QString& mode = "USB")
    {
        staging = dir.path() + "/staging";
        drive = dir.path() + "/drive";
        isoFolder = dir.path() + "/iso";
        outside = dir.path() + "/outside";
        for (const QString& f : {staging, drive, isoFolder, outside})
            QDir().mkpath(f);
        job.TempFolder = staging;
        job.MountPoint = drive;
        job.JobMode = mode;
        job.FileSystem = "FAT32";
        job.Program = app.Context();
        job.Program.sevenZip = TestSevenZip();
        events.Attach(job);
    }
    QString Root() const { return staging + "/"; }
    QString ErrorLog() const { return QString::fromUtf8(ReadWholeFile(Root() + "error.log")); }
};

// Builds an ISO image of a folder with genisoimage (Rock Ridge and Joliet).
inline void MakeIso(const QString& tree, const QString& iso, const QString& label = "TESTISO")
{
    const ToolResult r = RunTool("genisoimage", {"-quiet", "-R", "-J", "-V", label, "-o", iso, tree});
    ASSERT_TRUE(r.started && r.exitCode == 0) << r.output.toStdString();
}

// Every file and link below a folder with its content, to see that nothing
// outside the allowed places changed.
inline QMap<QString, QByteArray> Snapshot(const QString& folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo fi(p);
        if (fi.isSymLink())
            out[p] = "link:" + fi.symLinkTarget().toUtf8();
        else if (fi.isDir())
            out[p] = "dir";
        else
            out[p] = ReadWholeFile(p);
    }
    return out;
}
