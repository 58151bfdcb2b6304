#include "core/globals.h"
#include "core/privileged.h"
#include "core/sudo_mount.h"
#include "fake_sudo.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
const QByteArray kPassword = "s3cret pw;$(x)";

struct PasswordGuard {
    QString saved = SudoPassword;
    ~PasswordGuard() { SudoPassword = saved; }
};

// Answers the password box from a list and records what it showed.
struct ScriptedPrompt {
    QStringList answers;
    QStringList captions, prompts;
    QStringList refused;
    bool askedOnGuiThread = true;
    SudoPrompt Make()
    {
        SudoPrompt p;
        p.ask = [this](const QString& caption, const QString& prompt) -> std::optional<QString> {
            captions << caption;
            prompts << prompt;
            askedOnGuiThread = askedOnGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            if (answers.isEmpty())
                return std::nullopt;
            return answers.takeFirst();
        };
        p.refuse = [this](const QString& caption, const QString& text) { refused << caption << text; };
        return p;
    }
};
} // namespace

TEST(UsbSudo, PasswordReachesSudoOnlyThroughStandardInput)
{
    ScopedAppDir app;
    PasswordGuard guard;
    FakeSudo sudo(kPassword);
    SudoPassword = QString::fromUtf8(kPassword);
    const ToolResult r = RunPrivileged(PrivilegedCommand{"date", {"-u"}, {{"MTOOLS_SKIP_CHECK", "1"}}, {}});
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
    EXPECT_FALSE(PrivilegedArgv(PrivilegedCommand{"date", {}, {}, {}}).join(' ').contains(QString::fromUtf8(kPassword)));
}

TEST(UsbSudo, WrongPasswordIsRefusedEvenAfterASuccess)
{
    ScopedAppDir app;
    PasswordGuard guard;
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

TEST(UsbSudo, AskUntilThePasswordWorksWithRetryCaption)
{
    ScopedAppDir app;
    PasswordGuard guard;
    FakeSudo sudo(kPassword);
    SudoPassword.clear();
    ScriptedPrompt ui;
    ui.answers = {"wrong", "also wrong", QString::fromUtf8(kPassword)};
    EXPECT_TRUE(AskSudoPassword(ui.Make()));
    EXPECT_EQ(SudoPassword, QString::fromUtf8(kPassword));
    EXPECT_EQ(ui.captions, (QStringList{"Insert password", "Insert password (Retry)", "Insert password (Retry)"}));
    EXPECT_EQ(ui.prompts, QStringList(3, "Insert sudo password"));
    EXPECT_TRUE(ui.refused.isEmpty());
    EXPECT_FALSE(QFile::exists(app.path() + "/CFG/date.txt"));
}

TEST(UsbSudo, CancelOrEmptyAnswerRefuses)
{
    ScopedAppDir app;
    PasswordGuard guard;
    FakeSudo sudo(kPassword);
    for (const QStringList& answers : {QStringList{}, QStringList{""}}) {
        SudoPassword.clear();
        ScriptedPrompt ui;
        ui.answers = answers;
        EXPECT_FALSE(AskSudoPassword(ui.Make()));
        EXPECT_TRUE(SudoPassword.isEmpty());
        EXPECT_EQ(ui.refused, (QStringList{"Attention please!", "You need sudo password to access!"}));
    }
}

// The one readiness test of the privileged runner: asks only while sudo
// wants a password and none is held, and takes what the asking left.
TEST(UsbSudo, PrivilegesReadyAsksOnlyWhileAPasswordIsMissing)
{
    PasswordGuard guard;
    FakeSudo sudo(kPassword);
    SudoPassword.clear();
    int asked = 0;
    EXPECT_FALSE(PrivilegesReady([&] { ++asked; }));   // the box was cancelled
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(PrivilegesReady());                    // nobody to ask
    EXPECT_TRUE(PrivilegesReady([&] {
        ++asked;
        SudoPassword = QString::fromUtf8(kPassword);
    }));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(PrivilegesReady([&] { ++asked; }));    // held: not asked again
    EXPECT_EQ(asked, 2);
}

TEST(UsbSudo, WorkerAsksThroughTheGuiThread)
{
    ScopedAppDir app;
    PasswordGuard guard;
    FakeSudo sudo(kPassword);
    SudoPassword.clear();
    ScriptedPrompt ui;
    ui.answers = {QString::fromUtf8(kPassword)};
    SetSudoPrompt(ui.Make());
    bool result = false;
    QThread* worker = QThread::create([&] { result = AskSudoPassword(); });
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    SetSudoPrompt({});
    EXPECT_TRUE(result);
    EXPECT_EQ(ui.captions.size(), 1);
    EXPECT_TRUE(ui.askedOnGuiThread);
}

TEST(UsbSudo, RootRunsDirectlyWithoutPrompt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    PasswordGuard guard;
    SudoPassword.clear();
    SetPrivilegedAlwaysSudo(false);
    EXPECT_TRUE(RunningAsRoot());
    EXPECT_EQ(PrivilegedArgv(PrivilegedCommand{"mount", {"-o", "ro"}, {}, {}}), (QStringList{SystemTool("mount"), "-o", "ro"}));
    ScriptedPrompt ui;
    EXPECT_TRUE(AskSudoPassword(ui.Make()));
    EXPECT_TRUE(ui.captions.isEmpty());
    EXPECT_TRUE(PrivilegesReady());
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
    ScopedAppDir app;
    PasswordGuard guard;
    FakeSudo sudo(kPassword);
    SudoPassword = QString::fromUtf8(kPassword);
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
        const ToolResult r = RunPrivileged(c.cmd);
        EXPECT_FALSE(r.started);
        EXPECT_FALSE(r.output.contains("planted"));
        EXPECT_TRUE(PrivilegedArgv(c.cmd).isEmpty());
    }
    EXPECT_TRUE(sudo.Calls().isEmpty()) << "sudo was never started";
}

