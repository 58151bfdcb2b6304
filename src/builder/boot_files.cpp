#include "builder/boot_files.h"

#include "core/drive_files.h"
#include "core/ini.h"
#include "core/logs.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace buildmsg;

namespace bootfiles {

namespace {

void ReportExtracting(const BootFilesJob& job, const QString& label)
{
    if (auto t = FormatResStrict(rsextracting, "%s %s", {label, QString()}))
        job.Events.mainReport(*t);
}

// Copies replacing an existing target; a missing source is no error.
void CopyOver(const QString& from, const QString& to)
{
    if (QFileInfo(from).isFile())
        buildsteps::CopyOwnFile(from, to);
}

} // namespace

QString ReadUefiChoice(const QString& appDir)
{
    const QString path = appDir + "/CFG/VELKO.ini";
    if (!QFileInfo::exists(path))
        return {};
    return IniFile(path).ReadString("Settings", "UEFI");
}

bool ExtractPayloadMembers(const BootFilesJob& job, const QString& mode, const QString& memberList,
                           const QString& subFolder, QString* why)
{
    QString dest = job.BuildRoot;
    if (!subFolder.isEmpty())
        dest += subFolder + "/";
    QDir().mkpath(dest);
    const QStringList members = SplitFields(memberList, {QChar(' ')}, {QChar(' ')});
    if (members.isEmpty())
        return true;
    QString reason;
    const QString cached = buildsteps::CachedPayloadMembers(job.ProgramFolder, job.SevenZip, mode, members, &reason);
    if (cached.isEmpty() || !buildsteps::CopyCachedTree(cached, dest)) {
        const QString line =
            reason.isEmpty() ? members.join(' ') + " not copied from " + cached + " to " + dest : reason;
        LogLine(line);
        AppendErrorLog(job.BuildRoot, line);
        if (why)
            *why = line;
        return false;
    }
    return true;
}

void InstallUefiLoader(const QString& R, const QString& choice, bool direct)
{
    // The loader files are deleted and replaced in efi/boot and the shells
    // at the root: a linked efi or efi/boot would carry that outside R.
    if (DrivePathNoLinks(R, QStringLiteral("efi/boot")).isEmpty()) {
        const QString line = "UEFI loader not installed: " + R + "efi/boot is reached through a link";
        LogLine(line);
        AppendErrorLog(R, line);
        return;
    }
    const QString eb = R + "efi/boot/";
    CopyOver(eb + "UefiShell.inf", R + "UefiShell.inf");
    CopyOver(eb + "shellia32.efi", R + "shellia32.efi");
    CopyOver(eb + "shellx64.efi", R + "shellx64.efi");
    if (direct)
        CopyOver(eb + "shell.efi", R + "shell.efi");
    for (const char* n : {"UefiShell.inf", "shell.efi", "shellia32.efi", "shellx64.efi"})
        QFile::remove(eb + n);

    QString marker;
    if (choice == "GRUB2") {
        QFile::remove(eb + "REFIND_UEFI");
        QFile::remove(eb + "CLOVER_UEFI");
        for (const char* n : {"bootia32.efi", "bootx64.efi", "grubx64.efi"})
            CopyOver(R + "efi/GRUB2/" + n, eb + n);
        marker = "GRUB_UEFI";
    } else if (choice == "REFIND") {
        QFile::remove(eb + "GRUB_UEFI");
        QFile::remove(eb + "CLOVER_UEFI");
        QFile::remove(eb + "grubx64.efi");
        CopyOver(eb + "refind_ia32.efi", eb + "bootia32.efi");
        CopyOver(eb + (direct ? "refind_x64.efi" : "Volume_x64.efi"), eb + "bootx64.efi");
        marker = "REFIND_UEFI";
    } else if (choice == "CLOVER") {
        QFile::remove(eb + "GRUB_UEFI");
        QFile::remove(eb + "REFIND_UEFI");
        QFile::remove(eb + "grubx64.efi");
        CopyOver(R + "efi/CLOVER/CLOVERX64.efi", eb + "bootx64.efi");
        marker = "CLOVER_UEFI";
    }
    if (marker.isEmpty())
        return;
    QDir().mkpath(eb);
    QFile f(eb + marker);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        LogLine("File handling error occurred. Details: EInOutError/" + f.errorString());
}

bool LayBootFiles(const BootFilesJob& job, QString* why)
{
    // Every stage runs, so the log shows all that failed; the first reason
    // is the one given back.
    bool ok = true;
    QString first;
    auto step = [&](bool done, const QString& reason) {
        if (!done && ok) {
            ok = false;
            first = reason;
        }
    };
    QString reason;
    if (job.EfiMenu && job.FileSystem.toUpper() != "NTFS") {
        ReportExtracting(job, "efi");
        ReportExtracting(job, "boot");
        step(ExtractPayloadMembers(job, "x", "efi boot", {}, &reason), reason);
        InstallUefiLoader(job.BuildRoot, ReadUefiChoice(job.ProgramFolder), job.DirectExtraction);
    } else {
        ReportExtracting(job, "GRUB Files");
        step(ExtractPayloadMembers(job, "x", "boot/grub044 boot/grub/grub.exe boot/grub/menu.lst boot/grub/grldr", {},
                                   &reason),
             reason);
    }
    ReportExtracting(job, "isolinux files");
    step(ExtractPayloadMembers(job, "e", "ISO/isolinux/copyng_VELKO ISO/isolinux/memdisk ISO/isolinux/*.*", {},
                               &reason),
         reason);
    ReportExtracting(job, "isolinux config files");
    step(ExtractPayloadMembers(job, "e",
                               "ISO/isolinux/*.C32 ISO/isolinux/VELKO/*.* ISO/isolinux/VELKO/VELKO "
                               "ISO/isolinux/VELKO/LICENSE_png",
                               "VELKO", &reason),
         reason);
    LogLine("Terminate extract " + job.ProgramFolder + "/VELKO_1 files");
    if (why)
        *why = first;
    return ok;
}

} // namespace bootfiles
