#include "core/privileged.h"
#include "core/globals.h"

#include <atomic>
#include <unistd.h>

namespace {
std::atomic<bool> alwaysSudo{false};
// -1 not asked yet, 0 sudo asks for a password, 1 it does not.
std::atomic<int> sudoWithoutPassword{-1};

// A sudo that does not ask for the password would leave it on the child's
// standard input: ask sudo first, without any input, whether it needs one.
bool SudoNeedsPassword()
{
    int known = sudoWithoutPassword.load();
    if (known < 0) {
        const ToolResult probe = RunTool(QStringLiteral("sudo"), {"-k", "-n", "--", "true"});
        known = (probe.started && probe.exitCode == 0) ? 1 : 0;
        sudoWithoutPassword = known;
    }
    return known == 0;
}
} // namespace

void SetPrivilegedAlwaysSudo(bool on)
{
    alwaysSudo = on;
    sudoWithoutPassword = -1;
}

bool RunningAsRoot() { return ::geteuid() == 0 && !alwaysSudo; }

bool SudoAsksPassword() { return !RunningAsRoot() && SudoNeedsPassword(); }

bool PrivilegesReady() { return !SudoAsksPassword() || !SudoPassword.isEmpty(); }

QStringList PrivilegedArgv(const PrivilegedCommand& cmd)
{
    QStringList argv;
    if (!RunningAsRoot())
        argv << QStringLiteral("sudo") << QStringLiteral("-k") << QStringLiteral("-S") << QStringLiteral("-p")
             << QString() << QStringLiteral("--");
    if (!cmd.env.isEmpty()) {
        argv << QStringLiteral("env");
        for (const auto& [k, v] : cmd.env)
            argv << k + "=" + v;
    }
    argv << cmd.program << cmd.args;
    return argv;
}

ToolResult RunPrivileged(const PrivilegedCommand& cmd, const std::function<void(const QByteArray&)>& onChunk)
{
    QStringList argv = PrivilegedArgv(cmd);
    ProcessRunner r;
    r.SetProgram(argv.takeFirst());
    r.SetArguments(argv);
    r.SetWorkingDirectory(cmd.workDir);
    if (SudoAsksPassword()) {
        QByteArray secret = SudoPassword.toUtf8() + '\n';
        r.SetStdin(secret);
        secret.fill('\0');
    }
    ToolResult res;
    res.started = r.Start();
    if (!res.started)
        return res;
    r.ReadAll([&](const QByteArray& c) {
        res.output += c;
        if (onChunk)
            onChunk(c);
    });
    res.exitCode = r.ExitCode();
    return res;
}

ToolResult RunPrivileged(const QString& program, const QStringList& args)
{
    return RunPrivileged(PrivilegedCommand{program, args, {}, {}});
}
