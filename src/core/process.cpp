#include "core/process.h"

#include "core/logs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes n in decimal into out (at least 12 bytes).
void Decimal(int n, char* out)
{
    char digits[12];
    int len = 0;
    do {
        digits[len++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0 && len < 11);
    for (int i = 0; i < len; ++i)
        out[i] = digits[len - 1 - i];
    out[len] = '\0';
}

// The program's one guard: the program's end of its socket (close-on-exec,
// so no tool keeps it), a pidfd of the guard, to start another should it
// ever end, and the program file it was started from.
std::mutex guardLock;
int guardSocket = -1;
int guardPidFd = -1;
pid_t guardPid = -1;
std::string guardRunning;
// The guard counts as running only once it has answered: one byte over its
// socket when it is ready. One that has not answered this long after its
// start cannot run (a truncated copy, a script in its place) as surely as a
// missing one.
constexpr int kGuardAnswerMs = 5000;
bool guardAnswered = false;
QDeadlineTimer guardAnswerBy;
// Where the guard is looked for: the folder the program start named, else
// beside the running executable; and a file that could not start or did
// not answer, not tried again.
std::string guardWanted;
std::string guardFailed;

bool Ended(int pidFd)
{
    pollfd p{pidFd, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

void GuardCannotRun(const std::string& guard, const char* why)
{
    guardFailed = guard;
    LogCritical(QFile::decodeName(guard.c_str()) + QLatin1String(why) +
                QStringLiteral(": tools started now may outlive the program"));
}

// Waits for the answer of the guard started last (guardLock held), until
// its time is up: true once it has answered. One that ended first or did not
// answer in time is ended with its group (no tool was handed its socket),
// and its file is not started again.
bool GuardAnswered()
{
    if (guardAnswered || guardSocket < 0)
        return guardAnswered;
    bool ended = false;
    for (;;) {
        // Its end is seen before the read: a byte it sent before it ended is
        // read then.
        ended = Ended(guardPidFd);
        char byte = 0;
        const ssize_t n = ::recv(guardSocket, &byte, 1, MSG_DONTWAIT);
        if (n == 1) {
            guardAnswered = true;
            return true;
        }
        ended = ended || n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        const qint64 left = guardAnswerBy.remainingTime();
        if (ended || left == 0)
            break;
        pollfd fds[2] = {{guardSocket, POLLIN, 0}, {guardPidFd, POLLIN, 0}};
        ::poll(fds, 2, int(left));
    }
    if (guardPid > 0) {
        // Its number is still its own (it is not reaped yet), and so is the
        // group it leads.
        ::kill(-guardPid, SIGKILL);
        ::kill(guardPid, SIGKILL);
    }
    if (guardPidFd >= 0) {
        // A killed process ends at once; the wait is bounded all the same.
        pollfd p{guardPidFd, POLLIN, 0};
        ::poll(&p, 1, 1000);
        siginfo_t info{};
        ::waitid(idtype_t(P_PIDFD), id_t(guardPidFd), &info, WEXITED | WNOHANG);
        ::close(guardPidFd);
    }
    ::close(guardSocket);
    guardSocket = guardPidFd = -1;
    guardPid = -1;
    GuardCannotRun(guardRunning, ended ? " ended before it was ready" : " was not ready five seconds after its start");
    guardRunning.clear();
    return false;
}

bool GuardRuns() { return GuardAnswered() && !Ended(guardPidFd); }

const std::string& GuardBesideExecutable()
{
    static const std::string path =
        QCoreApplication::instance()
            ? QFile::encodeName(ToolGuardIn(QCoreApplication::applicationDirPath())).toStdString()
            : std::string();
    return path;
}

// Starts the guard from that file (guardLock held) without waiting for its
// answer; false when it cannot start. The guard it replaces, if any, stays
// the charge of the children it has.
bool SpawnGuard(const std::string& guard)
{
    int sv[2];
    if (guard.empty() || ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        return false;
    char fd[12];
    Decimal(sv[1], fd);
    char* const argv[] = {const_cast<char*>(guard.c_str()), fd, nullptr};
    char* const envp[] = {nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    // Kept open across the exec (a dup onto itself clears close-on-exec);
    // a group of its own, out of reach of signals meant for the program's.
    ::posix_spawn_file_actions_adddup2(&actions, sv[1], sv[1]);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setpgroup(&attr, 0);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, guard.c_str(), &actions, &attr, argv, envp);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    ::close(sv[1]);
    if (failed != 0) {
        ::close(sv[0]);
        GuardCannotRun(guard, " could not start");
        return false;
    }
    if (guardPidFd >= 0) {
        // An ended guard is reaped; one that runs (the program started anew
        // on another folder, as tests do) ends with the program.
        siginfo_t info{};
        ::waitid(idtype_t(P_PIDFD), id_t(guardPidFd), &info, WEXITED | WNOHANG);
        ::close(guardPidFd);
    }
    // The socket of a guard that answered stays open: a child started a
    // moment ago may still hand its pidfd to it, and a closed number could
    // be another file's by then. A guard that ends or is replaced is rare
    // enough that the one descriptor it leaves costs nothing. One that has
    // not answered was handed to no child: closed, it ends.
    if (guardSocket >= 0 && !guardAnswered)
        ::close(guardSocket);
    guardSocket = sv[0];
    guardPidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    guardPid = pid;
    guardRunning = guard;
    guardAnswered = false;
    guardAnswerBy = QDeadlineTimer(kGuardAnswerMs);
    guardFailed.clear();
    return true;
}

// The socket the program's children register with, the guard started first
// when none runs; -1 when there is no guard that answered.
int GuardSocket()
{
    const std::lock_guard lock(guardLock);
    if (GuardRuns())
        return guardSocket;
    const std::string guard = guardWanted.empty() ? GuardBesideExecutable() : guardWanted;
    if (guard == guardFailed)
        return -1;
    if (guardAnswered)
        LogCritical(QFile::decodeName(guardRunning.c_str()) + QStringLiteral(" ended: started again"));
    return SpawnGuard(guard) && GuardAnswered() ? guardSocket : -1;
}

// Runs in the child between its start and exec: async-signal-safe calls
// only.
void PrepareChild(pid_t parent, int guardFd)
{
    // Its own process group, so that a stop reaches the tool's children too.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (::getppid() != parent)
        ::_exit(127); // the program ended before the death signal was set
    if (guardFd < 0)
        return;
    const int pidFd = int(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (pidFd < 0)
        return;
    // The guard's charge from now on. Nothing to wait for: should the
    // program end right after, the guard reads the message before it sees
    // the end of the stream.
    int self = int(::getpid());
    iovec iov{&self, sizeof self};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    __builtin_memcpy(CMSG_DATA(c), &pidFd, sizeof pidFd);
    while (::sendmsg(guardFd, &msg, MSG_NOSIGNAL) < 0 && errno == EINTR) {}
    ::close(pidFd);
}

} // namespace

ProcessRunner::ProcessRunner() = default;

ProcessRunner::~ProcessRunner()
{
    if (IsRunning())
        Stop();
}

void ProcessRunner::SetProgram(const QString& program) { program_ = program; }
void ProcessRunner::SetArguments(const QStringList& args) { args_ = args; }
void ProcessRunner::SetWorkingDirectory(const QString& dir) { workDir_ = dir; }
void ProcessRunner::SetWorkingFolder(int folderFd) { workFd_ = folderFd; }
void ProcessRunner::SetMergeChannels(bool merge) { merge_ = merge; }
void ProcessRunner::SetCLocale(bool on) { cLocale_ = on; }
void ProcessRunner::SetEnvironment(const QString& name, const QString& value) { env_.append({name, value}); }
void ProcessRunner::UnsetEnvironment(const QString& name) { unset_ << name; }
void ProcessRunner::SetStdin(const QByteArray& data)
{
    stdin_ = data;
    hasStdin_ = true;
}
void ProcessRunner::SetInteractiveStdin(bool on) { interactiveStdin_ = on; }
void ProcessRunner::SetStdinFile(int fd) { stdinFd_ = fd; }
QString ProcessRunner::Program() const { return program_; }
QStringList ProcessRunner::Arguments() const { return args_; }

void ProcessRunner::Launch()
{
    proc_ = std::make_unique<QProcess>();
    proc_->setProgram(program_);
    proc_->setArguments(args_);
    if (!workDir_.isEmpty())
        proc_->setWorkingDirectory(workDir_);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (cLocale_)
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    for (const auto& n : unset_)
        env.remove(n);
    for (const auto& [k, v] : env_)
        env.insert(k, v);
    proc_->setProcessEnvironment(env);
    proc_->setProcessChannelMode(merge_ ? QProcess::MergedChannels : QProcess::SeparateChannels);
    if (!hasStdin_ && !interactiveStdin_)
        proc_->setStandardInputFile(QProcess::nullDevice());
    const pid_t parent = ::getpid();
    const int guardFd = GuardSocket();
    const int workFd = workFd_;
    const int stdinFd = stdinFd_;
    // QProcess has set up the child's channels by now: the file replaces the
    // null device it gave standard input (dup2 leaves it open across exec).
    proc_->setChildProcessModifier([parent, guardFd, workFd, stdinFd] {
        PrepareChild(parent, guardFd);
        if (workFd >= 0 && ::fchdir(workFd) != 0)
            ::_exit(127);
        if (stdinFd >= 0 && ::dup2(stdinFd, STDIN_FILENO) < 0)
            ::_exit(127);
    });
    proc_->start(QIODevice::ReadWrite);
}

bool ProcessRunner::Start()
{
    Launch();
    started_ = proc_->waitForStarted(-1);
    if (started_ && hasStdin_ && !interactiveStdin_) {
        if (!stdin_.isEmpty()) {
            proc_->write(stdin_);
            proc_->waitForBytesWritten(-1);
        }
        proc_->closeWriteChannel();
    }
    // Nothing sensitive is kept once it was handed over.
    stdin_.fill('\0');
    stdin_.clear();
    return started_;
}

void ProcessRunner::StartAsync(QObject* context, std::function<void(int, const QByteArray&)> done)
{
    hasStdin_ = false;
    interactiveStdin_ = false;
    Launch();
    QProcess* proc = proc_.get();
    auto report = [this, context = QPointer<QObject>(context), done](int code) {
        // Queued: the owner may destroy this runner in done, which it must
        // not do inside QProcess's own signal.
        QMetaObject::invokeMethod(
            context.data(),
            [context, done, code, out = proc_->readAll()] {
                if (context)
                    done(code, out);
            },
            Qt::QueuedConnection);
    };
    QObject::connect(proc, &QProcess::started, proc, [this] { started_ = true; });
    QObject::connect(proc, &QProcess::finished, proc,
                     [report](int code, QProcess::ExitStatus st) { report(st == QProcess::NormalExit ? code : -1); });
    QObject::connect(proc, &QProcess::errorOccurred, proc, [report](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            report(-1);
    });
}

bool ProcessRunner::IsRunning() const { return proc_ && proc_->state() != QProcess::NotRunning; }

QByteArray ProcessRunner::ReadChunk(qsizetype max)
{
    if (!proc_)
        return {};
    if (!merge_)
        err_ += proc_->readAllStandardError();
    return proc_->read(max);
}

bool ProcessRunner::WaitForOutput(int msecs)
{
    if (!proc_)
        return false;
    if (proc_->bytesAvailable() > 0)
        return true;
    return proc_->waitForReadyRead(msecs);
}

void ProcessRunner::ReadAll(const std::function<void(const QByteArray&)>& onChunk,
                            const std::function<bool()>& shouldStop)
{
    if (!proc_ || !started_)
        return;
    while (IsRunning()) {
        if (shouldStop && shouldStop()) {
            Stop();
            break;
        }
        const QByteArray chunk = ReadChunk();
        if (!chunk.isEmpty()) {
            if (onChunk)
                onChunk(chunk);
        } else if (!proc_->waitForReadyRead(100)) {
            if (proc_->state() == QProcess::NotRunning)
                break;
        }
    }
    proc_->waitForFinished(-1);
    for (;;) {
        const QByteArray chunk = ReadChunk();
        if (chunk.isEmpty())
            break;
        if (onChunk)
            onChunk(chunk);
    }
}

bool ProcessRunner::Wait(int msecs)
{
    if (!proc_)
        return true;
    return proc_->waitForFinished(msecs) || proc_->state() == QProcess::NotRunning;
}

int ProcessRunner::ExitCode() const
{
    if (!proc_ || !started_)
        return -1;
    return proc_->exitStatus() == QProcess::NormalExit ? proc_->exitCode() : -1;
}

bool ProcessRunner::Crashed() const { return proc_ && proc_->exitStatus() == QProcess::CrashExit; }

QByteArray ProcessRunner::StdErr()
{
    if (proc_ && !merge_)
        err_ += proc_->readAllStandardError();
    return err_;
}

QByteArray ProcessRunner::TakeStdErr()
{
    QByteArray out = StdErr();
    err_.clear();
    return out;
}

bool ProcessRunner::WriteStdin(const QByteArray& data)
{
    if (!proc_ || !interactiveStdin_ || !IsRunning())
        return false;
    if (proc_->write(data) != data.size())
        return false;
    return proc_->waitForBytesWritten(5000) || proc_->bytesToWrite() == 0;
}

bool ProcessRunner::QueueStdin(const QByteArray& data)
{
    if (!proc_ || !interactiveStdin_ || !IsRunning())
        return false;
    return proc_->write(data) == data.size();
}

qint64 ProcessRunner::PendingStdin() const { return proc_ ? proc_->bytesToWrite() : 0; }

bool ProcessRunner::WaitForStdinTaken(int msecs)
{
    if (!proc_ || proc_->bytesToWrite() == 0)
        return false;
    return proc_->waitForBytesWritten(msecs);
}

void ProcessRunner::CloseStdin()
{
    if (proc_)
        proc_->closeWriteChannel();
}

QString ProcessRunner::ErrorString() const { return proc_ ? proc_->errorString() : QString(); }

qint64 ProcessRunner::Pid() const { return proc_ ? proc_->processId() : 0; }

void ProcessRunner::Stop()
{
    if (!IsRunning())
        return;
    const qint64 pid = proc_->processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGTERM);
    if (!proc_->waitForFinished(2000)) {
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        proc_->waitForFinished(2000);
    }
}

void ProcessRunner::Kill()
{
    if (!IsRunning())
        return;
    const qint64 pid = proc_->processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
}

QString ToolGuardIn(const QString& folder) { return folder + QStringLiteral("/velko-guard"); }

void StartToolGuard(const QString& folder)
{
    const std::lock_guard lock(guardLock);
    guardWanted = QFile::encodeName(ToolGuardIn(folder)).toStdString();
    // One that runs or may still answer is kept.
    if (!(guardRunning == guardWanted && guardSocket >= 0 && !Ended(guardPidFd)))
        SpawnGuard(guardWanted);
}

QString ToolGuardFault()
{
    const std::lock_guard lock(guardLock);
    if (guardWanted.empty())
        return {};
    if (guardRunning == guardWanted)
        GuardAnswered();
    return guardFailed == guardWanted ? QFile::decodeName(guardWanted.c_str()) : QString();
}

ToolResult RunTool(const QString& program, const QStringList& args, bool mergeChannels, const QString& workDir,
                   const QByteArray& stdinData)
{
    ProcessRunner r;
    r.SetProgram(program);
    r.SetArguments(args);
    r.SetMergeChannels(mergeChannels);
    r.SetWorkingDirectory(workDir);
    if (!stdinData.isEmpty())
        r.SetStdin(stdinData);
    ToolResult res;
    res.started = r.Start();
    if (!res.started)
        return res;
    r.ReadAll([&](const QByteArray& c) { res.output += c; });
    res.exitCode = r.ExitCode();
    return res;
}

QString FindProgram(const QString& name, const QString& appDir)
{
    for (const QString& candidate : {appDir + "/" + name, appDir + "/tools/" + name}) {
        const QFileInfo fi(candidate);
        if (!appDir.isEmpty() && fi.isFile() && fi.isExecutable())
            return fi.absoluteFilePath();
    }
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {"/usr/local/sbin", "/usr/sbin", "/sbin"});
    return found;
}
