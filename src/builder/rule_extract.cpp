#include "builder/rule_messages.h"
#include "builder/rules.h"
#include "builder/extract_ahead.h"
#include "core/archive.h"
#include "core/drive_messages.h"
#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/process.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr qint64 Fat32Limit = 4294967296LL;

constexpr ResString rslinkfromrefused{"rslinkfromrefused", "Link from %s leads out of its folder: not installed (%s)"};
constexpr ResString rslinkrefused{"rslinkrefused", "Link %s -> %s from %s leads out of its folder %s: not installed"};
constexpr ResString rslinknotremoved{"rslinknotremoved", "Cannot remove the link %s"};
constexpr ResString rs7zdidnotstart{"rs7zdidnotstart", " (7z did not start)"};
constexpr ResString rs7zcrashed{"rs7zcrashed", " (7z crashed)"};
constexpr ResString rsnotdiscimage{"rsnotdiscimage", "%s is not a disc image: 7z cannot open it"};
constexpr ResString rsnotdiscimagewhy{"rsnotdiscimagewhy", "%s is not a disc image: 7z cannot open it (%s)"};
constexpr ResString rsnotdiscimagetype{"rsnotdiscimagetype", "%s is not a disc image: 7z opens it as %s"};

// Only the two extraction commands: any other 7z command ("a", "d", "rn")
// would change the archive instead of reading it.
bool ExtractionCommand(const QString& command)
{
    return command.compare("x", Qt::CaseInsensitive) == 0 || command.compare("e", Qt::CaseInsensitive) == 0;
}

struct SevenZipRun {
    int exitCode = -1;
    bool started = false;
    bool crashed = false;
    bool stopped = false;
    QByteArray tail; // the end of 7z's output, for its own words on a failure
};

// With -bb1 7z names every item as it lays it down ("- live/vmlinuz",
// folders with a trailing "/"): those lines tell the build's record what
// came out, and are taken out of the output, which reads as without them.
// A chunk can cut a line, so its unfinished end waits for the next chunk.
struct ItemLines {
    QByteArray pending;
    QByteArray Take(RuleContext& job, const QString& command, const QString& outFolder, const QByteArray& chunk)
    {
        const QByteArray text = pending + chunk;
        const qsizetype lastLf = text.lastIndexOf('\n');
        pending = lastLf < 0 ? text : text.mid(lastLf + 1);
        QByteArray rest;
        for (qsizetype at = 0; at <= lastLf;) {
            const qsizetype lf = text.indexOf('\n', at);
            const QByteArray line = text.mid(at, lf + 1 - at);
            at = lf + 1;
            if (!line.startsWith("- ")) {
                rest += line;
                continue;
            }
            QString item = QString::fromUtf8(line.mid(2)).remove('\r').remove('\n');
            // "e" lays every file straight into the folder and no folders.
            if (command.compare("e", Qt::CaseInsensitive) == 0) {
                if (item.endsWith('/'))
                    continue;
                item = item.mid(item.lastIndexOf('/') + 1);
            }
            if (!item.isEmpty())
                job.Laid(outFolder + "/" + item);
        }
        return rest;
    }
    QByteArray Flush()
    {
        QByteArray out;
        out.swap(pending);
        return out;
    }
};

// Past this length the member list goes to 7z in a list file, not on the
// command line.
constexpr qsizetype MemberListFileFrom = 16384;

// The switches of an extraction into outFolder, up to the archive and the
// members: the same for a run at its turn and for one that goes ahead.
QStringList SevenZipSwitches(const QString& command, const QString& outFolder)
{
    return {command, "-y", "-ssc-", "-bb1", "-o" + outFolder};
}

// What 7z prints, live or kept from a run that went ahead: the items it
// names go to the build's record, the rest on to onChunk, its end kept for
// 7z's own words on a failure.
struct SevenZipOutput {
    RuleContext& job;
    const QString& command;
    const QString& outFolder;
    const std::function<void(const QByteArray&)>& onChunk;
    SevenZipRun& run;
    ItemLines items;

