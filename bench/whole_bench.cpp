// Whole build jobs against plain 7z, as whole processes taking turns: each
// build job runs in a child process of this program (catalogs read, every
// job event bound the way the window binds them), next to "7z x" of the
// same images, one after another and all at once (direct road), or those
// followed by "cp -r" of the result to a second folder (staging road). The
// faster of the two is the turn's reference. Prints median and spread of
// the times, of the job's CPU time and of the ratios, with the build's fixed
// pauses and with them switched off, and the load.
#include "builder/boot_files.h"
#include "builder/bootable.h"
#include "builder/build_steps.h"
#include "builder/createTh.h"
#include "builder/createTh_execute.h"
#include "core/catalog_readers.h"
#include "core/logs.h"
#include "core/process.h"
#include "core/program_context.h"
#include "bench_common.h"
#include "bench_program.h"
#include "bench_stats.h"
#include "counting_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {
using namespace bench;

// One selection: images of mib MiB, the job on each road against its
// reference, taking turns.
void Selection(const QString& self, qint64 mib, int images, int turns)
{
    QTemporaryDir holder(QDir::currentPath() + "/velko-bench-XXXXXX");
    const QString work = holder.path();
    ProgramContext program = SetUpProgramFolder(work);
    fprintf(stderr, "making %d images of %lld MiB...\n", images, mib);
    qint64 totalBytes = 0;
    for (int i = 0; i < images; ++i)
        totalBytes += QFileInfo(MakeImage(work, i, mib)).size();
    const QStringList isos = Images(work);
    for (const QString& iso : isos) // the same warm page cache for every contender
        RunTool("cat", {iso});
    const QString drive = work + "/drive", staging = work + "/staging";
    const DriveMount driveMount(drive);
    const QString sevenZip = program.appDir + "/7z";
    // The reference extracts what the job extracts, one image after another
    // or all at once (the job itself overlaps one image's extraction with
    // the last one's installation); the staging road copies the result.
    auto plain = [&](bool copyAfter, bool together) {
        return PlainReference(sevenZip, isos, drive, staging, copyAfter, together);
    };
    struct Run {
        double ms, processMs, cpu;
    };
    // The job's own time (start to end, as the window sees them) comes from
    // the child; the whole process, with its start and catalogs, beside it.
    auto job = [&](bool direct, bool pauses) {
        Drop(drive);
        Drop(work + "/app/Temp");
        const double cpu0 = WaitedChildrenCpuSeconds();
        QElapsedTimer t;
        t.start();
        const ToolResult r = RunTool(self, {direct ? "direct" : "staging", work, pauses ? "1" : "0"}, false);
        const double processMs = double(t.elapsed());
        const QByteArray line = r.output.trimmed();
        bool parsed = false;
        const double ms = line.startsWith("job ") ? line.mid(4).split(' ').value(0).toDouble(&parsed) : 0;
        if (!r.started || r.exitCode != 0 || !parsed)
            fprintf(stderr, "  the %s job failed (%d): %s\n", direct ? "direct" : "staging", r.exitCode,
                    r.output.right(400).constData());
        return Run{parsed ? ms : processMs, processMs, WaitedChildrenCpuSeconds() - cpu0};
    };
    printf("\n%d x %lld MiB (%lld MB of images), %d turns, drive on %s, load before %s\n", images, mib,
           totalBytes / 1000000, turns, driveMount.mounted ? "a tmpfs of its own" : "the work disk",
           LoadAverage().constData());
    for (const bool direct : {true, false}) {
        QList<double> seq, par, ref, j, jn, jp, jnp, jcpu, jncpu, refCpu, r, rn;
        for (int i = 0; i < turns; ++i) {
            // Taking turns: the order moves on each round.
            double ts = 0, tp = 0, cpuSeq = 0;
            Run tj{}, tn{};
            for (int k = 0; k < 4; ++k) {
                switch ((i + k) % 4) {
                case 0: {
                    const double c0 = WaitedChildrenCpuSeconds();
                    ts = plain(!direct, false);
                    cpuSeq = WaitedChildrenCpuSeconds() - c0;
                    break;
                }
                case 1:
                    tp = plain(!direct, true);
                    break;
                case 2:
                    tj = job(direct, true);
                    break;
                default:
                    tn = job(direct, false);
                    break;
                }
            }
            const double best = qMin(ts, tp);
            seq << ts / 1000.0;
            par << tp / 1000.0;
            ref << best / 1000.0;
            refCpu << cpuSeq;
            j << tj.ms / 1000.0;
            jn << tn.ms / 1000.0;
            jp << tj.processMs / 1000.0;
            jnp << tn.processMs / 1000.0;
            jcpu << tj.cpu;
            jncpu << tn.cpu;
            r << tj.ms / qMax(best, 1.0);
            rn << tn.ms / qMax(best, 1.0);
        }
        const char* road = direct ? "direct" : "staging";
        const char* what = direct ? "7z x" : "7z x + cp -r";
        printf("%-8s seconds and ratios: median [min-max]\n", road);
        printf("  %-38s %s  (cpu %s)\n", qPrintable(QString("%1, one image after another").arg(what)),
               Show(seq, 3).constData(), Show(refCpu, 3).constData());
        printf("  %-38s %s\n", qPrintable(QString("%1, all images at once").arg(what)), Show(par, 3).constData());
        printf("  %-38s %s\n", "reference (the faster, turn by turn)", Show(ref, 3).constData());
        printf("  %-38s %s  (cpu %s)\n", "job", Show(j, 3).constData(), Show(jcpu, 3).constData());
        printf("  %-38s %s  (cpu %s)\n", "job, fixed pauses off", Show(jn, 3).constData(), Show(jncpu, 3).constData());
        printf("  %-38s %s\n", "job's whole process", Show(jp, 3).constData());
        printf("  %-38s %s\n", "job's whole process, pauses off", Show(jnp, 3).constData());
        printf("  %-38s %s\n", "ratio job / reference", Show(r).constData());
        printf("  %-38s %s\n", "ratio, fixed pauses off", Show(rn).constData());
        fflush(stdout);
    }
    printf("load after %s\n", LoadAverage().constData());
}

} // namespace

