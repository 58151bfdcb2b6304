#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/write_behind.h"
#include "open_watch.h"
#include "small_tmpfs.h"
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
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

namespace {
// The log moved away between the look at its name and its open, and a hard
// link to someone's file put at its name.
QByteArray hisFile, movedLog;
void SwapTheLogForAHardLink(int dirFd, const char* name)
{
    if (QByteArray(name) != "error.log")
        return;
    ASSERT_EQ(::renameat(dirFd, name, AT_FDCWD, movedLog.constData()), 0);
    ASSERT_EQ(::linkat(AT_FDCWD, hisFile.constData(), dirFd, name, 0), 0);
}

mode_t TypeAt(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}
} // namespace

// error.log lies at a drive's or the staging folder's root, where others may
// write too: only a regular file with no other name takes the line. What
// else stands at its name is never opened (inotify sees no IN_OPEN), nor
// written through, nor waited on, and stays as it was; a missing log is
// made. On a tmpfs of the test's own, which allows device nodes.
TEST(Logs, ErrorLogTakesALineOnlyIntoAFileOfItsOwnAtItsName)
{
    SmallTmpfs mount("4m");
    ASSERT_TRUE(mount.mounted) << "the tests run as root";
    std::optional<UniqueFd> reader;
    struct Case {
        const char* what;
        std::function<void(const QString& log, const QString& his)> put;
        bool watchHis;   // else what stands at the log's name is watched
        bool opened;     // the watched file is opened
        QByteArray line; // what the log holds after; empty: it stands as it was put
    };
    const QList<Case> cases{
        {"nothing: the log is made", [](const QString&, const QString&) {}, true, false, "a line\n"},
        {"the log: the line appended", [](const QString& log, const QString&) { WriteWholeFile(log, "before\n"); },
         false, true, "before\na line\n"},
        {"a link to someone's file",
         [](const QString& log, const QString& his) { QFile::link(his, log); },
         true,
         false,
         {}},
        {"a link to nowhere",
         [](const QString& log, const QString& his) { QFile::link(QFileInfo(his).path() + "/new", log); },
         true,
         false,
         {}},
        {"a FIFO nobody reads",
         [](const QString& log, const QString&) { ASSERT_EQ(::mkfifo(QFile::encodeName(log).constData(), 0600), 0); },
         false,
         false,
         {}},
        {"a FIFO with a reader",
         [&reader](const QString& log, const QString&) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
             reader.emplace(::open(QFile::encodeName(log).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
             ASSERT_TRUE(reader->Valid());
         },
         false,
         false,
         {}},
        {"a device node",
         [](const QString& log, const QString&) {
             ASSERT_EQ(::mknod(QFile::encodeName(log).constData(), S_IFCHR | 0666, makedev(1, 3)), 0)
                 << std::strerror(errno);
         },
         false,
         false,
         {}},
        {"a hard link to someone's file",
         [](const QString& log, const QString& his) {
             ASSERT_EQ(::link(QFile::encodeName(his).constData(), QFile::encodeName(log).constData()), 0);
         },
         true,
         false,
         {}},
        {"the log, swapped for a hard link to someone's file between the look and the open",
         [](const QString& log, const QString& his) {
             WriteWholeFile(log, "before\n");
             hisFile = QFile::encodeName(his);
             movedLog = QFile::encodeName(QFileInfo(his).path() + "/moved.log");
             SetBetweenLookAndOpenHook(SwapTheLogForAHardLink);
         },
         true,
         false,
         {}},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row in a folder of its own, with someone's file beside it on
        // the same file system (a hard link needs that).
        const QString root = mount.path() + QStringLiteral("/%1").arg(row), outside = root + "-outside";
        ++row;
        ASSERT_TRUE(QDir().mkpath(root) && QDir().mkpath(outside));
        const QString log = root + "/error.log", his = outside + "/someones-file";
        WriteWholeFile(his, "his\n");
        reader.reset();
        c.put(log, his);
        const mode_t put = TypeAt(log);
        OpenWatch watch(c.watchHis ? his : log);
        ASSERT_TRUE(watch.Watching());
        AppendErrorLog(root + "/", "a line");
        writebehind::Flush();
        SetBetweenLookAndOpenHook(nullptr);
        EXPECT_EQ(watch.Opened(), c.opened);
        EXPECT_EQ(ReadWholeFile(his), "his\n");
        EXPECT_FALSE(QFileInfo::exists(outside + "/new"));
        if (!movedLog.isEmpty()) {
            // The line went into the log looked at, wherever it stands now.
            EXPECT_EQ(ReadWholeFile(QFile::decodeName(movedLog)), "before\na line\n");
            movedLog.clear();
        } else if (c.line.isEmpty()) {
            EXPECT_EQ(TypeAt(log), put);
        } else {
            EXPECT_EQ(ReadWholeFile(log), c.line);
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(log).constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_nlink, nlink_t(1));
        }
        if (reader) {
            char got[16];
            EXPECT_LE(::read(reader->Get(), got, sizeof got), 0) << "a line went into the FIFO";
        }
    }
}
