#include "core/privileged.h"
#include "core/password_holder.h"
#include "core/logs.h"
#include "core/sudo_mount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include "core/messages.h"

namespace {
constexpr ResString rslinkleadsto{"rslinkleadsto", "a link leads to %s"};
} // namespace

namespace {
std::atomic<bool> alwaysSudo{false};
// -1 not asked yet, 0 sudo asks for a password, 1 it does not.
std::atomic<int> sudoWithoutPassword{-1};

const char* const kSystemFolders[] = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};

// sudo itself is the one program looked up on the search path: that is where
// the user's own sudo is, and where tests put theirs.
QString SudoProgram()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("sudo"));
    return found.isEmpty() ? QStringLiteral("sudo") : found;
}

bool SudoNeedsPassword()
{
    int known = sudoWithoutPassword.load();
    if (known < 0) {
        const ToolResult probe = RunTool(SudoProgram(), {"-k", "-n", "--", "true"});
        known = (probe.started && probe.exitCode == 0) ? 1 : 0;
        sudoWithoutPassword = known;
    }
    return known == 0;
}

// A prompt no command prints by chance, new for every call.
QString UniquePrompt()
{
    return QStringLiteral("[velko-sudo-%1] password: ")
        .arg(QString::number(QRandomGenerator::system()->generate64(), 16));
}

QByteArray ReadProcFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True when the process or one of its descendants was started as one of
// `programs` (argv[0] as sudo hands it over): sudo is then past asking, and
// the command itself owns standard input. cmdline and children are readable
// even for processes that run as root.
bool CommandRunsBelow(qint64 pid, const QStringList& programs, int depth = 0)
{
    if (pid <= 0 || depth > 4)
        return false;
    const QByteArray cmdline = ReadProcFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
    const QString argv0 = QString::fromLocal8Bit(cmdline.left(cmdline.indexOf('\0')));
    if (!argv0.isEmpty() && programs.contains(argv0))
        return true;
    const QByteArray children = ReadProcFile(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    for (const QByteArray& child : children.split(' '))
        if (!child.trimmed().isEmpty() && CommandRunsBelow(child.trimmed().toLongLong(), programs, depth + 1))
            return true;
    return false;
}

bool IsUnpackedInstaller(const QString& path, QString* why)
{
    if (QFileInfo(path).fileName() != QLatin1String(UnpackedInstallerName))
        return false;
    struct stat st {};
    if (!QDir::isAbsolutePath(path) || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (why)
            *why = FormatRes(rsnotregularfile, "%s", {path});
        return false;
    }
    // No link anywhere along the way: what runs is the file that was unpacked.
    if (QFileInfo(path).canonicalFilePath() != QDir::cleanPath(path)) {
        if (why)
            *why = FormatRes(rslinkleadsto, "%s", {path});
        return false;
    }
    return true;
}
} // namespace

QStringList PrivilegedAllowList()
{
    return {QStringLiteral("fdisk"), QStringLiteral("mount"), QStringLiteral("umount"), QStringLiteral("mkdir"),
            QStringLiteral("dosfslabel"), QStringLiteral("fatlabel"), QStringLiteral("dd"), QStringLiteral("mke2fs"),
            QStringLiteral("date"), QStringLiteral("blkid"), QStringLiteral("mkfs.vfat"), QStringLiteral("cdrskin"),
            // Marks the partition the BIOS boot code starts.
            QStringLiteral("sfdisk"),
            // The USB test boots the drive's whole disk, which only root may open.
            QStringLiteral("qemu-system-i386"), QStringLiteral("qemu-system-x86_64")};
}

QString ResolvePrivilegedProgram(const QString& program, QString* why)
{
    auto refuse = [&](const QString& reason) {
        if (why)
            *why = reason;
        return QString();
    };
    if (program.isEmpty())
        return refuse(QStringLiteral("no program"));
    if (IsUnpackedInstaller(program, why))
        return QDir::cleanPath(program);
    const QString name = program.contains('/') ? QFileInfo(program).fileName() : program;
    if (!PrivilegedAllowList().contains(name))
        return refuse(QStringLiteral("not a program the program runs as root: ") + program);
    const QString system = SystemTool(name);
    if (system.isEmpty())
        return refuse(QStringLiteral("not found in the system folders: ") + name);
    if (program.contains('/')) {
        // A path is taken only when it is the system's own copy.
        bool inSystem = false;
        for (const char* dir : kSystemFolders)
            inSystem = inSystem || QDir::cleanPath(program) == QString::fromLatin1(dir) + '/' + name;
        if (!inSystem || !QFileInfo(program).isExecutable())
            return refuse(QStringLiteral("not in a system folder: ") + program);
        return QDir::cleanPath(program);
    }
    return system;
}

