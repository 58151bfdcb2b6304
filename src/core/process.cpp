#include "core/process.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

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

bool ProcessRunner::Start()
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
    // Its own process group, so that a stop reaches the tool's children too.
    proc_->setChildProcessModifier([] { ::setpgid(0, 0); });
    proc_->start(QIODevice::ReadWrite);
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

bool ProcessRunner::IsRunning() const
{
    return proc_ && proc_->state() != QProcess::NotRunning;
}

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

void ProcessRunner::ReadAll(const std::function<void(const QByteArray&)>& onChunk, const std::function<bool()>& shouldStop)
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

bool ProcessRunner::Crashed() const
{
    return proc_ && proc_->exitStatus() == QProcess::CrashExit;
}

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
