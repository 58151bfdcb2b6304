// The sweep at the program's start: what ended runs left in the program
// folder's own folders and in the download folder goes, each name told
// (and in the day log); a live run's names, a user's look-alikes and the
// staging folder (the build's to sweep) stay; the start does not wait.
#include "mainwindow/controllers/start_sweep.h"

#include "core/housekeeping.h"
#include "core/job.h"
#include "core/leftover_sweep.h"
#include "core/logs.h"
#include "core/program_context.h"
#include "core/program_settings.h"
#include "core/tools.h"
#include "downloads/download_worker.h"
#include "downloads/update_package.h"
#include "ended_run.h"
#include "forged_record.h"
#include "mainwindow/controllers/report_tools.h"
#include "second_user.h"
#include "wait_for.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

namespace {
// The start's sweep of the program folder app and the download folder, its
// lines told (in English) and its day log, kept in logs, returned.
QString SweepAtStart(const QString& app, const QString& downloads, const QString& logs, QStringList& told)
{
    const QString previousLog = LogFolder();
    SetLogFolder(logs);
    SweepFolders(StartSweepFolders(app, downloads), [&](const Said& line) { told << line.english; });
    const QString dayLog = QString::fromUtf8(ReadWholeFile(DayLogPath(LogNow())));
    SetLogFolder(previousLog);
    return dayLog;
}
} // namespace

TEST(StartSweep, EndedRunsNamesGoFromEveryFolderTheProgramSavesIntoAndNothingElse)
{
    QTemporaryDir tmp;
    const QString app = tmp.path() + "/app";
    const QString downloads = tmp.path() + "/iso";
    // Where the program saves outside a drive: its folder, CFG (and the
    // credits below it), log, languages, tools (and its folders), the
    // download folder.
    const QStringList swept{app,
                            app + "/CFG",
                            app + "/CFG/Credits",
                            app + "/log",
                            app + "/languages",
                            app + "/tools",
                            app + "/tools/wget",
                            downloads};
    for (const QString& folder : swept + QStringList{app + "/Temp"})
        ASSERT_TRUE(QDir().mkpath(folder));
    EndedRun ended;
    EndedRun live;
    QStringList gone;
    for (const QString& folder : swept) {
        ended.Record(folder);
        gone << folder + "/" + ended.Name("saved.ini");
        WriteWholeFile(gone.last(), "half");
    }
    // A download's unpack folder in the program folder, its archive
    // inside, and one an earlier version left in the download folder.
    gone << app + "/" + ended.Name(".unpack");
    WriteWholeFile(gone.last() + "/2/big.tar", "archive");
    gone << downloads + "/" + ended.Name(".unpack");
    WriteWholeFile(gone.last() + "/1/big.zip", "archive");
    // What stays: a live run's names, a name whose token no record there
    // names, the staging folder's leftovers (a build sweeps it).
    ASSERT_TRUE(live.HoldRecord(downloads));
    const QStringList kept{downloads + "/" + live.Name("other.iso"), app + "/CFG/" + live.Name("VELKO.ini"),
                           app + "/CFG/charger.xml.velko-0123456789abcdef-Ab12Cd",
                           app + "/Temp/" + ended.Name(".a.iso")};
    ended.Record(app + "/Temp");
    for (const QString& path : kept)
        WriteWholeFile(path, "kept");

    QStringList told;
    const QString dayLog = SweepAtStart(app, downloads, tmp.path() + "/log", told);

    for (const QString& path : gone) {
        EXPECT_FALSE(QFileInfo::exists(path)) << qPrintable(path);
        EXPECT_TRUE(told.contains("Left by an ended run, removed: " + path)) << qPrintable(path);
        EXPECT_TRUE(dayLog.contains("Left by an ended run, removed: " + path)) << qPrintable(path);
    }
    for (const QString& folder : swept)
        EXPECT_FALSE(QFileInfo::exists(folder + "/" + runmark::RecordName(ended.token))) << qPrintable(folder);
    for (const QString& path : kept)
        EXPECT_EQ(ReadWholeFile(path), "kept") << qPrintable(path);
    EXPECT_TRUE(QFileInfo::exists(downloads + "/" + runmark::RecordName(live.token)));
    EXPECT_TRUE(QFileInfo::exists(app + "/Temp/" + runmark::RecordName(ended.token)));
}

