#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The one way the program starts a child process: an argument list (never a
// shell line), output read in chunks of at most 2048 bytes with a 100 ms
// pause when nothing is waiting, the exit status kept, LC_ALL=C for tools
// whose output is parsed, and a stop that ends the child's whole process
// group. Use it from one thread (the one that created it).
//
// Every child ends with the program, however the program ends: the child gets
// PR_SET_PDEATHSIG (which the kernel ties to the starting thread, so a runner
// never outlives its thread: its destructor stops the child), and it hands a
// pidfd of itself to the program's one guard program (velko-guard, in the
// program's folder beside its executable, started with the program, or with
// the first child where nothing started it before), which ends every
// registered child's whole process group when the program's end of their
// socket closes. The guard covers what the death signal cannot:
// grandchildren, and sudo, whose set-user-ID start clears the death signal
// (sudo hands the guard's SIGTERM on to the command it runs as root).
class ProcessRunner {
public:
    static constexpr qsizetype ChunkSize = 2048;

    ProcessRunner();
    ~ProcessRunner();
    ProcessRunner(const ProcessRunner&) = delete;
    ProcessRunner& operator=(const ProcessRunner&) = delete;

    void SetProgram(const QString& program);
    void SetArguments(const QStringList& args);
    void SetWorkingDirectory(const QString& dir);
    // The child's working folder is the folder of this handle (fchdir in the
    // child before its program starts), wherever that folder is by then and
    // whatever its path names meanwhile: for a tool given names relative to a
    // folder the program holds. The handle must stay open until Start
    // returns. A child that cannot enter it ends at once with 127.
    void SetWorkingFolder(int folderFd);
    void SetMergeChannels(bool merge); // default: stderr merged into stdout
    void SetCLocale(bool on);          // default: LC_ALL=C in the child
    void SetEnvironment(const QString& name, const QString& value);
    void UnsetEnvironment(const QString& name);
    void SetStdin(const QByteArray& data); // written once, then the channel is closed
    // Keeps standard input open after the start, for WriteStdin/CloseStdin
    // (a dialogue with the child, such as answering sudo's prompt).
    void SetInteractiveStdin(bool on);
    // The child's standard input is this open file itself (its own place in
    // the file, shared with fd): a tool handed a file the program opened,
    // never its path. fd must stay open until Start returns.
    void SetStdinFile(int fd);

    QString Program() const;
    QStringList Arguments() const;

    bool Start(); // false when the program could not start
    // Starts without waiting on the child: done runs later on context's
    // thread (never inside Qt's own signal, so it may destroy this runner)
    // with the exit code (-1: did not start or crashed) and the output.
    void StartAsync(QObject* context, std::function<void(int exitCode, const QByteArray& output)> done);
    bool IsRunning() const; // non-blocking
    bool WasStarted() const { return started_; }
    QByteArray ReadChunk(qsizetype max = ChunkSize);
    bool WaitForOutput(int msecs = 100);
    // Reads chunk by chunk until the child ends, then drains what is left.
    // shouldStop, when given and true, stops the child's process group.
    void ReadAll(const std::function<void(const QByteArray&)>& onChunk, const std::function<bool()>& shouldStop = {});
    bool Wait(int msecs = -1);
    int ExitCode() const;
    bool Crashed() const;
    QByteArray StdErr(); // separate channels only
    // Separate channels: what arrived on the error channel since the last
    // call (StdErr() then no longer holds it).
    QByteArray TakeStdErr();
    bool WriteStdin(const QByteArray& data); // interactive standard input only
    // Interactive standard input: data queued without waiting for the child
    // to take it; the runner's waits (WaitForOutput, WaitForStdinTaken) hand
    // it on as the child reads. CloseStdin closes once all of it is taken.
    bool QueueStdin(const QByteArray& data);
    // How much of the queued input the child has not taken yet.
    qint64 PendingStdin() const;
    // Waits at most msecs for the child to take queued input (output that
    // comes meanwhile is kept for ReadChunk).
    bool WaitForStdinTaken(int msecs);
    void CloseStdin();
    QString ErrorString() const;
    qint64 Pid() const;
    void Stop();
    // Ends the child's process group at once, without waiting.
    void Kill();

private:
    void Launch();

    std::unique_ptr<QProcess> proc_;
    QString program_;
    QStringList args_;
    QString workDir_;
    int workFd_ = -1;
    int stdinFd_ = -1;
    bool merge_ = true;
    bool cLocale_ = true;
    QList<QPair<QString, QString>> env_;
    QStringList unset_;
    QByteArray stdin_;
    bool hasStdin_ = false;
    bool interactiveStdin_ = false;
    bool started_ = false;
    QByteArray err_;
};

// The guard program in a folder: velko-guard.
QString ToolGuardIn(const QString& folder);
// Starts the program's guard, velko-guard in folder (the folder of the
// program's executable), now rather than with its first child, so that no
// tool start (a click's first one included) waits for it; it does not wait
// for the guard either. Where it was never called, the first child looks for
// the guard beside the running executable. The guard counts as running only
// once it has answered over its socket: one that ends first, or has not
// answered five seconds after its start, is one that cannot run and is not
// started again from that file (one that ends after it answered is). Any
// thread.
void StartToolGuard(const QString& folder);
// The guard StartToolGuard was asked for, when it is missing or cannot run
// (its full path): tools then run without it (the critical log says so).
// Waits for its answer when it has not answered yet (at most five seconds
// from its start). Empty while it runs, and where StartToolGuard was never
// called.
QString ToolGuardFault();

struct ToolResult {
    bool started = false;
    int exitCode = -1;
    QByteArray output; // merged unless mergeChannels was false
    // RunPrivileged: the command's standard output alone. sudo writes its
    // own warnings ("unable to resolve host ...") to the error channel, so
    // what a caller parses (fdisk's listing, blkid's value) never holds them.
    QByteArray standardOutput{};
    // RunPrivileged with an input file: how many of its bytes the command took.
    qint64 inputTaken = 0;
};

// Runs a tool to its end and returns what it printed.
ToolResult RunTool(const QString& program, const QStringList& args, bool mergeChannels = true,
                   const QString& workDir = {}, const QByteArray& stdinData = {});
// Finds a program the way the program looks for its tools: program folder (when one is
// given), its tools/ folder, then the system path (with /sbin and /usr/sbin added).
QString FindProgram(const QString& name, const QString& appDir = {});
