// One big file through the download queue of the started program, START to
// the bound row, beside plain "wget -O" of the same file, both from the test
// HTTP server on 127.0.0.1, in turns (plain then queue, queue then plain,
// ...) so that a machine whose load changes meets both alike; prints each
// turn and the median [min-max] of each and of their ratio, with the load. The image test of an
// ISO is timed apart. Also makes the screenshot of the Downloader page with
// two running slots (--screenshot file.png).
// Run: build/bench/velko-downloads-bench [MiB, default 1024] [--turns N, default 5] [--screenshot file.png]
#include "core/program_context.h"
#include "core/tools.h"
#include "mainwindow/controllers/download_controller.h"
#include "bench_stats.h"
#include "local_server.h"
#include "mainwindow/formmain.h"
#include "window_common.h"
#include "window_stall.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {
using bench::SpinUntil;

SoftwareList LinuxEntries(const TFormMain& form, int n)
{
    SoftwareList out;
    for (const SoftwarePtr& e : form.Catalogs().CatalogLNX)
        if (e && out.size() < n)
            out << e;
    return out;
}

void Prepare(const QString& appDir, const QString& isoDir)
{
    IniFile ini(appDir + "/CFG/VELKO.ini");
    ini.WriteString("Settings", "PingHost", "127.0.0.1");
    ini.WriteString("Settings", "ISO_directory", isoDir);
    ini.WriteBool("Download", "repo", true);
    ini.WriteBool("Download", "msgBox", false);
}

void Queue(DownloadController& dl, const SoftwarePtr& entry, const QString& url)
{
    entry->LinkDownload = url;
    dl.DownloadColumnClick(entry, false);
    SpinUntil([&] { return dl.Idle(); });
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qint64 mib = 1024;
    int turns = 5;
    QString screenshot;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--screenshot" && i + 1 < argc)
            screenshot = QString::fromLocal8Bit(argv[++i]);
        else if (QByteArray(argv[i]) == "--turns" && i + 1 < argc)
            turns = std::max(1, QByteArray(argv[++i]).toInt());
        else if (QByteArray(argv[i]).toLongLong() > 0)
            mib = QByteArray(argv[i]).toLongLong();
    }
    QTemporaryDir dir;
    const QString appDir = dir.path() + "/app";
    QDir().mkpath(appDir);
    PrepareProgramFolder(appDir);
    const QString www = dir.path() + "/www";
    QDir().mkpath(www);
    LocalHttpServer server(www, dir.path() + "/requests.log");

    if (!screenshot.isEmpty()) {
        for (const char* name : {"debian-live.iso", "rescue-tools.iso"}) {
            QFile f(www + "/" + name);
            f.open(QIODevice::WriteOnly);
            f.resize(200LL * 1048576);
        }
        Prepare(appDir, dir.path() + "/shots");
        RunProgram(appDir, [&](TFormMain& form) {
            DownloadController& dl = form.Downloads();
            const SoftwareList entries = LinuxEntries(form, 4);
            Queue(dl, entries[0], server.Url("/slow/3000000/debian-live.iso"));
            Queue(dl, entries[1], server.Url("/slow/2000000/rescue-tools.iso"));
            Queue(dl, entries[2], server.Url("/files/debian-live.iso"));
            Queue(dl, entries[3], server.Url("/files/rescue-tools.iso"));
            dl.NumDLChange(2);
            form.findChild<QWidget*>("NumDL")->setProperty("value", 2);
            dl.startDLClick();
            SpinUntil([&] { return !dl.Slot(1).speed.isEmpty() && dl.Slot(0).percent > 3; });
            form.ImageDLClick();
            SettleEvents();
            form.grab().save(screenshot);
            std::printf("screenshot: %s\n", qPrintable(screenshot));
            dl.clearDLClick();
            form.close();
        });
        return 0;
    }

    // The file: zeros, written sparse (the server reads it like any other).
    const QString name = "big.bin";
    {
        QFile f(www + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.resize(mib * 1048576);
    }
    const QString url = server.Url("/files/" + name);

    QElapsedTimer clock;
    QList<double> plain, queued;
    const QString isoDir = dir.path() + "/ISO";
    const QByteArray loadBefore = bench::LoadAverage();
    Prepare(appDir, isoDir);
    RunProgram(appDir, [&](TFormMain& form) {
        DownloadController& dl = form.Downloads();
        const SoftwarePtr entry = LinuxEntries(form, 1).value(0);
        bool bound = false;
        QObject::connect(&dl, &DownloadController::entryBound, [&] { bound = true; });
        const auto plainRun = [&] {
            clock.restart();
            QProcess::execute(QStandardPaths::findExecutable("wget"), {"-q", "-O", dir.path() + "/plain.bin", url});
            const double s = clock.nsecsElapsed() / 1e9;
            QFile::remove(dir.path() + "/plain.bin");
            return s;
        };
        const auto queueRun = [&] {
            // Each turn downloads afresh: the file of the turn before goes.
            QDir(isoDir).removeRecursively();
            QFile::remove(appDir + "/CFG/older");
            entry->IsoPath.clear();
            entry->IsoFileName.clear();
            Queue(dl, entry, url);
            bound = false;
            clock.restart();
            dl.startDLClick();
            SpinUntil([&] { return bound; });
            const double s = clock.nsecsElapsed() / 1e9;
            SpinUntil([&] { return dl.Idle() && !dl.Running(); });
            return s;
        };
        // One fetch untimed first: the first read of the file by the server
        // and the page cache would fall on the first turn alone.
        plainRun();
        for (int turn = 1; turn <= turns; ++turn) {
            // The order moves on each turn.
            if (turn % 2) {
                plain << plainRun();
                queued << queueRun();
            } else {
                queued << queueRun();
                plain << plainRun();
            }
            std::printf("turn %d: plain wget -O %.2f s, queue START to bound row %.2f s, ratio %.3f\n", turn,
                        plain.last(), queued.last(), queued.last() / plain.last());
            std::fflush(stdout);
        }
        form.close();
    });

    // The image test alone, on an ISO of the same size.
    const QString iso = dir.path() + "/image.iso";
    const QString tree = dir.path() + "/tree";
    QDir().mkpath(tree);
    {
        QFile f(tree + "/payload.bin");
        f.open(QIODevice::WriteOnly);
        f.resize(mib * 1048576);
    }
    QProcess::execute("genisoimage", {"-quiet", "-R", "-o", iso, tree});
    ProgramContext ctx;
    ctx.appDir = appDir;
    ctx.sevenZip = QStandardPaths::findExecutable("7z");
    clock.restart();
    const bool good = TestArchive(ctx, iso);
    const double imageTest = clock.nsecsElapsed() / 1e9;

    // The queue's own pauses come after the binding (the next row's wait),
    // so START-to-bound holds none of them.
    std::printf("file: %lld MiB from 127.0.0.1, %d turns, load average %s before, %s after\n", mib, turns,
                loadBefore.constData(), bench::LoadAverage().constData());
    std::printf("plain wget -O:               %s s\n", bench::Show(plain).constData());
    std::printf("queue START to bound row:    %s s (pauses inside: 0.00 s, they come after the binding)\n",
                bench::Show(queued).constData());
    std::printf("ratio queue / plain:         %s\n", bench::Show(bench::Ratios(queued, plain), 3).constData());
    std::printf("image test (7z t) apart:     %.2f s (%s)\n", imageTest, good ? "good" : "failed");
    return 0;
}
