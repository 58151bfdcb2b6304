#include "core/job.h"
#include "core/privileged.h"
#include "core/sudo_mount.h"
#include "core/usb_detect.h"
#include "fake_sudo.h"
#include "scripted_prompts.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <optional>
#include <unistd.h>

namespace {
const QByteArray kPassword = "s3cret pw;$(x)";

} // namespace

TEST(UsbSudo, PasswordReachesSudoOnlyThroughStandardInput)
{
    TempProgramFolder app;
    FakeSudo sudo(kPassword);
    HoldPassword(app.Context(), QString::fromUtf8(kPassword));
    const ToolResult r = RunPrivileged(app.Context().Password(),
                                       PrivilegedCommand{"date", {"-u"}, {{"MTOOLS_SKIP_CHECK", "1"}}, {}});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.output.trimmed().isEmpty());

    const QList<QStringList> calls = sudo.Calls();
    ASSERT_EQ(calls.size(), 1);
    // The command with the fixed options, a prompt of its own, and the
    // programs from the system folders.
    ASSERT_EQ(calls[0].size(), 9);
    EXPECT_EQ(calls[0].mid(0, 3), (QStringList{"-k", "-S", "-p"}));
    EXPECT_TRUE(calls[0][3].startsWith("[velko-sudo-")) << calls[0][3].toStdString();
    EXPECT_EQ(calls[0].mid(4), (QStringList{"--", "/usr/bin/env", "MTOOLS_SKIP_CHECK=1", "/usr/bin/date", "-u"}));
    // sudo's prompt never reaches the output callers parse.
    EXPECT_FALSE(r.output.contains("velko-sudo"));
    EXPECT_EQ(sudo.Passwords(), kPassword + "\n");
    EXPECT_TRUE(sudo.Leftover().isEmpty());
    // Neither the command lines nor the environments of what the program
    // started hold the password.
    EXPECT_FALSE(sudo.CmdLines().isEmpty());
    EXPECT_FALSE(sudo.CmdLines().contains(kPassword));
    EXPECT_FALSE(sudo.Environs().contains(kPassword));
    for (const QStringList& c : calls)
        EXPECT_FALSE(c.join(' ').contains(QString::fromUtf8(kPassword)));
    EXPECT_FALSE(
        PrivilegedArgv(PrivilegedCommand{"date", {}, {}, {}}).join(' ').contains(QString::fromUtf8(kPassword)));
}

TEST(UsbSudo, WrongPasswordIsRefusedEvenAfterASuccess)
{
    TempProgramFolder app;
    FakeSudo sudo(kPassword);
    EXPECT_TRUE(CheckSudoPassword(QString::fromUtf8(kPassword)));
    EXPECT_FALSE(CheckSudoPassword("wrong"));
    EXPECT_FALSE(CheckSudoPassword(QString()));
    EXPECT_TRUE(CheckSudoPassword(QString::fromUtf8(kPassword)));
    // Every check went with "-k": no cached credential decided anything.
    for (const QStringList& c : sudo.Calls())
        EXPECT_EQ(c.value(0), "-k");
    EXPECT_FALSE(QFile::exists(app.path() + "/CFG/date.txt"));
}

namespace {
// The context's prompts replaced by scripted ones answering the password box.
std::shared_ptr<ScriptedPrompts> ScriptPrompts(ProgramContext& ctx, const QStringList& answers)
{
    auto ui = std::make_shared<ScriptedPrompts>();
    for (const QString& a : answers)
        ui->QueueText(a);
    ctx.prompts = ui;
    return ui;
}

// What the password boxes showed: caption, label, masked.
QStringList Boxes(const ScriptedPrompts& ui)
{
    QStringList out;
    for (const ScriptedPrompts::Call& c : ui.CallsOf("askText"))
        out << c.title + " / " + c.text + (c.masked ? " / masked" : " / plain");
    return out;
}
} // namespace

