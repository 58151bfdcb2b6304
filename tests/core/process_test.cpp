#include "core/process.h"
#include "testutil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

TEST(Process, ArgumentsAreNeverShellWords)
{
    const ToolResult r = RunTool("printf", {"%s|", "a b", "$(echo x)", ";ls"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "a b|$(echo x)|;ls|");
}

TEST(Process, MergedOutputLocaleExitCodeAndStdin)
{
    ToolResult r = RunTool("sh", {"-c", "echo out; echo err >&2; echo $LC_ALL; exit 3"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "out\nerr\nC\n");
    r = RunTool("sh", {"-c", "echo err >&2; echo out"}, false);
    EXPECT_EQ(r.output, "out\n");
    r = RunTool("cat", {}, true, {}, "secret\n");
    EXPECT_EQ(r.output, "secret\n");
    r = RunTool("/nonexistent/tool", {});
    EXPECT_FALSE(r.started);
}

TEST(Process, ChunksAreAtMost2048Bytes)
{
    ProcessRunner p;
    p.SetProgram("head");
    p.SetArguments({"-c", "10000", "/dev/zero"});
    ASSERT_TRUE(p.Start());
    qsizetype total = 0, largest = 0;
    p.ReadAll([&](const QByteArray& c) { total += c.size(); largest = std::max(largest, c.size()); });
    EXPECT_EQ(total, 10000);
    EXPECT_LE(largest, 2048);
}

TEST(Process, StopEndsTheWholeProcessGroup)
{
    TempProgramFolder app;
    const QString pidFile = app.path() + "/child.pid";
    ProcessRunner p;
    p.SetProgram("sh");
    p.SetArguments({"-c", "sleep 60 & echo $! > \"$1\"; wait", "sh", pidFile});
    ASSERT_TRUE(p.Start());
    EXPECT_TRUE(p.IsRunning());
    for (int i = 0; i < 50 && ReadWholeFile(pidFile).isEmpty(); ++i)
        QThread::msleep(50);
    const pid_t child = ReadWholeFile(pidFile).trimmed().toInt();
    ASSERT_GT(child, 0);
    p.Stop();
    EXPECT_FALSE(p.IsRunning());
    bool gone = false;
    for (int i = 0; i < 50 && !gone; ++i) {
        gone = ::kill(child, 0) != 0;
        QThread::msleep(50);
    }
    EXPECT_TRUE(gone);
}