    void Feed(const QByteArray& chunk) { Pass(items.Take(job, command, outFolder, chunk)); }
    void End() { Pass(items.Flush()); }
    void Pass(const QByteArray& text)
    {
        constexpr qsizetype TailBytes = 16384;
        if (text.isEmpty())
            return;
        run.tail += text;
        if (run.tail.size() > TailBytes)
            run.tail = run.tail.right(TailBytes);
        onChunk(text);
    }
};

// One 7z run for all the members bound for one folder: each run reads and
// parses the whole image again. "--" ends the switches, so that neither the
// archive path nor a member taken from a catalog can pass as a switch (a
// member "-o/elsewhere" would move the output); a long list is read from a
// file of ours with -i@, where every line is a name, never a switch.
// With outFd, the output folder is the one that handle holds: 7z runs in it,
// entered through the handle, and writes relative to it, whatever outFolder
// (then only the name the build's record and the day log use) names
// meanwhile.
SevenZipRun RunSevenZip(RuleContext& job, const QString& command, const QString& archive, const QStringList& members,
                        const QString& outFolder, const std::function<void(const QByteArray&)>& onChunk, int outFd = -1)
{
    ProcessRunner p;
    p.SetProgram(job.SevenZipProgram());
    QStringList args = SevenZipSwitches(command, outFd >= 0 ? QStringLiteral("./") : outFolder);
    QTemporaryFile list(QDir::tempPath() + "/velko-members-XXXXXX.txt");
    SevenZipRun run;
    if (members.join(' ').size() >= MemberListFileFrom) {
        const QByteArray text = members.join('\n').toUtf8() + '\n';
        if (!list.open() || list.write(text) != text.size() || !list.flush())
            return run;
        args << "-scsUTF-8"
             << "-i@" + list.fileName() << "--" << archive;
    } else {
        args << "--" << archive << members;
    }
    p.SetArguments(args);
    if (outFd >= 0)
        p.SetWorkingFolder(outFd);
    else if (QFileInfo(job.AppFolder()).isDir())
        p.SetWorkingDirectory(job.AppFolder());
    run.started = p.Start();
    if (!run.started)
        return run;
    SevenZipOutput out{job, command, outFolder, onChunk, run, {}};
    p.ReadAll([&](const QByteArray& chunk) { out.Feed(chunk); }, job.ShouldStop);
    out.End();
    run.stopped = job.Stopped();
    run.exitCode = p.ExitCode();
    run.crashed = p.Crashed();
    return run;
}

// The kept output of a run that went ahead (ended well, its files already
// in outFolder), read as a running 7z is read.
SevenZipRun ReplaySevenZip(RuleContext& job, const QByteArrayList& chunks, const QString& command,
                           const QString& outFolder, const std::function<void(const QByteArray&)>& onChunk)
{
    SevenZipRun run;
    run.started = true;
    run.exitCode = 0;
    SevenZipOutput out{job, command, outFolder, onChunk, run, {}};
    for (const QByteArray& chunk : chunks)
        out.Feed(chunk);
    out.End();
    run.stopped = job.Stopped();
    return run;
}

