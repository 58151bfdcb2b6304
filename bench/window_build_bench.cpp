// The window mode of velko-bench: the program's window, started offscreen
// on a copy of the program folder, gets a selection of live images and its
// "Create USB" (direct road, then the staging road) and "Create ISO" are
// clicked; each is timed from the click to the end of the final handler,
// beside plain "7z x" of the same images (and, for the staging road, "7z x"
// then "cp -r" to the drive) in the same run. Also prints the longest stall
// of the window's event loop (with and without the click's own checks) and
// how many gauge updates the window got for how many progress events the
// job raised. Asserts nothing.
#include "bench_common.h"
#include "builder/bootable.h"
#include "builder/createTh.h"
#include "core/listing.h"
#include "core/logs.h"
#include "core/program_context.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/controllers/startup.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/shape_image.h"
#include "window_common.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QProgressBar>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstdio>

using namespace bench;

namespace {

// Yes to every question, the bench's ISO file in the save dialog.
class BenchPrompts : public QuietPrompts {
public:
    QString isoFile;
    void message(const QString&, const QString&, Severity) override {}
    std::optional<QString> chooseFile(const FileChoice&) override { return isoFile; }
};

struct Clicked {
    double ms = 0;               // click to the end of the final handler
    double clickMs = 0;          // the click's own handler (questions, dialogs)
    double checksMs = 0;         // click to the job's start: the self-tests beside the event loop
    double stallMs = 0;          // longest gap of the event loop after the click returned
    qint64 gaugeUpdates = 0;     // value changes of the window's gauges
    qint64 progressEvents = 0;   // progress events the job raised
    bool ok = false;
};

// Clicks the tool image and runs the event loop until the job's final
// handler has run, measuring the loop's gaps with a 5 ms timer.
Clicked Click(TFormMain& form, const char* image, std::atomic<qint64>& raised)
{
    Clicked c;
    raised = 0;
    qint64 updates = 0;
    QList<QMetaObject::Connection> counted;
    for (const char* gauge : {"ProgressBarF1C", "ProgressBarF2C", "SpazioUSBProgress"})
        counted << QObject::connect(form.findChild<QProgressBar*>(gauge), &QProgressBar::valueChanged,
                                    [&updates] { ++updates; });
    QEventLoop loop;
    std::optional<bool> ended;
    counted << QObject::connect(&form.Build(), &BuildController::jobEnded, &loop, [&](bool ok) {
        ended = ok;
        loop.quit();
    });
    QElapsedTimer clock, gap;
    counted << QObject::connect(&form.Build(), &BuildController::jobStarted, &loop,
                                [&] { c.checksMs = clock.nsecsElapsed() / 1e6; });
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    bool afterClick = false;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (afterClick)
            c.stallMs = std::max(c.stallMs, gap.nsecsElapsed() / 1e6 - 5);
        gap.start();
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        emit form.findChild<TImage*>(image)->clicked();
        c.clickMs = clock.nsecsElapsed() / 1e6;
        // The self-tests come first, beside the event loop; then the job.
        if (!form.Build().Running() && !form.Build().Checking() && !ended) {
            loop.quit();   // refused: nothing started
            return;
        }
        afterClick = true;
        gap.start();
        tick.start();
    });
    loop.exec();
    c.ms = clock.nsecsElapsed() / 1e6;
    tick.stop();
    for (const auto& k : counted)
        QObject::disconnect(k);
    c.ok = ended.value_or(false);
    c.gaugeUpdates = updates;
    c.progressEvents = raised;
    return c;
}

} // namespace

