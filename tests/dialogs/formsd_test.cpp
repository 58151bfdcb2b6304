/*
 * These tests cover the shutdown countdown dialog TFormSD and the power-off requests it sends
 * through PowerOffSeam. The Countdown fixture builds the dialog with a shortened tick. Each test
 * then records SecondsLeft on every timer timeout, clicks a button at a chosen count and waits for
 * the timer to stop. The D-Bus tests start a private dbus-daemon and register FakeLogin1 under the
 * name org.freedesktop.login1. A shell-script systemctl appends its arguments to a file. Together
 * these two records show whether LogindPowerOff asks logind first and turns to systemctl only
 * after a refusal or when no logind is on the bus. The last test wraps a real LogindPowerOff in
 * EndedPowerOff to show that a whole countdown makes exactly one request.
 */
#include "dialogs/formsd.h"
#include "scripted_prompts.h"
#include "testutil.h"
#include "wait_for.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Records each power-off request and answers at once.
struct RecordingPowerOff : PowerOffSeam {
    // calls counts the requests. answer is the result handed back, and the test sets it before
    // clicking to simulate a failure.
    int calls = 0;
    PowerOffResult answer{true, {}};
    void Request(std::function<void(const PowerOffResult&)> done) override
    {
        ++calls;
        // done runs synchronously inside Request, so the dialog has its answer before click()
        // returns.
        done(answer);
    }
};

// Counts the requests it hands on and their ends.
struct EndedPowerOff : PowerOffSeam {
    // Each request is passed on to inner. When ended equals asked, no request handed on is still
    // waiting for its answer.
    std::shared_ptr<PowerOffSeam> inner;
    int asked = 0;
    int ended = 0;
    explicit EndedPowerOff(std::shared_ptr<PowerOffSeam> seam) : inner(std::move(seam)) {}
    void Request(std::function<void(const PowerOffResult&)> done) override
    {
        ++asked;
        // The lambda captures this, so this object must outlive every answer of inner. The test
        // keeps it in a shared_ptr that the dialog also holds.
        inner->Request([this, done](const PowerOffResult& r) {
            ++ended;
            done(r);
        });
    }
};

struct Countdown {
    QTemporaryDir dir;
    // prompts and power are shared_ptrs so that the test and the dialog can both reach them.
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    std::shared_ptr<RecordingPowerOff> power = std::make_shared<RecordingPowerOff>();
    ProgramContext ctx;
    std::unique_ptr<TFormSD> dialog;
    Countdown()
    {
        ctx.appDir = dir.path();
        ctx.prompts = prompts;
        // ctx gets appDir and prompts before it is passed, since the dialog is built from it.
        dialog = std::make_unique<TFormSD>(ctx, power);
        // A tick interval of 1 makes the ten-step countdown finish well within the 60000 wait
        // below.
        dialog->SetTickInterval(1);
    }
    QString Label(const char* name) const { return dialog->findChild<QLabel*>(name)->text(); }
    QPushButton* Button(const char* name) const { return dialog->findChild<QPushButton*>(name); }
};

} // namespace

