#include "program_main.h"
#include "core/appversion.h"
#include "core/ini.h"
#include "core/process.h"
#include "core/logs.h"
#include "core/run_mark.h"
#include "core/write_behind.h"
#include "ended_run.h"
#include "http_server.h"
#include "mainwindow/controllers/download_controller.h"
#include "core/po_file.h"
#include "core/usb_detect.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/report_page.h"
#include "wait_for.h"
#include "widget_reach.h"
#include "window_fixture.h"

#include <functional>
#include <memory>
#include <sstream>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
char arg0[] = "velko";
char* argv0[] = {arg0, nullptr};

// Answers the agreement dialog once it is up: tick (or not), then OK or close.
void AnswerLicense(bool tick, bool pressOk)
{
    QTimer::singleShot(50, [tick, pressOk] {
        QWidget* dialog = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "FormLicense" && top->isVisible())
                dialog = top;
        if (!dialog) {
            AnswerLicense(tick, pressOk);
            return;
        }
        auto* box = dialog->findChild<QCheckBox*>("CheckConfirme");
        auto* ok = dialog->findChild<QAbstractButton*>("BtnOk");
        EXPECT_FALSE(ok->isEnabled());
        if (tick)
            box->click();
        EXPECT_EQ(ok->isEnabled(), tick);
        if (pressOk && tick)
            ok->click();
        else
            dialog->close();
    });
}

struct StartResult {
    int rc = -1;
    bool shown = false;
    QString title;
};

StartResult Start(const AppCopy& app, const std::shared_ptr<ScriptedPrompts>& prompts,
                  std::function<void(TFormMain&)> whileShown = {}, std::function<void()> atStart = {})
{
    StartResult run;
    ProgramOptions o;
    o.onApplication = atStart;
    o.appDir = app.path();
    o.prompts = prompts;
    o.onStarted = [&](TFormMain& form) {
        run.shown = form.isVisible();
        run.title = QApplication::applicationName();
        if (whileShown)
            whileShown(form);
        prompts->QueueConfirm(true);
        form.close();
    };
    run.rc = ProgramMain(1, argv0, o);
    return run;
}
} // namespace

TEST(ProgramEntry, FirstStartAgreementThenSettingsThenSecondStartWithoutIt)
{
    AppCopy app;
    auto prompts = std::make_shared<ScriptedPrompts>();
    ASSERT_FALSE(QFile::exists(app.cfg("VELKO.ini")));
    // The first start stores 3 download slots and shows 1; the box set from
    // the file writes nothing back.
    const auto shownSlots = [&](TFormMain& form) {
        writebehind::Flush();
        return std::pair{form.findChild<QSpinBox*>("NumDL")->value(),
                         IniFile(app.cfg("VELKO.ini")).ReadString("Download", "numDL").toStdString()};
    };
    const StartResult first = Start(
        app, prompts,
        [&](TFormMain& form) {
            EXPECT_TRUE(form.Item("MenuUSBEFI")->isChecked());
            EXPECT_FALSE(form.Item("MenuDown20")->isChecked());
            EXPECT_EQ(shownSlots(form), std::pair(1, std::string("3")));
            EXPECT_EQ(form.Downloads().NumDL(), 1);
        },
        [] { AnswerLicense(true, true); });
    EXPECT_EQ(first.rc, 0);
    EXPECT_TRUE(first.shown);
    EXPECT_EQ(first.title, "VELKO");
    EXPECT_TRUE(QFile::exists(app.cfg("VELKO.ini")));
    EXPECT_EQ(IniFile(app.cfg("VELKO.ini")).ReadString("Download", "numDL"), "3");
    const auto asked = prompts->CallsOf("confirm");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].text, "Exit from VELKO?");

    // Second start: no agreement (a dialog would block the run), marks from the file.
    auto again = std::make_shared<ScriptedPrompts>();
    const StartResult second = Start(app, again, [&](TFormMain& form) {
        EXPECT_TRUE(form.Item("MenuDown20")->isChecked());
        EXPECT_EQ(shownSlots(form), std::pair(3, std::string("3")));
        EXPECT_EQ(form.Downloads().NumDL(), 3);
    });
    EXPECT_EQ(second.rc, 0);
    EXPECT_TRUE(second.shown);
    EXPECT_EQ(IniFile(app.cfg("VELKO.ini")).ReadString("Download", "numDL"), "3");
    // A value the user stored shows as it is, and stays so.
    IniFile(app.cfg("VELKO.ini")).WriteString("Download", "numDL", "5");
    Start(app, std::make_shared<ScriptedPrompts>(),
          [&](TFormMain& form) { EXPECT_EQ(shownSlots(form), std::pair(5, std::string("5"))); });
}

