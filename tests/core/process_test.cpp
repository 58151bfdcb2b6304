#include "core/process.h"
#include "guard/group_scope.h"
#include "testutil.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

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
    p.ReadAll([&](const QByteArray& c) {
        total += c.size();
        largest = std::max(largest, c.size());
    });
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

namespace {
bool Gone(pid_t pid)
{
    // A zombie has ended too: nothing of it runs any more.
    for (int i = 0; i < 200; ++i) {
        if (ProcessEnded(pid))
            return true;
        QThread::msleep(50);
    }
    return false;
}

pid_t WaitForPidFile(const QString& path)
{
    for (int i = 0; i < 200; ++i) {
        const QByteArray text = ReadWholeFile(path).trimmed();
        if (!text.isEmpty() && text.endsWith('.'))
            return text.chopped(1).toInt();
        QThread::msleep(50);
    }
    return 0;
}

// The guard's two ways of reaching a tool's group: through the tool's pidfd
// with pidfd_send_signal's process-group scope (this kernel), and as on a
// kernel without that scope (before Linux 6.9), by a copy of the program
// stand-in with a guard beside it that is built to act so.
struct GuardWay {
    const char* name;
    bool withoutGroupScope;
};
constexpr GuardWay kGuardWays[] = {{"with the group scope", false}, {"without the group scope", true}};

// The program stand-in that runs with that way's guard; folder holds the
// copy where one is needed. Empty when the copy failed.
QString StandInFor(const GuardWay& way, const QTemporaryDir& folder)
{
    if (!way.withoutGroupScope)
        return QStringLiteral(VELKO_JOBHOST);
    const QString host = folder.path() + "/velko-test-jobhost";
    const bool copied = QProcess::execute("cp", {VELKO_JOBHOST, host}) == 0 &&
                        QProcess::execute("cp", {VELKO_GUARD_WITHOUT_SCOPE_EXE, ToolGuardIn(folder.path())}) == 0;
    return copied ? host : QString();
}
} // namespace

// The program killed while a child runs: the child, the child's own children
// and a command behind a sudo stand-in (whose changed user clears the death
// signal the way sudo's set-user-ID start does, and which hands SIGTERM on to
// a command in a session of its own) all end.
TEST(Process, EveryChildEndsWhenTheProgramIsKilled)
{
    struct Case {
        const char* name;
        bool asOtherUser;
    };
    for (const Case c : {Case{"child and grandchild", false}, Case{"behind sudo", true}}) {
        SCOPED_TRACE(c.name);
        if (c.asOtherUser && (::geteuid() != 0 || FindProgram("setpriv").isEmpty()))
            continue;
        TempProgramFolder app;
        QFile::setPermissions(app.path(), QFile::Permissions(0x7777));
        const QString grand = app.path() + "/grand.pid", self = app.path() + "/child.pid";
        // Writes its pid and a grandchild's (in a new session behind sudo),
        // each ended by "." so a half-written file never reads as a pid;
        // behind sudo its own only once it knows the grandchild's, which it
        // hands SIGTERM on to.
        const QString script = c.asOtherUser ? "trap 'kill -TERM $g' TERM; setsid sh -c 'echo $$. > \"$1\"; exec sleep "
                                               "300' sh \"$2\" & g=$!; echo $$. > \"$1\"; "
                                               "while :; do wait; done"
                                             : "echo $$. > \"$1\"; sleep 300 & echo $!. > \"$2\"; wait";
        QStringList args{"spawn"};
        if (c.asOtherUser)
            args << FindProgram("setpriv") << "--reuid=65534"
                 << "--regid=65534"
                 << "--clear-groups"
                 << "--";
        args << "sh"
             << "-c" << script << "sh" << self << grand;
        ProcessRunner host;
        host.SetProgram(VELKO_JOBHOST);
        host.SetArguments(args);
        ASSERT_TRUE(host.Start());
        const pid_t child = WaitForPidFile(self), grandchild = WaitForPidFile(grand);
        ASSERT_GT(child, 0);
        ASSERT_GT(grandchild, 0);
        ::kill(pid_t(host.Pid()), SIGKILL);
        host.Wait();
        EXPECT_TRUE(Gone(child));
        EXPECT_TRUE(Gone(grandchild));
        if (!Gone(grandchild))
            ::kill(grandchild, SIGKILL);
    }
}