TEST(PrivilegedRunner, ListedNamesResolveToSystemFoldersDespitePath)
{
    ScopedAppDir app;
    PasswordGuard guard;
    FakeSudo sudo(kPassword);
    SudoPassword = QString::fromUtf8(kPassword);
    // A date of its own first on PATH (after the fake sudo) must not be the one that runs.
    QDir().mkpath(app.path() + "/bin");
    WriteScript(app.path() + "/bin/date", "echo planted");
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFileInfo(sudo.Dir() + "/bin").filePath().toUtf8() + ":" + app.path().toUtf8() + "/bin:" + oldPath);
    const ToolResult r = RunPrivileged("date", {"-u"});
    const ToolResult full = RunPrivileged("/usr/bin/date", {});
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
    ScopedAppDir app;
    PasswordGuard guard;
    FakeSudo sudo(kPassword);
    SudoPassword = QString::fromUtf8(kPassword);
    QDir().mkpath(app.path() + "/tools");
    const QString installer = app.path() + "/tools/" + UnpackedInstallerName;
    WriteScript(installer, "echo installed");
    EXPECT_EQ(ResolvePrivilegedProgram(installer), installer);
    RunPrivileged(installer, {"--install"});
    ASSERT_EQ(sudo.Commands().size(), 1);
    EXPECT_EQ(sudo.Commands()[0], (QStringList{installer, "--install"}));
}

// The password goes out only when sudo shows the runner's prompt, once.
TEST(PrivilegedRunner, PasswordOnlyAfterThePromptAndOnlyOnce)
{
    ScopedAppDir app;
    PasswordGuard guard;
    FakeSudo sudo(kPassword);
    SudoPassword = "wrong";
    const ToolResult wrong = RunPrivileged("date", {});
    EXPECT_NE(wrong.exitCode, 0);
    // One write only: the second prompt found the input closed.
    EXPECT_EQ(sudo.Passwords(), "wrong\n");
    EXPECT_TRUE(wrong.output.contains("Sorry, try again."));
    EXPECT_FALSE(wrong.output.contains("velko-sudo"));

    SudoPassword = QString::fromUtf8(kPassword);
    const ToolResult right = RunPrivileged("date", {});
    EXPECT_EQ(right.exitCode, 0);
    EXPECT_EQ(sudo.Passwords(), "wrong\n" + kPassword + "\n");
    EXPECT_TRUE(sudo.Leftover().isEmpty());
}

// A sudo rule that lets one command run without a password: that command
// must never find the password on its input, nor wait on it forever.
TEST(PrivilegedRunner, CommandAllowedWithoutPasswordGetsNoPassword)
{
    ScopedAppDir app;
    PasswordGuard guard;
    FakeSudo sudo(kPassword);
    sudo.SetNoPassword({"dd"});
    SudoPassword = QString::fromUtf8(kPassword);
    // dd without if= copies its standard input into the file.
    const QString out = app.path() + "/stdin-copy";
    const ToolResult r = RunPrivileged("dd", {"of=" + out, "status=none"});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(QFileInfo(out).isFile());
    EXPECT_FALSE(ReadWholeFile(out).contains(kPassword));
    EXPECT_EQ(QFileInfo(out).size(), 0);
    EXPECT_TRUE(sudo.Passwords().isEmpty());
    // The other commands still ask, and get it.
    EXPECT_EQ(RunPrivileged("date", {}).exitCode, 0);
    EXPECT_EQ(sudo.Passwords(), kPassword + "\n");
}

TEST(PrivilegedRunner, PasswordCheckKeepsTheGuiThreadTurning)
{
    ScopedAppDir app;
    PasswordGuard guard;
    FakeSudo sudo(kPassword);
    sudo.SetDelayMs(300);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    EXPECT_TRUE(CheckSudoPassword(QString::fromUtf8(kPassword)));
    timer.stop();
    EXPECT_GE(ticks, 5) << "the GUI thread waited on sudo";
}
