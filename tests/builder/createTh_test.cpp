#include "builder/createTh.h"
#include "builder/createTh_execute.h"
#include "builder/drive_intent.h"
#include "builder/drive_record.h"
#include "builder/staging_marker.h"
#include "builder_testutil.h"
#include "core/ini.h"
#include "ended_run.h"
#include "whole_fixture.h"

#include <QElapsedTimer>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace {
// Stands in for the main window: records each event and the thread it ran on.
class Receiver : public QObject {
    Q_OBJECT
public:
    QStringList events;
    bool offGuiThread = false;
    QElapsedTimer clock; // started with the job
    qint64 finalMs = -1; // when the final event came
    std::function<void()> onFinal;
    void note(const QString& e)
    {
        if (QThread::currentThread() != thread())
            offGuiThread = true;
        events << e;
    }
    void noteFinal(const QString& e)
    {
        note(e);
        finalMs = clock.elapsed();
        if (onFinal)
            onFinal();
    }
public slots:
    void SetStatusText(const QString& t) { note("status:" + t); }
    void SetStatusPanelText(const QString& t, int p) { note(QString("panel%1:%2").arg(p).arg(t)); }
    void AddReportLine(const QString& t) { note("report:" + t); }
    void SetItemProgress(int v) { note("item:" + QString::number(v)); }
    void SetItemMax(int v) { note("itemmax:" + QString::number(v)); }
    void SetTotalProgress(int v) { note("total:" + QString::number(v)); }
    void SetTotalMax(int v) { note("totalmax:" + QString::number(v)); }
    void OnUsbBuilt(bool direct) { noteFinal(QString("usbdone:%1").arg(direct)); }
    void OnIsoBuilt(const QString& f) { noteFinal("isodone:" + f); }
    void OnExtractError() { noteFinal("builderror"); }
    void OnUsbBytesWritten(qint64 v) { note("direct:" + QString::number(v)); }
    void OnJobStarted() { note("jobstart"); }
    void OnJobStopped(bool ok) { note(QString("jobstop:%1").arg(ok)); }
    void AskSudoPassword() { note("password"); }
    void EnableUSBMenu() { note("usbmenu"); }
};

// Starts the job and runs the GUI event loop until it has freed itself.
void RunJob(CreateTh* job, Receiver& r)
{
    job->BindEvents(&r);
    QPointer<CreateTh> alive(job);
    QEventLoop loop;
    QObject::connect(job, &QObject::destroyed, &loop, &QEventLoop::quit);
    r.clock.start();
    job->Program.Jobs().Start(job);
    loop.exec();
    ASSERT_TRUE(alive.isNull());
}

// The last event beginning with prefix before the first one equal to mark
// (or at all, when mark never came).
QString LastBefore(const QStringList& events, const QString& prefix, const QString& mark = QString())
{
    QString last;
    for (const QString& e : events) {
        if (e == mark)
            break;
        if (e.startsWith(prefix))
            last = e;
    }
    return last;
}

// What a job whose content step reported lines shows in the report: those
// lines, then the copy job's.
QStringList ReportsOf(const QStringList& lines)
{
    QStringList out;
    for (const QString& l : lines)
        out << "report:" + l;
    return out << "report:Copy job in progress...";
}

qsizetype Count(const QStringList& events, const QString& prefix)
{
    return std::count_if(events.cbegin(), events.cend(), [&](const QString& e) { return e.startsWith(prefix); });
}

QStringList Finals(const QStringList& events)
{
    QStringList out;
    for (const QString& e : events)
        if (e.startsWith("usbdone") || e.startsWith("isodone") || e == "builderror")
            out << e;
    return out;
}

struct ThreadFixture {
    QTemporaryDir dir;
    TempProgramFolder app;
    QString staging, drive;
    ThreadFixture()
    {
        staging = dir.path() + "/staging";
        drive = dir.path() + "/drive";
        QDir().mkpath(staging);
        QDir().mkpath(drive);
    }
    CreateTh* NewJob(const QString& mode)
    {
        ProgramContext program = app.Context();
        program.sevenZip = TestSevenZip();
        CreateJob what;
        what.JobMode = mode;
        what.TempFolder = staging;
        what.MountPoint = mode == "USB" ? drive : QString();
        what.FileSystem = "FAT32";
        return new CreateTh(program, what);
    }
    static void AllSteps(CreateTh* job, bool lastResult = true)
    {
        auto ok = [](CreateTh&) { return true; };
        job->JobSteps.CopyUsefulSoftware = ok;
        job->JobSteps.CopyExtraFiles = ok;
        job->JobSteps.UpdateSoftwareXml = ok;
        job->JobSteps.BuildSyslinuxMenu = ok;
        job->JobSteps.BuildEfiMenu = ok;
        job->JobSteps.MakeUsbBootable = [lastResult](CreateTh&) { return lastResult; };
        job->JobSteps.BuildIsoImage = [lastResult](CreateTh&) { return lastResult; };
    }
};