// A tool that has just ended may leave children in its group (a tool killed
// along with the program ends a moment before the program's last thread is
// gone): they still end with the program. Here the tool ends first for sure,
// and the program right after it.
TEST(Process, AToolsGroupEndsWithTheProgramAlsoWhenTheToolEndedJustBefore)
{
    for (const GuardWay& way : kGuardWays) {
        SCOPED_TRACE(way.name);
        TempProgramFolder app;
        QTemporaryDir folder;
        const QString program = StandInFor(way, folder);
        ASSERT_FALSE(program.isEmpty());
        const QString grand = app.path() + "/grand.pid", self = app.path() + "/child.pid";
        ProcessRunner host;
        host.SetProgram(program);
        host.SetArguments(
            {"spawn", "sh", "-c", "sleep 300 >/dev/null & echo $!. > \"$2\"; echo $$. > \"$1\"", "sh", self, grand});
        ASSERT_TRUE(host.Start());
        const pid_t child = WaitForPidFile(self), grandchild = WaitForPidFile(grand);
        ASSERT_GT(child, 0);
        ASSERT_GT(grandchild, 0);
        ASSERT_TRUE(host.Wait(20000));
        EXPECT_EQ(host.ExitCode(), 0);
        EXPECT_TRUE(Gone(grandchild));
        if (!Gone(grandchild))
            ::kill(grandchild, SIGKILL);
    }
}

// The guard is looked for beside the running program only. A copy of the
// program folder elsewhere with the program stand-in in it: its own guard
// runs and ends a tool's grandchild with it; without that guard nothing else
// is found (the build's guards are out of reach), so the grandchild outlives
// the program.
TEST(Process, TheGuardBesideTheProgramIsTheOneUsed)
{
    for (const bool withGuard : {true, false}) {
        SCOPED_TRACE(withGuard ? "guard beside" : "guard removed");
        QTemporaryDir copy;
        const QString app = copy.path() + "/moved-app", host = app + "/velko-test-jobhost";
        ASSERT_EQ(QProcess::execute("cp", {"-a", AssembledProgramFolder(), app}), 0);
        ASSERT_EQ(QProcess::execute("cp", {VELKO_JOBHOST, host}), 0);
        if (!withGuard) {
            ASSERT_TRUE(QFile::remove(ToolGuardIn(app)));
        }
        const QString grand = copy.path() + "/grand.pid", self = copy.path() + "/child.pid";
        ProcessRunner program;
        program.SetProgram(host);
        program.SetArguments(
            {"spawn", "sh", "-c", "echo $$. > \"$1\"; sleep 300 & echo $!. > \"$2\"; wait", "sh", self, grand});
        ASSERT_TRUE(program.Start());
        const pid_t child = WaitForPidFile(self), grandchild = WaitForPidFile(grand);
        ASSERT_GT(child, 0);
        ASSERT_GT(grandchild, 0);
        QStringList guards;
        for (const qint64 p : ChildrenOf(program.Pid()))
            if (QFileInfo(ExecutableOf(p)).fileName() == QLatin1String("velko-guard"))
                guards << ExecutableOf(p);
        EXPECT_EQ(guards, withGuard ? QStringList{ToolGuardIn(app)} : QStringList{});
        ::kill(pid_t(program.Pid()), SIGKILL);
        program.Wait();
        EXPECT_TRUE(Gone(child));
        // Without a guard (none ran, as seen above) nothing else ends it.
        if (withGuard) {
            EXPECT_TRUE(Gone(grandchild));
        } else {
            EXPECT_FALSE(ProcessEnded(grandchild));
        }
        ::kill(grandchild, SIGKILL);
    }
}

// What the guard's probe of the process-group scope means: only a flag the
// kernel does not know, or no such call at all, is a kernel without it; a
// kernel that took the flag and found no group to signal has it.
TEST(Process, OnlyAnUnknownFlagMeansAKernelWithoutTheGroupScope)
{
    const struct {
        int err;
        bool scope;
    } cases[] = {{0, true}, {ESRCH, true}, {EPERM, true}, {EINVAL, false}, {ENOSYS, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(GroupScopeFromProbe(c.err), c.scope);
    }
}

namespace {
bool KernelAtLeast(int major, int minor)
{
    utsname u{};
    int ma = 0, mi = 0;
    return ::uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &ma, &mi) == 2 &&
           (ma > major || (ma == major && mi >= minor));
}
} // namespace

