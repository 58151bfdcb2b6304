#include "builder/rules.h"
#include "builder/uninstall.h"
#include "core/file_primitives.h"
#include "core/ini.h"
#include "core/logs.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool SafeIniName(const QString& text)
{
    return !text.isEmpty() && !text.contains('=') && !text.contains('[') && !text.contains(']') &&
           !text.contains('\n') && !text.contains('\r') && !text.startsWith(';') && !text.startsWith('#');
}

namespace {

// The record copied to rel beneath root, reached from the root's handle.
void CopyWhole(const QString& from, const QString& root, const QString& rel)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw CannotRead(from);
    QString why;
    if (!SaveFileBeneath(root, rel, in.readAll(), &why))
        throw CannotWrite(why);
}
} // namespace

void AddUninstallEntries(RuleContext& job, const Software& entry)
{
    const QString base = job.DriveRoot();
    LogLine("Adding uninstall for " + entry.Name);
    // Each path counts once per entry, however many of its rules name it:
    // the uninstall lowers it once.
    QStringList items;
    for (const Rule& rule : entry.Rules) {
        if (rule.Name != "Uninstall")
            continue;
        try {
            for (const QString& item : UninstallItems(entry, rule.Value, entry.IsoFileName))
                if (!items.contains(item))
                    items << item;
        } catch (const std::runtime_error& e) {
            throw RuleFault(e.what());
        }
    }
    for (const QString& item : items)
        WriteUninstallEntry(job, base, item, entry.ID, entry.IsoFileName);
}

void WriteUninstallEntry(RuleContext& job, const QString& driveBase, const QString& item, const QString& id,
                         const QString& isoFileName)
{
    LogLine("Get ready _uninstall Start " + id);
    // The uninstall deletes what these items name: each must stay below the
    // drive root, never the root itself.
    const auto target = HasParentStep(item) ? std::nullopt
                                            : ConfinePath(job, driveBase, item, PathKind::StrictlyBelow, "Uninstall");
    if (!target) {
        if (HasParentStep(item))
            ReportRefusedPath(job, "Uninstall", item);
        return;
    }
    if (!SafeIniName(item) || !SafeIniName(id)) {
        ReportRefusedPath(job, "Uninstall", item);
        return;
    }
    const auto file = ConfinePath(job, driveBase, "VELKO/_uninstall", PathKind::StrictlyBelow, "Uninstall");
    if (!file)
        return;
    IniFile ini(*file);
    // On the drive: the job writes out its file system once at the end.
    ini.SetSyncOnSave(false);
    ini.SaveBeneath(driveBase);
    ini.BeginUpdate();
    const int count = ini.ValueExists("Folders", item) ? ini.ReadInteger("Folders", item, 0) : 0;
    ini.WriteInteger("Folders", item, std::max(count, 0) + 1);
    if (!isoFileName.isEmpty())
        ini.WriteString(id, "NomeFileISO", isoFileName);
    if (!ini.EndUpdate())
        throw CannotWrite(*file, ini.LastError());
    if (job.Mode() == "USB" && !job.DirectExtraction)
        CopyWhole(*file, job.BuildRoot(), QStringLiteral("VELKO/_uninstall"));
    LogLine("Get ready _uninstall Stop " + id);
}