// 7z exits with 1 for warnings and 2 or more for real errors (a damaged
// archive, a full disk); a member that is not there ends with 0. An error
// or a crash fails the entry: what 7z left behind is no installation.
void CheckSevenZipRun(RuleContext& job, const SevenZipRun& run, const QString& archive, const QString& outFolder)
{
    if (run.stopped || (run.started && !run.crashed && run.exitCode < 2))
        return;
    // 7z refuses to make a link that climbs out of its output folder and
    // ends with 2 for that alone: the link is dropped, like every link that
    // leaves the entry's folder, and the rest of the image is fine.
    if (run.started && !run.crashed && run.exitCode == 2) {
        QStringList refused;
        bool otherErrors = false;
        for (const QByteArray& raw : run.tail.split('\n')) {
            const QString l = QString::fromUtf8(raw).trimmed();
            if (!l.startsWith("ERROR", Qt::CaseInsensitive))
                continue;
            if (l.contains("Dangerous link path was ignored", Qt::CaseInsensitive)) {
                if (!refused.contains(l))
                    refused << l;
            } else {
                otherErrors = true;
            }
        }
        if (!refused.isEmpty() && !otherErrors) {
            for (const QString& l : refused) {
                // "ERROR: Dangerous link path was ignored : <member> : <target>":
                // 7z leaves an empty file in the link's place.
                const QStringList parts = l.split(" : ");
                if (parts.size() >= 3) {
                    const QString stub = QDir::cleanPath(outFolder + "/" + parts[1]);
                    const QFileInfo fi(stub);
                    // Removed relative to the extraction folder's handle.
                    if (IsInside(stub, outFolder, PathKind::StrictlyBelow) && fi.isFile() && !fi.isSymLink() &&
                        fi.size() == 0 &&
                        RemoveBeneath(outFolder, RelativeBeneath(outFolder, stub).value_or(QString()), Removing::File))
                        job.Cleared(stub);
                }
                ++job.LinksRefused;
                job.Report(Say(rslinkfromrefused, "%s %s", {archive, l}), ErrorLog::Append);
            }
            return;
        }
    }
    Said line = Say(rsErr7zFailed, "%d %s", {run.exitCode, archive});
    if (!run.started)
        line = line + Say(rs7zdidnotstart);
    else if (run.crashed)
        line = line + Say(rs7zcrashed);
    const QString words = SevenZipWords(run.tail);
    if (!words.isEmpty())
        line = line + ": " + words;
    job.Report(line, ErrorLog::Append);
    throw RuleFault(line);
}

// A link unpacked from an image must not lead out of the folder it was
// unpacked into: on the drive or in the image it would point at the build
// machine's files, or at another entry's. Such links are removed (never
// followed) with a report line; links that stay inside are kept. The tree
// is walked through folder handles, each folder opened from its parent's
// without following a link, and each link read and removed relative to its
// folder's handle: a folder swapped for a link meanwhile leads nowhere else.
void DropLinksLeaving(RuleContext& job, const QString& folder, const QString& archive)
{
    const QString top = QDir::cleanPath(folder);
    struct Pending {
        UniqueFd fd;
        QString path;
    };
    std::vector<Pending> pending;
    pending.push_back({OpenFolder(top, O_NOFOLLOW), top});
    while (!pending.empty()) {
        Pending at = std::move(pending.back());
        pending.pop_back();
        if (!at.fd.Valid())
            continue;
        QList<QByteArray> names = NamesInFolder(at.fd.Get()).value_or(QList<QByteArray>());
        std::sort(names.begin(), names.end(), [](const QByteArray& a, const QByteArray& b) {
            return QFile::decodeName(a).compare(QFile::decodeName(b), Qt::CaseInsensitive) < 0;
        });
        for (const QByteArray& name : names) {
            const QString path = at.path + '/' + QFile::decodeName(name);
            struct stat st {};
            if (::fstatat(at.fd.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                pending.push_back({OpenFolderAt(at.fd.Get(), name), path});
                continue;
            }
            if (!S_ISLNK(st.st_mode))
                continue;
            // The link's own text.
            char buf[4096];
            const ssize_t n = ::readlinkat(at.fd.Get(), name.constData(), buf, sizeof buf - 1);
            const QString text = n > 0 ? QString::fromLocal8Bit(buf, int(n)) : QString();
            const QString resolved = text.startsWith('/') ? QString() : QDir::cleanPath(at.path + "/" + text);
            if (!text.isEmpty() && !resolved.isEmpty() && IsInside(resolved, top, PathKind::StrictlyBelow))
                continue;
            const QString rel = path.mid(top.size() + 1);
            if (::unlinkat(at.fd.Get(), name.constData(), 0) != 0 && errno != ENOENT)
                throw RuleFault(Say(rslinknotremoved, "%s", {path}));
            job.Cleared(path);
            ++job.LinksRefused;
            job.Report(Say(rslinkrefused, "%s %s %s %s", {rel, text, archive, top}), ErrorLog::Append);
        }
    }
}

// Chunks can cut the size line: the unfinished last line of a chunk is kept
// and put in front of the next one.
struct SizeLineReader {
    QByteArray pending;
    void Feed(RuleContext& job, const QByteArray& chunk)
    {
        const QByteArray text = pending + chunk;
        const qsizetype lastLf = text.lastIndexOf('\n');
        pending = lastLf < 0 ? text : text.mid(lastLf + 1);
        if (lastLf >= 0)
            HandleSizeChunk(job, text.left(lastLf + 1));
        if (pending.size() > 4096)
            pending.clear();
    }
};

// The type 7z gives the archive at the head of its extraction's output (the
// first "Type = " line after "Extracting archive: "), as its listing would:
// an image's disc check needs no 7z run of its own when its extraction ran.
struct TypeLineReader {
    QByteArray head;
    QString type;
    bool done = false;
    void Feed(const QByteArray& chunk)
    {
        if (done)
            return;
        head += chunk;
        const qsizetype at = head.indexOf("Extracting archive: ");
        const qsizetype typeAt = at < 0 ? -1 : head.indexOf("\nType = ", at);
        const qsizetype end = typeAt < 0 ? -1 : head.indexOf('\n', typeAt + 1);
        if (end >= 0) {
            type = QString::fromUtf8(head.mid(typeAt + 8, end - typeAt - 8)).trimmed();
            done = true;
        } else if (head.size() > 16384) {
            done = true;
        }
        if (done)
            head.clear();
    }
};
} // namespace

