// The window mode of velko-bench: the program's window, started offscreen
// on a copy of the program folder, gets a selection of live images and its
// "Create USB" (direct road, then the staging road) and "Create ISO" are
// clicked; each is timed from the click to the end of the final handler,
// beside plain "7z x" of the same images (and, for the staging road, "7z x"
// then "cp -r" to the drive) in the same run, one image after another and
// all at once, the faster being the reference. Also prints the longest stall
// of the window's event loop and the handler it was in, once more with
// another process writing 2 GiB to the work disk meanwhile, and how many
// gauge updates the window got for how many progress events the job raised.
// Every figure as median [min-max] over the rounds, with the load. Asserts
// nothing.
#include "bench_common.h"
#include "bench_stats.h"
#include "builder/bootable.h"
#include "builder/createTh.h"
#include "core/listing.h"
#include "core/logs.h"
#include "core/program_context.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/formmain_startup.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/shape_image.h"
#include "window_common.h"
#include "window_stall.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QProgressBar>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>

using namespace bench;

namespace {

struct Clicked {
    double ms = 0;             // click to the end of the final handler
    double clickMs = 0;        // the click's own handler (questions, dialogs)
    double checksMs = 0;       // click to the job's start: the self-tests beside the event loop
    double stallMs = 0;        // longest gap of the event loop after the click returned
    double longestEventMs = 0; // the longest single event delivery meanwhile
    QString where;             // and what it was
    qint64 gaugeUpdates = 0;   // value changes of the window's gauges
    qint64 progressEvents = 0; // progress events the job raised
    bool ok = false;
};

// Clicks the tool image and runs the event loop until the job's final
// handler has run.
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
    LoopWatch watch;
    std::optional<bool> ended;
    counted << QObject::connect(&form.Build(), &BuildController::jobEnded, &loop, [&](bool ok) {
        ended = ok;
        loop.quit();
    });
    counted << QObject::connect(&form.Build(), &BuildController::jobStarted, &loop,
                                [&] { c.checksMs = watch.clock.nsecsElapsed() / 1e6; });
    watch.Run(loop, [&] {
        emit form.findChild<TImage*>(image)->clicked();
        // The self-tests come first, beside the event loop; then the job.
        return form.Build().Running() || form.Build().Checking() || ended.has_value();
    });
    for (const auto& k : counted)
        QObject::disconnect(k);
    c.ms = watch.ms;
    c.clickMs = watch.gestureMs;
    c.stallMs = watch.stallMs;
    c.longestEventMs = watch.longestEventMs;
    c.where = watch.where;
    c.ok = ended.value_or(false);
    c.gaugeUpdates = updates;
    c.progressEvents = raised;
    return c;
}

} // namespace

