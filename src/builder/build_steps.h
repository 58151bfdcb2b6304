#pragma once
#include "core/program_context.h"
// Shared pieces of the build steps that follow and surround the rule engine:
// the job events as plain callbacks (so each step can be driven from a test
// without a thread), the messages of those steps and a few small helpers.
#include "core/messages.h"
#include "builder/rule_messages.h" // messages shared with the rule engine
#include "core/process.h"

#include <QString>
#include <QStringList>
#include <functional>

// The events a build step raises. CreateTh binds them to its trampolines
// (each runs on the GUI thread while the worker waits); tests bind lambdas.
// An unset callback is simply not raised, as with an empty event pointer.
struct StepEvents {
    std::function<void(const QString&)> Report;     // OnReport
    std::function<void(const QString&)> Status;     // OnStatus
    std::function<void(const QString&, int)> Panel; // OnPanel (text, panel)
    std::function<void(int)> ItemProgress;          // OnItemProgress
    std::function<void(int)> ItemMax;               // OnItemMax
    std::function<void(int)> TotalProgress;         // OnTotalProgress
    std::function<void(int)> TotalMax;              // OnTotalMax
    std::function<void(const QString&)> MainReport; // AddMainReportLine

    void report(const QString& t) const
    {
        if (Report)
            Report(t);
    }
    void status(const QString& t) const
    {
        if (Status)
            Status(t);
    }
    void panel(const QString& t, int p) const
    {
        if (Panel)
            Panel(t, p);
    }
    void itemProgress(int v) const
    {
        if (ItemProgress)
            ItemProgress(v);
    }
    void itemMax(int v) const
    {
        if (ItemMax)
            ItemMax(v);
    }
    void totalProgress(int v) const
    {
        if (TotalProgress)
            TotalProgress(v);
    }
    void totalMax(int v) const
    {
        if (TotalMax)
            TotalMax(v);
    }
    void mainReport(const QString& t) const
    {
        if (MainReport)
            MainReport(t);
        else
            report(t);
    }
};

