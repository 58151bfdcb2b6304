#pragma once
// A test driver for whole build jobs: it fills a CreateTh the way the create
// commands of the main window do (drive fields, cloned entries bound to ISO
// files, flags, the program's build steps), starts it, and records every
// event on this (the GUI) thread until the final event has come and the
// thread has ended.
#include "builder/bootable.h"
#include "builder/createTh.h"
#include "builder/createTh_execute.h"
#include "core/catalog_readers.h"
#include "core/records.h"
#include "fat_image.h"
#include "small_tmpfs.h"
#include "whole_fixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

// The shipped catalogs of the assembled program folder, read with the
// program's own readers (the context's folder must hold them and keys.ini in CFG/).
inline CatalogLists LoadShippedCatalogs(ProgramContext& ctx)
{
    CatalogLists c;
    c.CatalogDER = LoadBaseCatalog(ctx);
    c.CatalogAVR = LoadCatalog(ctx, "QEB_AVR.xml", c.CatalogDER);
    c.CatalogUTI = LoadCatalog(ctx, "QEB_UTI.xml", c.CatalogDER);
    c.CatalogLNX = LoadCatalog(ctx, "QEB_LNX.xml", c.CatalogDER);
    c.CatalogSOF = LoadSoftwareCatalog(ctx, "QEB_SOF.xml");
    return c;
}

inline MenuCatalogs MenuListsOf(const CatalogLists& c)
{
    MenuCatalogs m;
    m.AVR = c.CatalogAVR;
    m.UTI = c.CatalogUTI;
    m.LNX = c.CatalogLNX;
    m.WIN = c.CatalogWIN;
    m.EXT = c.CatalogEXT;
    m.DER = c.CatalogDER;
    return m;
}

// A clone of a catalog entry bound to an ISO file, as the selection holds it.
inline SoftwarePtr BoundClone(const CatalogLists& c, const QString& id, const QString& isoFile)
{
    for (const SoftwareList* l : {&c.CatalogAVR, &c.CatalogUTI, &c.CatalogLNX, &c.CatalogSOF})
        for (const SoftwarePtr& e : *l)
            if (e->ID == id) {
                SoftwarePtr s = CloneSoftware(*e);
                const QFileInfo fi(isoFile);
                s->IsoPath = fi.absolutePath() + "/";
                s->IsoFileName = fi.fileName();
                return s;
            }
    return nullptr;
}

// A Windows entry of the boot-tool kind that is not derived: its base-entry
// name names no base entry, so it gets a sub-menu of three ways. Its menu
// value starts GRUB4DOS (never shipped, nor GRUB 0.44), and its memdisk way
// needs /boot/winpe.iso, which no build lays: a tree without that file
// gives the sub-menu no way that boots. isoFile is the image it is bound to.
inline SoftwarePtr WindowsEntryWithoutItsFiles(const QString& isoFile)
{
    auto win = std::make_shared<Software>();
    win->ID = "s-win-test-01";
    win->Name = "Windows PE test";
    win->CatalogFile = WindowsCatalogName;
    win->Derivata = "W_DER_tivanel";
    win->NomeSoftware = "winpe";
    win->TextHelp = "A Windows image";
    win->DirEstrazione = "winpe|winpe";
    win->NameISO = "winpe.iso";
    win->IsoPath = QFileInfo(isoFile).absolutePath() + "/";
    win->IsoFileName = QFileInfo(isoFile).fileName();
    win->Rules = {{"Extract", "x|boot/floppy.img|winpe"},
                  {"PathMenuISO", "KERNEL /boot/grub/grub.exe|--config-file=/DirEstrazione/menu.lst"},
                  {"PathMenuUSB", "KERNEL /boot/grub/grub.exe|--config-file=/DirEstrazione/menu.lst"}};
    return win;
}

// The program folder of a whole-job test: WholeProgramFolder plus the enciphered
// catalogs and key settings of the assembled program folder.
class JobProgramFolder : public WholeProgramFolder {
public:
    JobProgramFolder()
    {
        const QDir cfg(AssembledProgramFolder() + "/CFG");
        for (const QString& f : cfg.entryList({"*.xml", "keys.ini", "license.txt"}, QDir::Files))
            QFile::copy(cfg.filePath(f), path() + "/CFG/" + f);
        ReloadKeys();
    }
};

struct JobOutcome {
    QStringList reports, statuses, panels, order;
    bool started = false, stopped = false, stopSuccess = false;
    bool usbDone = false, isoDone = false, buildError = false, menuEnabled = false;
    QString isoDoneFile;
    int totalMax = -1, totalProgress = -1;
    QString finalMountPoint;
    QString Report() const { return reports.join('\n'); }
};

