#pragma once
#include "core/messages.h"
#include "core/process.h"

#include <QList>
#include <QPair>
#include <functional>

class PasswordHolder;

// Privileged commands. Only programs of one allow-list run, found in the
// system folders (a file dropped into the program folder or on PATH never
// runs as root), plus the boot-loader installer the program unpacks itself.
// They run as "sudo -k -S -p <prompt> -- program args…": sudo's error channel
// is read apart, and the password goes to sudo's standard input only when
// sudo shows that prompt, once; the channel is then closed. A command sudo
// lets run without a password gets nothing on its input, and the password
// never appears in a command line, a log or a file. sudo resets the
// environment: variables the child needs go as "-- env VAR=value program".
// When the program already runs as root the command runs directly.
//
// A file the user chose is never named to a command run as root: the
// program opens it as the user and hands the command the open file as its
// standard input (input). Through sudo its bytes follow the password line,
// fed by the caller's thread once the command itself runs (never while sudo
// may still read a password); run directly, the command gets the open file
// itself.
struct PrivilegedCommand {
    QString program; // a name of the allow-list, its system path, or the unpacked installer
    QStringList args;
    QList<QPair<QString, QString>> env;
    QString workDir;
    // An open file the command reads as its standard input from the file's
    // current place, inputSize bytes of it at most; -1: none.
    int input = -1;
    qint64 inputSize = 0;
};

// Why a privileged step did not run: no password came.
inline constexpr ResString rsnosudopassword{"rsnosudopassword", "the sudo password was not given"};
// A file a privileged step would use is no regular file.
inline constexpr ResString rsnotregularfile{"rsnotregularfile", "not a regular file: %s"};

// Programs privileged commands may run.
QStringList PrivilegedAllowList();
// The file name of the boot-loader installer unpacked from the payload.
inline constexpr char UnpackedInstallerName[] = "syslinux_linux";

// The full path the command's program runs from, or empty with *why set when
// it is not allowed (not listed, not in a system folder, a link…).
QString ResolvePrivilegedProgram(const QString& program, QString* why = nullptr);

// The argument list handed to the runner (program first), for tests and logs;
// never holds the password. prompt: the text sudo shows when it asks. Empty
// when the program is refused.
QStringList PrivilegedArgv(const PrivilegedCommand& cmd, const QString& prompt = QStringLiteral("[sudo] password: "));

// Runs it to its end with the password the holder has; the output is stdout
// and stderr as they come (sudo's own messages included, its prompt left
// out), standardOutput the command's stdout alone (what callers parse),
// inputTaken how many bytes of the input file the command took (fed and
// taken through sudo; the file's place moved on by the command run
// directly; never more than inputSize).
// onChunk sees each chunk as it comes; shouldStop, when given and true, ends
// the command (sudo hands the signal on). A refused program: started false,
// output says why, nothing runs.
ToolResult RunPrivileged(const PasswordHolder& password, const PrivilegedCommand& cmd,
                         const std::function<void(const QByteArray&)>& onChunk = {},
                         const std::function<bool()>& shouldStop = {});
ToolResult RunPrivileged(const PasswordHolder& password, const QString& program, const QStringList& args);

// Tests: go through "sudo" (found on PATH) even when running as root.
void SetPrivilegedAlwaysSudo(bool on);
bool RunningAsRoot();

// Whether sudo wants a password from this user (asked once with "sudo -k -n
// -- true", the answer kept for the run). False when running as root. It only
// decides whether the user is asked; what reaches sudo depends on its prompt.
bool SudoAsksPassword();

// Whether privileged commands can run now: as root, with a sudo that asks
// nothing, or with a password held. When they cannot and ask is given, ask
// is run first (a worker's request for the password box) and its answer
// counts.
bool PrivilegesReady(const PasswordHolder& password, const std::function<void()>& ask = {});