TEST(UsbSudo, AskUntilThePasswordWorksWithRetryCaption)
{
    TempProgramFolder app;
    FakeSudo sudo(kPassword);
    ProgramContext& ctx = app.Context();
    auto ui = ScriptPrompts(ctx, {"wrong", "also wrong", QString::fromUtf8(kPassword)});
    EXPECT_TRUE(AskSudoPassword(ctx));
    EXPECT_EQ(ctx.Password().StdinLine(), kPassword + "\n");
    EXPECT_EQ(Boxes(*ui), (QStringList{"Insert password / Insert sudo password / masked",
                                       "Insert password (Retry) / Insert sudo password / masked",
                                       "Insert password (Retry) / Insert sudo password / masked"}));
    EXPECT_TRUE(ui->Messages().isEmpty());
    EXPECT_TRUE(ui->QuitRequests().isEmpty());
    EXPECT_FALSE(QFile::exists(app.path() + "/CFG/date.txt"));
}

TEST(UsbSudo, CancelOrEmptyAnswerRefuses)
{
    TempProgramFolder app;
    FakeSudo sudo(kPassword);
    for (const QStringList& answers : {QStringList{}, QStringList{""}}) {
        ProgramContext& ctx = app.Context();
        ctx.password = std::make_shared<PasswordHolder>();
        auto ui = ScriptPrompts(ctx, answers);
        EXPECT_FALSE(AskSudoPassword(ctx));
        EXPECT_TRUE(ctx.Password().IsEmpty());
        const QList<ScriptedPrompts::Call> told = ui->CallsOf("message");
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].title, "Attention please!");
        EXPECT_EQ(told[0].text, "You need sudo password to access!");
        EXPECT_EQ(told[0].severity, Severity::Error);
        EXPECT_EQ(ui->QuitRequests(), QList<int>{0});
    }
}

// The one readiness test of the privileged runner: asks only while sudo
// wants a password and none is held, and takes what the asking left.
TEST(UsbSudo, PrivilegesReadyAsksOnlyWhileAPasswordIsMissing)
{
    TempProgramFolder app;
    FakeSudo sudo(kPassword);
    int asked = 0;
    EXPECT_FALSE(PrivilegesReady(app.Context().Password(), [&] { ++asked; })); // the box was cancelled
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(PrivilegesReady(app.Context().Password())); // nobody to ask
    EXPECT_TRUE(PrivilegesReady(app.Context().Password(), [&] {
        ++asked;
        HoldPassword(app.Context(), QString::fromUtf8(kPassword));
    }));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(PrivilegesReady(app.Context().Password(), [&] { ++asked; })); // held: not asked again
    EXPECT_EQ(asked, 2);
}

TEST(UsbSudo, WorkerAsksThroughTheGuiThread)
{
    TempProgramFolder app;
    FakeSudo sudo(kPassword);
    auto ui = ScriptPrompts(app.Context(), {QString::fromUtf8(kPassword)});
    const ProgramContext& ctx = app.Context();
    bool result = false;
    QThread* worker = QThread::create([&] { result = AskSudoPassword(ctx); });
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    EXPECT_TRUE(result);
    const QList<ScriptedPrompts::Call> asked = ui->CallsOf("askText");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].onGuiThread);
    EXPECT_FALSE(ctx.Password().IsEmpty());
}

namespace {
// Counts the clicks it gets, and those that came while a check was running.
class ClickTarget : public QObject {
public:
    const bool* checking = nullptr;
    int clicks = 0;
    int clicksDuringCheck = 0;
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++clicks;
        clicksDuringCheck += *checking;
        return true;
    }
};

// The user clicks right after answering the box, while sudo checks.
class ClickingPrompts : public ScriptedPrompts {
public:
    QObject* target = nullptr;
    std::optional<QString> askText(const QString& title, const QString& label, bool masked) override
    {
        const std::optional<QString> answer = ScriptedPrompts::askText(title, label, masked);
        QCoreApplication::postEvent(target, new QEvent(QEvent::User));
        return answer;
    }
};
} // namespace