// The guard answers once it is ready, telling whether it reaches a group
// through pidfd_send_signal's process-group scope (Linux 6.9); that answer
// is the same however it was started, and it leads a group of its own in
// each case.
TEST(Process, TheGuardFindsTheGroupScopeHoweverItWasStarted)
{
    const struct {
        const char* name;
        short flags;
    } ways[] = {
        {"in a group of its own, as the program starts it", POSIX_SPAWN_SETPGROUP},
        {"in its starter's group", 0},
        {"leading a session of its own", POSIX_SPAWN_SETSID},
    };
    const struct {
        const char* name;
        QString file;
        char answer;
    } guards[] = {
        {"the guard", ToolGuardIn(QCoreApplication::applicationDirPath()), KernelAtLeast(6, 9) ? 'G' : 'N'},
        {"the guard acting as without the scope", QStringLiteral(VELKO_GUARD_WITHOUT_SCOPE_EXE), 'N'},
    };
    for (const auto& g : guards)
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(g.name) + ", " + way.name);
            int sv[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
            const QByteArray file = QFile::encodeName(g.file), fd = QByteArray::number(sv[1]);
            char* const argv[] = {const_cast<char*>(file.constData()), const_cast<char*>(fd.constData()), nullptr};
            char* const envp[] = {nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawnattr_t attr;
            ::posix_spawn_file_actions_init(&actions);
            ::posix_spawn_file_actions_adddup2(&actions, sv[1], sv[1]);
            ::posix_spawnattr_init(&attr);
            ::posix_spawnattr_setflags(&attr, way.flags);
            pid_t pid = -1;
            const int failed = ::posix_spawn(&pid, file.constData(), &actions, &attr, argv, envp);
            ::posix_spawn_file_actions_destroy(&actions);
            ::posix_spawnattr_destroy(&attr);
            ::close(sv[1]);
            ASSERT_EQ(failed, 0);
            char answer = 0;
            VELKO_WAIT_FOR(::recv(sv[0], &answer, 1, MSG_DONTWAIT) == 1, 10000);
            EXPECT_EQ(answer, g.answer);
            EXPECT_EQ(::getpgid(pid), pid);
            ::close(sv[0]); // the end of the stream: it ends
            int status = -1;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
}

// A tool's group that has ended is never signalled, even while the guard
// still keeps the tool as a charge: here, in a private pid namespace, its
// number is handed straight to an unrelated group (ns_last_pid) in the
// program's own session, and the program is killed at once; that group lives
// on.
TEST(Process, AGroupNumberHandedOutAgainIsNeverSignalled)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: a private pid namespace and ns_last_pid";
    // Exit codes: 10 the tool did not end, 11 its number went elsewhere, 12
    // the guard did not end, 13 the unrelated group was signalled, 14 no
    // guard ran.
    const QString script = QStringLiteral(R"sh(
host=$1; dir=$2
"$host" spawn-stay sh -c 'echo $$ > "$1"' sh "$dir/tool" > "$dir/host.out" &
program=$!
i=0; until grep -q ENDED "$dir/host.out"; do i=$((i+1)); [ $i -lt 400 ] || exit 10; sleep 0.05; done
guard=$(grep -l '^velko-guard$' /proc/[0-9]*/comm | cut -d/ -f3)
[ -n "$guard" ] || exit 14
tool=$(cat "$dir/tool")
echo $((tool - 1)) > /proc/sys/kernel/ns_last_pid
perl -e 'setpgrp(0, 0); exec "sleep", "300"' &
other=$!
[ "$other" = "$tool" ] || exit 11
i=0; until [ "$(cut -d' ' -f5 /proc/$other/stat)" = "$tool" ]; do i=$((i+1)); [ $i -lt 100 ] || exit 11; sleep 0.05; done
kill -KILL $program
i=0; while [ -e /proc/$guard ] && [ "$(cut -d' ' -f3 /proc/$guard/stat)" != Z ]; do
  i=$((i+1)); [ $i -lt 200 ] || exit 12; sleep 0.05
done
[ "$(cut -d' ' -f3 /proc/$other/stat)" = S ] || exit 13
echo "group $other lives on"
)sh");
    for (const GuardWay& way : kGuardWays) {
        SCOPED_TRACE(way.name);
        QTemporaryDir dir, folder;
        const QString program = StandInFor(way, folder);
        ASSERT_FALSE(program.isEmpty());
        const ToolResult r = RunTool("unshare", {"--pid", "--fork", "--mount-proc", "sh", "-c", script, "sh", program,
                                                 dir.path()});
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains("lives on")) << r.output.toStdString();
    }
}
