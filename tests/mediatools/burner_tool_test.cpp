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
#include "second_user.h"
#include "window_fixture.h"

#include <QSignalSpy>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
    // The tool reads the image from its standard input, its size given;
    // Auto passes no speed. The image's path never reaches the tool.
    const QList<QStringList> calls = b.ToolCommands();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0], (QStringList{"--allow_emulated_drives", "-v", "-dao", "-driveropts=burnfree", "-eject",
                                     "dev=" + b.burner.Device(),
                                     "tsize=" + QString::number(QFileInfo(b.burner.Image()).size()), "-"}));
    EXPECT_FALSE(b.sudo.CmdLines().contains(QFileInfo(b.burner.Image()).fileName().toUtf8()));
    EXPECT_TRUE(b.sudo.Passwords().contains(kPassword));
    EXPECT_FALSE(b.sudo.CmdLines().contains("s3cret"));
    EXPECT_TRUE(b.sudo.Leftover().isEmpty());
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
         "Burn failed: not a regular file"},
        {"a link at the image's name",
         [](Bench& b) {
             const QString link = b.burner.Dir() + "/link.iso";
             QFile::link(b.burner.Image(), link);
             return b.Job("burn", link);
         },
         false, "Burn failed: not a regular file"},
        {"not a full path", [](Bench& b) { return b.Job("burn", "velko image.iso"); }, false,
         "Burn failed: not a full path"},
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

namespace {
// The disc the tool burns: the target as long as the image (the tool may pad
// the last block).
QByteArray Burnt(const Bench& b, qint64 size) { return ReadWholeFile(b.burner.Target()).left(size); }

// A file of size bytes no image looks like.
QByteArray Secret(qint64 size)
{
    QByteArray data;
    while (data.size() < size)
        data += "the other user's file, only the burner may read it\n";
    return data.left(size);
}
} // namespace

// Another user who may rename names in the ISO folder (a team's, 2775) puts
// a link over the image once the burner's command shows, to a file he may
// not read but the burner's identity may (nobody's, 0600): the tool burns
// the image the user opened, never that file.
TEST(BurnedTh, ALinkPutOverTheImageOnceTheCommandShowsIsNeverBurnt)
{
    SecondUser him;
    ASSERT_TRUE(him.Valid()) << him.Why();
    Bench b;
    HoldPassword(b.ctx, QString::fromUtf8(kPassword));
    const QString team = b.burner.Dir() + "/team";
    ASSERT_TRUE(him.TeamFolder(team));
    const QString image = b.burner.MakeImage("holiday.iso", team);
    const QByteArray original = ReadWholeFile(image);
    ASSERT_FALSE(original.isEmpty());
    const QString secret = b.burner.Dir() + "/secret.bin";
    WriteWholeFile(secret, Secret(150 * 2048));
    ASSERT_EQ(::chown(QFile::encodeName(secret).constData(), EmulatedBurner::Nobody, EmulatedBurner::Nobody), 0);
    ASSERT_TRUE(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));
    const QString link = team + "/.holiday.iso";
    ASSERT_TRUE(him.Run(
        [&] { return ::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(link).constData()) == 0; }));
    b.sudo.BeforeRunning("cdrskin", him.AsUser({"mv", "-f", "-T", link, image}));

    const Bench::Run run = b.RunJob(b.Job("burn", image));
    // He did it, at the moment the command showed.
    EXPECT_TRUE(QFileInfo(image).isSymLink());
    EXPECT_EQ(b.ToolCommands().size(), 1);
    EXPECT_FALSE(ReadWholeFile(b.burner.Target()).contains("the other user's file"));
    if (run.outcome.success) {
        EXPECT_EQ(Burnt(b, original.size()), original);
    } else {
        EXPECT_TRUE(ReadWholeFile(b.burner.Target()).isEmpty()) << run.report.toStdString();
    }
}

// The tool pads an input shorter than the size it was given and says
// success: the burn counts what it fed, and fails.
TEST(BurnedTh, AnImageCutShortWhileItIsFedFailsTheBurn)
{
    Bench b;
    HoldPassword(b.ctx, QString::fromUtf8(kPassword));
    const QString image = b.burner.MakeImage("cut.iso");
    const qint64 size = QFileInfo(image).size();
    // The user's own file, cut once the command shows (the program holds it
    // open by then).
    b.sudo.BeforeRunning("cdrskin", {"truncate", "-s", "8192", image});
    const Bench::Run run = b.RunJob(b.Job("burn", image));
    EXPECT_FALSE(run.outcome.success);
    EXPECT_EQ(b.ToolCommands().size(), 1);
    const QString why = QStringLiteral("Burn failed: the burner took 8192 of the image's %1 bytes").arg(size);
    EXPECT_TRUE(run.report.contains(why)) << run.report.toStdString();
    EXPECT_FALSE(run.report.contains(" Burned"));
    EXPECT_EQ(run.panels.value(run.panels.size() - 1), "1:" + why);
}