int CopyBench(qint64 gib);
int WindowBuildBench(qint64 mib, int images, int rounds);
int WindowJobsBench(qint64 mib, int rounds);

// velko-bench                      the four selections (1x64, 3x64, 3x512, 3x1024 MiB)
// velko-bench <MiB> <images> [n]   one selection, n turns (5 by default)
//                                  (each also with 7z x of all images at once)
// velko-bench copy [GiB]           one file through the job's copy step
// velko-bench window [MiB] [images] [rounds]   the window's build commands clicked (5 rounds)
// velko-bench window-jobs [MiB] [rounds]       its uninstall, hash, download and burn (5 rounds)
int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "window") == 0)
        return WindowBuildBench(argc > 2 ? QString(argv[2]).toLongLong() : 64, argc > 3 ? QString(argv[3]).toInt() : 3,
                                qMax(argc > 4 ? QString(argv[4]).toInt() : 5, 1));
    if (argc > 1 && qstrcmp(argv[1], "window-jobs") == 0)
        return WindowJobsBench(argc > 2 ? QString(argv[2]).toLongLong() : 64,
                               qMax(argc > 3 ? QString(argv[3]).toInt() : 5, 1));
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "copy") == 0)
        return CopyBench(argc > 2 ? QString(argv[2]).toLongLong() : 4);
    // The jobs run in a program of their own that links what a build job
    // needs and nothing of the window.
    const QString self = QCoreApplication::applicationDirPath() + "/velko-bench-job";
    printf("reference: 7z x of the images (direct) or 7z x and cp -r (staging), the faster of one image\n"
           "after another and all at once; job: a whole build job in its own process, timed from its\n"
           "start to its end as the window sees them (the process's own start and its catalogs apart)\n");
    if (argc > 2) {
        Selection(self, QString(argv[1]).toLongLong(), QString(argv[2]).toInt(),
                  argc > 3 ? QString(argv[3]).toInt() : 5);
        return 0;
    }
    Selection(self, 64, 1, 5);
    Selection(self, 64, 3, 5);
    Selection(self, 512, 3, 5);
    Selection(self, 1024, 3, 5);
    return 0;
}
