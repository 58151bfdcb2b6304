// Builds a selection of live images (several hundred MB in all) on the
// direct road and on the staging road, and times plain "7z x" of the same
// images into the same folder in the same run. Prints the times and the
// ratios. The build's fixed pauses stay on and are part of the job times.
#include "builder/boot_files.h"
#include "builder/bootable.h"
#include "builder/build_steps.h"
#include "builder/createTh.h"
#include "builder/createTh_execute.h"
#include "core/catalog_readers.h"
#include "core/logs.h"
#include "core/process.h"
#include "core/program_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {

bool WriteRandom(const QString& path, qint64 bytes)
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
QString MakeImage(const QString& folder, int n, qint64 mib)
{
    const QString tree = folder + QStringLiteral("/tree%1").arg(n);
    WriteRandom(tree + "/live/vmlinuz", 8 << 20);
    WriteRandom(tree + "/live/initrd.img", 24 << 20);
    WriteRandom(tree + "/live/filesystem.squashfs", mib << 20);
    WriteRandom(tree + "/pool/extra.deb", 4 << 20);   // not extracted by the rules
    const QString iso = folder + QStringLiteral("/live%1.iso").arg(n);
    RunTool("genisoimage", {"-quiet", "-r", "-iso-level", "4", "-o", iso, tree});
    QDir(tree).removeRecursively();
    return iso;
}