TEST(CreateTh, MissingStepsEndWithTheErrorEvent)
{
    ThreadFixture fx;
    Receiver r;
    CreateTh* job = fx.NewJob("USB");
    RunJob(job, r);
    EXPECT_FALSE(r.offGuiThread);
    // The first item value is superseded by the last one unless a batch went
    // over between the two.
    QStringList seen = r.events;
    if (seen.indexOf("item:0") < seen.indexOf("itemmax:100"))
        seen.removeOne("item:0");
    EXPECT_EQ(seen, (QStringList{"jobstart", "report:BuildContent: not available in this version",
                                 "report:Nothing of this build was recorded on the drive; its record and menus "
                                 "are as they were",
                                 "itemmax:100", "item:100", "totalmax:100", "total:100", "jobstop:0", "builderror",
                                 "usbmenu"}));
    EXPECT_FALSE(QFileInfo::exists(fx.drive + "/.disk"));
}

TEST(CreateTh, UsbJobEventsArriveInOrderOnTheReceiversThread)
{
    ThreadFixture fx;
    WriteWholeFile(fx.dir.path() + "/tree/live/vmlinuz", "kernel");
    MakeIso(fx.dir.path() + "/tree", fx.dir.path() + "/live.iso");
    Receiver r;
    CreateTh* job = fx.NewJob("USB");
    ThreadFixture::AllSteps(job);
    job->JobSteps.BuildContent = [&](CreateTh& j) {
        Software e;
        e.IsoPath = fx.dir.path() + "/";
        e.IsoFileName = "live.iso";
        j.ItemSize = 100;
        const bool ok = ExecuteRule(j, e, "Extract", "x|live|distro");
        // A question hands over everything before it: the extraction's
        // last gauge value is shown by then.
        j.Events.AskPassword();
        WriteWholeFile(fx.staging + "/ldlinux.sys", "never copied");
        WriteWholeFile(fx.staging + "/VELKO/LDLINUX.C32", "never copied");
        return ok;
    };
    // Asked again after the copy job: its gauge values are shown by then.
    job->JobSteps.MakeUsbBootable = [](CreateTh& j) {
        j.Events.AskPassword();
        return true;
    };
    RunJob(job, r);
    EXPECT_FALSE(r.offGuiThread);
    EXPECT_EQ(r.events.first(), "jobstart");
    EXPECT_EQ(r.events.mid(r.events.size() - 3), (QStringList{"jobstop:1", "usbdone:0", "usbmenu"}));
    EXPECT_EQ(Finals(r.events), QStringList{"usbdone:0"});
    EXPECT_TRUE(r.events.contains("report: ...Extracting from " + fx.dir.path() + "/live.iso"));
    EXPECT_TRUE(r.events.contains("item:6"));
    EXPECT_EQ(LastBefore(r.events, "item:", "password"), "item:6");
    // The copy job: counts from 0 over every staged file, panel 3 counts
    // down, ldlinux files (indices 0 and 1 here) stay behind.
    EXPECT_TRUE(r.events.contains("report:Copy job in progress..."));
    EXPECT_TRUE(r.events.contains("panel1: ...Copy job in progress..."));
    EXPECT_TRUE(r.events.contains("totalmax:3"));
    EXPECT_TRUE(r.events.contains("status:  ...[ 2/3 ] Copying file vmlinuz"));
    EXPECT_TRUE(r.events.contains("panel3:- 1"));
    EXPECT_EQ(ReadWholeFile(fx.drive + "/distro/live/vmlinuz"), "kernel");
    EXPECT_FALSE(QFileInfo::exists(fx.drive + "/ldlinux.sys"));
    EXPECT_FALSE(QFileInfo::exists(fx.drive + "/VELKO/LDLINUX.C32"));
    EXPECT_EQ(ReadWholeFile(fx.drive + "/.disk/info"), "VELKO\n");
    EXPECT_TRUE(r.events.contains("status: Finish"));
    EXPECT_TRUE(r.events.contains("panel0: Ready"));
}

TEST(CreateTh, IsoJobWritesTheMarkerInStagingAndPassesTheFile)
{
    ThreadFixture fx;
    Receiver r;
    CreateTh* job = fx.NewJob("ISO");
    ThreadFixture::AllSteps(job, false);
    job->IsoFile = fx.dir.path() + "/out.iso";
    job->JobSteps.BuildContent = [](CreateTh&) { return true; };
    job->JobSteps.UpdateSoftwareXml = [](CreateTh&) -> bool { throw std::logic_error("not in an ISO job"); };
    RunJob(job, r);
    EXPECT_EQ(ReadWholeFile(fx.staging + "/.disk/info"), "VELKO\n");
    EXPECT_FALSE(r.events.contains("report:Copy job in progress..."));
    EXPECT_TRUE(r.events.contains("status:ISO not created!"));
    EXPECT_EQ(r.events.mid(r.events.size() - 3),
              (QStringList{"jobstop:0", "isodone:" + fx.dir.path() + "/out.iso", "usbmenu"}));
}

