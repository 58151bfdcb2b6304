// The window-jobs mode of velko-bench: the window's jobs besides the builds,
// each started as the user starts it on an offscreen window: the uninstall
// of an entry from the built drive (its row double-clicked, the question
// answered yes), the MD5/SHA-1 check of an image (File > Check hash), a
// download from the test HTTP server on 127.0.0.1 (queued from the row's
// popup, START clicked) and a burn on cdrskin's emulated drive (the writer
// searched, ISO > Burn ISO). Prints, for each, the time from the gesture to
// the job's final handler and the longest stall of the window's event loop
// with the handler it was in, once more with another process writing 2 GiB
// to the work disk meanwhile; median [min-max] over the rounds, with the
// load. Asserts nothing.
#include "bench_common.h"
#include "bench_stats.h"
#include "core/ini.h"
#include "core/listing.h"
#include "core/logs.h"
#include "core/machine_seams.h"
#include "core/privileged.h"
#include "core/program_context.h"
#include "local_server.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/controllers/burner_controller.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/download_controller.h"
#include "mainwindow/controllers/hash_controller.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/controllers/startup.h"
#include "mainwindow/controllers/uninstall_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/catalog_block.h"
#include "mainwindow/pages/shape_image.h"
#include "window_common.h"
#include "window_stall.h"

#include <QAction>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace bench;

namespace {

// Runs gesture from the window's loop until sender emits signal (or five
// minutes pass: a job that never ends shows as a failed run).
template <typename Sender, typename Signal>
LoopWatch Watch(Sender* sender, Signal signal, const std::function<bool()>& gesture, bool* timedOut = nullptr)
{
    QEventLoop loop;
    const auto ended = QObject::connect(sender, signal, &loop, [&loop] { loop.quit(); });
    bool late = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        late = true;
        loop.quit();
    });
    guard.start(300000);
    LoopWatch w;
    w.Run(loop, gesture);
    QObject::disconnect(ended);
    if (timedOut)
        *timedOut = late;
    return w;
}

// cdrskin's emulated drive on a file (dev=stdio:FILE): the scan is served
// as cdrskin prints it for a real drive, since emulated drives never show
// in a bus scan; every other call runs for real. cdrskin refuses stdio files
// to root, so as root it runs as nobody, both for the machine's listings and
// behind a stand-in sudo that asks no password. The files lie below /tmp,
// every parent searchable by nobody.
class EmulatedWriter {
public:
    explicit EmulatedWriter(qint64 mib) : dir_(QStringLiteral("/tmp/velko-bench-burner-XXXXXX"))
    {
        QFile::setPermissions(dir_.path(), QFile::Permissions(0x7755));
        WriteRandom(dir_.path() + "/tree/payload.bin", mib << 20);
        image_ = dir_.path() + "/image.iso";
        RunTool("genisoimage", {"-quiet", "-R", "-V", "BENCHBURN", "-o", image_, dir_.path() + "/tree"});
        QDir(dir_.path() + "/tree").removeRecursively();
        Blank();
        QDir(dir_.path()).mkpath("bin");
        const QString sudo = dir_.path() + "/bin/sudo";
        QFile f(sudo);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/bash\n"
                "# sudo -k -n -- true: no password asked; else the command after --\n"
                "while [ $# -gt 0 ] && [ \"$1\" != -- ]; do [ \"$1\" = -n ] && probe=1; shift; done\n"
                "shift\n"
                "[ -n \"$probe\" ] && exit 0\n" +
                (Root() ? QByteArray("exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\" </dev/null\n")
                        : QByteArray("exec \"$@\" </dev/null\n")));
        f.close();
        QFile::setPermissions(sudo, QFile::Permissions(0x7755));
        path_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir_.path() + "/bin:") + path_);
    }
    ~EmulatedWriter()
    {
        qputenv("PATH", path_);
        SetPrivilegedAlwaysSudo(false);
    }
    // The machine's listings answer cdrskin's.
    void Serve(MachineSeams& machine) const
    {
        const QString device = Device();
        machine.listings = [device](const QString& program, const QStringList& args) -> std::optional<QByteArray> {
            if (program != QLatin1String("cdrskin"))
                return std::nullopt;
            if (args.contains(QStringLiteral("-scanbus")))
                return "cdrskin 1.5.4 : limited cdrecord compatibility wrapper for libburn\n"
                       "cdrskin: scanning for devices ...\n"
                       "cdrskin: ... scanning for devices done\n\t" +
                       device.toUtf8() + "\t  0) 'BENCH' 'EMULATED' '0001' Removable CD-ROM\n";
            return RunTool(Root() ? "setpriv" : "/usr/bin/cdrskin", AsNobody({"/usr/bin/cdrskin"}) + args).output;
        };
    }
    static BurnerTool Tool()
    {
        return BurnerTool{QStringLiteral("cdrskin"), {QStringLiteral("--allow_emulated_drives")}};
    }
    QString Image() const { return image_; }
    QString Device() const { return "stdio:" + dir_.path() + "/target.iso"; }
    // An empty target: a blank disc for the next burn.
    void Blank()
    {
        QFile target(dir_.path() + "/target.iso");
        target.open(QIODevice::WriteOnly | QIODevice::Truncate);
        target.close();
        if (Root())
            RunTool("chown", {"-R", "65534:65534", dir_.path()});
    }

