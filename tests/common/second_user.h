#pragma once
// A second local user on the machine, made for a test and removed with it:
// the other person who may write in a team folder, a share or a drive the
// program works in. Making a user needs root (CI runs as root); Valid()
// says whether it was made, and Why() why not.
//
// The user gets a group of its own. TeamFolder() makes a folder as a team
// shares it: owned by this process's user, of the user's group, 2775 (the
// group may write, no sticky bit), so the second user can add, rename and
// remove names in it.
//
// What the user does runs in a child process (fork) whose real, effective
// and saved IDs are the user's and whose only group is its own: Run() waits
// for it, Start() leaves it running until Stop() (or the object's end) kills
// it. The child runs the function given and nothing else of the program's:
// after a fork beside other threads it should keep to system calls.
#include "testutil.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class SecondUser {
public:
    SecondUser()
    {
        if (::geteuid() != 0) {
            why_ = "making a user needs root";
            return;
        }
        static int made = 0;
        RemoveStale();
        name_ = QStringLiteral("velkot%1x%2").arg(::getpid()).arg(made++);
        // useradd takes the password file's lock; tests running side by
        // side may hold it a moment.
        QString out;
        for (int tries = 0; tries < 50; ++tries) {
            const auto [code, text] = Tool("useradd", {"--system", "--no-create-home", "--user-group", "--shell",
                                                       "/usr/sbin/nologin", name_});
            out = text;
            if (code == 0)
                break;
            if (code != 10 && !text.contains("lock"))
                break;
            ::usleep(100 * 1000);
        }
        const struct passwd* pw = ::getpwnam(QFile::encodeName(name_).constData());
        if (!pw) {
            why_ = "useradd failed: " + out.toStdString();
            name_.clear();
            return;
        }
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
    }
    ~SecondUser()
    {
        Stop();
        if (name_.isEmpty())
            return;
        for (int tries = 0; tries < 50; ++tries) {
            if (Tool("userdel", {name_}).first == 0 || !::getpwnam(QFile::encodeName(name_).constData()))
                break;
            ::usleep(100 * 1000);
        }
    }
    SecondUser(const SecondUser&) = delete;
    SecondUser& operator=(const SecondUser&) = delete;

    bool Valid() const { return !name_.isEmpty(); }
    const std::string& Why() const { return why_; }
    QString Name() const { return name_; }
    uid_t Uid() const { return uid_; }
    gid_t Gid() const { return gid_; }

    // A folder shared with the user: owned by this process's user, of the
    // user's group, 2775. False when it could not be made so.
    bool TeamFolder(const QString& path) const
    {
        const QByteArray p = QFile::encodeName(path);
        return QDir().mkpath(path) && ::chown(p.constData(), ::geteuid(), gid_) == 0 &&
               ::chmod(p.constData(), 02775) == 0;
    }

    // Runs fn as the user in a child and waits for it: true when fn
    // returned true.
    bool Run(const std::function<bool()>& fn) const
    {
        const pid_t pid = Fork([&] { return fn(); });
        if (pid < 0)
            return false;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Starts fn as the user in a child that runs it again and again until
    // Stop().
    bool Start(const std::function<void()>& fn)
    {
        Stop();
        child_ = Fork([&] {
            for (;;)
                fn();
            return true;
        });
        return child_ > 0;
    }
    void Stop()
    {
        if (child_ <= 0)
            return;
        ::kill(child_, SIGKILL);
        while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {}
        child_ = -1;
    }
    // A command line that runs command as the user (setpriv), for a test's
    // stand-in to run at a moment of its own.
    QStringList AsUser(const QStringList& command) const
    {
        return QStringList{"setpriv", "--reuid=" + QString::number(uid_), "--regid=" + QString::number(gid_),
                           "--clear-groups", "--"} +
               command;
    }
    // A command run as the user (setpriv), its exit code and its output.
    std::pair<int, QString> Command(const QStringList& command) const
    {
        const QStringList line = AsUser(command);
        return Tool(line.first(), line.mid(1));
    }

private:
    // The children become the user with raw system calls: glibc's own would
    // try to reach every thread of a process that, after fork, has only one.
    pid_t Fork(const std::function<bool()>& fn) const
    {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const gid_t groups[] = {gid_};
        if (::syscall(SYS_setgroups, 1, groups) != 0 || ::syscall(SYS_setresgid, gid_, gid_, gid_) != 0 ||
            ::syscall(SYS_setresuid, uid_, uid_, uid_) != 0)
            ::_exit(3);
        ::_exit(fn() ? 0 : 1);
    }
    static std::pair<int, QString> Tool(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForStarted(10000))
            return {-1, program + " did not start"};
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll())};
    }
    // Users an earlier test process made and could not remove (it was
    // killed): their process is gone.
    static void RemoveStale()
    {
        QFile passwd(QStringLiteral("/etc/passwd"));
        if (!passwd.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : passwd.readAll().split('\n')) {
            const QByteArray name = line.left(line.indexOf(':'));
            if (!name.startsWith("velkot") || !name.contains('x'))
                continue;
            const QByteArray pid = name.mid(6, name.indexOf('x') - 6);
            bool ok = false;
            const int p = pid.toInt(&ok);
            if (ok && ::kill(p, 0) != 0 && errno == ESRCH)
                Tool("userdel", {QString::fromLatin1(name)});
        }
    }

    QString name_;
    std::string why_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    pid_t child_ = -1;
};