// The IsoHybrid rule's work folder stands while the job runs (the later
// steps find the inner image in it) and goes, with its folder's record, at
// the job's end.
TEST(CreateTh, TheIsoHybridWorkFolderGoesAtTheJobsEnd)
{
    ThreadFixture fx;
    const QString isoFolder = fx.dir.path() + "/iso";
    QDir().mkpath(isoFolder);
    WriteWholeFile(fx.dir.path() + "/outer/images/inner.iso", "inner image");
    MakeIso(fx.dir.path() + "/outer", isoFolder + "/outer.iso", "OUTER");
    Receiver r;
    CreateTh* job = fx.NewJob("ISO");
    ThreadFixture::AllSteps(job);
    job->IsoFile = fx.dir.path() + "/out.iso";
    auto entry = std::make_shared<Software>();
    entry->IsoPath = isoFolder + "/";
    entry->IsoFileName = "outer.iso";
    job->JobSteps.BuildContent = [entry](CreateTh& j) { return ExecuteRule(j, *entry, "IsoHybrid", "x|*"); };
    QByteArray seenAtTheEnd;
    job->JobSteps.BuildIsoImage = [entry, &seenAtTheEnd](CreateTh&) {
        seenAtTheEnd = ReadWholeFile(entry->IsoPath + entry->IsoFileName);
        return true;
    };
    RunJob(job, r);
    EXPECT_EQ(Finals(r.events), QStringList{"isodone:" + fx.dir.path() + "/out.iso"});
    EXPECT_TRUE(entry->IsoPath.startsWith(isoFolder + "/tempFold.velko-")) << entry->IsoPath.toStdString();
    EXPECT_EQ(seenAtTheEnd, "inner image");
    EXPECT_EQ(QDir(isoFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"outer.iso"});
}

TEST(CreateTh, AFaultInAStepStillGivesTheFinalEvent)
{
    ThreadFixture fx;
    Receiver r;
    CreateTh* job = fx.NewJob("USB");
    ThreadFixture::AllSteps(job);
    job->JobSteps.BuildContent = [](CreateTh& j) {
        Software e;
        return ExecuteRule(j, e, "TestoDaSost", "a|b|c"); // one field short
    };
    RunJob(job, r);
    EXPECT_EQ(Finals(r.events), QStringList{"builderror"});
    EXPECT_TRUE(r.events.filter("report:Build stopped: Rule TestoDaSost").size() == 1)
        << r.events.join("\n").toStdString();
    EXPECT_EQ(r.events.mid(r.events.size() - 3), (QStringList{"jobstop:0", "builderror", "usbmenu"}));
}

TEST(CreateTh, AUsbJobWithoutADriveFolderStops)
{
    ThreadFixture fx;
    Receiver r;
    CreateTh* job = fx.NewJob("USB");
    job->MountPoint.clear();
    ThreadFixture::AllSteps(job);
    job->JobSteps.BuildContent = [](CreateTh&) { return true; };
    RunJob(job, r);
    EXPECT_EQ(Finals(r.events), QStringList{"builderror"});
    EXPECT_TRUE(r.events.contains("report:Build stopped: The job has no drive folder"));
}

TEST(CreateTh, RepeatCopySkipsTheContentBuild)
{
    ThreadFixture fx;
    WriteWholeFile(fx.staging + "/old/file.txt", "from the last build");
    Receiver r;
    CreateTh* job = fx.NewJob("USB");
    ThreadFixture::AllSteps(job);
    job->RepeatCopy = true;
    job->StagingToken = WriteStagingMarker(fx.staging);
    job->UsefulList << std::make_shared<Software>();
    job->JobSteps.CopyUsefulSoftware = [](CreateTh&) -> bool { throw std::logic_error("not in a repeat copy"); };
    RunJob(job, r);
    EXPECT_EQ(Finals(r.events), QStringList{"usbdone:0"});
    EXPECT_EQ(ReadWholeFile(fx.drive + "/old/file.txt"), "from the last build");
}

