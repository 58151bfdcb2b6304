// The burner chain and the burn job with the real cdrskin on a file-backed
// emulated drive: the scan is recorded, every later step runs the tool; the
// privileged steps go through the fake sudo.
#include "core/logs.h"
#include "core/program_context.h"
#include "emulated_burner.h"
#include "fake_sudo.h"
#include "mediatools/burnedTh.h"
#include "mediatools/burner_query.h"
#include "scripted_prompts.h"
#include "window_fixture.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {
const QByteArray kPassword = "s3cret pw;$(x)";

struct Bench {
    FakeSudo sudo{kPassword};
    EmulatedBurner burner;
    QTemporaryDir app;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    ProgramContext ctx;

    Bench()
    {
        EmulatedBurner::Prepare(sudo);
        ctx.appDir = app.path();
        ctx.prompts = prompts;
        ctx.password = std::make_shared<PasswordHolder>();
        ctx.machine = std::make_shared<MachineSeams>();
        burner.Install(ctx);
    }
    // The privileged calls of cdrskin, without the leading "env LC_ALL=C".
    QList<QStringList> ToolCommands() const
    {
        QList<QStringList> out;
        for (QStringList c : sudo.Commands()) {
            while (!c.isEmpty() && QFileInfo(c.first()).fileName() != "cdrskin")
                c.removeFirst();
            if (!c.isEmpty())
                out << c.mid(1);
        }
        return out;
    }
    BurnJob Job(const QString& operation, const QString& image = {}) const
    {
        BurnJob job;
        job.Operation = operation;
        job.IsoPath = image;
        job.Device = burner.Device();
        job.MediaClass = "Unknownclass(profile0xFFFF)";
        job.Speed = "Auto";
        job.Tool = EmulatedBurner::Tool();
        return job;
    }
    struct Run {
        QString report;
        QStringList status;
        QStringList panels;
        BurnOutcome outcome;
    };
    // Runs the job to its end, as the window would see it.
    Run RunJob(const BurnJob& job, bool stopAtOnce = false)
    {
        Run run;
        auto* th = new BurnedTh(ctx, job);
        QObject::connect(th, &BurnedTh::OnReport, [&run](const QString& t) { run.report += t; });
        QObject::connect(th, &BurnedTh::OnStatus, [&run](const QString& t) { run.status << t; });
        QObject::connect(th, &BurnedTh::OnPanel,
                         [&run](const QString& t, int p) { run.panels << QString::number(p) + ":" + t; });
        bool ended = false;
        auto done = [&](const BurnOutcome& o) {
            run.outcome = o;
            ended = true;
        };
        QObject::connect(th, job.IsErase() ? &BurnedTh::OnErased : &BurnedTh::OnBurned, done);
        QSignalSpy destroyed(th, &QObject::destroyed);
        if (stopAtOnce)
            th->Stop();
        ctx.Jobs().Start(th);
        EXPECT_TRUE(destroyed.wait(120000));
        EXPECT_TRUE(ended);
        return run;
    }
};
} // namespace

TEST(BurnerChain, SearchReadsTheEmulatedDriveAndOffersAutoForItsBlankDisc)
{
    Bench b;
    HoldPassword(b.ctx, QString::fromUtf8(kPassword));
    const BurnerQueryResult q = SearchBurner(b.ctx, EmulatedBurner::Tool());
    EXPECT_TRUE(q.search);
    EXPECT_EQ(q.device, b.burner.Device());
    EXPECT_TRUE(q.driveChecked);
    // No "D-RW" line: not confirmed as a writer, vendor and model read all the same.
    EXPECT_FALSE(q.drive.writer);
    EXPECT_EQ(q.drive.vendor, "YOYODYNE");
    EXPECT_EQ(q.drive.model, "WARP DRIVE");
    EXPECT_EQ(q.media.status, "empty");
    EXPECT_TRUE(q.media.erasable);
    EXPECT_FALSE(q.media.hasSize);
    EXPECT_EQ(q.media.mediaClass, "Unknownclass(profile0xFFFF)");
    // list_speeds exits 17 on an emulated drive: the drive's own choice.
    EXPECT_TRUE(q.speedsRead);
    EXPECT_EQ(q.speeds, QStringList{"Auto"});
    const QString report = q.report.join('\n');
    for (const char* text : {" ...Check presence burner:", "'YOYODYNE' 'WARP DRIVE'",
                             " ...Check if CD-Reader is burner:", " Burner not found",
                             " ...Check Media Info:", " Class: Unknownclass(profile0xFFFF)", " Type: stdio",
                             " Disk Is erasable", " Status: empty", " ...Check for burning speed:"})
        EXPECT_TRUE(report.contains(text)) << text;
    // Each device argument is one word "dev=X"; the speeds ran privileged.
    const QString dev = "dev=" + b.burner.Device();
    EXPECT_EQ(b.burner.Calls(), (QList<QStringList>{{"--allow_emulated_drives", "-scanbus"},
                                                    {"--allow_emulated_drives", "-checkdrive", dev},
                                                    {"--allow_emulated_drives", "-media-info", dev}}));
    EXPECT_EQ(b.ToolCommands(), (QList<QStringList>{{"--allow_emulated_drives", "--list_speeds", dev}}));
    EXPECT_TRUE(b.sudo.Passwords().contains(kPassword));
    EXPECT_FALSE(b.sudo.CmdLines().contains("s3cret"));
}