// Messages of the build steps (content build, drive record, boot files,
// bootable drive, ISO image, self-tests). Kept in their own namespace so the
// rule engine's table can declare the same names without a clash.
namespace buildmsg {
inline constexpr ResString rstoolmissed{"rstoolmissed", "%s missed!"};
inline constexpr ResString rsremovingtemp{"rsremovingtemp", " ...Removing old temp files... "};
inline constexpr ResString rssoftpresent{"rssoftpresent", "%s is already present in USB pen %s"};
inline constexpr ResString rscopyingfilesoft{"rscopyingfilesoft", " ...Copying software engineers %s"};
inline constexpr ResString rsstartusbboot{"rsstartusbboot", "Making USB bootable"};
inline constexpr ResString rsusbbootable{"rsusbbootable", "...USB Bootable"};
inline constexpr ResString rsusbbootable2{"rsusbbootable2", "The USB is Bootable"};
inline constexpr ResString rsusbnobootable{"rsusbnobootable", "The USB is not bootable!!!"};
inline constexpr ResString rsbuildingiso{"rsbuildingiso", " Building ISO"};
inline constexpr ResString rsfoldernoremove{"rsfoldernoremove", "Files not removed from temp folder"};
inline constexpr ResString rsfoldernocreate{"rsfoldernocreate", "Directory not created"};
inline constexpr ResString rsfilenotmod{"rsfilenotmod", "File %s not modified"};
inline constexpr ResString rsfilenotext{"rsfilenotext", "File not extracted in %s"};
inline constexpr ResString rsfilenoremoveusb{"rsfilenoremoveusb", "File not removed from USB"};
inline constexpr ResString rsfilenocopyusb{"rsfilenocopyusb", "File not copied in USB"};
inline constexpr ResString rsfileininomodifyusb{"rsfileininomodifyusb", "File INI not modified in USB"};
inline constexpr ResString rsfileininocreateusb{"rsfileininocreateusb", "File INI not created in USB"};
// Our own texts for the failures the job now reports instead of hiding.
inline constexpr ResString rsstagingrefused{"rsstagingrefused",
                                            "The temp folder %s is not a build folder: its files were left untouched"};
inline constexpr ResString rsdrivefolderlink{"rsdrivefolderlink",
                                             "%s on the drive %s is a link: nothing is written through it"};
inline constexpr ResString rsrecordunreadable{
    "rsrecordunreadable", "The drive record %s cannot be read: it was kept as it is and not updated"};
inline constexpr ResString rsrecordforeign{
    "rsrecordforeign",
    "The drive record %s is not a list of installed entries (%s): it was kept as it is and not updated"};
inline constexpr ResString rsrecordnotwritten{"rsrecordnotwritten", "software.xml not written: %s"};
inline constexpr ResString rsnothingextracted{"rsnothingextracted", "Nothing was extracted for %s"};
// Why an entry fails the build (the report names the entry before them).
inline constexpr ResString rsrulefailed{"rsrulefailed", "Build stopped: rule %s of %s failed"};
inline constexpr ResString rsnospaceinstalling{"rsnospaceinstalling", "No space left on %s while installing %s"};
inline constexpr ResString
    rslinksleftout{"rslinksleftout", "links that lead out of its folder were not installed; the entry is left out"};
inline constexpr ResString rsnobootfiles{"rsnobootfiles", "none of the files its menu boots came out of %s (%s)"};
inline constexpr ResString rscopyfailed{"rscopyfailed", "File %s not copied"};
inline constexpr ResString rswritingcache{"rswritingcache", "Writing cached data to the drive\u2026"};
inline constexpr ResString rsdrivesyncfailed{"rsdrivesyncfailed", "The drive %s was not written to the end: %s"};
inline constexpr ResString rscopystopped{"rscopystopped", "Copy onto the drive stopped: %s"};
inline constexpr ResString rskeptondrive{"rskeptondrive", "Left on the drive and recorded as installed: %s"};
inline constexpr ResString rsnotremoved{"rsnotremoved", "Not removed after the failure: %s"};
inline constexpr ResString rsnothingkept{
    "rsnothingkept", "Nothing of this build was recorded on the drive; its record and menus are as they were"};
inline constexpr ResString rsdriverelabelled{
    "rsdriverelabelled",
    "The drive's label \"%s\" was changed to VELKO: the start lines of some systems find the drive by that name"};
inline constexpr ResString rsdrivenotrelabelled{"rsdrivenotrelabelled",
                                                "The drive's label \"%s\" could not be changed to VELKO: systems that "
                                                "find the drive by that name will not start from it"};
inline constexpr ResString rsbootcodewritten{"rsbootcodewritten",
                                             "BIOS boot code written to the start of %s; partition %s marked active"};
inline constexpr ResString rsbootcodenodisk{"rsbootcodenodisk",
                                            "No boot code written: the disk of %s cannot be told from its name"};
inline constexpr ResString
    rsbootcodenotprimary{"rsbootcodenotprimary",
                         "No boot code written: %s is not a primary partition, and BIOS boot code starts only those"};
inline constexpr ResString rsbootcodesystemdisk{"rsbootcodesystemdisk",
                                                "No boot code written: %s is a disk of the running system"};
inline constexpr ResString rsbootcodenotmbr{"rsbootcodenotmbr",
                                            "No boot code written: %s has no MBR partition table (%s)"};
inline constexpr ResString rsbootcodemissing{"rsbootcodemissing",
                                             "No boot code written: %s is missing or damaged in the program's archive"};
inline constexpr ResString rsbootcodefailed{"rsbootcodefailed", "The boot code could not be written to %s: %s"};
// Why the loader was not installed.
inline constexpr ResString rsloaderfolderoutside{"rsloaderfolderoutside",
                                                 "the loader folder %s is outside the drive or reached through a link"};
inline constexpr ResString rsoldloaderstays{"rsoldloaderstays", "old loader %s cannot be moved aside"};
inline constexpr ResString rsdrivenotunmounted{"rsdrivenotunmounted", "the drive %s could not be unmounted (busy?)"};
inline constexpr ResString rsnoloaderwritten{"rsnoloaderwritten", "no ldlinux.sys written in %s of %s"};
inline constexpr ResString rsnoloaderinstaller{"rsnoloaderinstaller",
                                               "no ldlinux.sys written in %s of %s (the installer did not start)"};
inline constexpr ResString rsinstallermissing{"rsinstallermissing", "%s is missing in %s"};
} // namespace buildmsg