// A repeat copy onto a drive with records of its own: the drive keeps them
// and gains the entries of this selection it did not hold, each path once;
// the first drive's staged records stay out. A tree that changed since its
// build is not copied at all.
TEST(CreateTh, RepeatCopyKeepsTheDrivesOwnRecords)
{
    ThreadFixture fx;
    WriteWholeFile(fx.staging + "/live/vmlinuz", "kernel");
    WriteWholeFile(fx.staging + "/VELKO/_uninstall", "[Folders]\nlive=1\nfirst-only=1\n");
    WriteWholeFile(fx.drive + "/VELKO/_uninstall", "[Folders]\nolder=1\nshared=1\n[held]\nNomeFileISO=h.iso\n");
    WriteWholeFile(fx.drive + "/VELKO/software.xml",
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs><software ID=\"held\"/></ISOs>\n");
    auto entry = [](const char* id, const QString& paths) {
        auto e = std::make_shared<Software>();
        e->ID = id;
        e->Name = id;
        e->Rules = {{"Uninstall", paths}, {"Uninstall", "shared"}};
        return e;
    };
    const QString token = WriteStagingMarker(fx.staging);
    Receiver r;
    CreateTh* job = fx.NewJob("USB");
    ThreadFixture::AllSteps(job);
    job->RepeatCopy = true;
    job->StagingToken = token;
    job->IsoList = {entry("held", "older"), entry("new", "live shared")};
    // The drive's record is the commit point: what it does not name when the
    // job ends is undone.
    job->JobSteps.UpdateSoftwareXml = [](CreateTh& j) {
        SoftwareList entries;
        for (const InstalledEntry& d : j.ToRecord)
            entries << d.Entry;
        return driverecord::UpdateSoftwareXml(j.AppFolder(), entries, {}, j.DriveRoot(), j.TempFolder, StepEventsOf(j))
            .ok;
    };
    RunJob(job, r);
    EXPECT_EQ(Finals(r.events), QStringList{"usbdone:0"});
    EXPECT_EQ(ReadWholeFile(fx.drive + "/live/vmlinuz"), "kernel");
    const IniFile records(fx.drive + "/VELKO/_uninstall");
    EXPECT_EQ(records.ReadSection("Folders"), QStringList({"older", "shared", "live"}));
    EXPECT_EQ(records.ReadString("Folders", "older"), "1");
    EXPECT_EQ(records.ReadString("Folders", "shared"), "2");
    EXPECT_EQ(records.ReadString("Folders", "live"), "1");

    // The tree changed since: nothing is copied.
    WriteWholeFile(fx.staging + "/stray.bin", "x");
    Receiver again;
    CreateTh* second = fx.NewJob("USB");
    ThreadFixture::AllSteps(second);
    second->RepeatCopy = true;
    second->StagingToken = token;
    QDir(fx.drive + "/live").removeRecursively();
    RunJob(second, again);
    EXPECT_EQ(Finals(again.events), QStringList{"builderror"});
    EXPECT_FALSE(QFileInfo::exists(fx.drive + "/live/vmlinuz"));
    EXPECT_FALSE(QFileInfo::exists(fx.drive + "/stray.bin"));
}

// A stop during the copy of the Extra files ends the job with its error
// event: the drive is not made bootable over a half-done copy, the file the
// copy would have replaced stays as it was, and no temp file is left.
TEST(CreateTh, StopDuringACopyEndsTheJobAsStopped)
{
    ThreadFixture fx;
    WriteWholeFile(fx.dir.path() + "/mine/notes.txt", QByteArray(200000, 'n'));
    WriteWholeFile(fx.app.path() + "/CFG/extra.ini",
                   ("[Extra]\npersonal_files=" + fx.dir.path() + "/mine/notes.txt\n").toUtf8());
    WriteWholeFile(fx.staging + "/Extra/notes.txt", "from the last build");
    Receiver r;
    CreateTh* job = fx.NewJob("USB");
    ThreadFixture::AllSteps(job);
    job->RepeatCopy = true;
    job->StagingToken = WriteStagingMarker(fx.staging);
    bool madeBootable = false;
    job->JobSteps.CopyExtraFiles = [](CreateTh& j) {
        j.Stop(); // the user's Stop, seen by the copy's first check
        return driverecord::CopyExtraFiles(j);
    };
    job->JobSteps.MakeUsbBootable = [&](CreateTh&) { return madeBootable = true; };
    RunJob(job, r);
    EXPECT_EQ(Finals(r.events), QStringList{"builderror"});
    EXPECT_TRUE(r.events.contains("jobstop:0"));
    EXPECT_FALSE(madeBootable);
    const QStringList stopped = r.events.filter("notes.txt");
    EXPECT_FALSE(stopped.filter("Stopped while copying").isEmpty()) << r.events.join('\n').toStdString();
    EXPECT_EQ(ReadWholeFile(fx.staging + "/Extra/notes.txt"), "from the last build");
    EXPECT_EQ(QDir(fx.staging + "/Extra").entryList(QDir::Files | QDir::Hidden), QStringList{"notes.txt"});
}