// velko-bench window [MiB per image] [images] [rounds]
int WindowBuildBench(qint64 mib, int images, int rounds)
{
    TimedWindowBench bench(QStringLiteral("velko-window-bench"));
    const QString work = bench.work, appDir = bench.appDir;
    std::fprintf(stderr, "making %d images of %lld MiB...\n", images, mib);
    QDir().mkpath(work + "/isos");
    QStringList isos;
    qint64 totalBytes = 0;
    for (int i = 0; i < images; ++i) {
        isos << MakeImage(work + "/isos", i, mib);
        totalBytes += QFileInfo(isos.last()).size();
    }
    for (const QString& iso : isos) // the same warm page cache for every contender
        RunTool("cat", {iso});
    const QString drive = work + "/drive", staging = work + "/staging", isoFile = work + "/out/bench.iso";
    QDir().mkpath(work + "/out");
    const DriveMount driveMount(drive);
    const QString sevenZip = appDir + "/7z";

    // The bench's ISO file in the save dialog.
    auto prompts = std::make_shared<BenchPrompts>();
    prompts->file = isoFile;
    TFormMain form(MakeProgramContext(appDir, prompts));
    if (!StartOnStandInDrive(form, drive))
        return 1;
    BuildController& ctl = form.Build();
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
    for (const SoftwarePtr& e : form.Catalogs().CatalogLNX)
        if (e->ID == "s-lnx-debian-live-01")
            model = e;
    if (!model) {
        std::fprintf(stderr, "the shipped catalog has no Debian live entry\n");
        return 2;
    }
    for (const SoftwarePtr& e : LiveSelection(*model, isos))
        form.Selection().ItemChecked(e, true);

    struct Road {
        explicit Road(const char* n) : name(n) {}
        const char* name;
        QList<double> plain, plainCp, window, job, beyondJob, click, stall, stallWriter;
        QString where, whereWriter;
        double longest = -1, longestWriter = -1;
        qint64 updates = 0, events = 0;
        int failed = 0;
    };
    const QString writerFile = work + "/writer.bin";
    Road roads[3] = {Road("USB direct"), Road("USB staging"), Road("ISO")};
    const QString loadBefore = QString::fromUtf8(LoadAverage());
    for (int r = 0; r < rounds; ++r) {
        // The reference: the faster of one image after another and all at once.
        const auto reference = [&](bool copy) {
            double best = 0;
            for (const bool together : {r % 2 == 0, r % 2 != 0}) {
                const double t = PlainReference(sevenZip, isos, drive, staging, copy, together);
                best = best > 0 ? qMin(best, t) : t;
            }
            Drop(staging);
            return best;
        };
        const double t = reference(false), tCp = reference(true);
        for (int k = 0; k < 3; ++k) {
            Road& road = roads[k];
            for (const bool writer : {false, true}) {
                Drop(drive);
                Drop(appDir + "/Temp");
                QFile::remove(isoFile);
                form.Build().SetRepeatTarget({});
                form.Item("MenuUSBEstDir")->setChecked(k == 0);
                std::optional<DiskWriter> w;
                if (writer)
                    w.emplace(writerFile);
                const Clicked c = Click(form, k == 2 ? "creaISO" : "creaUSB", raised);
                w.reset();
                if (!c.ok)
                    ++road.failed;
                if (writer) {
                    road.stallWriter << c.stallMs;
                    if (c.longestEventMs > road.longestWriter) {
                        road.longestWriter = c.longestEventMs;
                        road.whereWriter = c.where;
                    }
                    continue;
                }
                road.plain << t / 1000.0;
                road.plainCp << tCp / 1000.0;
                road.window << c.ms / 1000.0;
                road.job << (c.ms - c.checksMs) / 1000.0;
                road.beyondJob << c.checksMs / 1000.0;
                road.click << c.clickMs;
                road.stall << c.stallMs;
                if (c.longestEventMs > road.longest) {
                    road.longest = c.longestEventMs;
                    road.where = c.where;
                }
                road.updates = c.gaugeUpdates;
                road.events = c.progressEvents;
            }
        }
    }
    std::printf("\n%d x %lld MiB (%lld MB of images), %d rounds, drive on %s, load before %s, after %s\n", images, mib,
                totalBytes / 1000000, rounds, driveMount.mounted ? "a tmpfs of its own" : "the work disk",
                qPrintable(loadBefore), LoadAverage().constData());
    std::printf("every figure: median [min-max]; reference: the faster of 7z x one image after another and all at "
                "once\n");
    const QStorageInfo disk(work);
    std::printf("the program folder and the 2 GiB writer's file on %s (%s, %s)\n", disk.device().constData(),
                disk.fileSystemType().constData(), qPrintable(disk.rootPath()));
    for (const Road& road : roads) {
        std::printf("%s%s\n", road.name, road.failed ? "  (failed runs!)" : "");
        std::printf("  7z x s                 %s\n", Show(road.plain).constData());
        std::printf("  7z x + cp -r s         %s\n", Show(road.plainCp).constData());
        std::printf("  window s               %s\n", Show(road.window).constData());
        std::printf("  job s (start to end)   %s\n", Show(road.job).constData());
        std::printf("  window - job s         %s  (click and self-tests, their 100 ms pause in)\n",
                    Show(road.beyondJob).constData());
        std::printf("  ratio                  %s\n", Show(Ratios(road.window, road.plain)).constData());
        std::printf("  ratio cp               %s\n", Show(Ratios(road.window, road.plainCp)).constData());
        std::printf("  click ms               %s\n", Show(road.click, 1).constData());
        std::printf("  stall ms               %s  longest event %.1f ms: %s\n", Show(road.stall, 1).constData(),
                    road.longest, qPrintable(road.where));
        std::printf("  stall ms, disk writer  %s  longest event %.1f ms: %s\n", Show(road.stallWriter, 1).constData(),
                    road.longestWriter, qPrintable(road.whereWriter));
        std::printf("  gauge updates/events   %lld/%lld\n", road.updates, road.events);
    }
    std::fflush(stdout);
    DropStandInDrive(form);
    form.close();
    return 0;
}
