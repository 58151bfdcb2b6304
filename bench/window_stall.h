#pragma once
// How the window benches measure what a job does to the window's event
// loop: an application that names the longest event delivery, a 5 ms
// precise timer whose late ticks are the loop's stalls, and another process
// filling the work disk meanwhile.
#include "core/logs.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/formmain_startup.h"
#include "mainwindow/formmain.h"
#include "window_common.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMetaEnum>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

namespace bench {

// The application that times every event it delivers, so the longest stall
// can be named: the stretch between two deliveries' starts or ends is
// charged to the innermost event being delivered then (a nested event loop's
// idle waits are split by its own timer events, so they are never charged
// whole to the event that opened the loop).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool watching = false;
    double longestMs = 0;
    QString where;

    void Reset()
    {
        longestMs = 0;
        where.clear();
        clock_.start();
        last_ = 0;
    }

    bool notify(QObject* receiver, QEvent* e) override
    {
        // Workers' event loops deliver through here too; only the window's
        // own loop is measured.
        if (!watching || QThread::currentThread() != thread())
            return QApplication::notify(receiver, e);
        const char* key = QMetaEnum::fromType<QEvent::Type>().valueToKey(e->type());
        Boundary();
        frames_.push_back(QString::fromLatin1(receiver->metaObject()->className()) +
                          (receiver->objectName().isEmpty() ? QString() : "/" + receiver->objectName()) + " " +
                          (key ? QString::fromLatin1(key) : QString::number(e->type())));
        const bool r = QApplication::notify(receiver, e);
        Boundary();
        frames_.pop_back();
        return r;
    }

private:
    void Boundary()
    {
        const qint64 now = clock_.nsecsElapsed();
        if (!frames_.isEmpty() && (now - last_) / 1e6 > longestMs) {
            longestMs = (now - last_) / 1e6;
            where = frames_.back();
        }
        last_ = now;
    }
    QElapsedTimer clock_;
    qint64 last_ = 0;
    QStringList frames_;
};

// One job watched from the user's gesture to its end. The caller connects
// the job's end to loop.quit() before Run.
struct LoopWatch {
    QElapsedTimer clock;       // started just before the gesture
    double ms = 0;             // gesture to the end
    double gestureMs = 0;      // the gesture's own handler (questions, dialogs)
    double stallMs = 0;        // longest gap of the event loop after the gesture returned
    double longestEventMs = 0; // the longest single event delivery meanwhile
    QString where;             // and what it was
    bool started = false;      // the gesture started something

    // Calls gesture() from the loop (it says whether something started),
    // then runs the loop until it is quit, measuring its gaps with a 5 ms
    // timer.
    void Run(QEventLoop& loop, const std::function<bool()>& gesture)
    {
        auto* app = static_cast<TimedApplication*>(QCoreApplication::instance());
        app->Reset();
        QElapsedTimer gap;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            stallMs = std::max(stallMs, gap.nsecsElapsed() / 1e6 - 5);
            gap.start();
        });
        QTimer::singleShot(0, [&] {
            clock.start();
            started = gesture();
            gestureMs = clock.nsecsElapsed() / 1e6;
            if (!started) {
                loop.quit(); // refused: nothing to wait for
                return;
            }
            app->watching = true;
            gap.start();
            tick.start();
        });
        loop.exec();
        ms = clock.nsecsElapsed() / 1e6;
        app->watching = false;
        longestEventMs = app->longestMs;
        where = app->where;
    }
};

// Spins the event loop until done() holds, polled every 20 ms (the bench's
// own wait; the program under test never waits like this).
inline void SpinUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(20);
    loop.exec();
}

// Another program filling the work disk with 2 GiB while the window runs a
// job; stopped and its file removed when this goes.
class DiskWriter {
public:
    explicit DiskWriter(const QString& file) : file_(file)
    {
        proc_.setStandardOutputFile(QProcess::nullDevice());
        proc_.setStandardErrorFile(QProcess::nullDevice());
        proc_.start("dd", {"if=/dev/zero", "of=" + file_, "bs=4M", "count=512", "conv=fsync"});
        proc_.waitForStarted();
    }
    ~DiskWriter()
    {
        proc_.kill();
        proc_.waitForFinished(-1);
        QFile::remove(file_);
    }

private:
    QString file_;
    QProcess proc_;
};

// Yes to every question, quiet messages, and the file the job at hand asks
// for in every file dialog.
class BenchPrompts : public QuietPrompts {
public:
    QString file;
    void message(const QString&, const QString&, Severity) override {}
    std::optional<QString> chooseFile(const FileChoice&) override { return file; }
};

// What a window bench starts from: the timed application, offscreen, the
// window's connectivity check on this machine; a work folder below the
// current folder with a copy of the program folder, the logs in it.
struct TimedWindowBench {
    explicit TimedWindowBench(const QString& folder)
        : holder(QDir::currentPath() + "/" + folder + "-XXXXXX"), work(holder.path()), appDir(work + "/app")
    {
        QDir().mkpath(appDir);
        PrepareProgramFolder(appDir);
        SetLogFolder(appDir + "/log");
    }
    static int& Offscreen(int& n)
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("VELKO_PING_HOST", "127.0.0.1");
        return n;
    }
    char arg0[12] = "velko-bench";
    int argc = 1;
    char* argv[2] = {arg0, nullptr};
    TimedApplication app{Offscreen(argc), argv};
    QTemporaryDir holder;
    const QString work, appDir;
};

// The window as the program starts it, shown; the drive is the bench's
// folder, shown mounted from a device of its own, its system calls
// stand-ins. False when the program did not start.
inline bool StartOnStandInDrive(TFormMain& form, const QString& drive)
{
    if (!FormCreate(form, QDate::currentDate())) {
        std::fprintf(stderr, "the program did not start\n");
        return false;
    }
    form.show();
    SettleEvents();
    ChooseStandInDrive(form, drive, QStringLiteral("/dev/velko-bench"), QStringLiteral("BENC-0001"));
    // The loader's test would install onto the stand-in partition.
    form.Build().SelfTests().Checks.Syslinux = [](const SelfTestJob&, const selftests::SelfTestUi&) { return true; };
    return true;
}

} // namespace bench