private:
    static bool Root() { return ::geteuid() == 0; }
    static QStringList AsNobody(const QStringList& cmd)
    {
        if (!Root())
            return {};
        return QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + cmd;
    }
    QTemporaryDir dir_;
    QString image_;
    QByteArray path_;
};

// One row of the table: every run of one job.
struct JobRow {
    explicit JobRow(const char* n) : name(n) {}
    const char* name;
    QList<double> window, stall, stallWriter;
    double longest = -1, longestWriter = -1;
    QString where, whereWriter;
    int failed = 0;

    void Add(const LoopWatch& w, bool ok, bool writer)
    {
        if (!ok)
            ++failed;
        (writer ? stallWriter : stall) << w.stallMs;
        double& most = writer ? longestWriter : longest;
        if (w.longestEventMs > most) {
            most = w.longestEventMs;
            (writer ? whereWriter : where) = w.where;
        }
        if (!writer)
            window << w.ms;
    }
    void Print() const
    {
        std::printf("%s%s\n", name, failed ? "  (failed runs!)" : "");
        std::printf("  window ms              %s  (gesture to the final handler)\n", Show(window, 1).constData());
        std::printf("  stall ms               %s  longest event %.1f ms: %s\n", Show(stall, 1).constData(), longest,
                    qPrintable(where));
        std::printf("  stall ms, disk writer  %s  longest event %.1f ms: %s\n", Show(stallWriter, 1).constData(),
                    longestWriter, qPrintable(whereWriter));
    }
};

int RowOf(TFormMain& form, CatalogList list, const QString& id)
{
    CatalogListModel* m = form.Tabs().Model(list);
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->Entry(r)->ID == id)
            return r;
    return -1;
}

} // namespace

