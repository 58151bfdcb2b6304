#include "builder/rule_messages.h"
#include "builder/rules.h"
#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/privileged.h"
#include "core/utils.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <sys/stat.h>

bool ValidPersistenceSize(const QString& size)
{
    if (size.isEmpty() || size.size() > 4)
        return false;
    for (QChar c : size)
        if (c < '0' || c > '9')
            return false;
    const int mib = size.toInt();
    return mib >= 256 && mib <= 4000;
}

namespace {
constexpr ResString rscouldnotstart{"rscouldnotstart", "could not start"};
constexpr ResString rsexitcodewhy{"rsexitcodewhy", "exit code %d%s"};
constexpr ResString rspersistencefailed{"rspersistencefailed", "Persistence %s failed --> %s mb (%s)"};
// What failed, and why when no tool ran.
constexpr ResString rspersistencecreation{"rspersistencecreation", "creation"};
constexpr ResString rspersistenceformatting{"rspersistenceformatting", "formatting"};
constexpr ResString rsnopassword{"rsnopassword", "no password"};

void PersistenceFailed(RuleContext& job, const Said& what, const QString& size, const Said& why)
{
    job.Report(Say(rspersistencefailed, "%s %s %s", {what, size, why}), ErrorLog::Append);
    job.RaiseStatus(Tr(rspersistencenotcreated));
}

// Why a tool failed: its own output, with its exit code when it ran.
Said ToolFailure(const ToolResult& r)
{
    const QString output = QString::fromUtf8(r.output).trimmed();
    if (!r.started && output.isEmpty())
        return Say(rscouldnotstart);
    if (r.started)
        return Say(rsexitcodewhy, "%d %s", {r.exitCode, output.isEmpty() ? QString() : ": " + output});
    return Said(output);
}

void WaitWhileOpen(RuleContext& job, const QString& path)
{
    QThread::msleep(100);
    while (!job.Stopped() && FileInUseByLsof(path))
        QThread::msleep(100);
}
} // namespace

void CreatePersistenceFile(RuleContext& job, const QString& file, const QString& size, const QString& makeFlag,
                           const QString& formatFlag, bool overwrite)
{
    const QString root = job.BuildRoot();
    const auto path = ConfinePath(job, root, file, PathKind::StrictlyBelow, "CreaPersistenza");
    if (!path)
        return;
    // The size goes to dd as its count: only a whole number of MiB in the
    // range the size dialog offers.
    if (!ValidPersistenceSize(size)) {
        const Said line = Say(rsErrPersistenceSize, "%s", {size});
        RuleErrorLog(job, line);
        LogLine(line.english);
        return;
    }
    // dd and mke2fs run privileged: they are handed the file this job holds,
    // made or looked at from the build root's handle without a link at any
    // step, never its path, so a folder on the way swapped for a link
    // meanwhile cannot turn them on a file elsewhere.
    const UniqueFd rootFd = OpenFolder(root);
    const std::optional<QString> rel = RelativeBeneath(root, *path);
    const PlaceBeneath place = rootFd.Valid() && rel ? FindBeneath(rootFd.Get(), *rel) : PlaceBeneath();
    if (place.Valid() && place.type != 0 && !overwrite) {
        LogLine("File of persistence exit and it isn't overwritable");
        return;
    }
    bool made = false;
    UniqueFd held = place.Valid() ? HoldRegularAt(place.folder.Get(), place.name, place.type == 0, &made) : UniqueFd();
    if (made)
        job.Laid(*path);
    if (!held.Valid()) {
        LogLine("Persistence file not created in " + *path + " --> " + size + " mb");
        return;
    }
    if (makeFlag != "1")
        return;
    LogLine("Creating persistence file in " + *path + " --> " + size + " mb");
    job.RaiseStatus(Tr(rscreatepersistence));
    // A sudo that asks nothing is as ready as a held password: the user is
    // asked only when sudo wants one.
    if (!PrivilegesReady(job.Program.Password(), job.Events.AskPassword)) {
        PersistenceFailed(job, Say(rspersistencecreation), size, Say(rsnopassword));
        return;
    }
    const ToolResult dd = RunPrivileged(job.Program.Password(), "dd",
                                        {"if=/dev/zero", "of=" + HeldFileName(held.Get()), "bs=1024k",
                                         "count=" + size});
    job.Laid(*path);
    if (!dd.started || dd.exitCode != 0) {
        PersistenceFailed(job, Say(rspersistencecreation), size, ToolFailure(dd));
        return;
    }
    // The wait asks who still has the file open: this job lets go of it
    // first, and afterwards takes it again only as the same file.
    struct stat written {};
    if (::fstat(held.Get(), &written) != 0)
        written = {};
    held.Close();
    WaitWhileOpen(job, *path);
    held = place.Valid() ? HoldRegularAt(place.folder.Get(), place.name, false) : UniqueFd();
    struct stat again {};
    if (!held.Valid() || ::fstat(held.Get(), &again) != 0 || again.st_dev != written.st_dev ||
        again.st_ino != written.st_ino || again.st_size == 0) {
        LogLine("Persistence not created --> " + size + " mb");
        job.RaiseStatus(Tr(rspersistencenotcreated));
        return;
    }
    LogLine("Persistence created --> " + size + " mb");
    job.RaiseStatus(Tr(rspersistencecreated));
    if (formatFlag == "1") {
        QString label = path->mid(path->lastIndexOf('/') + 1);
        if (label.contains('.'))
            label = label.left(label.lastIndexOf('.'));
        if (!PrivilegesReady(job.Program.Password(), job.Events.AskPassword)) {
            PersistenceFailed(job, Say(rspersistenceformatting), size, Say(rsnopassword));
            return;
        }
        const ToolResult mke2fs = RunPrivileged(job.Program.Password(), "mke2fs",
                                                {"-F", "-L", label, HeldFileName(held.Get())});
        if (!mke2fs.started || mke2fs.exitCode != 0) {
            PersistenceFailed(job, Say(rspersistenceformatting), size, ToolFailure(mke2fs));
            return;
        }
        LogLine("Persistence formatted --> " + size + " mb");
    }
}