QString ReplacePathUsb(const RuleContext& job, const QString& archive)
{
    if (!archive.contains("Path_USB", Qt::CaseInsensitive))
        return archive;
    const QString root = job.BuildRoot();
    QString out = ReplaceAllNoCase(archive, "Path_USB", root);
    return out.replace(root + "/", root);
}

qint64 HandleSizeChunk(RuleContext& job, const QByteArray& chunk)
{
    // The closing line of 7z starts with "Size:"; an ISO's header has
    // "Physical Size = " and "VolumeSpaceSize:" before it.
    qsizetype p = chunk.startsWith("Size:") ? 0 : chunk.indexOf("\nSize:");
    if (p < 0)
        return -1;
    if (p > 0)
        ++p;
    const qsizetype lf = chunk.indexOf('\n', p);
    if (lf < 0)
        return -1;
    QByteArray digits = chunk.mid(p + 5, lf - p - 5);
    digits.replace(' ', "").replace('\r', "").replace('\t', "");
    bool ok = !digits.isEmpty();
    for (char c : digits)
        ok = ok && c >= '0' && c <= '9';
    const qint64 n = ok ? digits.toLongLong(&ok) : 0;
    if (!ok)
        return -1;
    if (job.ItemSize == 0)
        return n;
    job.ItemDone += n;
    const qint64 shown = std::min(job.ItemDone, job.ItemSize - 1);
    job.RaiseItemProgress(shown);
    if (job.DirectExtraction && !job.AlreadyOnUsb)
        job.RaiseDirectBytes(n);
    job.RaiseTotalProgress((job.TotalDone + shown) / 1000);
    return n;
}