// Runs a filled job to its end. The job deletes itself afterwards.
inline JobOutcome RunJob(CreateTh* job, int timeoutMs = 600000)
{
    JobOutcome out;
    QObject ctx;
    const auto t = Qt::AutoConnection;
    QObject::connect(
        job, &CreateTh::OnReport, &ctx, [&](const QString& s) { out.reports << s; }, t);
    QObject::connect(
        job, &CreateTh::OnStatus, &ctx, [&](const QString& s) { out.statuses << s; }, t);
    QObject::connect(
        job, &CreateTh::OnPanel, &ctx, [&](const QString& s, int p) { out.panels << QString::number(p) + ":" + s; }, t);
    QObject::connect(
        job, &CreateTh::OnTotalMax, &ctx, [&](int v) { out.totalMax = v; }, t);
    QObject::connect(
        job, &CreateTh::OnTotalProgress, &ctx, [&](int v) { out.totalProgress = v; }, t);
    QObject::connect(
        job, &CreateTh::OnJobStart, &ctx,
        [&] {
            out.started = true;
            out.order << "start";
        },
        t);
    QObject::connect(
        job, &CreateTh::OnJobStop, &ctx,
        [&](bool s) {
            out.stopped = true;
            out.stopSuccess = s;
            out.order << "stop";
        },
        t);
    QObject::connect(
        job, &CreateTh::OnUsbDone, &ctx,
        [&, job](bool) {
            out.usbDone = true;
            out.order << "usbdone";
            out.finalMountPoint = job->MountPoint;
        },
        t);
    QObject::connect(
        job, &CreateTh::OnIsoDone, &ctx,
        [&](const QString& f) {
            out.isoDone = true;
            out.isoDoneFile = f;
            out.order << "isodone";
        },
        t);
    QObject::connect(
        job, &CreateTh::OnBuildError, &ctx,
        [&] {
            out.buildError = true;
            out.order << "error";
        },
        t);
    QObject::connect(
        job, &CreateTh::OnEnableUsbMenu, &ctx, [&] { out.menuEnabled = true; }, t);
    QObject::connect(
        job, &CreateTh::OnPasswordNeeded, &ctx, [] {}, t);
    QEventLoop loop;
    QObject::connect(job, &Job::Ended, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->Program.Jobs().Start(job);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return out;
}

// A drive for the USB road: a FAT32 partition image labelled label and
// holding /VELKO, its mount folder a plain folder, the seam in place of the
// system's unmount/relabel/mount.
struct SeamDrive {
    QTemporaryDir dir;
    QString part;
    std::unique_ptr<FatMountSeam> seam;
    SeamDrive(const QString& label = "VELKO", qint64 size = 256LL * 1024 * 1024)
    {
        part = dir.path() + "/part.img";
        FatImage img(part);
        if (!img.Create(label, size) || !img.MakeDir("/VELKO"))
            throw std::runtime_error(img.LastError().toStdString());
        seam = std::make_unique<FatMountSeam>(dir.path() + "/mnt", part);
        QDir().mkpath(seam->MountDir() + "/VELKO");
        Use();
    }
    ~SeamDrive() { bootable::ResetDriveOps(); }
    QString MountDir() const { return seam->MountDir(); }
    // Puts this drive's seam behind the program's unmount/relabel/mount
    // (again, after another drive had it).
    void Use()
    {
        MountHooks hooks = seam->Hooks();
        bootable::DriveOps ops;
        ops.Sync = [] {};
        FatMountSeam* s = seam.get();
        ops.Unmount = [hooks](const QString& mp, const QString& dev) { return hooks.unmount(dev, mp); };
        ops.Mount = [hooks](const QString& dev, const QString& mp, const QString&) { return hooks.mount(dev, mp); };
        // Relabelling stays the program's own (fatlabel on the partition):
        // it works on the image as on a device.
        ops.Relabel = bootable::SystemDriveOps(nullptr, MachineSeams{}).Relabel;
        ops.FreeMountDir = [s] { return s->MountDir(); };
        ops.RunInstaller = [](const QString& installer, const QStringList& args) { return RunTool(installer, args); };
        bootable::SetDriveOps(ops);
    }
};

// Fills a job like the create-USB command: drive fields, lists, flags, steps.
// mountDir: the drive's mount folder; device: its partition (image).
inline CreateTh* NewUsbJobAt(const ProgramContext& program, const QString& mountDir, const QString& device,
                             const QString& label, const SoftwareList& isoList, const CatalogLists& cat, bool direct,
                             bool efi)
{
    CreateJob what;
    what.JobMode = "USB";
    what.MountPoint = mountDir;
    what.UsbLabel = label;
    what.Device = device;
    what.Partition = device;
    what.FileSystem = "FAT32";
    what.Model = "test drive";
    what.IsoList = isoList;
    what.TempFolder = program.appDir + "/Temp";
    what.DirectExtraction = direct;
    what.EfiMenu = efi;
    what.FreeBytes = 200.0 * 1024 * 1024;
    what.TotalBytes = 256.0 * 1024 * 1024;
    auto* job = new CreateTh(program, what);
    UseProgramBuildSteps(*job, {MenuListsOf(cat), {}});
    return job;
}

inline CreateTh* NewUsbJob(const ProgramContext& program, const SeamDrive& drive, const QString& label,
                           const SoftwareList& isoList, const CatalogLists& cat, bool direct, bool efi)
{
    return NewUsbJobAt(program, drive.MountDir(), drive.part, label, isoList, cat, direct, efi);
}

inline CreateTh* NewIsoJob(const ProgramContext& program, const QString& isoFile, const SoftwareList& isoList,
                           const CatalogLists& cat, bool efi)
{
    CreateJob what;
    what.JobMode = "ISO";
    what.IsoList = isoList;
    what.TempFolder = program.appDir + "/Temp";
    what.IsoFile = isoFile;
    what.EfiMenu = efi;
    auto* job = new CreateTh(program, what);
    UseProgramBuildSteps(*job, {MenuListsOf(cat), {}});
    return job;
}

// Unpacks a built ISO image into tree (made writable, so the test's
// temporary folder can go); empty, or what xorriso said.
inline QString UnpackIsoTree(const QString& iso, const QString& tree)
{
    const ToolResult x = RunTool("xorriso", {"-osirrox", "on", "-indev", iso, "-extract", "/", tree});
    if (x.exitCode != 0)
        return QString::fromUtf8(x.output);
    RunTool("chmod", {"-R", "u+w", tree});
    return {};
}