namespace {
// Whether anything opened a file (an O_PATH look is no open): inotify's
// IN_OPEN, read once the job is over.
class OpenWatch {
public:
    explicit OpenWatch(const QString& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        watched_ = ::inotify_add_watch(fd_.Get(), QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS) >= 0;
    }
    bool Watching() const { return watched_; }
    bool Opened() const
    {
        char events[4096];
        return ::read(fd_.Get(), events, sizeof events) > 0;
    }

private:
    UniqueFd fd_;
    bool watched_ = false;
};

// What a test puts at the image's name between the burn's look at it and
// its open (file_primitives' seam): the file at from, or a byte more in the
// image itself.
struct AtTheOpen {
    QByteArray name;
    QByteArray from; // empty: the image grows instead
    std::atomic<int> done{0};
};
std::atomic<AtTheOpen*> atTheOpen{nullptr};

void ChangeAtTheOpen(int dirFd, const char* name)
{
    AtTheOpen* at = atTheOpen;
    if (!at || at->name != name)
        return;
    if (at->from.isEmpty()) {
        const UniqueFd f(::openat(dirFd, name, O_WRONLY | O_APPEND | O_CLOEXEC));
        if (f.Valid() && ::write(f.Get(), "x", 1) == 1)
            ++at->done;
    } else if (::renameat(AT_FDCWD, at->from.constData(), dirFd, name) == 0) {
        ++at->done;
    }
}
} // namespace

// Only a regular file is ever opened: a FIFO or a device at the image's
// name, there when the burn looks or put there between its look and its
// open, is never opened; what is burnt is the file looked at, and a file
// that changed in between is refused.
TEST(BurnedTh, NothingButTheRegularFileLookedAtIsOpened)
{
    enum class Thing { Fifo, Device, Grown };
    struct Case {
        const char* name;
        Thing thing;
        bool betweenLookAndOpen;
        QString error; // empty: the image looked at is burnt
    };
    const Case cases[] = {
        {"a FIFO at the name", Thing::Fifo, false, "Burn failed: not a regular file"},
        {"a device at the name", Thing::Device, false, "Burn failed: not a regular file"},
        {"a FIFO put there before the open", Thing::Fifo, true, {}},
        {"a device put there before the open", Thing::Device, true, {}},
        {"the image grown before the open", Thing::Grown, true, "Burn failed: the image changed while it was opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        HoldPassword(b.ctx, QString::fromUtf8(kPassword));
        const QString image = b.burner.MakeImage("looked.iso");
        const QByteArray original = ReadWholeFile(image);
        const QString thing = b.burner.Dir() + "/thing";
        const QByteArray thingPath = QFile::encodeName(thing);
        if (c.thing == Thing::Fifo) {
            ASSERT_EQ(::mkfifo(thingPath.constData(), 0666), 0);
        }
        if (c.thing == Thing::Device) { // what /dev/zero is: it would read as an endless image
            ASSERT_EQ(::mknod(thingPath.constData(), S_IFCHR | 0666, makedev(1, 5)), 0) << "needs root";
        }
        std::optional<OpenWatch> watch;
        if (c.thing != Thing::Grown) {
            watch.emplace(thing);
            ASSERT_TRUE(watch->Watching());
        }
        AtTheOpen at{QFile::encodeName(QFileInfo(image).fileName()),
                     c.thing == Thing::Grown ? QByteArray() : thingPath};
        if (c.betweenLookAndOpen) {
            atTheOpen = &at;
            SetBetweenLookAndOpenHook(ChangeAtTheOpen);
        } else {
            ASSERT_EQ(::rename(thingPath.constData(), QFile::encodeName(image).constData()), 0);
        }
        const Bench::Run run = b.RunJob(b.Job("burn", image));
        SetBetweenLookAndOpenHook(nullptr);
        atTheOpen = nullptr;
        if (c.betweenLookAndOpen) {
            EXPECT_EQ(at.done, 1);
        }
        if (watch) {
            EXPECT_FALSE(watch->Opened());
        }
        if (c.error.isEmpty()) {
            EXPECT_TRUE(run.outcome.success) << run.report.toStdString();
            EXPECT_EQ(Burnt(b, original.size()), original);
        } else {
            EXPECT_FALSE(run.outcome.success);
            EXPECT_TRUE(run.report.contains(c.error + ": " + image)) << run.report.toStdString();
            EXPECT_TRUE(b.ToolCommands().isEmpty());
        }
    }
}
