#include "core/logs.h"
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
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