TEST(CreateTh, LargeItemsFitTheGaugeEvents)
{
    ThreadFixture fx;
    Receiver r;
    CreateTh* job = fx.NewJob("USB");
    ThreadFixture::AllSteps(job);
    job->JobSteps.BuildContent = [](CreateTh& j) {
        j.RaiseItemMax(5LL << 30);
        j.RaiseItemProgress(5LL << 30);
        j.RaiseDirectBytes(5LL << 30);
        j.Events.AskPassword(); // delivered before the job's own gauge values supersede them
        return true;
    };
    RunJob(job, r);
    const int i = int(r.events.indexOf(QRegularExpression("itemmax:.*")));
    ASSERT_GE(i, 0);
    const int max = r.events[i].mid(8).toInt();
    EXPECT_GT(max, 0);
    EXPECT_EQ(r.events[i + 1], "item:" + QString::number(max));
    EXPECT_EQ(r.events[i + 2], "direct:" + QString::number(5LL << 30));
}

TEST(CreateTh, PersistenceAsksForThePasswordOnTheGuiThread)
{
    ThreadFixture fx;
    Receiver r;
    CreateTh* job = fx.NewJob("USB");
    bool asked = false;
    job->JobSteps.BuildContent = [&](CreateTh& j) {
        j.Events.AskPassword();
        asked = true;
        return false;
    };
    RunJob(job, r);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(r.events.contains("password"));
    EXPECT_FALSE(r.offGuiThread);
    EXPECT_EQ(Finals(r.events), QStringList{"builderror"});
}
// A copy of 64 MiB moves the item gauge once per 64 KiB block: the window
// gets each gauge at most twenty times a second, every line in order, the
// last values before a question and before the end, the final event last.
TEST(CreateTh, AWholeCopyReachesTheWindowCoalescedAndComplete)
{
    ThreadFixture fx;
    constexpr qint64 Size = 64LL << 20;
    WriteWholeFile(fx.staging + "/big.img", QByteArray(Size, 'v'));
    Receiver r;
    CreateTh* job = fx.NewJob("USB");
    ThreadFixture::AllSteps(job);
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QString("line %1").arg(i);
    job->JobSteps.BuildContent = [&lines](CreateTh& j) {
        for (const QString& l : lines)
            j.RaiseReport(l);
        return true;
    };
    job->JobSteps.MakeUsbBootable = [](CreateTh& j) {
        j.Events.AskPassword();
        return true;
    };
    RunJob(job, r);
    EXPECT_FALSE(r.offGuiThread);
    EXPECT_EQ(QFileInfo(fx.drive + "/big.img").size(), Size);

    EXPECT_EQ(r.events.filter(QRegularExpression("^report:")), ReportsOf(lines));

    const QString size = QString::number(Size);
    EXPECT_EQ(LastBefore(r.events, "itemmax:", "password"), "itemmax:" + size);
    EXPECT_EQ(LastBefore(r.events, "item:", "password"), "item:" + size);
    EXPECT_EQ(LastBefore(r.events, "totalmax:", "password"), "totalmax:1");
    EXPECT_EQ(LastBefore(r.events, "total:", "password"), "total:0");
    for (const QString prefix : {"item:", "itemmax:", "total:", "totalmax:"})
        EXPECT_EQ(LastBefore(r.events, prefix, "jobstop:1"), prefix + "100");
    EXPECT_EQ(r.events.mid(r.events.size() - 3), (QStringList{"jobstop:1", "usbdone:0", "usbmenu"}));

    // Twenty a second over the job, plus the hand-overs at the question and
    // at the end.
    ASSERT_GT(r.finalMs, 0);
    const double seconds = r.finalMs / 1000.0;
    for (const QString prefix : {"item:", "itemmax:", "total:", "totalmax:"})
        EXPECT_LE(Count(r.events, prefix), 20 * seconds + 2) << prefix.toStdString() << " in " << seconds << " s";
}

TEST(CreateTh, TheMainThreadKeepsTickingWhileAJobFloodsItsEvents)
{
    ThreadFixture fx;
    Receiver r;
    CreateTh* job = fx.NewJob("USB");
    ThreadFixture::AllSteps(job);
    std::atomic<int> ticks{0};
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    int ticksInStep = 0;
    qint64 raised = 0;
    job->JobSteps.BuildContent = [&](CreateTh& j) {
        const int from = ticks;
        j.RaiseItemMax(1LL << 40);
        // As many events as the worker can make, until the window's thread
        // has ticked twenty times (the bound only ends a broken run).
        for (; ticks - from < 20 && raised < 200'000'000; ++raised) {
            j.RaiseItemProgress(raised);
            if (raised % 100000 == 0)
                j.RaiseReport(QString("at %1").arg(raised));
        }
        ticksInStep = ticks - from;
        return true;
    };
    RunJob(job, r);
    EXPECT_GE(ticksInStep, 20) << raised << " events raised";
    EXPECT_EQ(Finals(r.events), QStringList{"usbdone:0"});
    EXPECT_EQ(r.events.filter(QRegularExpression("^report:at ")).size(), (raised + 99999) / 100000);
}

