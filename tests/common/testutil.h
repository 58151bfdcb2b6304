#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "core/program_context.h"
#include "qt_printers.h"

// A temporary program folder (with log/ and CFG/) and a program context for
// it: its 7z is the system's (or one placed in the folder), its keys those of
// CFG/keys.ini when the folder has one, a fresh password holder, logging
// prompts. The log folder points into it for the life of the object and goes
// back to the previous one afterwards.
class TempProgramFolder {
public:
    TempProgramFolder();
    ~TempProgramFolder();
    QString path() const { return dir_.path(); }
    // The folder's context; tests change what they need (keys, prompts).
    ProgramContext& Context() { return ctx_; }
    const ProgramContext& Context() const { return ctx_; }
    // Reads CFG/keys.ini again (after a test has put one there).
    void ReloadKeys();

private:
    QTemporaryDir dir_;
    QString previousLogFolder_;
    ProgramContext ctx_;
};

// Puts a password into the context's holder as if the check had taken it
// (for tests whose fake sudo serves a command, not the check).
void HoldPassword(const ProgramContext& ctx, const QString& password);

QByteArray ReadWholeFile(const QString& path);
void WriteWholeFile(const QString& path, const QByteArray& data);
// Where the repository and the assembled program folder are.
QString SourceDir();
QString AssembledProgramFolder();
// The processes whose command line names the path.
QList<qint64> PidsNaming(const QString& path);
// The processes that hold the file open: while none does, nothing writes it.
QList<qint64> PidsHolding(const QString& path);
// The other processes that hold it open (a tool this one started and handed
// the file it holds, as wget gets its ".temp").
QList<qint64> OthersHolding(const QString& path);

// A process as /proc shows it: the pids of its children (over all its
// threads), the file it runs, and whether it has ended (gone, or a zombie
// its parent has not reaped yet).
QList<qint64> ChildrenOf(qint64 pid);
QString ExecutableOf(qint64 pid);
bool ProcessEnded(qint64 pid);
