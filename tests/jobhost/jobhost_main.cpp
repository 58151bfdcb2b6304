// The program stand-in that tests kill: it runs what a test asks in a
// process of its own, so a test can end it with SIGKILL at any moment and
// look at what it leaves.
//   velko-test-jobhost spawn <program> [args…]
//       starts one child through the process runner, then waits for it
//   velko-test-jobhost spawn-stay <program> [args…]
//       the same, then prints "ENDED" and runs on until it is killed
//   velko-test-jobhost build direct|staging|iso <work> <image>…
//       one build job of the images (each bound to the catalog entry whose
//       ID is the image's base name before the first ".") from the program
//       folder <work>/app onto the drive folder <work>/drive, or into
//       <work>/out/velko.iso; exits 0 when the job succeeded
//   velko-test-jobhost uninstall <work> <image>
//       removes that image's entry from <work>/drive
// Build and uninstall print every report, status and panel line as the job
// raises it ("report: …", "status: …", "panel: …"), flushed at once, so a
// test can kill the job at a chosen line.
#include "bench_common.h"
#include "bench_program.h"
#include "bootmenu/menu_common.h"
#include "builder/bootable.h"
#include "builder/build_steps.h"
#include "builder/createTh.h"
#include "builder/createTh_execute.h"
#include "builder/uninstall.h"
#include "core/catalog_readers.h"
#include "core/process.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>
#include <unistd.h>

namespace {

void Say(const char* kind, const QString& text)
{
    if (text.trimmed().isEmpty())
        return;
    printf("%s: %s\n", kind, qPrintable(text.simplified()));
    fflush(stdout);
}

MenuCatalogs Catalogs(ProgramContext& program)
{
    MenuCatalogs c;
    c.DER = LoadBaseCatalog(program);
    c.AVR = LoadCatalog(program, "QEB_AVR.xml", c.DER);
    c.UTI = LoadCatalog(program, "QEB_UTI.xml", c.DER);
    c.LNX = LoadCatalog(program, "QEB_LNX.xml", c.DER);
    return c;
}

// The catalog entry named by the image's base name, bound to the image.
SoftwarePtr Bound(const MenuCatalogs& c, const QString& image)
{
    const QFileInfo fi(image);
    const QString id = fi.fileName().section('.', 0, 0);
    for (const SoftwareList* l : {&c.AVR, &c.UTI, &c.LNX})
        for (const SoftwarePtr& e : *l)
            if (e->ID == id) {
                SoftwarePtr s = CloneSoftware(*e);
                s->IsoPath = fi.absolutePath() + "/";
                s->IsoFileName = fi.fileName();
                return s;
            }
    return nullptr;
}

int Build(const QString& road, const QString& work, const QStringList& images)
{
    ProgramContext program = bench::OpenProgramFolder(work);
    buildsteps::SetStepPausesEnabled(false);
    const MenuCatalogs cats = Catalogs(program);
    SoftwareList selection;
    for (const QString& image : images) {
        SoftwarePtr s = Bound(cats, image);
        if (!s) {
            fprintf(stderr, "no catalog entry for %s\n", qPrintable(image));
            return 2;
        }
        selection << s;
    }
    const QString drive = work + "/drive";
    CreateJob what;
    what.IsoList = selection;
    what.TempFolder = program.appDir + "/Temp";
    what.EfiMenu = true;
    if (road == QLatin1String("iso")) {
        what.JobMode = "ISO";
        what.IsoFile = work + "/out/velko.iso";
        QDir().mkpath(work + "/out");
    } else {
        bootable::SetDriveOps(bench::StandInDriveOps(drive));
        what.JobMode = "USB";
        what.MountPoint = drive;
        what.UsbLabel = "VELKO";
        what.Device = what.Partition = "/dev/null-jobhost";
        what.FileSystem = "FAT32";
        what.DirectExtraction = road == QLatin1String("direct");
        what.FreeBytes = 1024.0 * 1024 * 1024;
        what.TotalBytes = 2048.0 * 1024 * 1024;
    }
    auto* j = new CreateTh(program, what);
    UseProgramBuildSteps(*j, {cats, {}});
    // Told on the job's own thread the moment it raises them.
    j->Events.Report = [next = j->Events.Report](const QString& t) {
        Say("report", t);
        next(t);
    };
    j->Events.Status = [next = j->Events.Status](const QString& t) {
        Say("status", t);
        next(t);
    };
    j->Events.Panel = [next = j->Events.Panel](const QString& t, int p) {
        Say("panel", t);
        next(t, p);
    };
    // What the job tells the window (its own lines included), as delivered.
    QObject::connect(
        j, &CreateTh::OnReport, j, [](const QString& t) { Say("told", t); }, Qt::DirectConnection);
    bool success = false;
    QObject::connect(
        j, &CreateTh::OnJobStop, j, [&success](bool s) { success = s; }, Qt::DirectConnection);
    QObject::connect(
        j, &CreateTh::OnPasswordNeeded, j, [] {}, Qt::DirectConnection);
    QEventLoop loop;
    QObject::connect(j, &Job::Ended, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    program.Jobs().Start(j);
    loop.exec();
    Say("end", success ? "success" : "failure");
    return success ? 0 : 1;
}

int Uninstall(const QString& work, const QString& image)
{
    ProgramContext program = bench::OpenProgramFolder(work);
    const MenuCatalogs cats = Catalogs(program);
    UninstallJob job;
    job.Entry = Bound(cats, image);
    if (!job.Entry)
        return 2;
    job.Root = work + "/drive/";
    for (const Rule& r : job.Entry->Rules)
        if (r.Name == "Uninstall")
            job.RuleValues << r.Value;
    job.Menus = MakeRebuildContext(program, work + "/drive");
    job.Menus.catalogs = cats;
    UninstallEvents ev;
    ev.Report = [](const QString& t) { Say("report", t); };
    ev.Status = [](const QString& t) { Say("status", t); };
    ev.Panel = [](const QString& t) { Say("panel", t); };
    const UninstallOutcome out = RunUninstall(job, ev);
    Say("end", out.Removed ? "success" : "failure");
    return out.Removed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool stay = args.value(0) == QLatin1String("spawn-stay");
    if (args.size() >= 2 && (args[0] == QLatin1String("spawn") || stay)) {
        ProcessRunner child;
        child.SetProgram(args[1]);
        child.SetArguments(args.mid(2));
        if (!child.Start())
            return 3;
        printf("STARTED %lld\n", child.Pid());
        fflush(stdout);
        child.ReadAll({});
        if (!stay)
            return 0;
        printf("ENDED\n");
        fflush(stdout);
        for (;;)
            ::pause();
    }
    if (args.size() >= 4 && args[0] == QLatin1String("build"))
        return Build(args[1], args[2], args.mid(3));
    if (args.size() == 3 && args[0] == QLatin1String("uninstall"))
        return Uninstall(args[1], args[2]);
    fprintf(stderr, "usage: velko-test-jobhost spawn|build|uninstall ...\n");
    return 2;
}
