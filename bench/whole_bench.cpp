// Whole build jobs against plain 7z, as whole processes taking turns: each
// build job runs in a child process of this program (catalogs read, every
// job event bound the way the window binds them), next to "7z x" of the
// same images (direct road) or "7z x" followed by "cp -r" of the result to
// a second folder (staging road). Prints the median of the pairs, with the
// build's fixed pauses and with them switched off.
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

// One selection: images of mib MiB, pairs of each road against 7z.
void Selection(const QString& self, qint64 mib, int images, int pairs)
{
    QTemporaryDir holder(QDir::currentPath() + "/velko-bench-XXXXXX");
    const QString work = holder.path();
    ProgramContext program = SetUpProgramFolder(work);
    fprintf(stderr, "making %d images of %lld MiB...\n", images, mib);
    qint64 totalBytes = 0;
    for (int i = 0; i < images; ++i)
        totalBytes += QFileInfo(MakeImage(work, i, mib)).size();
    const QStringList isos = Images(work);
    for (const QString& iso : isos)   // the same warm page cache for every contender
        RunTool("cat", {iso});
    const QString drive = work + "/drive", staging = work + "/staging";
    const DriveMount driveMount(drive);
    const QString sevenZip = program.appDir + "/7z";
    auto plain = [&](bool copyAfter) {
        Drop(drive);
        Drop(staging);
        QElapsedTimer t;
        t.start();
        const QString into = copyAfter ? staging : drive;
        // Each image into a folder of its own, as the job's entries have
        // them: the same bytes land, and cp -r copies all of them.
        for (qsizetype i = 0; i < isos.size(); ++i)
            TimedRun(sevenZip, {"x", "-y", QStringLiteral("-o%1/live%2").arg(into).arg(i), isos[i]});
        if (copyAfter)
            TimedRun("cp", {"-r", staging + "/.", drive});
        return t.elapsed();
    };
    auto job = [&](bool direct, bool pauses) {
        Drop(drive);
        Drop(work + "/app/Temp");
        bool ok = false;
        const qint64 ms = TimedRun(self, {direct ? "direct" : "staging", work, pauses ? "1" : "0"}, &ok);
        if (!ok)
            fprintf(stderr, "  the %s job failed\n", direct ? "direct" : "staging");
        return ms;
    };
    printf("\n%d x %lld MiB (%lld MB of images), median of %d turns, drive on %s\n", images, mib,
           totalBytes / 1000000, pairs, driveMount.mounted ? "a tmpfs of its own" : "the work disk");
    printf("%-8s %12s %12s %12s %9s %12s\n", "road", "plain s", "job s", "job s (np)", "ratio", "ratio (np)");
    for (const bool direct : {true, false}) {
        QList<double> p, j, jn, r, rn;
        for (int i = 0; i < pairs; ++i) {
            // Taking turns: the order moves on each round.
            qint64 tp = 0, tj = 0, tn = 0;
            for (int k = 0; k < 3; ++k) {
                switch ((i + k) % 3) {
                case 0: tp = plain(!direct); break;
                case 1: tj = job(direct, true); break;
                default: tn = job(direct, false); break;
                }
            }
            p << tp / 1000.0;
            j << tj / 1000.0;
            jn << tn / 1000.0;
            r << double(tj) / double(qMax<qint64>(tp, 1));
            rn << double(tn) / double(qMax<qint64>(tp, 1));
        }
        printf("%-8s %12.2f %12.2f %12.2f %9.2f %12.2f\n", direct ? "direct" : "staging", Median(p), Median(j),
               Median(jn), Median(r), Median(rn));
        fflush(stdout);
    }
}

} // namespace

int CopyBench(qint64 gib);
int WindowBuildBench(qint64 mib, int images, int rounds);

// velko-bench                      the three selections (1x64, 3x64, 3x512 MiB)
// velko-bench <MiB> <images> [n]   one selection, n turns (5 by default)
// velko-bench copy [GiB]           one file through the job's copy step
// velko-bench window [MiB] [images] [rounds]   the window's build commands clicked
int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "window") == 0)
        return WindowBuildBench(argc > 2 ? QString(argv[2]).toLongLong() : 64, argc > 3 ? QString(argv[3]).toInt() : 3,
                                argc > 4 ? QString(argv[4]).toInt() : 3);
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "copy") == 0)
        return CopyBench(argc > 2 ? QString(argv[2]).toLongLong() : 4);
    // The jobs run in a program of their own that links what a build job
    // needs and nothing of the window.
    const QString self = QCoreApplication::applicationDirPath() + "/velko-bench-job";
    printf("plain: 7z x of the images (direct) or 7z x and cp -r (staging), one process each;\n"
           "job: a whole build job in its own process; (np): the fixed pauses off\n");
    if (argc > 2) {
        Selection(self, QString(argv[1]).toLongLong(), QString(argv[2]).toInt(), argc > 3 ? QString(argv[3]).toInt() : 5);
        return 0;
    }
    Selection(self, 64, 1, 5);
    Selection(self, 64, 3, 5);
    Selection(self, 512, 3, 5);
    return 0;
}