bool WimFitsFat32Local(RuleContext& job, const QString& archive)
{
    // p7zip on Linux lists and matches with "/"; the Windows spelling
    // "sources\*.wim" matches nothing here.
    const ToolResult res = RunTool(job.SevenZipProgram(), {"l", "--", archive, "sources/*.wim"});
    bool fits = true;
    const QList<QByteArray> lines = res.output.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) { // the last piece has no line feed
        const QStringList words = SplitWords(QString::fromUtf8(lines[i]).trimmed());
        if (words.size() <= 5)
            continue;
        const QString name = words[5];
        if (!name.startsWith("sources/", Qt::CaseInsensitive) && !name.startsWith("sources\\", Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const qint64 size = words[3].toLongLong(&ok);
        if (!ok || !IsDigitString(words[3]) || size <= Fat32Limit)
            continue;
        fits = false;
        const Said line = Say(rsfileover4gb, "%s %s", {archive, name});
        LogCritical(line.english);
        job.Report(line);
    }
    return fits;
}

struct DiscImageChecks {
    struct Answer {
        QString type, why;
    };
    // The types the images' extractions gave (TypeLineReader).
    QMutex seenLock;
    QHash<QString, QString> seen;
    struct Check {
        qint64 size = -1;
        QDateTime modified;
        std::shared_future<Answer> answer;
        std::shared_future<QHash<QString, QString>> together; // the one 7z run of them all
        bool discSignature = false;                           // CarriesDiscSignature, read once
    };
    QHash<QString, Check> byImage;
};

namespace {
// The volume descriptors of an ISO 9660 or UDF disc, from sector 16 on.
bool CarriesDiscSignature(const QString& image)
{
    QFile f(image);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(16 * 2048))
        return false;
    for (int sector = 0; sector < 4; ++sector) {
        const QByteArray d = f.read(2048);
        if (d.size() < 6)
            return false;
        const QByteArray id = d.mid(1, 5);
        if (id == "CD001" || id == "BEA01" || id == "NSR02" || id == "NSR03")
            return true;
    }
    return false;
}

// What an image's extraction said of its type, for its disc check.
void NoteArchiveType(RuleContext& job, const QString& archive, const QString& type)
{
    if (!job.DiscChecks || type.isEmpty())
        return;
    const QMutexLocker lock(&job.DiscChecks->seenLock);
    job.DiscChecks->seen.insert(archive, type);
}
} // namespace

bool ExtractWith7z(RuleContext& job, const QString& archiveIn, const QString& command, const QString& members,
                   const QString& subFolder)
{
    bool result = true;
    const QString root = job.BuildRoot();
    const QString archive = ReplacePathUsb(job, archiveIn);
    if (!QFileInfo(archive).isFile()) {
        RuleImageMissing(job, rsErrExtractNotFound, archive);
        return result;
    }
    if (!ExtractionCommand(command)) {
        ReportRefusedPath(job, "Extract", command + " " + archive);
        return result;
    }
    const bool payload = archive.contains("VELKO_1", Qt::CaseInsensitive);
    const bool usb = job.Mode() == "USB";
    std::optional<bool> wimFits;
    // The members in the order given, gathered by the folder they go to:
    // one 7z run per folder, each member still announced as before.
    QList<std::pair<QString, QStringList>> runs;
    for (const QString& member : SplitWords(members)) {
        if (usb && job.FileSystem == "FAT32" && member.contains("sources", Qt::CaseInsensitive)) {
            if (!wimFits)
                wimFits = WimFitsFat32Local(job, archive);
            if (!*wimFits) {
                result = false;
                break;
            }
        }
        const QString base = (usb && member.startsWith('.')) ? job.DriveRoot() : root;
        const auto out = ConfinePath(job, base, subFolder, PathKind::Any, "Extract");
        if (!out)
            continue;
        const QString folder = *out + "/";
        auto it = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.first == folder; });
        if (it == runs.end())
            runs.append({folder, {member}});
        else
            it->second << member;
    }
    for (const auto& [folder, group] : runs) {
        if (job.Stopped())
            break;
        for (const QString& member : group) {
            if (const auto text = FormatResStrict(rsextracting, "%s %s", {archive, member}))
                job.RaisePanel(*text, 1);
            if (!payload)
                job.RaiseReport(Tr(rsextractingfrom) + archive);
        }
        job.AwaitBootFiles(folder);
        SizeLineReader sizes;
        TypeLineReader type;
        const auto onChunk = [&](const QByteArray& chunk) {
            sizes.Feed(job, chunk);
            type.Feed(chunk);
            if (!payload)
                job.RaiseReport(QString::fromUtf8(chunk));
        };
        const std::optional<QByteArrayList> ahead = job.Ahead ? job.Ahead->Take(archive, command, group, folder)
                                                              : std::nullopt;
        const SevenZipRun run = ahead ? ReplaySevenZip(job, *ahead, command, folder, onChunk)
                                      : RunSevenZip(job, command, archive, group, folder, onChunk);
        NoteArchiveType(job, archive, type.type);
        CheckSevenZipRun(job, run, archive, folder);
        if (!run.stopped)
            DropLinksLeaving(job, folder, archive);
    }
    job.RaisePanel(QString(), 1);
    return result;
}