TEST(BurnerChain, NoCdRomLineNoDeviceAndNoFurtherRun)
{
    Bench b;
    b.burner.SetScan(ReadWholeFile(SourceDir() + "/tests/mediatools/fixtures/emulated-scanbus.txt"));
    const BurnerQueryResult q = SearchBurner(b.ctx, EmulatedBurner::Tool());
    EXPECT_TRUE(q.device.isEmpty());
    EXPECT_FALSE(q.driveChecked);
    EXPECT_FALSE(q.mediaRead);
    EXPECT_EQ(b.burner.Calls().size(), 1);
    // An emulated address in the scan of the program's own tool value is refused.
    b.burner.SetScan("\t" + b.burner.Device().toUtf8() + "\t  0) 'A' 'B' 'C' Removable CD-ROM\n");
    const BurnerQueryResult system = SearchBurner(b.ctx, BurnerTool{});
    EXPECT_TRUE(system.device.isEmpty());
    EXPECT_TRUE(system.report.join('\n').contains("Address not used"));
}

TEST(BurnerChain, CancelledPasswordReadsNoSpeeds)
{
    Bench b;
    // No answer queued: the password box is cancelled.
    const BurnerQueryResult q = QueryBurnerMedia(b.ctx, EmulatedBurner::Tool(), b.burner.Device());
    EXPECT_EQ(q.media.status, "empty");
    EXPECT_TRUE(q.refused);
    EXPECT_FALSE(q.speedsRead);
    EXPECT_TRUE(q.speeds.isEmpty());
    EXPECT_TRUE(b.ToolCommands().isEmpty());
    EXPECT_TRUE(AllMessages(*b.prompts).contains("You need sudo password to access!"));
    EXPECT_TRUE(b.prompts->QuitRequests().isEmpty());
}

TEST(BurnedTh, BurnWritesTheImageByteForByteAndRelaysTheToolsOutput)
{
    Bench b;
    HoldPassword(b.ctx, QString::fromUtf8(kPassword));
    const Bench::Run run = b.RunJob(b.Job("burn", b.burner.Image()));
    EXPECT_TRUE(run.outcome.success) << run.report.toStdString();
    EXPECT_EQ(run.outcome.exitCode, 0);
    EXPECT_EQ(ReadWholeFile(b.burner.Target()), ReadWholeFile(b.burner.Image()));
    EXPECT_TRUE(run.report.contains("cdrskin: burning done"));
    EXPECT_TRUE(run.report.endsWith("\nUnknownclass(profile0xFFFF) Burned\n"));
    EXPECT_EQ(run.status, (QStringList{"", "...Start burn disk...", "Finish"}));
    // The status bar's last word is how it ended.
    EXPECT_EQ(run.panels, (QStringList{"1:", "1:Unknownclass(profile0xFFFF) Burned"}));
    // The image path with its blank is one argument; Auto passes no speed.
    const QList<QStringList> calls = b.ToolCommands();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0], (QStringList{"--allow_emulated_drives", "-v", "-dao", "-driveropts=burnfree", "-eject",
                                     "dev=" + b.burner.Device(), b.burner.Image()}));
    EXPECT_TRUE(b.sudo.Passwords().contains(kPassword));
    EXPECT_FALSE(b.sudo.CmdLines().contains("s3cret"));
}