TEST(CreateTh, TheWorkerNeverWaitsForTheWindow)
{
    ThreadFixture fx;
    WriteWholeFile(fx.staging + "/file.txt", "staged");
    Receiver r;
    CreateTh* job = fx.NewJob("USB");
    ThreadFixture::AllSteps(job);
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines << QString("line %1").arg(i);
    job->JobSteps.BuildContent = [&lines](CreateTh& j) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            j.RaiseReport(lines[i]);
            j.RaiseTotalProgress(i);
        }
        return true;
    };
    job->BindEvents(&r);
    QPointer<CreateTh> alive(job);
    QEventLoop loop;
    QObject::connect(job, &QObject::destroyed, &loop, &QEventLoop::quit);
    job->Program.Jobs().Start(job);
    // The window's thread runs no event loop until the job has ended (the
    // deadline only keeps a broken run from hanging).
    EXPECT_TRUE(job->Program.Jobs().Wait(job, QDeadlineTimer(120000)));
    EXPECT_TRUE(r.events.isEmpty());
    loop.exec();
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(r.events.filter(QRegularExpression("^report:")), ReportsOf(lines));
    EXPECT_EQ(r.events.first(), "jobstart");
    EXPECT_EQ(r.events.mid(r.events.size() - 3), (QStringList{"jobstop:1", "usbdone:0", "usbmenu"}));
    EXPECT_EQ(ReadWholeFile(fx.drive + "/file.txt"), "staged");
}

// The window's final handler shows a dialog; the thread ends meanwhile. The
// job stays until its last event (EnableUSBMenu) is delivered after it.
TEST(CreateTh, AFinalHandlerWithADialogKeepsTheJobUntilItsEventsAreDelivered)
{
    ThreadFixture fx;
    Receiver r;
    CreateTh* job = fx.NewJob("USB");
    ThreadFixture::AllSteps(job);
    job->JobSteps.BuildContent = [](CreateTh&) { return true; };
    QPointer<CreateTh> watched(job);
    bool freedDuringDialog = false, endedDuringDialog = false;
    r.onFinal = [&] {
        QEventLoop dialog;
        int afterEnd = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
            if (!watched) {
                freedDuringDialog = true;
                dialog.quit();
            } else if (watched->Program.Jobs().Wait(watched, QDeadlineTimer(0)) && ++afterEnd == 10) {
                endedDuringDialog = true;
                dialog.quit();
            }
        });
        poll.start(5);
        dialog.exec();
    };
    RunJob(job, r);
    EXPECT_TRUE(endedDuringDialog);
    EXPECT_FALSE(freedDuringDialog);
    EXPECT_EQ(r.events.mid(r.events.size() - 3), (QStringList{"jobstop:1", "usbdone:0", "usbmenu"}));
}