TEST(ShutdownCountdown, CountsDownAndPowersOffAtMostOnce)
{
    struct Case {
        const char* name;
        int clickAt; // seconds left when a button is clicked; -1: none
        const char* button;
        QList<int> seen; // seconds left after each tick
        int calls;
        bool open; // the dialog is still shown at the end
    };
    // With no action, the count runs to 0 and powers off once, and the dialog stays shown. OK at 5
    // stops the timer after the tick that shows 5 and powers off once, and the dialog stays shown.
    // Clear at 4 stops the timer without any request and hides the dialog.
    const QList<Case> cases = {
        {"no action", -1, "", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 1, true},
        {"OK at 5", 5, "BtnOk", {9, 8, 7, 6, 5}, 1, true},
        {"Clear at 4", 4, "BtnClear", {9, 8, 7, 6, 5, 4}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Countdown t;
        QList<int> seen;
        // The dialog is the context object and the connection is made before show(), so every tick
        // is recorded. The first recorded value is 9, which shows the dialog had already counted
        // down from 10.
        QObject::connect(t.dialog->Timer(), &QTimer::timeout, t.dialog.get(), [&] {
            seen << t.dialog->SecondsLeft();
            // A clickAt of -1 never matches, because the count stops at 0.
            if (seen.last() == c.clickAt)
                t.Button(c.button)->click();
        });
        t.dialog->show();
        EXPECT_EQ(t.Label("LabelDesc"), "Shutdown the system?");
        EXPECT_EQ(t.Label("LabelTime"), "Time remaining: 10");
        EXPECT_EQ(t.Button("BtnOk")->text(), "OK");
        EXPECT_EQ(t.Button("BtnClear")->text(), "Clear");
        // The timer stops at zero, on OK or on Clear. Any of these ends the wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !t.dialog->Timer()->isActive(); }, 60000));
        // This delivers events queued by the last tick before the labels are checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(seen, c.seen);
        // The label matches the last recorded value. For example, OK at 5 leaves "Time remaining:
        // 5".
        EXPECT_EQ(t.Label("LabelTime"), "Time remaining: " + QString::number(c.seen.last()));
        EXPECT_EQ(t.power->calls, c.calls);
        EXPECT_EQ(t.dialog->isVisible(), c.open);
        // Neither a late OK nor a restarted tick asks a second time.
        if (c.calls == 1) {
            // The slots are called directly because the button is already disabled and a click
            // would not reach them.
            t.dialog->BtnOkClick();
            t.dialog->Timer1Timer();
            EXPECT_EQ(t.power->calls, 1);
            EXPECT_FALSE(t.Button("BtnOk")->isEnabled());
        }
        // A successful power-off shows no message in any case.
        EXPECT_TRUE(t.prompts->Messages().isEmpty());
    }
}

TEST(ShutdownCountdown, AFailedPowerOffIsShown)
{
    Countdown t;
    // The message in answer appears, after a fixed prefix, as the text of the error prompt.
    t.power->answer = {false, "logind: access denied; systemctl poweroff: exit code 1"};
    t.dialog->show();
    t.Button("BtnOk")->click();
    EXPECT_EQ(t.power->calls, 1);
    const auto shown = t.prompts->CallsOf("message");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, "Shutdown");
    EXPECT_EQ(shown[0].text,
              "The system could not be powered off: logind: access denied; systemctl poweroff: exit code 1");
    EXPECT_EQ(shown[0].severity, Severity::Error);
}

// ---- logind over D-Bus, on a private bus this test starts ----------------

namespace {

// A stand-in for logind's manager object: records PowerOff calls and answers
// them, or refuses them as polkit would.
class FakeLogin1 : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // calls holds the interactive argument of each PowerOff call. When refuse is set, the call
    // gets an AccessDenied error reply instead of the normal empty reply.
    QList<bool> calls;
    bool refuse = false;
public slots:
    Q_SCRIPTABLE void PowerOff(bool interactive)
    {
        calls << interactive;
        // sendErrorReply comes from QDBusContext and replaces the automatic reply, so it must run
        // while the call is being delivered.
        if (refuse)
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Interactive authentication required."));
    }
};