namespace buildsteps {

// The half of a "ISO|USB" extraction folder for the job kind (IsoHalf/UsbHalf).
QString DirForJob(const QString& dirEstrazione, bool isoJob);

// Runs the program's 7z with mode "x" or "e" on one member (or mask) of an
// archive into a folder; the argument list is built here, never a shell line.
ToolResult Run7zMember(const ProgramContext& ctx, const QString& archive, const QString& mode, const QString& member,
                       const QString& destFolder);

// Extracts one member of the payload archive into <program folder>/tools and
// makes it executable for its owner (and readable/executable for others, no
// write). Returns the path of the extracted tool, or empty when it is missing.
QString ExtractPayloadTool(const ProgramContext& ctx, const QString& member);
// Removes a tool ExtractPayloadTool put into the program's tools folder
// (path as it returned it; nothing for any other path), relative to the
// program folder's handle.
void RemovePayloadTool(const ProgramContext& ctx, const QString& path);

// The payload's members are unpacked once into this folder (<program folder>/tools/
// cache), never below a staging folder, and copied from there in every
// build: VELKO_1 is one solid archive, and each 7z run on it starts over.
QString PayloadCacheFolder(const QString& appDir);
// The folder holding what `7z <mode> VELKO_1 -- <members>` lays down, made
// on first use; the whole cache is dropped when VELKO_1's size or time is not
// the one it was made from, and a removed cache is made again. Empty (and
// why in error) when the payload is missing or 7z failed.
// sevenZip empty: the 7z in appDir.
QString CachedPayloadMembers(const QString& appDir, const QString& sevenZip, const QString& mode,
                             const QStringList& members, Said* error = nullptr);
// Copies one file over another with the job's copy routine, without events
// (the payload's files, the boot files); false, logged, when it failed (why:
// the system's reason, when given).
bool CopyOwnFile(const QString& from, const QString& to, Said* why = nullptr);
// Copies a cached folder's files over into dest (made when missing), with up
// to maxHelpers threads beside the caller's; why: the first file's reason.
bool CopyCachedTree(const QString& cached, const QString& dest, int maxHelpers = 3, Said* why = nullptr);

// The staging folder is emptied before a build and by the self-tests. That
// is allowed only for the program's own folder (appDir/Temp), for an empty
// folder, or for a folder an earlier build prepared (remembered in
// CFG/staging.lst); never for "/", the home folder, the program folder, the
// drive, or a folder that holds one of those. why says what was refused.
bool StagingFolderMayBeEmptied(const QString& appDir, const QString& folder, const QString& driveRoot, Said* why);
// Deletes everything inside the folder (symlinks removed, never followed);
// true when nothing is left. Refuses (and deletes nothing) when the guard
// above says no. Creates the folder when it is missing.
bool EmptyStagingFolder(const QString& appDir, const QString& folder, const QString& driveRoot, Said* why);
void RememberStagingFolder(const QString& appDir, const QString& folder);

// The fixed pauses of the steps (menu records, self-tests): on by default;
// the bench and the unit tests may switch them off and say so.
void SetStepPausesEnabled(bool on);
bool StepPausesEnabled();
void StepPause(int msecs);

} // namespace buildsteps