// Two jobs, each with the context of its own program folder, on two threads
// at once: each reads its own settings and payload and writes into its own
// folder, and neither sees a change the window makes to its context later.
TEST(CreateTh, TwoJobsWithTheirOwnContextsRunAtOnce)
{
    WholeProgramFolder first, second;
    if (!first.HasPayload())
        GTEST_SKIP() << "payload missing";
    struct Side {
        WholeProgramFolder* folder;
        QString loader, marker;
        QStringList finals;
    };
    QList<Side> sides{{&first, "GRUB2", "GRUB_UEFI", {}}, {&second, "REFIND", "REFIND_UEFI", {}}};
    QEventLoop loop;
    int running = 0;
    QList<CreateTh*> jobs;
    for (Side& side : sides) {
        IniFile(side.folder->path() + "/CFG/VELKO.ini").WriteString("Settings", "UEFI", side.loader);
        CreateJob what;
        what.JobMode = "ISO";
        what.TempFolder = side.folder->path() + "/Stage"; // missing: made and remembered by the job
        what.IsoFile = side.folder->path() + "/out.iso";
        what.EfiMenu = true;
        what.FileSystem = "FAT32";
        auto* job = new CreateTh(side.folder->Context(), what);
        UseProgramBuildSteps(*job, {MenuCatalogs{}, {}});
        auto ok = [](CreateTh&) { return true; };
        job->JobSteps.BuildSyslinuxMenu = ok;
        job->JobSteps.BuildEfiMenu = ok;
        job->JobSteps.BuildIsoImage = ok;
        QStringList* finals = &side.finals;
        QObject::connect(job, &CreateTh::OnIsoDone, &loop, [finals](const QString& f) { *finals << "isodone:" + f; });
        QObject::connect(job, &CreateTh::OnBuildError, &loop, [finals] { *finals << "builderror"; });
        QObject::connect(job, &QObject::destroyed, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
        jobs << job;
    }
    for (CreateTh* job : jobs) {
        ++running;
        job->Program.Jobs().Start(job);
    }
    // What the window changes in its own contexts now reaches no running job.
    first.Context().appDir = second.path();
    second.Context().appDir = first.path();
    loop.exec();

    for (const Side& side : sides) {
        const QString root = side.folder->path() + "/Stage/";
        SCOPED_TRACE(side.loader.toStdString());
        EXPECT_EQ(side.finals, QStringList{"isodone:" + side.folder->path() + "/out.iso"});
        EXPECT_TRUE(QFileInfo::exists(root + "efi/boot/" + side.marker));
        EXPECT_TRUE(QFileInfo::exists(root + "VELKO/isolinux.bin"));
        const QString remembered = QString::fromUtf8(ReadWholeFile(side.folder->path() + "/CFG/staging.lst"));
        EXPECT_EQ(remembered.trimmed(), QFileInfo(root).canonicalFilePath());
    }
    EXPECT_FALSE(QFileInfo::exists(first.path() + "/Stage/efi/boot/REFIND_UEFI"));
    EXPECT_FALSE(QFileInfo::exists(second.path() + "/Stage/efi/boot/GRUB_UEFI"));
}

// The job's steps one by one, on a job that is never started: each takes
// the job's record and says how the job goes on.
struct JobStepsTest : ::testing::Test {
    ThreadFixture fx;
    CreateTh* job = nullptr;
    CreateTh::JobRecord rec;
    QStringList lines;

    void Make(const QString& mode)
    {
        delete job;
        job = fx.NewJob(mode);
        job->Events.Report = [this](const QString& t) { lines << t; };
        rec = {};
        rec.Usb = mode == "USB";
        rec.Root = rec.Usb ? job->DriveRoot() : job->MountPoint + "/";
    }
    void SetUp() override { Make("USB"); }
    void TearDown() override { delete job; }
};

TEST_F(JobStepsTest, TheListNamesTheStepsInTheirOrder)
{
    QStringList names;
    for (const CreateTh::JobStep& s : CreateTh::JobStepList())
        names << s.Name;
    EXPECT_EQ(names, (QStringList{"job start", "drive folders", "UEFI loader", "recovery", "staging tree", "content",
                                  "useful software", "Extra files", "copy", "drive record", "syslinux menu", "EFI menu",
                                  "disk marker", "sync", "bootable step", "job end"}));
}

TEST_F(JobStepsTest, DriveFolderThatIsALinkEndsTheJob)
{
    EXPECT_EQ(job->CheckDriveFolders(rec), CreateTh::StepEnd::Next);
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), fx.drive + "/VELKO"));
    EXPECT_EQ(job->CheckDriveFolders(rec), CreateTh::StepEnd::Fail);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("is a link")) << lines[0].toStdString();
}

// Recovery removes what an ended run left in every place a build sweeps (the
// drive's root and its own trees, the staging folder, the ISO's folder) and
// nothing a user's file could be: files and folders named like every
// temporary form stay byte for byte, and those named as earlier versions
// named theirs are named once.
TEST_F(JobStepsTest, RecoveryRemovesOnlyWhatAnEndedRunLeft)
{
    const QStringList lookalikes{"x.velko-abc123", "Y.VELKO-SUMMER", ".velko-ahead-mine/letter.txt",
                                 ".doc.pdf.velko-part"};
    struct Road {
        const char* mode;
        QStringList places; // below the fixture's folder
    };
    // On the drive: its root, the program's own trees, and where the
    // unfinished job's entry was being written ("live", which the drive had
    // before: it stays, only what the killed run left in it goes).
    const QStringList drive{"drive",       "drive/VELKO",     "drive/boot/grub", "drive/efi/boot",
                            "drive/.disk", "drive/Extra/sub", "drive/live",      "drive/live/casper"};
    for (const Road& road : {Road{"USB", drive + QStringList{"staging"}}, Road{"ISO", {"out", "staging"}}}) {
        SCOPED_TRACE(road.mode);
        Make(road.mode);
        job->IsoFile = fx.dir.path() + "/out/made.iso";
        if (road.mode == QLatin1String("USB")) {
            QDir().mkpath(rec.Root + "live/casper");
            ASSERT_TRUE(driveintent::WriteIntent(rec.Root,
                                                 driveintent::MakeIntent(rec.Root, "install", {{"livecd", {"live"}}}),
                                                 nullptr));
        }
        lines.clear();
        EndedRun ended;
        QMap<QString, QByteArray> user;
        for (const QString& place : road.places) {
            const QString folder = fx.dir.path() + "/" + place;
            ended.Record(folder);
            WriteWholeFile(folder + "/" + ended.Name(".made.iso"), "half");
            WriteWholeFile(folder + "/" + ended.Name(".ahead") + "/live/vmlinuz", "k");
            for (const QString& name : lookalikes) {
                const QByteArray bytes = (place + "/" + name).toUtf8();
                WriteWholeFile(folder + "/" + name, bytes);
                user.insert(folder + "/" + name, bytes);
            }
        }
        EXPECT_EQ(job->RecoverDrive(rec), CreateTh::StepEnd::Next);
        for (const QString& place : road.places) {
            const QString folder = fx.dir.path() + "/" + place;
            for (const QString& name :
                 {ended.Name(".made.iso"), ended.Name(".ahead"), runmark::RecordName(ended.token)})
                EXPECT_FALSE(QFileInfo::exists(folder + "/" + name)) << (place + "/" + name).toStdString();
        }
        for (auto it = user.begin(); it != user.end(); ++it)
            EXPECT_EQ(ReadWholeFile(it.key()), it.value()) << it.key().toStdString();
        const QStringList older = lines.filter("named like temporary files of an earlier version");
        ASSERT_EQ(older.size(), 1) << lines.join('\n').toStdString();
        for (const QString& place : road.places)
            for (const char* name : {"/x.velko-abc123", "/.doc.pdf.velko-part"})
                EXPECT_TRUE(older[0].contains(fx.dir.path() + "/" + place + name)) << older[0].toStdString();
        // Each place's two names, the line of earlier versions' names, and on
        // the drive the unfinished entry's.
        const qsizetype undone = road.mode == QLatin1String("USB") ? 1 : 0;
        EXPECT_EQ(lines.size(), 2 * road.places.size() + 1 + undone) << lines.join('\n').toStdString();
        for (const QString& p : user.keys())
            QFile::remove(p);
    }
}