// The program's own writers outside a drive (settings, a saved report, a
// member look-up, the catalogs' backup, an update's files and the payload's
// rebuild, a download's resume record) record their run in folders the
// start sweep looks in, each of them.
TEST(StartSweep, EveryFolderTheProgramsWritersRecordIsOneTheStartSweepLooksIn)
{
    QTemporaryDir tmp;
    const QString app = QFileInfo(tmp.path()).canonicalFilePath() + "/app";
    const QString downloads = QFileInfo(tmp.path()).canonicalFilePath() + "/iso";
    for (const char* folder : {"/app/CFG", "/app/log", "/app/languages", "/app/tools", "/iso", "/staged/boot"})
        ASSERT_TRUE(QDir().mkpath(tmp.path() + folder));
    const QString sevenZip = QStandardPaths::findExecutable("7z");
    ASSERT_FALSE(sevenZip.isEmpty());
    WriteWholeFile(tmp.path() + "/staged/boot/menu.lst", "menu");
    ASSERT_EQ(QProcess::execute(sevenZip, {"a", "-t7z", "-bd", app + "/VELKO_1.7z", tmp.path() + "/staged/boot"}), 0);
    ASSERT_TRUE(QFile::rename(app + "/VELKO_1.7z", app + "/VELKO_1"));
    for (const char* catalog : {"QEB.xml", "QEB_AVR.xml"})
        WriteWholeFile(app + "/CFG/" + catalog, "<catalog/>");
    ProgramContext ctx = MakeProgramContext(app);
    ctx.sevenZip = sevenZip;
    // Each writer replaces a file of its own: a file that is new is named at
    // once when whole, with no temporary name and so no record.
    for (const char* file : {"/app/CFG/Credits/credits.txt", "/app/languages/velko.de.po", "/iso/x.iso.temp.id"})
        WriteWholeFile(tmp.path() + file, "older");

    ProgramSettings(app).Write(Setting::IsoDirectory, downloads);
    ASSERT_TRUE(SaveReportLines(app + "/log/log_report.txt", {"a report line"}));
    EXPECT_TRUE(ArchiveHasFile(ctx, "menu.lst", app + "/VELKO_1"));
    ASSERT_TRUE(BackupOldFiles(app, sevenZip));
    QList<UpdateStep> steps;
    for (const auto& [target, payload] :
         {std::pair{"CFG/Credits/credits.txt", false}, std::pair{"languages/velko.de.po", false},
          std::pair{"boot/menu.lst", true}}) {
        UpdateStep step;
        step.kind = UpdateStep::Kind::Install;
        step.source = tmp.path() + "/staged/boot/menu.lst";
        step.target = target;
        step.payload = payload;
        steps << step;
    }
    const UpdateOutcome updated = ApplyUpdate(ctx, steps);
    EXPECT_TRUE(updated.failed.isEmpty()) << updated.failed.join(' ').toStdString();
    EXPECT_TRUE(updated.payloadRebuilt) << updated.payloadError.english.toStdString();
    RemoteFileId id;
    id.length = 10;
    ASSERT_TRUE(WriteTempId(downloads + "/x.iso.temp.id", id));

    QStringList recorded;
    for (const QString& folder : runmark::RecordedFolders())
        if (folder.startsWith(QFileInfo(tmp.path()).canonicalFilePath() + "/"))
            recorded << folder;
    for (const char* folder : {"/app", "/app/CFG", "/app/CFG/Credits", "/app/log", "/app/languages", "/iso"})
        EXPECT_TRUE(recorded.contains(QFileInfo(tmp.path()).canonicalFilePath() + folder)) << folder;
    QStringList visited;
    std::mutex lock;
    leftovers::SetVisitHook([&](const QString& folder) {
        const std::lock_guard guard(lock);
        visited << QFileInfo(folder).canonicalFilePath();
    });
    SweepFolders(StartSweepFolders(app, ProgramSettings(app).Read(Setting::IsoDirectory)));
    leftovers::SetVisitHook({});
    for (const QString& folder : recorded)
        EXPECT_TRUE(visited.contains(folder)) << qPrintable(folder);
}