void StartDiscImageChecks(RuleContext& job, const QStringList& images)
{
    auto checks = std::make_shared<DiscImageChecks>();
    const QString sevenZip = job.SevenZipProgram();
    QStringList files;
    for (const QString& image : images)
        if (QFileInfo(image).isFile() && !files.contains(image))
            files << image;
    // One 7z run lists the types of all the images; an image it does not
    // give as a disc image is checked again on its own when its entry comes,
    // so a refusal reads as it always did.
    // An image that carries a disc's volume descriptors is extracted before
    // its verdict, and its extraction names its type (NoteArchiveType): when
    // every image does, the listing runs only if one of them needs it.
    bool allLookLikeDiscs = true;
    for (const QString& image : files) {
        const QFileInfo fi(image);
        DiscImageChecks::Check c;
        c.size = fi.size();
        c.modified = fi.lastModified();
        c.discSignature = CarriesDiscSignature(image);
        allLookLikeDiscs = allLookLikeDiscs && c.discSignature;
        checks->byImage.insert(image, c);
    }
    const std::shared_future<QHash<QString, QString>> together =
        std::async(allLookLikeDiscs ? std::launch::deferred : std::launch::async, [sevenZip, files] {
            return ArchiveTypes(sevenZip, files);
        }).share();
    for (auto it = checks->byImage.begin(); it != checks->byImage.end(); ++it) {
        it->together = together;
        it->answer = std::async(std::launch::deferred, [together, sevenZip, image = it.key()] {
                         DiscImageChecks::Answer a;
                         a.type = together.get().value(image);
                         if (!IsDiscImageType(a.type))
                             a.type = ArchiveType(sevenZip, image, &a.why);
                         return a;
                     }).share();
    }
    job.DiscChecks = checks;
}