TEST_F(JobStepsTest, RepeatCopyTakesOnlyTheTreeTheLastBuildLeft)
{
    EXPECT_EQ(job->CheckStagingForRepeat(rec), CreateTh::StepEnd::Next); // no repeat copy
    WriteWholeFile(fx.staging + "/VELKO/a", "a");
    const QString token = WriteStagingMarker(fx.staging);
    job->RepeatCopy = true;
    job->StagingToken = token;
    EXPECT_EQ(job->CheckStagingForRepeat(rec), CreateTh::StepEnd::Next);
    EXPECT_FALSE(job->StagingRefused);
    WriteWholeFile(fx.staging + "/VELKO/b", "changed since");
    EXPECT_EQ(job->CheckStagingForRepeat(rec), CreateTh::StepEnd::Fail);
    EXPECT_TRUE(job->StagingRefused);
    EXPECT_EQ(lines.size(), 1);
}

TEST_F(JobStepsTest, DirectBuildRecordsWhatItInstalledWithoutACopy)
{
    job->DirectExtraction = true;
    job->Installed = {InstalledEntry{std::make_shared<Software>(), {}, {}, true}};
    EXPECT_EQ(job->CopyToDrive(rec), CreateTh::StepEnd::Next);
    ASSERT_EQ(job->ToRecord.size(), 1);
    EXPECT_EQ(job->ToRecord[0].Entry, job->Installed[0].Entry);
}

TEST_F(JobStepsTest, DiskMarkerGoesOntoTheDriveOrIntoTheImage)
{
    EXPECT_EQ(job->MarkDisk(rec), CreateTh::StepEnd::Next);
    EXPECT_EQ(ReadWholeFile(fx.drive + "/.disk/info"), "VELKO\n");
    Make("ISO");
    EXPECT_EQ(job->MarkDisk(rec), CreateTh::StepEnd::Next);
    EXPECT_EQ(ReadWholeFile(fx.staging + "/.disk/info"), "VELKO\n");
}

TEST_F(JobStepsTest, StepsThatAreNotThereEndTheJobAsTheirOwnFailure)
{
    struct Case {
        CreateTh::StepEnd (CreateTh::*step)(CreateTh::JobRecord&);
        CreateTh::StepEnd end;
        QString line;
    };
    const QList<Case> cases = {
        {&CreateTh::RunContent, CreateTh::StepEnd::FailAfterDriveWrites, "BuildContent: not available in this version"},
        {&CreateTh::RunExtraFiles, CreateTh::StepEnd::FailAfterDriveWrites,
         "CopyExtraFiles: not available in this version"},
        {&CreateTh::RecordDrive, CreateTh::StepEnd::Fail, "UpdateSoftwareXml: not available in this version"},
        {&CreateTh::RunSyslinuxMenu, CreateTh::StepEnd::Fail, "BuildSyslinuxMenu: not available in this version"},
        {&CreateTh::MakeBootable, CreateTh::StepEnd::Fail, "MakeUsbBootable: not available in this version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        lines.clear();
        EXPECT_EQ((job->*c.step)(rec), c.end);
        EXPECT_EQ(lines, QStringList{c.line});
    }
}
} // namespace

#include "createTh_test.moc"