TEST(ProgramEntry, RefusedAgreementStopsWithZeroAndWritesNoSettings)
{
    for (const bool tick : {false, true}) {
        AppCopy app;
        auto prompts = std::make_shared<ScriptedPrompts>();
        const StartResult run = Start(app, prompts, {}, [tick] { AnswerLicense(tick, false); });
        EXPECT_EQ(run.rc, 0);
        EXPECT_FALSE(run.shown);
        EXPECT_FALSE(QFile::exists(app.cfg("VELKO.ini")));
    }
}

TEST(ProgramEntry, MissingRequiredFileStopsWithItsMessage)
{
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"VELKO_1", "File VELKO_1 not found"},
        {"7z", "7zip not found"},
        {"7z.so", "7zip not found"},
        {"CFG/license.txt", "File license not found"},
        {"CFG/QEB_AVR.xml", "*QEB Files is not readable!"},
        {"CFG/keys.ini", "keys are missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        AppCopy app;
        IniFile(app.cfg("VELKO.ini")).WriteString("Settings", "UEFI", "GRUB2"); // no agreement
        ASSERT_TRUE(QFile::remove(app.path() + "/" + c.file));
        auto prompts = std::make_shared<ScriptedPrompts>();
        const StartResult run = Start(app, prompts);
        EXPECT_EQ(run.rc, 0);
        EXPECT_FALSE(run.shown);
        EXPECT_TRUE(AllMessages(*prompts).contains(c.message)) << AllMessages(*prompts).toStdString();
    }
}

// Counts the opens of the files named so in a folder: a process started
// from a file opens it (a script twice: the kernel, then its shell).
class OpensOf {
public:
    OpensOf(const QString& folder, const QString& name) : name_(QFile::encodeName(name))
    {
        fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~OpensOf() { ::close(fd_); }
    OpensOf(const OpensOf&) = delete;
    OpensOf& operator=(const OpensOf&) = delete;
    int Count()
    {
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                if (ev->len > 0 && name_ == ev->name)
                    ++count_;
                at += ssize_t(sizeof(inotify_event)) + ev->len;
            }
        return count_;
    }

private:
    QByteArray name_;
    int fd_ = -1;
    int count_ = 0;
};