void Drop(const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

qint64 RunJobTimed(CreateTh* job, bool* success)
{
    QEventLoop loop;
    QObject ctx;
    bool ok = false;
    QObject::connect(job, &CreateTh::OnJobStop, &ctx, [&](bool s) { ok = s; });
    QObject::connect(job, &CreateTh::OnReport, &ctx, [](const QString& t) {
        if (t.contains("error", Qt::CaseInsensitive) || t.contains("Nothing"))
            fprintf(stderr, "  report: %s\n", qPrintable(t));
    });
    QObject::connect(job, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QElapsedTimer t;
    t.start();
    job->start();
    loop.exec();
    const qint64 ms = t.elapsed();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    *success = ok;
    return ms;
}

} // namespace

int CopyBench(qint64 gib);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "copy") == 0)
        return CopyBench(argc > 2 ? QString(argv[2]).toLongLong() : 4);
    const qint64 mib = argc > 1 ? QString(argv[1]).toLongLong() : 120;
    const int images = argc > 2 ? QString(argv[2]).toInt() : 3;

    QTemporaryDir work(QDir::currentPath() + "/velko-bench-XXXXXX");
    const QString assembled = QStringLiteral(VELKO_APPDIR);
    const QString appFolder = work.path() + "/app";
    for (const char* d : {"CFG", "log", "tools", "Temp"})
        QDir().mkpath(appFolder + "/" + d);
    for (const char* n : {"7z", "7z.so", "VELKO_1"})
        QFile::link(assembled + "/" + n, appFolder + "/" + n);
    for (const QString& f : QDir(assembled + "/CFG").entryList({"*.xml", "keys.ini"}, QDir::Files))
        QFile::copy(assembled + "/CFG/" + f, appFolder + "/CFG/" + f);
    SetLogFolder(appFolder + "/log");
    ProgramContext program = MakeProgramContext(appFolder);

    fprintf(stderr, "making %d images of about %lld MiB...\n", images, mib + 36);
    QStringList isos;
    qint64 totalBytes = 0;
    for (int i = 0; i < images; ++i) {
        isos << MakeImage(work.path(), i, mib);
        totalBytes += QFileInfo(isos.last()).size();
    }
    for (const QString& iso : isos)   // the same warm page cache for every contender
        RunTool("cat", {iso});

    const SoftwareList der = LoadBaseCatalog(program);
    const SoftwareList lnx = LoadCatalog(program, "QEB_LNX.xml", der);
    SoftwarePtr model;
    for (const SoftwarePtr& e : lnx)
        if (e->ID == "s-lnx-debian-live-01")
            model = e;
    if (!model) {
        fprintf(stderr, "the shipped catalog has no Debian live entry\n");
        return 1;
    }
    auto selection = [&] {
        SoftwareList l;
        for (int i = 0; i < images; ++i) {
            SoftwarePtr s = CloneSoftware(*model);
            s->ID += QString::number(i);
            s->Name += QString::number(i);
            s->DirEstrazione = QStringLiteral("live%1").arg(i);
            s->IsoPath = work.path() + "/";
            s->IsoFileName = QFileInfo(isos[i]).fileName();
            l << s;
        }
        return l;
    };
    MenuCatalogs cats;
    cats.LNX = lnx;
    cats.DER = der;

    // The drive is a plain folder; the bootable step's system calls are
    // stand-ins (there is no partition to install a loader on).
    const QString drive = work.path() + "/drive";
    bootable::DriveOps ops;
    ops.Sync = [] {};
    ops.Unmount = [](const QString&, const QString&) { return true; };
    ops.Mount = [](const QString&, const QString&, const QString&) { return true; };
    ops.Relabel = [](const QString&, const QString&) { return true; };
    ops.FreeMountDir = [drive] { return drive; };
    ops.RunInstaller = [](const QString&, const QStringList&) { return ToolResult{true, 0, {}}; };
    bootable::SetDriveOps(ops);

    auto job = [&](bool direct) {
        Drop(drive);
        Drop(appFolder + "/Temp");
        CreateJob what;
        what.JobMode = "USB";
        what.MountPoint = drive;
        what.UsbLabel = "VELKO";
        what.Device = what.Partition = "/dev/null-bench";
        what.FileSystem = "FAT32";
        what.IsoList = selection();
        what.TempFolder = appFolder + "/Temp";
        what.DirectExtraction = direct;
        what.EfiMenu = true;
        auto* j = new CreateTh(program, what, true);
        UseProgramBuildSteps(*j, {cats, {}});
        bool ok = false;
        const qint64 ms = RunJobTimed(j, &ok);
        fprintf(stderr, "  %s road: %lld ms (drive %s bootable: the loader step is a stand-in)\n",
                direct ? "direct" : "staging", ms, ok ? "" : "not");
        return ms;
    };
    auto plain = [&] {
        Drop(drive);
        QElapsedTimer t;
        t.start();
        for (const QString& iso : isos)
            RunTool(appFolder + "/7z", {"x", "-y", "-o" + drive, iso});
        const qint64 ms = t.elapsed();
        fprintf(stderr, "  plain 7z x: %lld ms\n", ms);
        return ms;
    };

    // The boot files alone: the payload's members, a fixed cost per job.
    auto bootOnly = [&] {
        Drop(drive);
        bootfiles::BootFilesJob b;
        b.ProgramFolder = appFolder;
        b.BuildRoot = drive + "/";
        b.EfiMenu = true;
        b.FileSystem = "FAT32";
        QElapsedTimer t;
        t.start();
        bootfiles::LayBootFiles(b);
        return t.elapsed();
    };

    fprintf(stderr, "%lld MB in %d images\n", totalBytes / 1000000, images);
    qint64 p = 0, d = 0, s = 0, dn = 0, sn = 0, b = 0;
    const int rounds = 2;
    for (int r = 0; r < rounds; ++r) {
        p += plain();
        buildsteps::SetStepPausesEnabled(true);
        d += job(true);
        s += job(false);
        buildsteps::SetStepPausesEnabled(false);
        dn += job(true);
        sn += job(false);
        b += bootOnly();
    }
    bootable::ResetDriveOps();
    auto line = [&](const char* what, qint64 ms) {
        printf("%-34s %7.2f s  ratio %.2f\n", what, ms / 1000.0 / rounds, double(ms) / double(p));
    };
    printf("images: %d, %lld MB (mean of %d rounds, warm page cache)\n", images, totalBytes / 1000000, rounds);
    printf("%-34s %7.2f s\n", "plain 7z x", p / 1000.0 / rounds);
    line("direct road", d);
    line("staging road", s);
    line("direct road, fixed pauses off", dn);
    line("staging road, fixed pauses off", sn);
    printf("%-34s %7.2f s\n", "of which boot files from VELKO_1", b / 1000.0 / rounds);
    return 0;
}
