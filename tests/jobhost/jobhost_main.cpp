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
//   velko-test-jobhost save <app> <name> sync|plain <bytes> [named]
//       saves <bytes> bytes as <app>/CFG/<name> the way the program saves
//       its settings (sync) or its lists (plain), and stops in the middle
//       of the write: the write passes the file size limit, and the writing
//       thread prints "stuck in the save" and waits to be killed; named: as
//       on a file system without unnamed files (FAT, NFS), every temp file
//       has a name from the start
//   velko-test-jobhost download <app> <folder> <url>
//       one download worker of the program folder <app> into <folder>
//       (system wget, the folder's 7z); prints "end: <outcome>"
// Build and uninstall print every report, status and panel line as the job
// raises it ("report: …", "status: …", "panel: …"), flushed at once, so a
// test can kill the job at a chosen line. A build also prints each folder
// its sweep looks in ("swept: …") and, at its end, each folder it made its
// record in ("recorded: …"), both as canonical paths; on the drive roads,
// at the stand-in unmount, "unmount: <drive>" after a "held at unmount: …"
// line for each of its descriptors open on the drive.
#include "bench_common.h"
#include "bench_program.h"
#include "bootmenu/menu_common.h"
#include "builder/bootable.h"
#include "builder/build_steps.h"
#include "builder/createTh.h"
#include "builder/createTh_execute.h"
#include "builder/uninstall.h"
#include "core/catalog_readers.h"
#include "core/leftover_sweep.h"
#include "core/logs.h"
#include "core/process.h"
#include "core/run_mark.h"
#include "core/write_behind.h"
#include "downloads/download_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QStandardPaths>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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

// This process's descriptors open on something below folder.
QStringList OpenBelow(const QString& folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    QStringList open;
    for (const QFileInfo& fd :
         QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (const QString target = fd.symLinkTarget(); target == root || target.startsWith(root + '/'))
            open << fd.fileName() + ' ' + target;
    return open;
}

int Build(const QString& road, const QString& work, const QStringList& images)
{
    leftovers::SetVisitHook([](const QString& folder) { Say("swept", QFileInfo(folder).canonicalFilePath()); });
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
        bootable::DriveOps ops = bench::StandInDriveOps(drive);
        ops.Unmount = [drive, next = ops.Unmount](const QString& mountPoint, const QString& device) {
            for (const QString& open : OpenBelow(drive))
                Say("held at unmount", open);
            Say("unmount", drive);
            return next(mountPoint, device);
        };
        bootable::SetDriveOps(ops);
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
    for (const QString& folder : runmark::RecordedFolders())
        Say("recorded", folder);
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

void StuckInTheSave(int)
{
    static const char line[] = "stuck in the save\n";
    if (::write(STDOUT_FILENO, line, sizeof line - 1) < 0)
        _exit(5);
    for (;;)
        ::pause();
}

// Every open that asks for an unnamed file (O_TMPFILE) is refused as a file
// system without them refuses it (EOPNOTSUPP): the process's temp files
// then get names, as they do on FAT or NFS.
bool RefuseUnnamedFiles()
{
    constexpr __u32 unnamed = __O_TMPFILE;
    constexpr __u32 refuse = SECCOMP_RET_ERRNO | EOPNOTSUPP;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, unnamed),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unnamed, 5, 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, unnamed),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unnamed, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, refuse),
    };
    const sock_fprog program{sizeof filter / sizeof filter[0], filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}

int SaveHeld(const QString& app, const QString& name, bool sync, qint64 bytes, bool named)
{
    SetLogFolder(app + "/log");
    if (named && !RefuseUnnamedFiles())
        return 3;
    struct sigaction stuck {};
    stuck.sa_handler = StuckInTheSave;
    ::sigaction(SIGXFSZ, &stuck, nullptr);
    const rlimit limit{rlim_t(bytes / 2), rlim_t(bytes / 2)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;
    writebehind::Save(app + "/CFG/" + name, QByteArray(bytes, 'x'), sync);
    return 4; // the save was not stopped
}

int Download(const QString& app, const QString& folder, const QString& url)
{
    SetLogFolder(app + "/log");
    DownloadJob job;
    job.id = "k-1";
    job.name = "Killed";
    job.catalogFile = "QEB_LNX.xml";
    job.link = url;
    job.destDir = folder;
    job.wget = QStandardPaths::findExecutable("wget");
    job.program = MakeProgramContext(app);
    QEventLoop loop;
    DownloadSink sink;
    sink.ended = [&loop](const DownloadResult& r) {
        Say("end", QString::number(int(r.outcome)));
        loop.quit();
    };
    job.program.Jobs().Start(new TDownload(job, sink));
    loop.exec();
    return 0;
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
    if ((args.size() == 5 || args.size() == 6) && args[0] == QLatin1String("save"))
        return SaveHeld(args[1], args[2], args[3] == QLatin1String("sync"), args[4].toLongLong(),
                        args.value(5) == QLatin1String("named"));
    if (args.size() == 4 && args[0] == QLatin1String("download"))
        return Download(args[1], args[2], args[3]);
    fprintf(stderr, "usage: velko-test-jobhost spawn|build|uninstall|save|download ...\n");
    return 2;
}