// velko-bench window [MiB per image] [images] [rounds]
int WindowBuildBench(qint64 mib, int images, int rounds)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's connectivity check stays on this machine.
    qputenv("VELKO_PING_HOST", "127.0.0.1");
    static char arg0[] = "velko-bench";
    int argc = 1;
    char* argv[] = {arg0, nullptr};
    QApplication app(argc, argv);

    QTemporaryDir holder(QDir::currentPath() + "/velko-window-bench-XXXXXX");
    const QString work = holder.path();
    const QString appDir = work + "/app";
    QDir().mkpath(appDir);
    PrepareProgramFolder(appDir);
    SetLogFolder(appDir + "/log");
    std::fprintf(stderr, "making %d images of %lld MiB...\n", images, mib);
    QDir().mkpath(work + "/isos");
    QStringList isos;
    qint64 totalBytes = 0;
    for (int i = 0; i < images; ++i) {
        isos << MakeImage(work + "/isos", i, mib);
        totalBytes += QFileInfo(isos.last()).size();
    }
    for (const QString& iso : isos)   // the same warm page cache for every contender
        RunTool("cat", {iso});
    const QString drive = work + "/drive", staging = work + "/staging", isoFile = work + "/out/bench.iso";
    QDir().mkpath(work + "/out");
    const DriveMount driveMount(drive);
    const QString sevenZip = appDir + "/7z";

    // The window, as the program starts it; the drive is the bench's folder,
    // shown mounted from a device of its own, its system calls stand-ins.
    auto prompts = std::make_shared<BenchPrompts>();
    prompts->isoFile = isoFile;
    TFormMain form(MakeProgramContext(appDir, prompts));
    if (!FormCreate(form, QDate::currentDate())) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    form.show();
    SettleEvents();
    ChooseStandInDrive(form, drive, QStringLiteral("/dev/velko-bench"), QStringLiteral("BENC-0001"));
    BuildController& ctl = form.Build();
    // The loader's test would install onto the stand-in partition.
    ctl.SelfTests().Checks.Syslinux = [](const SelfTestJob&, const selftests::SelfTestUi&) { return true; };
    std::atomic<qint64> raised{0};
    ctl.PrepareJob = [&raised](CreateTh& j) {
        for (auto* event : {&j.Events.ItemProgress, &j.Events.TotalProgress, &j.Events.DirectBytes}) {
            auto inner = *event;
            *event = [inner, &raised](qint64 v) {
                ++raised;
                inner(v);
            };
        }
    };
    form.Item("MenuUSBPersistenceOn")->setChecked(false);
    for (QAction* a : {form.Item("MenuUSBShutd"), form.Item("MenuISOShutd")})
        a->setChecked(false);
    SoftwarePtr model;
    for (const SoftwarePtr& e : form.Catalogs.CatalogLNX)
        if (e->ID == "s-lnx-debian-live-01")
            model = e;
    if (!model) {
        std::fprintf(stderr, "the shipped catalog has no Debian live entry\n");
        return 2;
    }
    for (const SoftwarePtr& e : LiveSelection(*model, isos))
        form.Selection().ItemChecked(e, true);

    struct Road {
        const char* name;
        QList<double> plain, plainCp, window, click, checks, stall;
        qint64 updates = 0, events = 0;
        int failed = 0;
    };
    Road roads[3] = {{"USB direct"}, {"USB staging"}, {"ISO"}};
    for (int r = 0; r < rounds; ++r) {
        Drop(drive);
        QElapsedTimer clock;
        clock.start();
        for (const QString& iso : isos)
            TimedRun(sevenZip, {"x", "-y", "-o" + drive, iso});
        const double t = double(clock.elapsed());
        Drop(drive);
        Drop(staging);
        clock.start();
        for (const QString& iso : isos)
            TimedRun(sevenZip, {"x", "-y", "-o" + staging, iso});
        TimedRun("cp", {"-r", staging + "/.", drive});
        const double tCp = double(clock.elapsed());
        Drop(staging);
        for (int k = 0; k < 3; ++k) {
            Road& road = roads[k];
            Drop(drive);
            Drop(appDir + "/Temp");
            QFile::remove(isoFile);
            form.RepeatCopySize = 0;
            form.Item("MenuUSBEstDir")->setChecked(k == 0);
            const Clicked c = Click(form, k == 2 ? "creaISO" : "creaUSB", raised);
            road.plain << t / 1000.0;
            road.plainCp << tCp / 1000.0;
            road.window << c.ms / 1000.0;
            road.click << c.clickMs;
            road.checks << c.checksMs / 1000.0;
            road.stall << c.stallMs;
            road.updates = c.gaugeUpdates;
            road.events = c.progressEvents;
            if (!c.ok)
                ++road.failed;
        }
    }
    std::printf("\n%d x %lld MiB (%lld MB of images), median of %d rounds, drive on %s\n", images, mib,
                totalBytes / 1000000, rounds, driveMount.mounted ? "a tmpfs of its own" : "the work disk");
    std::printf("%-12s %8s %8s %9s %8s %7s %9s %9s %9s %14s\n", "click", "7z x s", "+cp s", "window s", "tests s",
                "ratio", "ratio cp", "click ms", "stall ms", "gauge/events");
    for (const Road& road : roads) {
        QList<double> ratio, ratioCp;
        for (int i = 0; i < road.window.size(); ++i) {
            ratio << road.window[i] / std::max(road.plain[i], 1e-3);
            ratioCp << road.window[i] / std::max(road.plainCp[i], 1e-3);
        }
        double maxStall = 0;
        for (double s : road.stall)
            maxStall = std::max(maxStall, s);
        std::printf("%-12s %8.2f %8.2f %9.2f %8.2f %7.2f %9.2f %9.1f %9.1f %7lld/%-6lld%s\n", road.name,
                    Median(road.plain), Median(road.plainCp), Median(road.window), Median(road.checks), Median(ratio),
                    Median(ratioCp), Median(road.click),
                    maxStall, road.updates, road.events, road.failed ? "  (failed runs!)" : "");
    }
    std::fflush(stdout);
    DropStandInDrive();
    form.close();
    return 0;
}
