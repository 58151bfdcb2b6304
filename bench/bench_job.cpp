// One build job in a process of its own, for velko-bench: the images in a
// work folder onto work/drive, every job event bound the way the window
// binds them. It links what a build job needs and nothing of the window, so
// its start costs what the job costs. Its one line on standard output is the
// job's own time, from its start to its end as the window sees them (the
// window has loaded its catalogs long before a click).
//   velko-bench-job direct|staging <work folder> 1|0   (1: the fixed pauses on)
// VELKO_BENCH_TRACE=1 prints each report and panel line with the time the
// job raised it.
#include "builder/bootable.h"
#include "builder/build_steps.h"
#include "builder/createTh.h"
#include "builder/createTh_execute.h"
#include "core/catalog_readers.h"
#include "bench_common.h"
#include "bench_program.h"
#include "counting_window.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>

namespace {
using namespace bench;

// The child: one build job of the images in work onto work/drive, its
// events bound to a stand-in window; exits 0 when the job succeeded.
int RunOneJob(const QString& work, bool direct, bool pauses)
{
    QElapsedTimer setup;
    setup.start();
    ProgramContext program = OpenProgramFolder(work);
    StartToolGuard(QCoreApplication::applicationDirPath()); // as the program does when it starts
    buildsteps::SetStepPausesEnabled(pauses);
    const QStringList isos = Images(work);
    const SoftwareList der = LoadBaseCatalog(program);
    const SoftwareList lnx = LoadCatalog(program, "QEB_LNX.xml", der);
    SoftwarePtr model;
    for (const SoftwarePtr& e : lnx)
        if (e->ID == "s-lnx-debian-live-01")
            model = e;
    if (!model) {
        fprintf(stderr, "the shipped catalog has no Debian live entry\n");
        return 2;
    }
    const SoftwareList selection = LiveSelection(*model, isos);
    MenuCatalogs cats;
    cats.LNX = lnx;
    cats.DER = der;

    const QString drive = work + "/drive";
    bootable::SetDriveOps(StandInDriveOps(drive));

    CreateJob what;
    what.JobMode = "USB";
    what.MountPoint = drive;
    what.UsbLabel = "VELKO";
    what.Device = what.Partition = "/dev/null-bench";
    what.FileSystem = "FAT32";
    what.IsoList = selection;
    what.TempFolder = program.appDir + "/Temp";
    what.DirectExtraction = direct;
    what.EfiMenu = true;
    auto* j = new CreateTh(program, what);
    UseProgramBuildSteps(*j, {cats, {}});
    CountingWindow window;
    j->BindEvents(&window);
    const bool trace = window.trace;
    if (trace) {
        // Stamped where the job raises them: the window sees them in batches.
        const auto stamp = [&window](const char* what, const QString& t) {
            if (!t.trimmed().isEmpty())
                fprintf(stderr, "%8.1f ms %-6s %s\n", window.clock.nsecsElapsed() / 1e6, what,
                        qPrintable(t.left(100).simplified()));
        };
        j->Events.Report = [stamp, next = j->Events.Report](const QString& t) {
            stamp("report", t);
            next(t);
        };
        j->Events.Panel = [stamp, next = j->Events.Panel](const QString& t, int p) {
            stamp("panel", t);
            next(t, p);
        };
        window.trace = false;
    }
    QEventLoop loop;
    QObject::connect(j, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (trace)
        fprintf(stderr, "%8.1f ms setup (program folder, catalogs, job)\n", setup.nsecsElapsed() / 1e6);
    window.clock.start();
    j->Program.Jobs().Start(j);
    loop.exec();
    printf("job %.3f ms\n", window.clock.nsecsElapsed() / 1e6);
    bootable::ResetDriveOps();
    return window.success ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        fprintf(stderr, "usage: velko-bench-job direct|staging <work folder> 1|0\n");
        return 2;
    }
    return RunOneJob(argv[2], qstrcmp(argv[1], "direct") == 0, qstrcmp(argv[3], "1") == 0);
}