// The check waits for sudo without entering the event loop again: a click
// that comes meanwhile is handled once, after the check, never inside it.
TEST(UsbSudo, AClickDuringThePasswordCheckIsHandledOnceAfterIt)
{
    TempProgramFolder app;
    FakeSudo sudo(kPassword);
    sudo.SetDelayMs(300);
    ProgramContext& ctx = app.Context();
    bool checking = false;
    ClickTarget target;
    target.checking = &checking;
    auto ui = std::make_shared<ClickingPrompts>();
    ui->target = &target;
    ui->QueueText(QString::fromUtf8(kPassword));
    ctx.prompts = ui;

    checking = true;
    EXPECT_TRUE(AskSudoPassword(ctx));
    checking = false;
    EXPECT_EQ(sudo.Passwords(), kPassword + "\n"); // sudo did check the answer
    EXPECT_EQ(ui->CallsOf("askText").size(), 1);
    EXPECT_EQ(target.clicks, 0);

    QCoreApplication::sendPostedEvents(&target, QEvent::User);
    EXPECT_EQ(target.clicks, 1);
    EXPECT_EQ(target.clicksDuringCheck, 0);
    QCoreApplication::sendPostedEvents(&target, QEvent::User);
    EXPECT_EQ(target.clicks, 1);
}

TEST(UsbSudo, RootRunsDirectlyWithoutPrompt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TempProgramFolder app;
    SetPrivilegedAlwaysSudo(false);
    EXPECT_TRUE(RunningAsRoot());
    EXPECT_EQ(PrivilegedArgv(PrivilegedCommand{"mount", {"-o", "ro"}, {}, {}}),
              (QStringList{SystemTool("mount"), "-o", "ro"}));
    auto ui = ScriptPrompts(app.Context(), {});
    EXPECT_TRUE(AskSudoPassword(app.Context()));
    EXPECT_TRUE(ui->Calls().isEmpty());
    EXPECT_TRUE(PrivilegesReady(app.Context().Password()));
}

TEST(UsbSudo, AWrongCandidateCheckedWhileAWorkerUsesTheHeldPassword)
{
    TempProgramFolder app;
    FakeSudo sudo(kPassword);
    const ProgramContext& ctx = app.Context();
    ASSERT_TRUE(ctx.Password().AcceptChecked(QString::fromUtf8(kPassword), CheckSudoPassword));

    // The worker runs privileged commands with the held password while the
    // GUI side tries wrong candidates; every one of the worker's runs must
    // get through sudo.
    constexpr int Runs = 12;
    QList<ToolResult> results;
    std::atomic_bool checking{true};
    QThread* worker = QThread::create([&] {
        for (int i = 0; i < Runs || checking; ++i)
            results << RunPrivileged(ctx.Password(), SystemTool("date"), {"-u"});
    });
    worker->start();
    int refused = 0;
    for (int i = 0; i < Runs; ++i) {
        refused += !CheckSudoPassword("wrong " + QString::number(i));
        refused += !ctx.Password().AcceptChecked("also wrong", CheckSudoPassword);
    }
    checking = false;
    worker->wait();
    delete worker;

    EXPECT_EQ(refused, 2 * Runs);
    ASSERT_GE(results.size(), Runs);
    for (const ToolResult& r : results) {
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        EXPECT_FALSE(r.output.trimmed().isEmpty());
    }
    // The held password never changed, and the wrong ones went to the checks only.
    EXPECT_EQ(ctx.Password().StdinLine(), kPassword + "\n");
    const QList<QByteArray> passwords = sudo.Passwords().split('\n');
    EXPECT_EQ(passwords.count(kPassword), results.size() + 1); // + the first check
    EXPECT_EQ(passwords.count("also wrong"), Runs);
}

namespace {
// Writes an executable script.
void WriteScript(const QString& path, const QByteArray& body)
{
    WriteWholeFile(path, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFile::Permissions(0x7755));
}
} // namespace

