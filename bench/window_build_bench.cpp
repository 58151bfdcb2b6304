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
#include "mainwindow/controllers/startup.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/shape_image.h"
#include "window_common.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QMetaEnum>
#include <QProgressBar>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>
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

// The application that times every event it delivers, so the longest stall
// can be named: the stretch between two deliveries' starts or ends is
// charged to the innermost event being delivered then (a nested event loop's
// idle waits are split by its own timer events, so they are never charged
// whole to the event that opened the loop).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool watching = false;
    double longestMs = 0;
    QString where;

    void Reset()
    {
        longestMs = 0;
        where.clear();
        clock_.start();
        last_ = 0;
    }

    bool notify(QObject* receiver, QEvent* e) override
    {
        // Workers' event loops deliver through here too; only the window's
        // own loop is measured.
        if (!watching || QThread::currentThread() != thread())
            return QApplication::notify(receiver, e);
        const char* key = QMetaEnum::fromType<QEvent::Type>().valueToKey(e->type());
        Boundary();
        frames_.push_back(QString::fromLatin1(receiver->metaObject()->className()) +
                          (receiver->objectName().isEmpty() ? QString() : "/" + receiver->objectName()) + " " +
                          (key ? QString::fromLatin1(key) : QString::number(e->type())));
        const bool r = QApplication::notify(receiver, e);
        Boundary();
        frames_.pop_back();
        return r;
    }

private:
    void Boundary()
    {
        const qint64 now = clock_.nsecsElapsed();
        if (!frames_.isEmpty() && (now - last_) / 1e6 > longestMs) {
            longestMs = (now - last_) / 1e6;
            where = frames_.back();
        }
        last_ = now;
    }
    QElapsedTimer clock_;
    qint64 last_ = 0;
    QStringList frames_;
};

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
// handler has run, measuring the loop's gaps with a 5 ms timer.
Clicked Click(TFormMain& form, const char* image, std::atomic<qint64>& raised)
{
    auto* app = static_cast<TimedApplication*>(QCoreApplication::instance());
    app->Reset();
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
            loop.quit(); // refused: nothing started
            return;
        }
        afterClick = true;
        app->watching = true;
        gap.start();
        tick.start();
    });
    loop.exec();
    c.ms = clock.nsecsElapsed() / 1e6;
    app->watching = false;
    c.longestEventMs = app->longestMs;
    c.where = app->where;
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
    TimedApplication app(argc, argv);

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
    for (const QString& iso : isos) // the same warm page cache for every contender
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
    // Another program filling the work disk while the window runs a job.
    const QString writerFile = work + "/writer.bin";
    auto startWriter = [&] {
        auto p = std::make_unique<QProcess>();
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        p->start("dd", {"if=/dev/zero", "of=" + writerFile, "bs=4M", "count=512", "conv=fsync"});
        p->waitForStarted();
        return p;
    };
    auto stopWriter = [&](std::unique_ptr<QProcess> p) {
        p->kill();
        p->waitForFinished(-1);
        QFile::remove(writerFile);
    };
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
                std::unique_ptr<QProcess> w = writer ? startWriter() : nullptr;
                const Clicked c = Click(form, k == 2 ? "creaISO" : "creaUSB", raised);
                if (w)
                    stopWriter(std::move(w));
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
