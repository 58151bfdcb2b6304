#pragma once
#include "core/process.h"

#include <QList>
#include <QPair>
#include <functional>

// Privileged commands: "sudo -k -S -p '' -- program args…" with the password
// and a line break written to sudo's standard input, which is then closed, so
// the password never appears in a command line, a log or a file, and a sudo
// that does not ask cannot hand it on to the child. sudo resets the
// environment: variables the child needs go as "-- env VAR=value program".
// When the program already runs as root the command runs directly.
struct PrivilegedCommand {
    QString program;
    QStringList args;
    QList<QPair<QString, QString>> env;
    QString workDir;
};

// The argument list handed to the runner (program first), for tests and logs:
// never holds the password.
QStringList PrivilegedArgv(const PrivilegedCommand& cmd);

// Runs it to its end; the output is merged stdout+stderr (sudo's own
// messages included). onChunk sees each chunk as it comes.
ToolResult RunPrivileged(const PrivilegedCommand& cmd,
                         const std::function<void(const QByteArray&)>& onChunk = {});
ToolResult RunPrivileged(const QString& program, const QStringList& args);

// Tests: go through "sudo" (found on PATH) even when running as root.
void SetPrivilegedAlwaysSudo(bool on);
bool RunningAsRoot();

// Whether sudo wants a password from this user (asked once with "sudo -k -n
// -- true", the answer kept for the run). False when running as root.
bool SudoAsksPassword();

// Whether privileged commands can run now: as root, with a sudo that asks
// nothing, or with a password held.
bool PrivilegesReady();