TEST(PrivilegedRunner, RefusesWhatIsNotOnTheAllowList)
{
    TempProgramFolder app;
    FakeSudo sudo(kPassword);
    HoldPassword(app.Context(), QString::fromUtf8(kPassword));
    WriteScript(app.path() + "/fdisk", "echo planted");
    WriteScript(app.path() + "/" + UnpackedInstallerName + ".sh", "echo planted");
    QFile::link(app.path() + "/fdisk", app.path() + "/tools-link");
    QDir().mkpath(app.path() + "/tools");
    QFile::link(app.path() + "/fdisk", app.path() + "/tools/" + UnpackedInstallerName);
    struct Case {
        const char* name;
        PrivilegedCommand cmd;
    };
    const Case cases[] = {
        {"unlisted name", {"cat", {"/etc/shadow"}, {}, {}}},
        {"unlisted shell", {"sh", {"-c", "id"}, {}, {}}},
        {"listed name, planted path", {app.path() + "/fdisk", {"-l"}, {}, {}}},
        {"relative path", {"./fdisk", {"-l"}, {}, {}}},
        {"system folder, unlisted program", {"/usr/bin/cat", {}, {}, {}}},
        {"env before an unlisted one", {"env", {"X=1", "cat", "/etc/shadow"}, {}, {}}},
        {"env with variables and an unlisted one", {"cat", {}, {{"X", "1"}}, {}}},
        {"installer name through a link", {app.path() + "/tools/" + UnpackedInstallerName, {}, {}, {}}},
        {"empty", {"", {}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolResult r = RunPrivileged(app.Context().Password(), c.cmd);
        EXPECT_FALSE(r.started);
        EXPECT_FALSE(r.output.contains("planted"));
        EXPECT_TRUE(PrivilegedArgv(c.cmd).isEmpty());
    }
    EXPECT_TRUE(sudo.Calls().isEmpty()) << "sudo was never started";
}

TEST(PrivilegedRunner, ListedNamesResolveToSystemFoldersDespitePath)
{
    TempProgramFolder app;
    FakeSudo sudo(kPassword);
    HoldPassword(app.Context(), QString::fromUtf8(kPassword));
    // A date of its own first on PATH (after the fake sudo) must not be the one that runs.
    QDir().mkpath(app.path() + "/bin");
    WriteScript(app.path() + "/bin/date", "echo planted");
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFileInfo(sudo.Dir() + "/bin").filePath().toUtf8() + ":" + app.path().toUtf8() + "/bin:" + oldPath);
    const ToolResult r = RunPrivileged(app.Context().Password(), "date", {"-u"});
    const ToolResult full = RunPrivileged(app.Context().Password(), "/usr/bin/date", {});
    qputenv("PATH", oldPath);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.output.contains("planted"));
    EXPECT_EQ(full.exitCode, 0);
    const QList<QStringList> cmds = sudo.Commands();
    ASSERT_EQ(cmds.size(), 2);
    EXPECT_EQ(cmds[0].value(0), SystemTool("date"));
    EXPECT_TRUE(cmds[0].value(0).startsWith("/usr/") || cmds[0].value(0).startsWith("/bin/"));
    EXPECT_EQ(cmds[1].value(0), "/usr/bin/date");
    EXPECT_TRUE(SystemTool("no-such-tool-anywhere").isEmpty()) << "never a bare name";
}

TEST(PrivilegedRunner, UnpackedInstallerRunsWhenItIsARegularFile)
{
    TempProgramFolder app;
    FakeSudo sudo(kPassword);
    HoldPassword(app.Context(), QString::fromUtf8(kPassword));
    QDir().mkpath(app.path() + "/tools");
    const QString installer = app.path() + "/tools/" + UnpackedInstallerName;
    WriteScript(installer, "echo installed");
    EXPECT_EQ(ResolvePrivilegedProgram(installer), installer);
    RunPrivileged(app.Context().Password(), installer, {"--install"});
    ASSERT_EQ(sudo.Commands().size(), 1);
    EXPECT_EQ(sudo.Commands()[0], (QStringList{installer, "--install"}));
}