// velko-bench window-jobs [MiB] [rounds]
int WindowJobsBench(qint64 mib, int rounds)
{
    TimedWindowBench bench(QStringLiteral("velko-window-jobs"));
    const QString work = bench.work, appDir = bench.appDir;
    const QString isoDir = work + "/ISO", www = work + "/www";
    {
        IniFile ini(appDir + "/CFG/VELKO.ini");
        ini.WriteString("Settings", "PingHost", "127.0.0.1");
        ini.WriteString("Settings", "ISO_directory", isoDir);
        ini.WriteInteger("Download", "wait_new", 0);
        ini.WriteBool("Download", "repo", true);
        ini.WriteBool("Download", "msgBox", false);
    }
    std::fprintf(stderr, "making the %lld MiB image, download and disc...\n", mib);
    QDir().mkpath(work + "/isos");
    const QString iso = MakeImage(work + "/isos", 0, mib);
    RunTool("cat", {iso}); // the same warm page cache for every run
    QDir().mkpath(www);
    // An image, so the download's own image test runs as it does for the user.
    QFile::copy(iso, www + "/download.iso");
    LocalHttpServer server(www, work + "/requests.log");
    EmulatedWriter writer(mib);
    const QString drive = work + "/drive";
    const DriveMount driveMount(drive);

    auto prompts = std::make_shared<BenchPrompts>();
    TFormMain form(MakeProgramContext(appDir, prompts));
    if (!StartOnStandInDrive(form, drive))
        return 1;
    form.Item("MenuUSBPersistenceOn")->setChecked(false);
    form.Item("MenuUSBShutd")->setChecked(false);
    form.Item("MenuUSBEstDir")->setChecked(true);
    form.Burner().SetTool(EmulatedWriter::Tool());
    writer.Serve(*form.Program().machine);
    const SoftwareList& linuxEntries = form.Catalogs().CatalogLNX;
    SoftwarePtr live, fetched;
    for (const SoftwarePtr& e : linuxEntries)
        if (e->ID == "s-lnx-debian-live-01")
            live = e;
        else if (!fetched)
            fetched = e;
    if (!live || !fetched) {
        std::fprintf(stderr, "the shipped catalog has no Debian live entry or no second Linux entry\n");
        return 2;
    }
    live->IsoPath = QFileInfo(iso).absolutePath() + "/";
    live->IsoFileName = QFileInfo(iso).fileName();
    form.Selection().ItemChecked(live, true);
    const QString url = server.Url("/files/download.iso");

    // The drive holds a build of the live entry, marked installed as the
    // drive's reading marks it (the stand-in drive is not among the
    // search's records); its row is double-clicked and the question
    // answered yes.
    auto buildAndMark = [&] {
        Drop(drive);
        Drop(appDir + "/Temp");
        form.Build().SetRepeatTarget({});
        Watch(&form.Build(), &BuildController::jobEnded, [&] {
            emit form.findChild<TImage*>("creaUSB")->clicked();
            return form.Build().Running() || form.Build().Checking();
        });
        live->Installed = true;
        form.Tabs().InstalledChanged();
    };
    auto uninstall = [&](bool& ok) {
        std::optional<bool> removed;
        const auto k = QObject::connect(&form.Uninstall(), &UninstallController::jobEnded,
                                        [&removed](bool r) { removed = r; });
        const LoopWatch w = Watch(&form.Uninstall(), &UninstallController::jobEnded, [&] {
            CatalogListBlock* block = form.Block(CatalogList::Linux);
            const QModelIndex source =
                form.Tabs().Model(CatalogList::Linux)->index(RowOf(form, CatalogList::Linux, live->ID), 0);
            emit block->View()->doubleClicked(block->Filter()->mapFromSource(source));
            return form.Uninstall().Running();
        });
        QObject::disconnect(k);
        ok = removed.value_or(false);
        return w;
    };
    auto hash = [&](bool& ok) {
        prompts->file = iso;
        std::optional<HashEnd> end;
        const auto k = QObject::connect(&form.Hashes(), &HashController::jobEnded, [&end](HashEnd e) { end = e; });
        const LoopWatch w = Watch(&form.Hashes(), &HashController::jobEnded, [&] {
            form.Item("MenuFileCheckHash")->trigger();
            return form.Hashes().Running();
        });
        QObject::disconnect(k);
        ok = end == HashEnd::Done;
        return w;
    };
    // Each run downloads afresh into the emptied ISO folder: the entry is
    // queued from its row's popup (the link check waited for), then START.
    DownloadController& dl = form.Downloads();
    auto queue = [&] {
        QDir(isoDir).removeRecursively();
        QFile::remove(appDir + "/CFG/older");
        fetched->IsoPath.clear();
        fetched->IsoFileName.clear();
        fetched->LinkDownload = url;
        form.OpenPopupList(CatalogList::Linux, RowOf(form, CatalogList::Linux, fetched->ID));
        form.Item("PopupDownload")->trigger();
        SpinUntil([&] { return dl.Idle(); });
    };
    auto download = [&](bool& ok) {
        bool late = false;
        const LoopWatch w = Watch(
            &dl, &DownloadController::entryBound,
            [&] {
                form.findChild<QPushButton*>("startDL")->click();
                // START asks whether the machine is online first.
                return dl.Running() || !dl.Idle();
            },
            &late);
        SpinUntil([&] { return dl.Idle() && !dl.Running(); });
        ok = w.started && !late && !fetched->IsoFileName.isEmpty();
        return w;
    };
    // A blank disc each run: the writer searched first (its report and
    // controls as the user sees them), then ISO > Burn ISO.
    auto search = [&] {
        writer.Blank();
        SetPrivilegedAlwaysSudo(true);
        Watch(&form.Burner(), &BurnerController::queryFinished, [&] {
            form.Item("searchBurn")->trigger();
            return form.Burner().Busy();
        });
    };
    auto burn = [&](bool& ok) {
        prompts->file = writer.Image();
        std::optional<BurnOutcome> outcome;
        const auto k = QObject::connect(&form.Burner(), &BurnerController::jobFinished,
                                        [&outcome](const BurnOutcome& o) { outcome = o; });
        const LoopWatch w = Watch(&form.Burner(), &BurnerController::jobFinished, [&] {
            form.Item("BurnISO")->trigger();
            return form.Burner().Busy();
        });
        QObject::disconnect(k);
        SetPrivilegedAlwaysSudo(false);
        ok = outcome && outcome->success;
        if (!ok)
            std::fprintf(stderr, "burn failed: %s\n",
                         outcome ? qPrintable(outcome->error.english) : "it did not start");
        return w;
    };

    // What a job needs before the user's gesture is done before the disk
    // writer starts.
    struct Job {
        JobRow row;
        std::function<void()> prepare;
        std::function<LoopWatch(bool&)> run;
    };
    Job jobs[] = {{JobRow("uninstall (one entry from the built drive)"), buildAndMark, uninstall},
                  {JobRow("hash (File > Check hash of the image)"), [] {}, hash},
                  {JobRow("download (from 127.0.0.1, START to the bound row)"), queue, download},
                  {JobRow("burn (ISO > Burn ISO on the emulated drive)"), search, burn}};
    const QString writerFile = work + "/writer.bin";
    const QString loadBefore = QString::fromUtf8(LoadAverage());
    for (int r = 0; r < rounds; ++r)
        for (Job& job : jobs)
            for (const bool withWriter : {false, true}) {
                job.prepare();
                std::optional<DiskWriter> w;
                if (withWriter)
                    w.emplace(writerFile);
                bool ok = false;
                const LoopWatch watch = job.run(ok);
                w.reset();
                job.row.Add(watch, ok && watch.started, withWriter);
                std::fprintf(stderr, "round %d, %s%s: %.0f ms, stall %.1f ms%s\n", r + 1, job.row.name,
                             withWriter ? ", disk writer" : "", watch.ms, watch.stallMs, ok ? "" : " (failed)");
            }
    std::printf("\nwindow jobs: %lld MiB image, download and disc, %d rounds, drive on %s, load before %s, after %s\n",
                mib, rounds, driveMount.mounted ? "a tmpfs of its own" : "the work disk", qPrintable(loadBefore),
                LoadAverage().constData());
    const QStorageInfo disk(work);
    std::printf("every figure: median [min-max]; the program folder and the 2 GiB writer's file on %s (%s, %s)\n",
                disk.device().constData(), disk.fileSystemType().constData(), qPrintable(disk.rootPath()));
    for (const Job& job : jobs)
        job.row.Print();
    std::fflush(stdout);
    DropStandInDrive(form);
    form.close();
    return 0;
}