namespace {
// The check started ahead for the image as it is now, or none.
const DiscImageChecks::Check* CheckAhead(const RuleContext& job, const QString& image, const QFileInfo& fi)
{
    if (!job.DiscChecks)
        return nullptr;
    const auto it = job.DiscChecks->byImage.constFind(image);
    if (it == job.DiscChecks->byImage.constEnd() || it->size != fi.size() || it->modified != fi.lastModified())
        return nullptr;
    return &it.value();
}

// Whether the one 7z run that checks all the images has answered.
bool VerdictIn(const DiscImageChecks::Check& c)
{
    return !c.together.valid() || c.together.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

bool DiscVerdictMayFollow(const RuleContext& job, const QString& image)
{
    const QFileInfo fi(image);
    const DiscImageChecks::Check* ahead = fi.isFile() ? CheckAhead(job, image, fi) : nullptr;
    return ahead && !VerdictIn(*ahead) && ahead->discSignature;
}

void ExtractAheadOfTurn(RuleContext& job, const QString& archiveIn, const QString& command, const QString& members,
                        const QString& subFolder)
{
    if (!job.Ahead || archiveIn.contains("Path_USB", Qt::CaseInsensitive) ||
        archiveIn.contains("VELKO_1", Qt::CaseInsensitive) || !ExtractionCommand(command))
        return;
    const QStringList list = SplitWords(members);
    if (list.isEmpty() || members.size() >= MemberListFileFrom)
        return;
    for (const QString& m : list)
        if (m.startsWith('.') || m.startsWith('-') || m.contains("sources", Qt::CaseInsensitive))
            return;
    const QString root = job.BuildRoot();
    const auto out = ConfineBelow(root, subFolder, PathKind::StrictlyBelow);
    if (!out)
        return;
    // The image's check must have let it through, or still run on an image
    // that carries a disc's descriptors (judged at its turn as always).
    const QFileInfo fi(archiveIn);
    const DiscImageChecks::Check* ahead = fi.isFile() ? CheckAhead(job, archiveIn, fi) : nullptr;
    if (!ahead)
        return;
    if (VerdictIn(*ahead)) {
        if (!ahead->together.valid() || !IsDiscImageType(ahead->together.get().value(archiveIn)))
            return;
    } else if (!ahead->discSignature) {
        return;
    }
    job.Ahead->Start(job.SevenZipProgram(), job.AppFolder(), archiveIn, command, list, *out + "/",
                     [command, archiveIn, list](const QString& into) {
                         return SevenZipSwitches(command, into) << "--" << archiveIn << list;
                     });
}

void RequireDiscImage(RuleContext& job, const QString& image)
{
    const QFileInfo fi(image);
    if (!fi.isFile())
        return; // reported as a missing file by the extraction
    // An image that cannot be read (its rights, a read error) fails with the
    // system's reason: 7z would only say it cannot open it.
    {
        QFile f(image);
        char head[4096];
        errno = 0;
        if (!f.open(QIODevice::ReadOnly) || f.read(head, sizeof head) < 0)
            throw CannotRead(image, FileFailure(f, errno));
    }
    QString why, type;
    if (const DiscImageChecks::Check* ahead = CheckAhead(job, image, fi)) {
        QString seen;
        {
            const QMutexLocker lock(&job.DiscChecks->seenLock);
            seen = job.DiscChecks->seen.value(image);
        }
        if (IsDiscImageType(seen))
            return;
        const DiscImageChecks::Answer& a = ahead->answer.get();
        type = a.type;
        why = a.why;
    } else {
        type = ArchiveType(job.SevenZipProgram(), image, &why);
    }
    if (IsDiscImageType(type))
        return;
    const ResString& rs = !type.isEmpty() ? rsnotdiscimagetype : why.isEmpty() ? rsnotdiscimage : rsnotdiscimagewhy;
    const QString& detail = type.isEmpty() ? why : type;
    const Said line = Say(rs, &rs == &rsnotdiscimage ? "%s" : "%s %s", {image, detail});
    RuleErrorLog(job, line);
    LogLine(line.english);
    throw RuleFault(line);
}

void ExtractFromTemp(RuleContext& job, const QString& archive, const QString& command, const QString& members,
                     const QString& subFolder)
{
    QString sub = subFolder;
    if (sub.isEmpty())
        sub = archive.left(std::max<qsizetype>(0, archive.lastIndexOf('/')));
    const auto path = ConfinePath(job, job.BuildRoot(), archive, PathKind::StrictlyBelow, "ExtractFromFileTemp");
    if (!path)
        return;
    if (QFileInfo(*path).isFile())
        ExtractWith7z(job, *path, command, members, sub);
    else
        RuleErrorNote(job, rsErrExtractTempNotFound, archive);
}

void ExtractWith7zProgress(RuleContext& job, const QString& archive, const QString& command, const QString& members,
                           const QString& destination, int destinationFd)
{
    if (!QFileInfo(archive).isFile()) {
        RuleImageMissing(job, rsErrExtractNotFound, archive);
        return;
    }
    if (!ExtractionCommand(command)) {
        ReportRefusedPath(job, "IsoHybrid", command + " " + archive);
        return;
    }
    QString dest = destination;
    while (dest.endsWith('/'))
        dest.chop(1);
    const QStringList list = SplitWords(members);
    if (!list.isEmpty() && !job.Stopped()) {
        for (const QString& member : list)
            if (const auto text = FormatResStrict(rsextracting, "%s %s", {archive, member}))
                job.RaisePanel(*text, 1);
        SizeLineReader sizes;
        const SevenZipRun run = RunSevenZip(
            job, command, archive, list, dest + "/",
            [&](const QByteArray& chunk) {
                sizes.Feed(job, chunk);
                job.RaiseReport(QString::fromUtf8(chunk));
            },
            destinationFd);
        CheckSevenZipRun(job, run, archive, dest);
        if (!run.stopped)
            DropLinksLeaving(job, dest, archive);
    }
    job.RaisePanel(QString(), 1);
}
