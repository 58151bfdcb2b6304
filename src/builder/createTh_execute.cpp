/*
 * Fills a CreateTh job's step table. Each step is a lambda that reads the job's fields, calls the
 * content, drive record, menu or bootable helper, and copies results back into the job for the
 * steps after it. Helper events are made from the job's Raise methods, so text and progress go
 * through the job. The lambdas capture the setup by value, so the catalogs outlive the caller's
 * setup. The event callbacks hold the job by reference and must not outlive it.
 */
#include "builder/createTh_execute.h"

#include "bootmenu/grub_menu.h"
#include "bootmenu/syslinux_menu.h"
#include "builder/bootable.h"
#include "builder/content_build.h"
#include "builder/drive_intent.h"
#include "builder/drive_record.h"
#include "builder/rules.h"
#include "core/appversion.h"
#include "core/logs.h"

// Each callback holds a reference to job, so the returned StepEvents must not be used once job is
// gone. Every event is passed on unchanged.
StepEvents StepEventsOf(RuleContext& job)
{
    StepEvents ev;
    ev.Report = [&job](const QString& t) { job.RaiseReport(t); };
    ev.Status = [&job](const QString& t) { job.RaiseStatus(t); };
    ev.Panel = [&job](const QString& t, int p) { job.RaisePanel(t, p); };
    ev.ItemProgress = [&job](int v) { job.RaiseItemProgress(v); };
    ev.ItemMax = [&job](int v) { job.RaiseItemMax(v); };
    ev.TotalProgress = [&job](int v) { job.RaiseTotalProgress(v); };
    ev.TotalMax = [&job](int v) { job.RaiseTotalMax(v); };
    return ev;
}

QString GetVersionString(const QString& fullVersion)
{
    // The build number goes, whatever its length.
    QString v = fullVersion;
    if (v.count('.') == 3)
        v.truncate(v.lastIndexOf('.'));
    return v;
}

namespace {

MenuContext MenuContextOf(CreateTh& job, const BuildJobSetup& setup)
{
    // USB menus go straight onto the drive, after the staging copy: they are
    // made from the drive's record, which lists only what is there.
    MenuContext ctx = job.Mode() == "USB" ? MakeUsbJobContext(job.Program, job.MountPoint, job.TempFolder, true)
                                          : MakeIsoJobContext(job.Program, job.TempFolder, job.IsoList);
    // Only USB jobs set the file system; an ISO context keeps what MakeIsoJobContext gave it.
    if (job.Mode() == "USB")
        ctx.fileSystem = job.FileSystem;
    ctx.appDir = job.AppFolder();
    ctx.programVersion = GetVersionString();
    ctx.catalogs = setup.Catalogs;
    ctx.mainTimeout = job.MenuTimeout;
    // Menu panel text always goes to panel 1 of the job's panels.
    ctx.callbacks.panel = [&job](const QString& t) { job.RaisePanel(t, 1); };
    ctx.callbacks.report = [&job](const QString& t) { job.RaiseReport(t); };
    return ctx;
}

// A menu file that could not be written (a full disk) leaves a drive that
// boots into nothing: the job ends with its error event and the reasons.
bool MenuOutcome(CreateTh& job, const MenuResult& r, const char* what)
{
    // The day log has each file's reason from the menu writer, in English.
    for (const QString& e : r.errors)
        job.RaiseReport(e);
    // Each error is reported first. The day-log line with the error count is added only when ok()
    // is false.
    if (!r.ok())
        LogLine(QString::fromLatin1(what) + ": " + QString::number(r.errors.size()) + " menu files not written");
    return r.ok();
}

} // namespace