// dbus-daemon with a configuration of its own, listening in a temp folder.
class PrivateBus {
public:
    PrivateBus()
    {
        // The configuration listens on a socket in the temp folder and allows every send, receive
        // and name ownership, so the fake service can own org.freedesktop.login1.
        const QString conf = dir_.path() + "/bus.conf";
        WriteWholeFile(conf,
                       QStringLiteral(
                           "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>\n"
                           "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n")
                           .arg(dir_.path())
                           .toUtf8());
        // --print-address makes the daemon write its address as the first line of stdout. --nofork
        // keeps it a child process that kill() can stop.
        daemon_.start(QStringLiteral("dbus-daemon"), {"--config-file=" + conf, "--nofork", "--print-address"});
        // If the daemon does not start or prints nothing within 30000 ms, address_ stays empty.
        // Each test checks for that before going on.
        if (daemon_.waitForStarted() && daemon_.waitForReadyRead(30000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Every connection made through Connect is closed by name before the daemon is killed.
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished();
    }
    QString Address() const { return address_; }
    // Each name must differ, because QDBusConnection::connectToBus returns the existing connection
    // for a name it already knows.
    QDBusConnection Connect(const QString& name)
    {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// A systemctl that records its arguments and exits with the given code.
QString FakeSystemctl(const QString& dir, int exitCode)
{
    // Each run appends its arguments as one line to systemctl.calls in the same folder, so one
    // call leaves "poweroff\n". If the script never runs, the file never exists.
    const QString path = dir + "/systemctl";
    WriteWholeFile(
        path,
        QStringLiteral("#!/bin/sh\necho \"$@\" >> %1/systemctl.calls\nexit %2\n").arg(dir).arg(exitCode).toUtf8());
    // Owner read, write and execute are enough for the test process to run the script.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(PowerOff, AsksLogindFirstAndSystemctlWhenRefused)
{
    struct Case {
        const char* name;
        bool serviceOnBus;
        bool refuse;
        int systemctlExit;
        bool ok;
        QList<bool> logindCalls;
        QString systemctlCalls;
        QString messagePart;
    };
    const QList<Case> cases = {
        {"logind powers off", true, false, 0, true, {true}, "", ""},
        {"logind refuses, systemctl works", true, true, 0, true, {true}, "poweroff\n", ""},
        {"both refuse", true, true, 1, false, {true}, "poweroff\n", "AccessDenied"},
        {"no logind on the bus", false, false, 0, true, {}, "poweroff\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus;
        ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
        FakeLogin1 login1;
        login1.refuse = c.refuse;
        // The service connection is made in every case. The object and the name are registered
        // only when serviceOnBus is set, so in the "no logind" case nothing answers as
        // org.freedesktop.login1.
        QDBusConnection service = bus.Connect(QStringLiteral("login1-service"));
        ASSERT_TRUE(service.isConnected());
        if (c.serviceOnBus) {
            ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &login1,
                                               QDBusConnection::ExportScriptableSlots));
            ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
        }
        QTemporaryDir tools;
        // LogindPowerOff gets its own client connection and the path of the script to use as
        // systemctl.
        LogindPowerOff power(bus.Connect(QStringLiteral("velko-client")), FakeSystemctl(tools.path(), c.systemctlExit));
        std::optional<PowerOffResult> result;
        power.Request([&](const PowerOffResult& r) { result = r; });
        // The answer comes asynchronously over the bus, so the test waits for the callback to fill
        // result.
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
        EXPECT_EQ(result->ok, c.ok) << result->message.toStdString();
        EXPECT_EQ(login1.calls, c.logindCalls);
        // When systemctl never ran, the file is absent. The case then expects an empty string.
        EXPECT_EQ(QString::fromUtf8(ReadWholeFile(tools.path() + "/systemctl.calls")), c.systemctlCalls);
        if (!c.ok) {
            EXPECT_TRUE(result->message.contains(c.messagePart)) << result->message.toStdString();
            // A double failure names both the logind error, such as AccessDenied, and the
            // systemctl exit code.
            EXPECT_TRUE(result->message.contains("systemctl poweroff: exit code 1")) << result->message.toStdString();
        }
    }
}

TEST(PowerOff, TheCountdownEndsInOneLogindCall)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty());
    FakeLogin1 login1;
    QDBusConnection service = bus.Connect(QStringLiteral("login1-service"));
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &login1,
                                       QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
    QTemporaryDir tools;
    // EndedPowerOff counts the requests the dialog hands to a real LogindPowerOff and the answers
    // that come back.
    auto power = std::make_shared<EndedPowerOff>(
        std::make_shared<LogindPowerOff>(bus.Connect(QStringLiteral("velko-client")), FakeSystemctl(tools.path(), 0)));
    QTemporaryDir app;
    ProgramContext ctx;
    ctx.appDir = app.path();
    auto prompts = std::make_shared<ScriptedPrompts>();
    ctx.prompts = prompts;
    TFormSD dialog(ctx, power);
    dialog.SetTickInterval(1);
    dialog.show();
    // The countdown's end (after it, nothing asks again) and the end of every
    // request made (logind's answer, or the fallback after it).
    VELKO_WAIT_FOR(power->asked > 0 && power->ended == power->asked && !dialog.Timer()->isActive(), 60000);
    EXPECT_EQ(power->asked, 1);
    EXPECT_EQ(login1.calls, QList<bool>{true});
    // The count reached zero, which shows the power-off came from the countdown itself and not
    // from an early OK.
    EXPECT_EQ(dialog.SecondsLeft(), 0);
    // logind accepted the call, so the systemctl script never ran.
    EXPECT_FALSE(QFile::exists(tools.path() + "/systemctl.calls"));
    EXPECT_TRUE(prompts->Messages().isEmpty());
}

#include "formsd_test.moc"
