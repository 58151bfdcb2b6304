#include "core/logs.h"
#include "core/write_behind.h"
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace {
struct FixedClock {
    explicit FixedClock(QDateTime t)
    {
        SetLogClock([t] { return t; });
    }
    ~FixedClock() { SetLogClock({}); }
};
} // namespace

TEST(Logs, NamesAndLineFormats)
{
    TempProgramFolder app;
    QDir(app.path()).rmdir("log");
    FixedClock clock(QDateTime(QDate(2024, 3, 9), QTime(7, 5, 3)));
    LogLine("hello");
    LogLine("");
    LogCritical("bad");
    LogSpecial("bare");
    LogSpecial("");
    EXPECT_EQ(ReadWholeFile(app.path() + "/log/log_2024-03-09.log"),
              "09-03-2024:07:05:03 - hello\n09-03-2024:07:05:03 - \n");
    EXPECT_EQ(ReadWholeFile(app.path() + "/log/critical_log_2024-03-09.log"), "09-03-2024:07:05:03 - bad\n");
    EXPECT_EQ(ReadWholeFile(app.path() + "/log/log_spec_2024-03-09.log"), "bare\n\n");
    EXPECT_EQ(KernelLabel(), "Linux Kernel ");
}

TEST(Logs, MidnightSplitsFiles)
{
    TempProgramFolder app;
    {
        FixedClock c(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)));
        LogLine("before");
    }
    {
        FixedClock c(QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0)));
        LogLine("after");
    }
    EXPECT_EQ(ReadWholeFile(app.path() + "/log/log_2024-12-31.log"), "31-12-2024:23:59:59 - before\n");
    EXPECT_EQ(ReadWholeFile(app.path() + "/log/log_2025-01-01.log"), "01-01-2025:00:00:00 - after\n");
}

TEST(Logs, ErrorLogInGivenFolderNotCreated)
{
    TempProgramFolder app;
    AppendErrorLog(app.path() + "/", "first");
    AppendErrorLog(app.path() + "/", "");
    EXPECT_EQ(ReadWholeFile(app.path() + "/error.log"), "first\n\n");
    AppendErrorLog(app.path() + "/missing/", "x");
    EXPECT_FALSE(QFileInfo::exists(app.path() + "/missing"));
}

// error.log lies at a drive's or the staging folder's root, where others may
// write too: what stands at its name other than a file takes no line, and
// the line is never written through it nor waited on.
TEST(Logs, ErrorLogWritesOnlyIntoAFileStandingAtItsName)
{
    TempProgramFolder app;
    QTemporaryDir outside;
    const QString target = outside.path() + "/someones-file";
    WriteWholeFile(target, "his\n");
    struct Case {
        const char* what;
        std::function<void(const QString&)> put;
    } cases[] = {
        {"a link to another file", [&](const QString& at) { QFile::link(target, at); }},
        {"a link to nowhere", [&](const QString& at) { QFile::link(outside.path() + "/new", at); }},
        {"a FIFO nobody reads", [](const QString& at) { ::mkfifo(QFile::encodeName(at).constData(), 0600); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        c.put(root.path() + "/error.log");
        AppendErrorLog(root.path() + "/", "a line");
        writebehind::Flush();
        EXPECT_EQ(ReadWholeFile(target), "his\n");
        EXPECT_FALSE(QFileInfo::exists(outside.path() + "/new"));
    }
}
