#include "builder/boot_files.h"
#include "core/program_settings.h"

#include "builder/build_track.h"
#include "builder/content_build.h"

#include "core/drive_files.h"
#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/process.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cstring>
#include <dirent.h>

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
    if (!QFileInfo::exists(ProgramSettings::PathIn(appDir)))
        return {};
    return ProgramSettings(appDir).Read(Setting::Uefi, QString());
}

QString UefiLoaderMember(const QString& choice, bool direct)
{
    if (choice == "GRUB2")
        return QStringLiteral("efi/GRUB2/bootx64.efi");
    if (choice == "REFIND")
        return direct ? QStringLiteral("efi/boot/refind_x64.efi") : QStringLiteral("efi/boot/Volume_x64.efi");
    if (choice == "CLOVER")
        return QStringLiteral("efi/CLOVER/CLOVERX64.efi");
    return {};
}

Said MissingUefiLoader(const QString& appDir, const QString& sevenZip, bool direct)
{
    const QString choice = ReadUefiChoice(appDir);
    const QString member = UefiLoaderMember(choice, direct);
    if (member.isEmpty())
        return {};
    const QString archive = appDir + "/VELKO_1";
    const ToolResult r = RunTool(sevenZip.isEmpty() ? appDir + "/7z" : sevenZip,
                                 {QStringLiteral("l"), QStringLiteral("-slt"), archive}, false);
    // A payload that cannot be listed fails later with its own reason.
    if (!r.started || r.exitCode != 0)
        return {};
    for (const QByteArray& line : r.output.split('\n'))
        if (line.startsWith("Path = ") &&
            QString::fromUtf8(line.mid(7)).trimmed().compare(member, Qt::CaseInsensitive) == 0)
            return {};
    return Say(rsuefiloadermissing, "%s %s %s", {choice, archive, member});
}

void InstallUefiLoader(const QString& R, const QString& choice, bool direct)
{
    // The loader files are deleted and replaced in efi/boot and the shells
    // at the root: a linked efi or efi/boot would carry that outside R.
    if (DrivePathNoLinks(R, QStringLiteral("efi/boot")).isEmpty()) {
        ShowAndLog({}, Say(rsuefiloaderlinked, "%s", {R + "efi/boot"}), R);
        return;
    }
    // Removed and marked relative to the root's handle, never through a
    // link swapped in meanwhile.
    const UniqueFd root = OpenFolder(R);
    const auto remove = [&root](const char* name) {
        RemoveBeneath(root.Get(), QStringLiteral("efi/boot/") + name, Removing::File);
    };
    const QString eb = R + "efi/boot/";
    CopyOver(eb + "UefiShell.inf", R + "UefiShell.inf");
    CopyOver(eb + "shellia32.efi", R + "shellia32.efi");
    CopyOver(eb + "shellx64.efi", R + "shellx64.efi");
    if (direct)
        CopyOver(eb + "shell.efi", R + "shell.efi");
    for (const char* n : {"UefiShell.inf", "shell.efi", "shellia32.efi", "shellx64.efi"})
        remove(n);

    QByteArray marker;
    if (choice == "GRUB2") {
        remove("REFIND_UEFI");
        remove("CLOVER_UEFI");
        for (const char* n : {"bootia32.efi", "bootx64.efi", "grubx64.efi"})
            CopyOver(R + "efi/GRUB2/" + n, eb + n);
        marker = "GRUB_UEFI";
    } else if (choice == "REFIND") {
        remove("GRUB_UEFI");
        remove("CLOVER_UEFI");
        remove("grubx64.efi");
        CopyOver(eb + "refind_ia32.efi", eb + "bootia32.efi");
        CopyOver(eb + (direct ? "refind_x64.efi" : "Volume_x64.efi"), eb + "bootx64.efi");
        marker = "REFIND_UEFI";
    } else if (choice == "CLOVER") {
        remove("GRUB_UEFI");
        remove("REFIND_UEFI");
        remove("grubx64.efi");
        CopyOver(R + "efi/CLOVER/CLOVERX64.efi", eb + "bootx64.efi");
        marker = "CLOVER_UEFI";
    }
    if (marker.isEmpty())
        return;
    const UniqueFd folder = MakeFoldersBeneath(root.Get(), QStringLiteral("efi/boot"));
    QString why;
    if (!folder.Valid())
        why = SystemError(errno).english;
    else
        SaveFileAt(folder.Get(), marker, QByteArray(), &why);
    if (!why.isEmpty())
        LogLine("File handling error occurred. Details: EInOutError/" + why);
}