// The password goes out only when sudo shows the runner's prompt, once.
TEST(PrivilegedRunner, PasswordOnlyAfterThePromptAndOnlyOnce)
{
    TempProgramFolder app;
    FakeSudo sudo(kPassword);
    HoldPassword(app.Context(), "wrong");
    const ToolResult wrong = RunPrivileged(app.Context().Password(), "date", {});
    EXPECT_NE(wrong.exitCode, 0);
    // One write only: the second prompt found the input closed.
    EXPECT_EQ(sudo.Passwords(), "wrong\n");
    EXPECT_TRUE(wrong.output.contains("Sorry, try again."));
    EXPECT_FALSE(wrong.output.contains("velko-sudo"));

    HoldPassword(app.Context(), QString::fromUtf8(kPassword));
    const ToolResult right = RunPrivileged(app.Context().Password(), "date", {});
    EXPECT_EQ(right.exitCode, 0);
    EXPECT_EQ(sudo.Passwords(), "wrong\n" + kPassword + "\n");
    EXPECT_TRUE(sudo.Leftover().isEmpty());
}

// sudo's own warnings go to its error channel: what callers parse is the
// command's standard output alone (the drive search's fdisk listing, blkid's
// UUID that the format compares with the search's).
TEST(PrivilegedRunner, SudoWarningsStayOutOfTheCommandsOutput)
{
    TempProgramFolder app;
    FakeSudo sudo(kPassword);
    const QByteArray warning = "sudo: unable to resolve host (none): Name or service not known\n";
    sudo.SetWarning(warning);
    sudo.Serve({"blkid", "-p", "-o", "value", "-s", "UUID", "/dev/sdz1"}, "A53A-CC57\n");
    sudo.Serve({"fdisk", "-l"}, "Disk /dev/sdz: 256 MiB, 268435456 bytes, 524288 sectors\n\n"
                                "Device     Boot Start    End Sectors  Size Id Type\n"
                                "/dev/sdz1  *     2048 524287  522240  255M  c W95 FAT32 (LBA)\n");
    HoldPassword(app.Context(), QString::fromUtf8(kPassword));
    const ToolResult r = RunPrivileged(app.Context().Password(), SystemTool("blkid"),
                                       {"-p", "-o", "value", "-s", "UUID", "/dev/sdz1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.standardOutput, "A53A-CC57\n");
    // The whole output still tells what sudo said, for the log.
    EXPECT_TRUE(r.output.contains(warning)) << r.output.toStdString();

    QString fdisk;
    EXPECT_EQ(SearchUsbPartitions(app.Context(), false, &fdisk), QStringList{"/dev/sdz1"});
    EXPECT_FALSE(fdisk.contains("unable to resolve host")) << fdisk.toStdString();
    // The password check judges by date's own line, not by sudo's words.
    EXPECT_TRUE(CheckSudoPassword(QString::fromUtf8(kPassword)));
}

// A sudo rule that lets one command run without a password: that command
// must never find the password on its input, nor wait on it forever.
TEST(PrivilegedRunner, CommandAllowedWithoutPasswordGetsNoPassword)
{
    TempProgramFolder app;
    FakeSudo sudo(kPassword);
    sudo.SetNoPassword({"dd"});
    HoldPassword(app.Context(), QString::fromUtf8(kPassword));
    // dd without if= copies its standard input into the file.
    const QString out = app.path() + "/stdin-copy";
    const ToolResult r = RunPrivileged(app.Context().Password(), "dd", {"of=" + out, "status=none"});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(QFileInfo(out).isFile());
    EXPECT_FALSE(ReadWholeFile(out).contains(kPassword));
    EXPECT_EQ(QFileInfo(out).size(), 0);
    EXPECT_TRUE(sudo.Passwords().isEmpty());
    // The other commands still ask, and get it.
    EXPECT_EQ(RunPrivileged(app.Context().Password(), "date", {}).exitCode, 0);
    EXPECT_EQ(sudo.Passwords(), kPassword + "\n");
}

namespace {
// A file of size bytes that reads differently at every place.
QByteArray Pattern(qint64 size)
{
    QByteArray data;
    data.reserve(size);
    for (qint64 i = 0; data.size() < size; ++i)
        data += QByteArray::number(i) + '\n';
    return data.left(size);
}
} // namespace

// A file handed to a privileged command goes as its standard input, after
// the password line and only once the command runs: dd without if= copies
// what it gets into its file.
TEST(PrivilegedRunner, AnOpenFileFollowsThePasswordAsTheCommandsInput)
{
    TempProgramFolder app;
    FakeSudo sudo(kPassword);
    // More than the runner queues at once: it tops the input up as dd reads.
    const QByteArray data = Pattern(9 * 1024 * 1024 + 123);
    const QString source = app.path() + "/source.bin";
    WriteWholeFile(source, data);
    struct Case {
        const char* name;
        QByteArray password;    // held
        QStringList noPassword; // sudo rules without one
        qint64 size;            // handed
        bool runs;
        qint64 taken;
    };
    const Case cases[] = {
        {"password first", kPassword, {}, data.size(), true, data.size()},
        {"no password asked", kPassword, {"dd"}, data.size(), true, data.size()},
        {"only the size given", kPassword, {}, 5000, true, 5000},
        {"the file ends first", kPassword, {}, data.size() + 4096, true, data.size()},
        // The file never goes to sudo as a second password.
        {"wrong password", "wrong", {}, data.size(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(sudo.Dir() + "/passwords");
        sudo.SetNoPassword(c.noPassword);
        HoldPassword(app.Context(), QString::fromUtf8(c.password));
        const QString out = app.path() + "/copy.bin";
        QFile::remove(out);
        QFile in(source);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        PrivilegedCommand cmd{"dd", {"of=" + out, "bs=64k", "status=none"}, {}, {}};
        cmd.input = in.handle();
        cmd.inputSize = c.size;
        const ToolResult r = RunPrivileged(app.Context().Password(), cmd);
        EXPECT_EQ(r.exitCode == 0, c.runs) << r.output.toStdString();
        EXPECT_EQ(r.inputTaken, c.taken);
        EXPECT_EQ(ReadWholeFile(out), c.runs ? data.left(c.taken) : QByteArray());
        EXPECT_EQ(sudo.Passwords(), c.noPassword.isEmpty() ? c.password + "\n" : QByteArray());
        EXPECT_TRUE(sudo.Leftover().isEmpty());
        EXPECT_FALSE(sudo.CmdLines().contains(source.toUtf8()));
    }
}

// Run as root, the command gets the open file itself, and how far it read
// is what it took.
TEST(PrivilegedRunner, RunAsRootTheCommandReadsTheOpenFileItself)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TempProgramFolder app;
    SetPrivilegedAlwaysSudo(false);
    const QByteArray data = Pattern(3 * 1024 * 1024 + 77);
    const QString source = app.path() + "/source.bin";
    WriteWholeFile(source, data);
    for (const qint64 size : {qint64(data.size()), qint64(data.size()) + 10}) {
        const QString out = app.path() + "/copy.bin";
        QFile::remove(out);
        QFile in(source);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        PrivilegedCommand cmd{"dd", {"of=" + out, "status=none"}, {}, {}};
        cmd.input = in.handle();
        cmd.inputSize = size;
        const ToolResult r = RunPrivileged(app.Context().Password(), cmd);
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        EXPECT_EQ(r.inputTaken, data.size());
        EXPECT_EQ(ReadWholeFile(out), data);
    }
}

TEST(PrivilegedRunner, PasswordCheckKeepsTheGuiThreadTurning)
{
    TempProgramFolder app;
    FakeSudo sudo(kPassword);
    sudo.SetDelayMs(300);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    // The program checks on the job that asked, never on the window's thread.
    std::optional<bool> accepted;
    QEventLoop loop;
    const ProgramContext& ctx = app.Context();
    ctx.Jobs().Run<bool>(
        ctx, &loop, [](OnceJob<bool>&) { return CheckSudoPassword(QString::fromUtf8(kPassword)); },
        [&](bool ok) {
            accepted = ok;
            loop.quit();
        });
    loop.exec();
    timer.stop();
    EXPECT_EQ(accepted, std::optional<bool>(true));
    EXPECT_GE(ticks, 5) << "the GUI thread waited on sudo";
}
