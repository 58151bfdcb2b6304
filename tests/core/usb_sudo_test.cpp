#include "core/globals.h"
#include "core/privileged.h"
#include "core/sudo_mount.h"
#include "fake_sudo.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QEventLoop>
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
    ASSERT_EQ(calls.size(), 2);
    // First the probe without input, then the command with the fixed options.
    EXPECT_EQ(calls[0], (QStringList{"-k", "-n", "--", "true"}));
    EXPECT_EQ(calls[1], (QStringList{"-k", "-S", "-p", "", "--", "env", "MTOOLS_SKIP_CHECK=1", "date", "-u"}));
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
    EXPECT_EQ(PrivilegedArgv(PrivilegedCommand{"mount", {"-o", "ro"}, {}, {}}), (QStringList{"mount", "-o", "ro"}));
    ScriptedPrompt ui;
    EXPECT_TRUE(AskSudoPassword(ui.Make()));
    EXPECT_TRUE(ui.captions.isEmpty());
    EXPECT_TRUE(PrivilegesReady());
}