namespace {

// One stage of the boot files: what its report line names, and the members
// it takes out of the payload into the build root (or a folder below it).
struct Stage {
    QStringList labels;
    QString mode, members, subFolder;
    bool uefiLoader = false; // the loader steps follow the stage
};

// Where each stage copies from: its members and the payload cache's folder
// holding them (reason: why there is none); and the names the stages put
// straight into the build root, nothing when any name may be met.
struct PreparedStages {
    struct Cached {
        QStringList members;
        QString folder;
        Said reason;
    };
    QList<Cached> cached;
    std::optional<QSet<QString>> names;
};

QList<Stage> Stages(const BootFilesJob& job)
{
    QList<Stage> stages;
    if (job.EfiMenu && job.FileSystem.toUpper() != "NTFS")
        stages.append({{"efi", "boot"}, "x", "efi boot", {}, true});
    else
        stages.append(
            {{"GRUB Files"}, "x", "boot/grub044 boot/grub/grub.exe boot/grub/menu.lst boot/grub/grldr", {}, false});
    stages.append(
        {{"isolinux files"}, "e", "ISO/isolinux/copyng_VELKO ISO/isolinux/memdisk ISO/isolinux/*.*", {}, false});
    stages.append({{"isolinux config files"},
                   "e",
                   "ISO/isolinux/*.C32 ISO/isolinux/VELKO/*.* ISO/isolinux/VELKO/VELKO ISO/isolinux/VELKO/LICENSE_png",
                   "VELKO",
                   false});
    return stages;
}

// Names are compared as a FAT drive compares them.
QString NameKey(const QString& name) { return name.toLower(); }

// Every name in folder, unsorted and without a look at each: a stage's
// cache folder holds a hundred files, and the first extraction waits for
// their names.
QStringList EntryNames(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names << QFile::decodeName(e->d_name);
    ::closedir(dir);
    return names;
}

// The payload cache's folder of every stage, made first when missing.
PreparedStages PrepareStages(const BootFilesJob& job, const QList<Stage>& stages)
{
    PreparedStages out;
    out.names = QSet<QString>{};
    for (const Stage& st : stages) {
        PreparedStages::Cached c;
        c.members = SplitFields(st.members, {QChar(' ')}, {QChar(' ')});
        c.folder = buildsteps::CachedPayloadMembers(job.ProgramFolder, job.SevenZip, st.mode, c.members, &c.reason);
        std::optional<QSet<QString>>& top = out.names;
        if (c.folder.isEmpty())
            top.reset();
        else if (top && !st.subFolder.isEmpty())
            top->insert(NameKey(st.subFolder));
        else if (top)
            for (const QString& n : EntryNames(c.folder))
                top->insert(NameKey(n));
        if (top && st.uefiLoader)
            for (const char* n : {"UefiShell.inf", "shell.efi", "shellia32.efi", "shellx64.efi"})
                top->insert(NameKey(QString::fromLatin1(n)));
        out.cached << c;
    }
    return out;
}

// Lays the prepared stages; helpers: the threads each copy may add.
bool CopyStages(const BootFilesJob& job, const QList<Stage>& stages, const PreparedStages& prepared, int helpers,
                Said* why)
{
    // Every stage runs, so the log shows all that failed; the first reason
    // is the one given back.
    bool ok = true;
    Said first;
    const auto failed = [&](const Said& line) {
        ShowAndLog({}, line, job.BuildRoot);
        if (ok) {
            ok = false;
            first = line;
        }
    };
    for (qsizetype i = 0; i < stages.size(); ++i) {
        const Stage& st = stages[i];
        const PreparedStages::Cached& c = prepared.cached[i];
        QString dest = job.BuildRoot;
        if (!st.subFolder.isEmpty())
            dest += st.subFolder + "/";
        QDir().mkpath(dest);
        Said why;
        if (!c.members.isEmpty() &&
            (c.folder.isEmpty() || !buildsteps::CopyCachedTree(c.folder, dest, helpers, &why))) {
            const QString members = c.members.join(' ');
            if (!c.reason.isEmpty())
                failed(c.reason);
            else if (!why.isEmpty())
                failed(Say(rsbootfilesnotcopiedwhy, "%s %s %s %s", {members, c.folder, dest, why}));
            else
                failed(Say(rsbootfilesnotcopied, "%s %s %s", {members, c.folder, dest}));
        }
        if (st.uefiLoader)
            InstallUefiLoader(job.BuildRoot, ReadUefiChoice(job.ProgramFolder), job.DirectExtraction);
    }
    if (why)
        *why = first;
    return ok;
}

void ReportStages(const BootFilesJob& job, const QList<Stage>& stages)
{
    for (const Stage& st : stages)
        for (const QString& label : st.labels)
            ReportExtracting(job, label);
}

// What the stage stands for in the build root: the entries of the root
// it put there (any, when its names are not known), with everything below
// them; relative, folders with a trailing "/".
QStringList LaidBelow(const QString& buildRoot, const std::optional<QSet<QString>>& names)
{
    QStringList out;
    const QDir root(buildRoot);
    for (const QFileInfo& fi :
         root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (names && !names->contains(NameKey(fi.fileName())))
            continue;
        const bool folder = fi.isDir() && !fi.isSymLink();
        out << (folder ? fi.fileName() + "/" : fi.fileName());
        if (folder)
            for (const QString& below : TreePaths(fi.filePath()))
                out << fi.fileName() + "/" + below;
    }
    return out;
}

} // namespace

