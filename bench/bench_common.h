#pragma once
// What the build benches share: images in the Debian live layout, a drive
// of its own, timed tool runs and medians.
#include "builder/bootable.h"
#include "core/process.h"
#include "core/records.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace bench {

inline bool WriteRandom(const QString& path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < bytes; done += block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        f.write(block.constData(), qMin<qint64>(block.size(), bytes - done));
    }
    return true;
}

// An image in the Debian live layout whose squashfs stand-in is incompressible.
inline QString MakeImage(const QString& folder, int n, qint64 mib)
{
    const QString tree = folder + QStringLiteral("/tree%1").arg(n);
    WriteRandom(tree + "/live/vmlinuz", 8 << 20);
    WriteRandom(tree + "/live/initrd.img", 24 << 20);
    WriteRandom(tree + "/live/filesystem.squashfs", mib << 20);
    WriteRandom(tree + "/pool/extra.deb", 4 << 20); // not extracted by the rules
    const QString iso = folder + QStringLiteral("/live%1.iso").arg(n);
    RunTool("genisoimage", {"-quiet", "-r", "-iso-level", "4", "-o", iso, tree});
    QDir(tree).removeRecursively();
    return iso;
}

// Empties a folder; the folder itself stays (it may be a mount point).
inline void Drop(const QString& folder)
{
    QDir().mkpath(folder);
    QDir dir(folder);
    for (const QFileInfo& fi :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (fi.isDir() && !fi.isSymLink())
            QDir(fi.filePath()).removeRecursively();
        else
            QFile::remove(fi.filePath());
    }
}

// The drive is a tmpfs of its own, mounted for the selection: the job's
// final syncfs then writes out the build's drive and nothing of the rest of
// the machine (other builds' files on the shared disk), and the drive's
// pages cost the same to the job and to "7z x" into it. Without the right
// to mount (not root), the drive stays a folder on the work disk.
struct DriveMount {
    QString folder;
    bool mounted = false;
    explicit DriveMount(const QString& path) : folder(path)
    {
        QDir().mkpath(folder);
        const ToolResult r = RunTool("mount", {"-t", "tmpfs", "-o", "mode=0755", "velko-bench-drive", folder});
        mounted = r.started && r.exitCode == 0;
        if (!mounted)
            fprintf(stderr, "no tmpfs for the drive (%s): the drive is a folder on the work disk\n",
                    qPrintable(QString::fromUtf8(r.output).trimmed()));
    }
    ~DriveMount()
    {
        if (mounted)
            RunTool("umount", {folder});
    }
};

inline qint64 TimedRun(const QString& program, const QStringList& args, bool* ok = nullptr)
{
    QElapsedTimer t;
    t.start();
    const ToolResult r = RunTool(program, args);
    const qint64 ms = t.elapsed();
    if (ok)
        *ok = r.started && r.exitCode == 0;
    if (!r.started || r.exitCode != 0)
        fprintf(stderr, "  %s ended with %d: %s\n", qPrintable(QFileInfo(program).fileName()), r.exitCode,
                qPrintable(QString::fromUtf8(r.output.right(400))));
    return ms;
}

// "7z x" of each image into a folder of its own below into ("live0",
// "live1", ... as the job's entries have them): one image after another, or
// all at once with one process per image. Milliseconds.
inline qint64 PlainExtract(const QString& sevenZip, const QStringList& isos, const QString& into, bool together)
{
    QElapsedTimer t;
    t.start();
    const auto args = [&](qsizetype i) {
        return QStringList{"x", "-y", QStringLiteral("-o%1/live%2").arg(into).arg(i), isos[i]};
    };
    if (!together) {
        for (qsizetype i = 0; i < isos.size(); ++i)
            TimedRun(sevenZip, args(i));
        return t.elapsed();
    }
    std::vector<std::unique_ptr<QProcess>> runs;
    for (qsizetype i = 0; i < isos.size(); ++i) {
        auto p = std::make_unique<QProcess>();
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        p->start(sevenZip, args(i));
        runs.push_back(std::move(p));
    }
    for (auto& p : runs)
        if (!p->waitForFinished(-1) || p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
            fprintf(stderr, "  7z ended with %d\n", p->exitCode());
    return t.elapsed();
}

// The reference of a build: the images extracted onto an emptied drive
// (direct road), or into an emptied staging folder and then copied onto
// the drive with "cp -r" (staging road). Milliseconds.
inline double PlainReference(const QString& sevenZip, const QStringList& isos, const QString& drive,
                             const QString& staging, bool copyAfter, bool together)
{
    Drop(drive);
    Drop(staging);
    QElapsedTimer t;
    t.start();
    PlainExtract(sevenZip, isos, copyAfter ? staging : drive, together);
    if (copyAfter)
        TimedRun("cp", {"-r", staging + "/.", drive});
    return double(t.elapsed());
}

inline double Median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// One entry per image, each a clone of the Debian live entry with an ID,
// name and extraction folder of its own, bound to its image.
inline SoftwareList LiveSelection(const Software& model, const QStringList& isos)
{
    SoftwareList selection;
    for (qsizetype i = 0; i < isos.size(); ++i) {
        SoftwarePtr s = CloneSoftware(model);
        s->ID += QString::number(i);
        s->Name += QString::number(i);
        s->DirEstrazione = QStringLiteral("live%1").arg(i);
        s->IsoPath = QFileInfo(isos[i]).absolutePath() + "/";
        s->IsoFileName = QFileInfo(isos[i]).fileName();
        selection << s;
    }
    return selection;
}

// The drive is a plain folder: the bootable step's system calls are
// stand-ins (there is no partition to install a loader on); the final
// write-out of the drive is the real syncfs.
inline bootable::DriveOps StandInDriveOps(const QString& drive)
{
    bootable::DriveOps ops;
    ops.Sync = [] {};
    ops.SyncFileSystem = bootable::SystemDriveOps({}, MachineSeams{}).SyncFileSystem;
    ops.Unmount = [](const QString&, const QString&) { return true; };
    ops.Mount = [](const QString&, const QString&, const QString&) { return true; };
    ops.Relabel = [](const QString&, const QString&) { return true; };
    ops.FreeMountDir = [drive] { return drive; };
    // The installer's stand-in writes the loader where it was asked to ("-d <dir>").
    ops.RunInstaller = [drive](const QString&, const QStringList& args) {
        const qsizetype d = args.indexOf("-d");
        QFile f(drive + (d >= 0 && d + 1 < args.size() ? args[d + 1] : QString()) + "/ldlinux.sys");
        const bool ok = f.open(QIODevice::WriteOnly) && f.write("stand-in") == 8;
        return ToolResult{true, ok ? 0 : 1, {}};
    };
    return ops;
}

} // namespace bench
