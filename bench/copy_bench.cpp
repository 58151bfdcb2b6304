// A copy of one large file through the build job's copy step (staging
// folder to drive folder, the program's own block copy), timed, with the
// number of events the window's handlers are called with: the cost of the
// job's events next to the copy itself.
#include "builder/createTh.h"
#include "counting_window.h"
#include "core/logs.h"
#include "core/program_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Fills one 1 MiB block with random words once and writes it over and over, so the content repeats
// every MiB; the last write is cut short by qMin, e.g. 2.5 MiB gives writes of 1, 1 and 0.5 MiB.
// Returns false if the open or any write fails.
bool WriteFile(const QString& path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    for (qint64 done = 0; done < bytes; done += block.size())
        if (f.write(block.constData(), qMin<qint64>(block.size(), bytes - done)) < 0)
            return false;
    return true;
}

} // namespace

int CopyBench(qint64 gib)
{
    QTemporaryDir work(QDir::currentPath() + "/velko-copy-bench-XXXXXX");
    const QString appFolder = work.path() + "/app";
    for (const char* d : {"CFG", "log", "tools"})
        QDir().mkpath(appFolder + "/" + d);
    SetLogFolder(appFolder + "/log");
    const ProgramContext program = MakeProgramContext(appFolder);
    const QString staging = work.path() + "/staging";
    const QString drive = work.path() + "/drive";
    QDir().mkpath(staging);
    const QString source = staging + "/big.img";
    fprintf(stderr, "writing %lld GiB...\n", gib);
    // gib << 30 is the size in bytes, e.g. 2 gives 2147483648; the same figure is checked on the
    // drive after each round.
    if (!WriteFile(source, gib << 30)) {
        fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return 1;
    }
    const auto onOk = [](CreateTh&) { return true; };
    const int rounds = 2;
    for (int r = 0; r < rounds; ++r) {
        // The drive is emptied and made again each round, so the second round copies afresh
        // instead of finding the file already there.
        QDir(drive).removeRecursively();
        QDir().mkpath(drive);
        CreateJob what;
        what.JobMode = "USB";
        what.MountPoint = drive;
        what.TempFolder = staging;
        what.FileSystem = "FAT32";
        auto* job = new CreateTh(program, what);
        // Each of the eight steps is replaced by one that returns true at once, so the steps add
        // no work of their own to the round.
        job->JobSteps = {onOk, onOk, onOk, onOk, onOk, onOk, onOk, onOk};
        CountingWindow window;
        job->BindEvents(&window);
        QEventLoop loop;
        QObject::connect(job, &QObject::destroyed, &loop, &QEventLoop::quit);
        // Started just before the job, so both finalAtMs and endMs count from the job's start.
        window.clock.start();
        job->Program.Jobs().Start(job);
        // The loop quits only when the job object is destroyed, so endMs is when the job was
        // freed, later than or equal to the final event.
        loop.exec();
        const qint64 endMs = window.clock.elapsed();
        const bool copied = QFileInfo(drive + "/big.img").size() == (gib << 30);
        QStringList kinds;
        // QMap keeps the handler names sorted, so the list reads the same in every round.
        for (auto it = window.calls.cbegin(); it != window.calls.cend(); ++it)
            kinds << it.key() + " " + QString::number(it.value());
        printf("copy of %lld GiB via CreateTh, round %d: final event after %.2f s, job freed after %.2f s, "
               "%s; deliveries to the window: %lld (%s)\n",
               gib, r + 1, window.finalAtMs / 1000.0, endMs / 1000.0, copied ? "copied whole" : "COPY INCOMPLETE",
               window.all, qPrintable(kinds.join(", ")));
        fflush(stdout);
    }
    return 0;
}