bool LayBootFiles(const BootFilesJob& job, Said* why)
{
    const QList<Stage> stages = Stages(job);
    ReportStages(job, stages);
    const bool ok = CopyStages(job, stages, PrepareStages(job, stages), 3, why);
    LogLine("Terminate extract " + job.ProgramFolder + "/VELKO_1 files");
    return ok;
}

BootFilesBeside::BootFilesBeside(const BootFilesJob& job) : job_(job)
{
    const QList<Stage> stages = Stages(job);
    ReportStages(job, stages);
    // The names first, here: the first extraction asks for them at once,
    // and a thread that has only just started would keep it waiting.
    PreparedStages prepared = PrepareStages(job, stages);
    names_ = prepared.names;
    running_ = std::async(std::launch::async, [job, stages, prepared = std::move(prepared)] {
        Result r;
        // Beside an extraction, one thread is enough: the copy is no longer
        // what the build waits for.
        r.ok = CopyStages(job, stages, prepared, 0, &r.why);
        // With its names known the stage's folders are apart from every run
        // beside it, so they are listed here rather than on the job's thread
        // once the stage is awaited.
        if (r.ok && prepared.names)
            r.laid = LaidBelow(job.BuildRoot, prepared.names);
        return r;
    });
}

BootFilesBeside::~BootFilesBeside()
{
    if (running_.valid())
        running_.wait();
}

bool BootFilesBeside::Apart(const QString& folder) const
{
    if (done_)
        return true;
    if (!names_)
        return false;
    const QString root = QDir::cleanPath(job_.BuildRoot) + "/";
    const QString path = QDir::cleanPath(folder) + "/";
    if (!path.startsWith(root) || path.size() <= root.size())
        return false;
    const QString first = path.mid(root.size()).section('/', 0, 0);
    return !first.isEmpty() && first != ".." && !names_->contains(NameKey(first));
}

bool BootFilesBeside::Finish(Said* why)
{
    if (!done_) {
        const Result r = running_.get();
        done_ = true;
        ok_ = r.ok;
        why_ = r.why;
        laid_ = r.laid;
        LogLine("Terminate extract " + job_.ProgramFolder + "/VELKO_1 files");
    }
    if (why)
        *why = why_;
    return ok_;
}

QStringList BootFilesBeside::TakeLaid()
{
    if (!done_ || laidTaken_)
        return {};
    laidTaken_ = true;
    if (laid_)
        return *laid_;
    return LaidBelow(job_.BuildRoot, names_);
}

} // namespace bootfiles

void RuleContext::AwaitBootFiles(const QString& folder) const
{
    if (!BootFiles || (!folder.isEmpty() && BootFiles->Apart(folder)))
        return;
    Said why;
    if (!BootFiles->Finish(&why))
        throw bootfiles::BootFilesFault(why);
    const QStringList laid = BootFiles->TakeLaid();
    if (Track && !laid.isEmpty())
        Track->Stand(BuildRoot(), laid);
}