void SetPrivilegedAlwaysSudo(bool on)
{
    alwaysSudo = on;
    sudoWithoutPassword = -1;
}

bool RunningAsRoot() { return ::geteuid() == 0 && !alwaysSudo; }

bool SudoAsksPassword() { return !RunningAsRoot() && SudoNeedsPassword(); }

bool PrivilegesReady(const PasswordHolder& password, const std::function<void()>& ask)
{
    auto ready = [&password] { return !SudoAsksPassword() || !password.IsEmpty(); };
    if (!ready() && ask)
        ask();
    return ready();
}

QStringList PrivilegedArgv(const PrivilegedCommand& cmd, const QString& prompt)
{
    const QString program = ResolvePrivilegedProgram(cmd.program);
    if (program.isEmpty())
        return {};
    QStringList argv;
    if (!RunningAsRoot())
        argv << SudoProgram() << QStringLiteral("-k") << QStringLiteral("-S") << QStringLiteral("-p") << prompt
             << QStringLiteral("--");
    if (!cmd.env.isEmpty()) {
        argv << SystemTool(QStringLiteral("env"));
        for (const auto& [k, v] : cmd.env)
            argv << k + "=" + v;
    }
    argv << program << cmd.args;
    return argv;
}

namespace {
// The input file goes through a few MiB of memory, however large it is.
constexpr qint64 kFeedChunk = 256 * 1024;
constexpr qint64 kFeedAhead = 4 * 1024 * 1024;

// An open file fed to the command's standard input through sudo: read from
// its current place, at most size bytes, never more than kFeedAhead ahead
// of what the command took.
class InputFeed {
public:
    InputFeed(int fd, qint64 size) : fd_(fd), size_(std::max<qint64>(size, 0)) {}
    bool Wanted() const { return fd_ >= 0; }
    // Queues more of the file: true once all of it that will come is queued
    // (the size reached, or the file gave no more), so the input may close.
    bool TopUp(ProcessRunner& r)
    {
        while (!ended_ && queued_ < size_ && r.PendingStdin() < kFeedAhead) {
            buffer_.resize(std::min(kFeedChunk, size_ - queued_));
            const ssize_t n = ::read(fd_, buffer_.data(), size_t(buffer_.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || !r.QueueStdin(buffer_.left(n))) {
                ended_ = true;
                break;
            }
            queued_ += n;
        }
        return ended_ || queued_ >= size_;
    }
    // What the command took: everything queued but what it left.
    qint64 Taken(qint64 left) const { return std::max<qint64>(queued_ - left, 0); }

private:
    int fd_;
    qint64 size_;
    qint64 queued_ = 0;
    bool ended_ = false;
    QByteArray buffer_;
};

// The refusal of a command before it runs, or empty.
QString PrivilegedRefusal(const PrivilegedCommand& cmd)
{
    QString why;
    if (ResolvePrivilegedProgram(cmd.program, &why).isEmpty())
        return why;
    // A drive is mounted as root: whatever mounts it, nothing on it may run
    // as root or open a device.
    if (QFileInfo(cmd.program).fileName() == QLatin1String("mount") && !MountArgsKeepNoSuidNoDev(cmd.args))
        return QStringLiteral("a mount without the program's own nosuid,nodev options: ") + cmd.args.join(' ');
    return {};
}
} // namespace

ToolResult RunPrivileged(const PasswordHolder& password, const PrivilegedCommand& cmd,
                         const std::function<void(const QByteArray&)>& onChunk, const std::function<bool()>& shouldStop)
{
    ToolResult res;
    if (const QString why = PrivilegedRefusal(cmd); !why.isEmpty()) {
        LogLine(QStringLiteral("Privileged command refused: ") + why);
        res.output = why.toUtf8();
        return res;
    }
    const bool viaSudo = !RunningAsRoot();
    const QString prompt = UniquePrompt();
    QStringList argv = PrivilegedArgv(cmd, prompt);
    ProcessRunner r;
    r.SetProgram(argv.takeFirst());
    r.SetArguments(argv);
    r.SetWorkingDirectory(cmd.workDir);
    r.SetMergeChannels(false);
    r.SetInteractiveStdin(viaSudo);
    // Run directly, the command reads the open file itself; how far it read
    // is where the file's place has moved to.
    const bool direct = !viaSudo && cmd.input >= 0;
    const off_t inputStart = direct ? ::lseek(cmd.input, 0, SEEK_CUR) : 0;
    if (direct)
        r.SetStdinFile(cmd.input);
    res.started = r.Start();
    if (!res.started)
        return res;

    const QByteArray promptBytes = prompt.toUtf8();
    bool answered = false; // the password went out once; sudo gets no second one
    bool inputOpen = viaSudo;
    InputFeed feed(viaSudo ? cmd.input : -1, cmd.inputSize);
    bool feeding = false;
    QByteArray errHeld; // the error channel's tail that may be the start of the prompt
    auto emitChunk = [&](const QByteArray& c) {
        if (c.isEmpty())
            return;
        res.output += c;
        if (onChunk)
            onChunk(c);
    };
    auto closeInput = [&] {
        if (inputOpen) {
            r.CloseStdin();
            inputOpen = false;
        }
    };
    // sudo is past asking and the command owns standard input: it gets the
    // input file, or nothing.
    auto commandRuns = [&] {
        if (!inputOpen || feeding)
            return;
        if (feed.Wanted())
            feeding = true;
        else
            closeInput();
    };
    auto takeError = [&](bool final) {
        errHeld += r.TakeStdErr();
        for (;;) {
            const qsizetype at = errHeld.indexOf(promptBytes);
            if (at < 0)
                break;
            emitChunk(errHeld.left(at));
            errHeld.remove(0, at + promptBytes.size());
            if (inputOpen && !answered && !feeding) {
                QByteArray secret = password.StdinLine();
                r.WriteStdin(secret);
                secret.fill('\0');
                answered = true;
                // The input file follows the password line, once the
                // command runs.
                if (feed.Wanted())
                    continue;
            }
            // A second prompt means the password was wrong: the closed input
            // makes sudo give up instead of reading anything else.
            closeInput();
        }
        // Keep back what could still grow into the prompt.
        const qsizetype keep = final ? 0 : std::min<qsizetype>(errHeld.size(), promptBytes.size() - 1);
        emitChunk(errHeld.left(errHeld.size() - keep));
        errHeld.remove(0, errHeld.size() - keep);
    };
    // What sudo starts once it is satisfied: the command, or env before it
    // (and the program env starts in its place).
    const qsizetype dash = argv.indexOf(QStringLiteral("--"));
    const QStringList started{argv.value(dash + 1),
                              argv.value(dash + 1 + (cmd.env.isEmpty() ? 0 : cmd.env.size() + 1))};
    while (r.IsRunning()) {
        if (shouldStop && shouldStop()) {
            // sudo hands the signal on to the command it runs as root.
            r.Stop();
            break;
        }
        // A command sudo runs without asking must not wait on an input that
        // will never end (nor read what was meant for sudo).
        if (inputOpen && !feeding && (!answered || feed.Wanted()) && CommandRunsBelow(r.Pid(), started))
            commandRuns();
        const QByteArray out = r.ReadChunk();
        if (!out.isEmpty()) {
            // The command itself is talking: sudo asks nothing more.
            commandRuns();
            emitChunk(out);
            res.standardOutput += out;
        }
        takeError(false);
        if (feeding && inputOpen && feed.TopUp(r))
            closeInput(); // closed once the command has taken what is queued
        if (!out.isEmpty())
            continue;
        if (feeding && r.PendingStdin() > 0)
            r.WaitForStdinTaken(50);
        else
            r.WaitForOutput(50);
    }
    r.Wait();
    for (QByteArray out = r.ReadChunk(); !out.isEmpty(); out = r.ReadChunk()) {
        emitChunk(out);
        res.standardOutput += out;
    }
    takeError(true);
    res.exitCode = r.ExitCode();
    if (direct)
        res.inputTaken = std::clamp<qint64>(::lseek(cmd.input, 0, SEEK_CUR) - inputStart, 0, cmd.inputSize);
    else
        res.inputTaken = feed.Taken(r.PendingStdin());
    return res;
}

ToolResult RunPrivileged(const PasswordHolder& password, const QString& program, const QStringList& args)
{
    return RunPrivileged(password, PrivilegedCommand{program, args, {}, {}});
}
