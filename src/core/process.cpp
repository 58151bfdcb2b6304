#include "core/process.h"

#include "core/logs.h"

#include <QCoreApplication>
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
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The program's life line: a pipe whose write end only the program holds
// (close-on-exec, so no child keeps it). When the program ends, however it
// ends, the kernel closes it and every guard sees the read end hang up.
int lifeRead = -1;

int LifeLine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0)
            lifeRead = fds[0]; // fds[1] stays open, unused, until the program ends
    });
    return lifeRead;
}

// The guard program (src/guard): beside the program, else where the build
// made it. Empty: none found.
const std::string& GuardProgram()
{
    static const std::string path = [] {
        const QString beside = QCoreApplication::instance()
                                   ? QCoreApplication::applicationDirPath() + QStringLiteral("/velko-guard")
                                   : QString();
        if (!beside.isEmpty() && QFileInfo(beside).isExecutable())
            return beside.toStdString();
#ifdef VELKO_GUARD_PROGRAM
        if (QFileInfo(QStringLiteral(VELKO_GUARD_PROGRAM)).isExecutable())
            return std::string(VELKO_GUARD_PROGRAM);
#endif
        LogCritical(QStringLiteral("velko-guard not found: tools started from now on may outlive the program"));
        return std::string();
    }();
    return path;
}

// Writes n in decimal into out (at least 12 bytes); async-signal-safe.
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

// Runs in the child between its start and exec: async-signal-safe calls
// only. The child shares the program's memory until it runs its tool, so the
// guard is started with vfork and exec, never with fork: a fork here would
// copy the program's page tables and make each page the program writes
// afterwards a copy-on-write fault.
void PrepareChild(pid_t parent, int lifeFd, const char* guard)
{
    // Its own process group, so that a stop reaches the tool's children too.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (::getppid() != parent)
        ::_exit(127); // the program ended before the death signal was set
    if (lifeFd < 0 || guard == nullptr)
        return;
    const pid_t self = ::getpid();
    const int pidFd = int(::syscall(SYS_pidfd_open, self, 0));
    if (pidFd < 0)
        return;
    char life[12], pid[12], child[12];
    Decimal(lifeFd, life);
    Decimal(pidFd, pid);
    Decimal(int(self), child);
    char* const argv[] = {const_cast<char*>(guard), life, pid, child, nullptr};
    char* const envp[] = {nullptr};
    // The guard's first process ends at once; the child's own SIGCHLD
    // handling, inherited from the program, stays out of the wait for it.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &dfl, nullptr);
    const pid_t started = ::vfork();
    if (started == 0) {
        // Both descriptors are close-on-exec in the program and the child;
        // only the guard's copies stay open.
        ::fcntl(lifeFd, F_SETFD, 0);
        ::fcntl(pidFd, F_SETFD, 0);
        ::execve(guard, argv, envp);
        ::_exit(127);
    }
    if (started > 0)
        ::waitpid(started, nullptr, 0);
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
    const int lifeFd = LifeLine();
    const std::string& guardProgram = GuardProgram();
    const char* guard = guardProgram.empty() ? nullptr : guardProgram.c_str();
    proc_->setChildProcessModifier([parent, lifeFd, guard] { PrepareChild(parent, lifeFd, guard); });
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