// The table is built in a local Steps and assigned at the end, so job.JobSteps is replaced whole.
void UseProgramBuildSteps(CreateTh& job, const BuildJobSetup& setup)
{
    CreateTh::Steps s;
    s.BuildContent = [setup](CreateTh& j) {
        ContentJob cj;
        cj.Ctx = &j;
        cj.IsoList = &j.IsoList;
        cj.ExtraList = j.ExtraList;
        cj.CatalogDer = setup.Catalogs.DER;
        cj.TivanelOnFat32 = j.TivanelOnFat32;
        cj.RefreshDrive = setup.RefreshDrive;
        // The totals and installed list are copied back even when the build fails, so the job
        // keeps what was done.
        const bool ok = BuildContent(cj);
        j.TotalSize = cj.TotalSize;
        j.Installed = cj.Installed;
        return ok;
    };
    s.CopyUsefulSoftware = [](CreateTh& j) { return driverecord::CopyUsefulSoftware(j, j.UsefulList); };
    s.CopyExtraFiles = [](CreateTh& j) { return driverecord::CopyExtraFiles(j); };
    // Records only what is on the drive (CreateTh::ToRecord), _uninstall
    // lines that waited for the staging copy first.
    s.UpdateSoftwareXml = [setup](CreateTh& j) {
        SoftwareList entries;
        for (InstalledEntry& d : j.ToRecord) {
            // On a rule fault the step stops with false before software.xml is written. The
            // pending flag is cleared only after AddUninstallEntries succeeds.
            if (d.UninstallPending) {
                try {
                    AddUninstallEntries(j, *d.Entry);
                } catch (const RuleFault& fault) {
                    const Said why = fault.Text();
                    j.RaiseReport(why.shown);
                    LogLine(why.english);
                    return false;
                }
                d.UninstallPending = false;
            }
            entries << d.Entry;
        }
        return driverecord::UpdateSoftwareXml(j.AppFolder(), entries, setup.Catalogs.DER, j.DriveRoot(), j.TempFolder,
                                              StepEventsOf(j))
            .ok;
    };
    // This step returns no result; the repair tells what it did through the job's report.
    s.RepairUseCounts = [setup](CreateTh& j) {
        const MenuCatalogs& c = setup.Catalogs;
        // All six catalogs are searched. When none has a recorded ID, CatalogItems gives nothing
        // and no count is lowered.
        const QList<const SoftwareList*> lists{&c.AVR, &c.UTI, &c.LNX, &c.WIN, &c.EXT, &c.DER};
        const QString root = j.DriveRoot();
        driveintent::RepairUseCounts(
            root, [&](const QString& id) { return driveintent::CatalogItems(lists, root, id); },
            [&j](const QString& line) { j.RaiseReport(line); });
    };
    s.BuildSyslinuxMenu = [setup](CreateTh& j) {
        LogLine("Building menu syslinux");
        return MenuOutcome(j, WriteSyslinuxMenu(MenuContextOf(j, setup)), "syslinux menu");
    };
    s.BuildEfiMenu = [setup](CreateTh& j) {
        LogLine("Building menu EFI");
        EfiMenuOptions opts;
        // With step pauses enabled, rules are 100 ms apart; otherwise there is no pause.
        opts.rulePauseMs = buildsteps::StepPausesEnabled() ? 100 : 0;
        return MenuOutcome(j, WriteEfiMenu(MenuContextOf(j, setup), opts), "EFI menu");
    };
    s.MakeUsbBootable = [](CreateTh& j) {
        bootable::UsbTarget t{j.MountPoint, j.UsbLabel, j.Device, j.Partition, j.FileSystem, j.Uuid};
        const bool ok = bootable::MakeUsbBootable(j.Program, t, StepEventsOf(j));
        // MakeUsbBootable may change the mount point and label, so both are copied back for the
        // steps after it.
        j.MountPoint = t.MountPoint;
        j.UsbLabel = t.UsbLabel;
        return ok;
    };
    s.BuildIsoImage = [](CreateTh& j) {
        return bootable::BuildIsoImage(j.Program, j.TempFolder, j.IsoFile, StepEventsOf(j));
    };
    job.JobSteps = s;
}