TEST(BurnedTh, FailuresAndRefusalsNeverSayBurned)
{
    struct Case {
        const char* name;
        std::function<BurnJob(Bench&)> job;
        bool toolRuns;
        QString error; // contained in the closing line
    };
    const Case cases[] = {
        {"read-only target",
         [](Bench& b) {
             QFile::setPermissions(b.burner.Target(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
             return b.Job("burn", b.burner.Image());
         },
         true, "Burn failed: cdrskin: FATAL : burning failed."},
        {"image removed after it was chosen",
         [](Bench& b) {
             const QString image = b.burner.MakeImage("gone.iso");
             QFile::remove(image);
             return b.Job("burn", image);
         },
         false, "Burn failed: the image is gone: "},
        {"image is a folder", [](Bench& b) { return b.Job("burn", b.burner.Dir()); }, false,
         "Burn failed: not a readable file"},
        {"no burner",
         [](Bench& b) {
             BurnJob j = b.Job("burn", b.burner.Image());
             j.Device.clear();
             return j;
         },
         false, "Burn failed: no burner was found"},
        {"address not from a scan",
         [](Bench& b) {
             BurnJob j = b.Job("erase");
             j.Tool = BurnerTool{};
             return j;
         },
         false, "Erase failed: not a burner address: stdio:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        HoldPassword(b.ctx, QString::fromUtf8(kPassword));
        const BurnJob job = c.job(b);
        const Bench::Run run = b.RunJob(job);
        EXPECT_FALSE(run.outcome.success);
        EXPECT_TRUE(run.report.contains(c.error)) << run.report.toStdString();
        EXPECT_FALSE(run.report.contains(" Burned"));
        EXPECT_FALSE(run.report.contains(" Erased"));
        EXPECT_EQ(b.ToolCommands().size(), c.toolRuns ? 1 : 0);
        EXPECT_EQ(run.status.value(run.status.size() - 1), "Finish");
        EXPECT_TRUE(run.panels.value(run.panels.size() - 1).startsWith("1:" + c.error))
            << run.panels.value(run.panels.size() - 1).toStdString();
    }
}

TEST(BurnedTh, CancelledPasswordAndStopEndTheJobAsFailed)
{
    {
        Bench b; // no password held and none given
        const Bench::Run run = b.RunJob(b.Job("burn", b.burner.Image()));
        EXPECT_FALSE(run.outcome.success);
        EXPECT_TRUE(run.report.contains("Burn failed: the sudo password was not given"));
        EXPECT_TRUE(b.ToolCommands().isEmpty());
        EXPECT_TRUE(AllMessages(*b.prompts).contains("You need sudo password to access!"));
    }
    {
        Bench b;
        HoldPassword(b.ctx, QString::fromUtf8(kPassword));
        const Bench::Run run = b.RunJob(b.Job("burn", b.burner.Image()), true);
        EXPECT_TRUE(run.outcome.stopped);
        EXPECT_FALSE(run.outcome.success);
        EXPECT_TRUE(run.report.contains("Burn failed: stopped by the user"));
        EXPECT_FALSE(run.report.contains(" Burned"));
        EXPECT_NE(ReadWholeFile(b.burner.Target()), ReadWholeFile(b.burner.Image()));
    }
}

TEST(BurnedTh, EraseRunsBlankMinimalOnTheDevice)
{
    Bench b;
    HoldPassword(b.ctx, QString::fromUtf8(kPassword));
    const Bench::Run run = b.RunJob(b.Job("erase"));
    EXPECT_TRUE(run.outcome.success) << run.report.toStdString();
    EXPECT_TRUE(run.report.endsWith("\nUnknownclass(profile0xFFFF) Erased\n"));
    EXPECT_EQ(run.status, (QStringList{"", "...Start format disk...", "Finish"}));
    EXPECT_EQ(b.ToolCommands(),
              (QList<QStringList>{{"--allow_emulated_drives", "-blank=minimal", "dev=" + b.burner.Device()}}));
}