// The program's guard is the one in its folder, beside its executable:
// missing, not a program it can run, or one that ends before it is ready or
// is not ready within five seconds, the start says so once, naming the file,
// in the user's message and the day log, and the program goes on, its tools
// starting without a guard rather than starting the file again each time.
TEST(ProgramEntry, ToolGuardThatCannotRunIsToldAtStartAndTheProgramGoesOn)
{
    const auto script = [](const QByteArray& text) {
        return [text](const QString& g) {
            if (!QFile::remove(g))
                return false;
            WriteWholeFile(g, text);
            return QFile::setPermissions(g, QFile::Permissions(0x7755));
        };
    };
    const struct {
        const char* name;
        std::function<bool(const QString&)> spoil;
        bool told;
    } cases[] = {
        {"beside the program", [](const QString&) { return true; }, false},
        {"removed", [](const QString& g) { return QFile::remove(g); }, true},
        {"not executable", [](const QString& g) { return QFile::setPermissions(g, QFile::ReadOwner); }, true},
        {"not a program",
         [](const QString& g) { return QFile::resize(g, 0) && QFile::setPermissions(g, QFile::Permissions(0x7755)); },
         true},
        // It starts, and dies of it at once.
        {"truncated", [](const QString& g) { return QFile::resize(g, QFileInfo(g).size() / 2); }, true},
        {"a script that ends at once", script("#!/bin/sh\nexit 0\n"), true},
        // Told once its five seconds are up; then it is ended.
        {"a script that never answers", script("#!/bin/sh\necho $$ > \"$0.pid\"\nexec /bin/sleep 300\n"), true},
        {"beside the program again", [](const QString&) { return true; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppCopy app;
        IniFile(app.cfg("VELKO.ini")).WriteString("Settings", "UEFI", "GRUB2"); // no agreement
        const QString guard = app.path() + "/velko-guard";
        ASSERT_TRUE(c.spoil(guard));
        OpensOf opens(app.path(), "velko-guard");
        auto prompts = std::make_shared<ScriptedPrompts>();
        int opensAtStart = -1, opensAfterTools = -1;
        const StartResult run = Start(app, prompts, [&](TFormMain&) {
            opensAtStart = opens.Count();
            for (int i = 0; i < 3; ++i) {
                const ToolResult tool = RunTool("true", {});
                EXPECT_TRUE(tool.started);
                EXPECT_EQ(tool.exitCode, 0);
            }
            opensAfterTools = opens.Count();
        });
        EXPECT_EQ(run.rc, 0);
        EXPECT_TRUE(run.shown);
        const QString told = guard + " is missing or cannot run";
        EXPECT_EQ(AllMessages(*prompts).count("Attention please!: " + told), c.told ? 1 : 0)
            << AllMessages(*prompts).toStdString();
        EXPECT_EQ(QString::fromUtf8(ReadWholeFile(DayLogPath(LogNow()))).contains(told), c.told);
        EXPECT_EQ(opensAfterTools, opensAtStart);
        // One that never answered is not left running.
        if (const QByteArray pid = ReadWholeFile(guard + ".pid").trimmed(); !pid.isEmpty()) {
            EXPECT_TRUE(ProcessEnded(pid.toLongLong()));
        }
    }
}

// The program folder copied elsewhere: the program started from it runs the
// guard beside it, which ends with the program.
TEST(ProgramEntry, TheProgramRunsTheGuardBesideItself)
{
    AppCopy app;
    QProcess program;
    program.setProgram(app.path() + "/velko");
    program.setWorkingDirectory(app.path());
    program.start(); // waits in the agreement of a first start
    ASSERT_TRUE(program.waitForStarted());
    const auto guardRuns = [&](qint64* guard) {
        for (const qint64 child : ChildrenOf(program.processId()))
            if (QFileInfo(ExecutableOf(child)).fileName() == QLatin1String("velko-guard"))
                *guard = child;
        return *guard > 0;
    };
    qint64 guard = 0;
    VELKO_WAIT_FOR(guardRuns(&guard), 20000);
    EXPECT_EQ(ExecutableOf(guard), app.path() + "/velko-guard");
    program.kill();
    ASSERT_TRUE(program.waitForFinished());
    VELKO_WAIT_FOR(ProcessEnded(guard), 10000);
}

TEST(ProgramEntry, ReadOnlySettingsFileStopsWithCriticalError)
{
    AppCopy app;
    IniFile(app.cfg("VELKO.ini")).WriteString("Settings", "UEFI", "GRUB2");
    ReadOnlyBind ro(app.cfg("VELKO.ini"));
    ASSERT_TRUE(ro.ok());
    auto prompts = std::make_shared<ScriptedPrompts>();
    const StartResult run = Start(app, prompts);
    EXPECT_EQ(run.rc, 0);
    EXPECT_FALSE(run.shown);
    const auto said = prompts->CallsOf("message");
    ASSERT_FALSE(said.isEmpty());
    EXPECT_EQ(said.last().title, "Critical Error!");
    EXPECT_TRUE(said.last().text.contains(app.cfg("VELKO.ini") + " is not writable!"));
}

TEST(ProgramEntry, VersionText)
{
    EXPECT_EQ(VersionText(), "3.4.2.0");
    EXPECT_EQ(VersionText("{mjr}.{mnr}"), "3.4");
    EXPECT_EQ(VersionText("b{bld}-{bld} v{rev}"), "b0-0 v2");
    EXPECT_EQ(&AppVersionInfo(), &AppVersionInfo());
    EXPECT_EQ(AppVersionInfo().Instance, -1);
}

// The window at the default font opens within the screen's free area, the
// status bar (where panel 1 speaks) and the gauges on it; where the content
// is taller than the room, it scrolls. Runs on the offscreen platform's
// default screen, and in the ctests window_on_a_768px_screen and
// window_on_a_720px_screen on the free area of a 1366 x 768 and a
// 1280 x 720 screen under a 40-px desktop panel. On the first of them the
// pictures of the window in English and Italian go to VELKO_SCREENSHOT_DIR
// when it is set.
TEST(ProgramEntry, TheWindowOpensWithinTheScreensFreeArea)
{
    for (const char* language : {"en", "it"}) {
        SCOPED_TRACE(language);
        AppCopy app;
        IniFile ini(app.cfg("VELKO.ini"));
        ini.WriteString("Settings", "UEFI", "GRUB2"); // not a first start
        ini.WriteString("Settings", "language", language);
        const StartResult run = Start(app, std::make_shared<ScriptedPrompts>(), [&](TFormMain& form) {
            // Activated, and the least size taken at the start size.
            VELKO_WAIT_FOR(form.isActiveWindow() && form.minimumHeight() > 0, 30000);
            QApplication::processEvents();
            const QRect free = form.screen()->availableGeometry();
            const QRect frame = form.frameGeometry();
            EXPECT_TRUE(free.contains(frame)) << frame.height() << " px in " << free.height();
            // The window manager may make it as small as the screen.
            EXPECT_LE(form.minimumHeight() + frame.height() - form.height(), free.height());
            EXPECT_LE(form.minimumWidth() + frame.width() - form.width(), free.width());
            QStatusBar* status = form.statusBar();
            ASSERT_TRUE(status->isVisible());
            EXPECT_TRUE(free.contains(QRect(status->mapToGlobal(QPoint(0, 0)), status->size())));
            auto* scroll = form.findChild<QScrollArea*>("MainScroll");
            ASSERT_NE(scroll, nullptr);
            const QRect shown(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
            EXPECT_TRUE(free.contains(shown));
            // Nothing stands past the right edge; what is below the room is
            // reached by scrolling, the gauges when scrolled to the end.
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
            const bool taller = scroll->widget()->minimumSizeHint().height() > scroll->viewport()->height();
            EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, taller);
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            QApplication::processEvents();
            for (const char* gauge : {"ProgressBarF1C", "ProgressBarF2C", "SpazioUSBProgress"}) {
                auto* bar = form.findChild<QWidget*>(gauge);
                EXPECT_TRUE(shown.contains(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()))) << gauge;
            }
            scroll->verticalScrollBar()->setValue(0);
            QApplication::processEvents();
            const QString folder = qEnvironmentVariable("VELKO_SCREENSHOT_DIR");
            if (!folder.isEmpty() && free.size() == QSize(1366, 728)) {
                const QString name = QLatin1String(language) == "en" ? "main-window-1366x768.png"
                                                                     : "main-window-1366x768-it.png";
                EXPECT_TRUE(form.grab().save(folder + "/" + name));
            }
        });
        EXPECT_TRUE(run.shown);
    }
}

namespace {
// The names in folder that the run of the token left: its record and every
// entry carrying its token.
QStringList LeftBy(const QString& folder, const QString& token)
{
    return QDir(folder).entryList({runmark::RecordName(token), "*.velko-" + token + "-*"},
                                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QStringList RecordsIn(const QString& folder)
{
    return QDir(folder).entryList({".velko-run-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Runs the job host (a stand-in for the program that the test may kill)
// and kills it with SIGKILL the moment now(its pid, its output so far)
// holds; what it started (but the guard) has ended too when this returns.
testing::AssertionResult KillHostWhen(const QStringList& args,
                                      const std::function<bool(qint64 host, const QByteArray& out)>& now)
{
    QProcess host;
    host.setProgram(QStringLiteral(VELKO_JOBHOST));
    host.setArguments(args);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start();
    if (!host.waitForStarted(30000))
        return testing::AssertionFailure() << "the job host did not start";
    const qint64 pid = host.processId();
    QByteArray out;
    QList<qint64> children;
    bool killed = false;
    const auto moment = [&] {
        // No event loop runs here (the program makes its own): read at once.
        host.waitForReadyRead(5);
        out += host.readAllStandardOutput();
        children = ChildrenOf(pid);
        if (now(pid, out))
            killed = ::kill(pid_t(pid), SIGKILL) == 0;
        return killed || host.state() == QProcess::NotRunning;
    };
    if (const testing::AssertionResult came = VELKO_WAITED_FOR(moment(), 120000); !came)
        return came;
    host.waitForFinished(30000);
    if (!killed)
        return testing::AssertionFailure() << "the job host ended before it was killed: " << out.toStdString();
    for (const qint64 child : children)
        if (QFileInfo(ExecutableOf(child)).fileName() != QLatin1String("velko-guard"))
            if (const testing::AssertionResult gone = VELKO_WAITED_FOR(ProcessEnded(child), 20000); !gone)
                return gone;
    return testing::AssertionSuccess();
}

// The token of the one record that stands in folder now and did not before.
QString NewRecordToken(const QString& folder, const QStringList& before)
{
    QStringList made = RecordsIn(folder);
    for (const QString& r : before)
        made.removeAll(r);
    return made.size() == 1 ? made[0].mid(runmark::RecordName(QString()).size()) : QString();
}
} // namespace

// A run killed in the middle of a save into CFG (as on a file system
// without unnamed files), or while a download is unpacked (in the program
// folder, never the download folder), leaves its record and its names there
// (a save written unnamed until whole leaves nothing at all);
// the next start removes them on a thread of its own while the window
// shows, naming each in the day log. A user's file that only looks like a
// temporary name, and a live run's names, stay.
TEST(ProgramEntry, TheNextStartRemovesWhatAKilledSaveOrUnpackLeft)
{
    AppCopy app;
    QTemporaryDir downloads; // the download folder the settings name, outside the program folder
    {
        IniFile ini(app.cfg("VELKO.ini"));
        ini.WriteString("Settings", "UEFI", "GRUB2"); // not a first start
        ini.WriteString("Settings", "ISO_directory", downloads.path());
    }
    const QByteArray settings = ReadWholeFile(app.cfg("VELKO.ini"));
    LocalHttpServer server;
    ASSERT_TRUE(server.ok());
    // Stored, so that 7z takes a while over it; "killed-notes" is kept from
    // "killed.zip" and is no image (no image test follows the unpack).
    server.Put("payload/killed-notes.bin", 40 << 20);
    ASSERT_EQ(QProcess::execute("7z", {"a", "-tzip", "-mx0", "-bd", server.Root() + "/killed.zip",
                                       server.Root() + "/payload/killed-notes.bin"}),
              0);
    const auto stuck = [](qint64, const QByteArray& out) { return out.contains("stuck in the save"); };
    const auto unpacking = [](qint64 host, const QByteArray&) {
        for (const qint64 child : ChildrenOf(host))
            if (QFileInfo(ExecutableOf(child)).fileName() == QLatin1String("7z"))
                return true;
        return false;
    };
    const struct {
        const char* what;
        QString folder;
        QStringList args;
        std::function<bool(qint64, const QByteArray&)> when;
        QString leftName;           // the name left beside the record ("*": any tail); empty: none
        bool leavesNothing = false; // written unnamed until whole: no name, no record
    } kills[] = {
        {"the settings saved on a file system without unnamed files",
         app.path() + "/CFG",
         {"save", app.path(), "VELKO.ini", "sync", "4194304", "named"},
         stuck,
         "VELKO.ini.velko-%1-*"},
        {"a list saved", app.path() + "/CFG", {"save", app.path(), "d_list.xml", "plain", "4194304"}, stuck, "", true},
        {"a download unpacked",
         app.path(),
         {"download", app.path(), downloads.path(), server.Url("/files/killed.zip")},
         unpacking,
         ".unpack.velko-%1-*"},
    };
    QStringList told;                        // the names the day log must name
    QList<std::pair<QString, QString>> left; // folder, token
    for (const auto& k : kills) {
        SCOPED_TRACE(k.what);
        const QStringList before = RecordsIn(k.folder);
        const auto entries = [&] { return QDir(k.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System); };
        const QStringList entriesBefore = entries();
        ASSERT_TRUE(KillHostWhen(k.args, k.when));
        const QString token = NewRecordToken(k.folder, before);
        if (k.leavesNothing) {
            EXPECT_EQ(entries(), entriesBefore);
            continue;
        }
        ASSERT_FALSE(token.isEmpty()) << RecordsIn(k.folder).join(' ').toStdString();
        const QStringList names = LeftBy(k.folder, token);
        QStringList expected{runmark::RecordName(token)};
        if (!k.leftName.isEmpty()) {
            const QStringList matching = QDir(k.folder).entryList({k.leftName.arg(token)},
                                                                  QDir::AllEntries | QDir::Hidden);
            ASSERT_EQ(matching.size(), 1);
            expected << matching[0];
            told << k.folder + "/" + matching[0];
        }
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()), QSet<QString>(expected.begin(), expected.end()));
        left << std::pair{k.folder, token};
    }
    // The save stopped halfway left the settings as they were; the
    // unpack's folder holds its link to the archive it read, which stays the
    // download's ".temp" in the download folder.
    EXPECT_EQ(ReadWholeFile(app.cfg("VELKO.ini")), settings);
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(QFileInfo(told[1] + "/1/killed.zip").isSymLink());
    EXPECT_TRUE(QFileInfo(downloads.path() + "/killed.zip.temp").isFile());

    // A user's names that look like temporary ones (no record names their
    // token), and a live run's.
    const QString lookAlike = app.cfg("charger.xml.velko-0123456789abcdef-Ab12Cd");
    const QString lookAlikeFolder = downloads.path() + "/.unpack.velko-fedcba9876543210-Zz9Zz9";
    WriteWholeFile(lookAlike, "the user's");
    ASSERT_TRUE(QDir().mkpath(lookAlikeFolder));
    EndedRun live;
    ASSERT_TRUE(live.HoldRecord(downloads.path()));
    const QString liveName = downloads.path() + "/" + live.Name("other.iso");
    WriteWholeFile(liveName, "being written");

    const StartResult run = Start(app, std::make_shared<ScriptedPrompts>(), [&](TFormMain&) {
        const auto allGone = [&] {
            for (const auto& [folder, token] : left)
                if (!LeftBy(folder, token).isEmpty())
                    return false;
            const QString log = QString::fromUtf8(ReadWholeFile(DayLogPath(LogNow())));
            for (const QString& name : told)
                if (!log.contains("Left by an ended run, removed: " + name))
                    return false;
            return true;
        };
        VELKO_WAIT_FOR(allGone(), 60000);
    });
    EXPECT_TRUE(run.shown);
    EXPECT_EQ(ReadWholeFile(lookAlike), "the user's");
    EXPECT_TRUE(QFileInfo(lookAlikeFolder).isDir());
    EXPECT_EQ(ReadWholeFile(liveName), "being written");
    EXPECT_TRUE(QFileInfo::exists(downloads.path() + "/" + runmark::RecordName(live.token)));
}

namespace {
// What of the window the user cannot see whole, on each page the selectors
// open (the Windows page's selector is off on this system), each line naming
// the page, the widget and what cuts it.
QStringList CutOnEveryPage(TFormMain& form, const QString& state)
{
    QStringList found;
    for (const char* selector : {"ImageAV", "ImageUT", "ImageLNX", "ImageWIN", "ImageEX", "ImageDL", "ImageREP"}) {
        auto* image = form.findChild<QWidget*>(selector);
        if (!image || !image->isEnabled())
            continue;
        QTest::mouseClick(image, Qt::LeftButton);
        for (const CutWidget& cut : CutWidgetsOnceLaidOut(&form)) {
            std::ostringstream line;
            line << state.toStdString() << ", " << selector << ": " << cut;
            found << QString::fromStdString(line.str());
        }
    }
    return found;
}

bool WindowWithinTheScreen(const TFormMain& form)
{
    return form.screen()->availableGeometry().contains(form.frameGeometry());
}
} // namespace

// Every page is laid out for the language and the font size in force when
// the user changes either while the program runs, through the menus: each
// visible widget lies within what the window shows, or within what its
// scroll bars reach. English at the default size, Italian chosen, the
// largest size the font commands give, English chosen again, the size
// reset. Run on the offscreen platform's screen and, in the ctests
// window_on_a_768px_screen and window_on_a_720px_screen, on the free area of
// two laptop screens. On the 1280 x 680 one, the pictures of the Report page
// in Italian go to VELKO_SCREENSHOT_DIR when it is set.
TEST(ProgramEntry, EveryPageFollowsALanguageAndAFontSizeChosenWhileItRuns)
{
    AppCopy app;
    IniFile ini(app.cfg("VELKO.ini"));
    ini.WriteString("Settings", "UEFI", "GRUB2"); // not a first start
    ini.WriteString("Settings", "language", "en");
    ini.WriteString("Settings", "PingHost", "127.0.0.1");
    QStringList cut;
    const StartResult run = Start(app, std::make_shared<ScriptedPrompts>(), [&](TFormMain& form) {
        VELKO_WAIT_FOR(form.isActiveWindow() && form.minimumHeight() > 0, 30000);
        QApplication::processEvents();
        const QString folder = qEnvironmentVariable("VELKO_SCREENSHOT_DIR");
        const bool pictures = !folder.isEmpty() && form.screen()->availableGeometry().size() == QSize(1280, 680);
        // The drive and burner boxes as they are with a drive chosen.
        UsbDisplay drive;
        drive.Device = QStringLiteral("/dev/sdb1");
        drive.Label = QStringLiteral("VELKO");
        drive.Uuid = QStringLiteral("1A2B-3C4D");
        drive.SerialPnp = QStringLiteral("4C530001230517110243");
        drive.TotalText = QStringLiteral("14.91 GB");
        drive.FreeText = QStringLiteral("12.30 GB");
        drive.GroupCaption = QStringLiteral("USB - VELKO");
        form.ReportPage().ShowDrive(drive);
        const auto check = [&](const QString& state) {
            cut << CutOnEveryPage(form, state);
            EXPECT_TRUE(WindowWithinTheScreen(form)) << state.toStdString();
        };
        const auto picture = [&](const QString& name) {
            if (!pictures)
                return;
            form.ImageREPClick();
            form.btnClearReportClick();
            form.readSetClick();
            QApplication::processEvents();
            EXPECT_TRUE(form.grab().save(folder + "/" + name));
        };

        check(QStringLiteral("English at the default size"));
        form.Item("MenuLingua_it")->trigger();
        QApplication::processEvents();
        ASSERT_EQ(form.Item("MenuFileExit")->text(), "Esci");
        // The connectivity check of the start says no more than it runs.
        VELKO_WAIT_FOR(form.StatusPanelText(1) != "Checking Internet connection...", 30000);
        check(QStringLiteral("Italian chosen at the default size"));
        picture(QStringLiteral("report-page-it-1280x680.png"));

        // Increased up to the largest size the command gives.
        const auto size = [&] { return form.findChild<QWidget*>("ReportEdit")->font().pointSize(); };
        for (int step = 0; step < 10 && size() != 24; ++step)
            form.Item("MenuFontIncrease")->trigger();
        QApplication::processEvents();
        ASSERT_EQ(size(), 24);
        check(QStringLiteral("Italian at the largest size"));
        picture(QStringLiteral("report-page-it-1280x680-largest.png"));

        form.Item("MenuLingua_en")->trigger();
        QApplication::processEvents();
        ASSERT_EQ(form.Item("MenuFileExit")->text(), "Exit");
        check(QStringLiteral("English chosen at the largest size"));

        form.Item("MenuFontReset")->trigger();
        QApplication::processEvents();
        check(QStringLiteral("English at the size reset"));
        form.Item("MenuLingua_it")->trigger();
        QApplication::processEvents();
        check(QStringLiteral("Italian chosen at the size reset"));
    });
    EXPECT_TRUE(run.shown);
    EXPECT_TRUE(cut.isEmpty()) << "widgets cut off:\n" << cut.join('\n').toStdString();
    ApplyLanguage(QString(), QString());
}