TEST(StartSweep, TheDownloadFolderIsSweptOnceAndOnlyWhenThereIsOne)
{
    const auto paths = [](const QList<SweptFolder>& folders) {
        QStringList out;
        for (const SweptFolder& f : folders)
            out << f.path + (f.below ? " and below" : "");
        return out;
    };
    const QStringList own{"/p", "/p/CFG and below", "/p/log", "/p/languages", "/p/tools and below"};
    EXPECT_EQ(paths(StartSweepFolders("/p/", "")), own);
    EXPECT_EQ(paths(StartSweepFolders("/p", "/p/")), own);
    EXPECT_EQ(paths(StartSweepFolders("/p", "/p/ISO/")), own + QStringList{"/p/ISO"});
    EXPECT_EQ(paths(StartSweepFolders("/p", "/data/isos")), own + QStringList{"/data/isos"});
}

// The window's start hands the sweep to a job and goes on: the sweep's
// first line is held on its own thread while the caller runs on.
TEST(StartSweep, TheStartDoesNotWaitForTheSweep)
{
    QTemporaryDir tmp;
    EndedRun ended;
    ended.Record(tmp.path());
    const QString left = tmp.path() + "/" + ended.Name("a.iso");
    WriteWholeFile(left, "half");
    const ProgramContext program = MakeProgramContext(tmp.path());
    std::atomic_bool release{false};
    std::atomic_bool onOtherThread{false};
    std::atomic_int lines{0};
    QThread* const caller = QThread::currentThread();
    Job* job = StartLeftoverSweep(program, {{tmp.path(), false}}, [&](const Said&) {
        onOtherThread = QThread::currentThread() != caller;
        ++lines;
        const QDeadlineTimer bound(60000);
        while (!release && !bound.hasExpired())
            QThread::msleep(2);
    });
    VELKO_WAIT_FOR(lines == 1, 30000);
    EXPECT_TRUE(onOtherThread);
    // Its record goes only once its name is told.
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/" + runmark::RecordName(ended.token)));
    release = true;
    EXPECT_TRUE(program.Jobs().Wait(job, QDeadlineTimer(60000)));
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/" + runmark::RecordName(ended.token)));
}

// The download folder is a team folder (2775) the other user may write in:
// he forges a record and renames the user's photo folder to a name of its
// token. The start sweep keeps every photo and names his record once, in
// the day log too; what a killed unpack of the user's own left there (its
// folder, which its record lists as the run's own) goes.
TEST(StartSweep, AForgedRecordInATeamDownloadFolderCostsTheUserNothing)
{
    SecondUser other;
    ASSERT_TRUE(other.Valid()) << other.Why();
    QTemporaryDir tmp;
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    const QString app = tmp.path() + "/app";
    const QString downloads = tmp.path() + "/iso";
    for (const char* folder : {"/CFG", "/log", "/languages", "/tools"})
        ASSERT_TRUE(QDir().mkpath(app + folder));
    ASSERT_TRUE(other.TeamFolder(downloads));
    for (int i = 0; i < 20; ++i)
        WriteWholeFile(downloads + QStringLiteral("/Photos/2025/%1.jpg").arg(i), "photo");
    EndedRun killed;
    const QString unpack = downloads + "/" + killed.Name(".unpack");
    WriteWholeFile(unpack + "/1/big.zip", "archive");
    killed.Own(downloads, killed.Name(".unpack"));
    Forgery forged;
    ASSERT_TRUE(forged.Make(other, downloads, "Photos"));

    QStringList told;
    const QString dayLog = SweepAtStart(app, downloads, tmp.path() + "/log", told);

    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ReadWholeFile(forged.renamed + QStringLiteral("/2025/%1.jpg").arg(i)), "photo") << i;
    const QString line = forged.record + ", " + forged.renamed + ", kept: not made by you";
    EXPECT_EQ(told.filter(forged.record).size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(told.contains(line)) << told.join('\n').toStdString();
    EXPECT_EQ(dayLog.count(line), 1);
    EXPECT_FALSE(QFileInfo::exists(unpack));
    EXPECT_TRUE(told.contains("Left by an ended run, removed: " + unpack)) << told.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(downloads + "/" + runmark::RecordName(killed.token)));
}
