#include "builder/rule_messages.h"
#include "builder/rules.h"
#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>

namespace {
// Big blocks: the copy runs at the speed of the disks, and the gauge still
// moves a few times per second.
constexpr qint64 BlockSize = 4 * 1024 * 1024;

QString NameOf(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    return p.mid(p.lastIndexOf('/') + 1);
}

// Something stands there: a file, a folder, or a link (even a dangling one).
bool Present(const QString& path)
{
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

// A rule's path (confined below root) as a place beneath the root's handle,
// reached without a link at any step.
PlaceBeneath Beneath(const QString& root, const QString& path)
{
    const UniqueFd rootFd = OpenFolder(root);
    if (!rootFd.Valid())
        return {};
    return FindBeneath(rootFd.Get(), RelativeBeneath(root, path).value_or(QString()));
}

void ShowCopying(RuleContext& job, qsizetype index, qsizetype count, const QString& name)
{
    if (const auto text = FormatResStrict(rscopyingfile, "%d %d %s", {qint64(index), qint64(count), name}))
        job.RaiseStatus(" " + *text);
}

// Copies the files of a tree (links left out) to the same relative paths
// below target.
void CopyTree(RuleContext& job, const QString& from, const QString& target)
{
    const QStringList files = ListFilesNoLinks(from);
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (job.Stopped())
            return;
        const QString dest = QDir::cleanPath(target + "/" + files[i].mid(from.size()));
        QDir().mkpath(QFileInfo(dest).path());
        ShowCopying(job, i, files.size(), NameOf(files[i]));
        CopyFileProgress(job, files[i], dest);
    }
}
} // namespace

void CopyFileProgress(RuleContext& job, const QString& source, const QString& destination)
{
    QFile in(source);
    errno = 0;
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw CannotRead(source, FileFailure(in, errno));
    // Written beside the target and put in its place only once complete
    // (FileBeside): a failed read, a full disk or a stop never leaves half a
    // file where the old one stood, and no temp file is left behind. No sync
    // per file: the job syncs the drive once at its end. A link standing at
    // the target is replaced, never written through.
    FileBeside out(destination);
    if (!out.IsOpen())
        throw CannotWrite(destination, out.Why());
    const qint64 size = in.size();
    job.RaiseItemProgress(0);
    if (size != 0)
        job.RaiseItemMax(size);
    qint64 done = 0;
    // The kernel moves the blocks from file to file (sendfile), so the bytes
    // are copied once instead of into our buffer and out of it again. Where
    // the pair of files cannot do that (a file of /proc), or a block fails,
    // the copy goes on from there through the buffer, whose read or write
    // then tells what failed.
    for (;;) {
        if (job.Stopped())
            throw RuleStopped(Say(rscopystoppedat, "%s %s", {source, destination}));
        off_t from = off_t(done);
        const ssize_t n = ::sendfile(out.Fd(), in.handle(), &from, size_t(BlockSize));
        if (n <= 0)
            break;
        done += n;
        job.RaiseItemProgress(done);
    }
    if (done > 0 && !in.seek(done))
        throw CannotRead(source, FileFailure(in, errno));
    // One block per thread for every copy: a fresh 4 MiB buffer per file is
    // mapped and unmapped each time, and with the boot files, hundreds of
    // small files, that costs more than their bytes.
    static thread_local QByteArray block(BlockSize, Qt::Uninitialized);
    for (;;) {
        if (job.Stopped())
            throw RuleStopped(Say(rscopystoppedat, "%s %s", {source, destination}));
        // A failed read is not the end of the file: the copy would look done
        // and be short.
        errno = 0;
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0)
            throw CannotRead(source, FileFailure(in, errno));
        if (n == 0)
            break;
        for (qint64 written = 0; written < n;) {
            const ssize_t w = ::write(out.Fd(), block.constData() + written, size_t(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                throw CannotWrite(destination, SystemError(w == 0 ? ENOSPC : errno));
            written += w;
        }
        done += n;
        job.RaiseItemProgress(done);
    }
    if (!out.Place(false))
        throw RuleFault(Say(rscannotsave, "%s %s", {destination, out.Why()}));
    job.Laid(destination);
}

void CopyOneFile(RuleContext& job, const QString& source, const QString& destination)
{
    LogLine("Copying file");
    const QString root = job.BuildRoot();
    const auto src = ConfinePath(job, root, source, PathKind::StrictlyBelow, "FileCopy");
    if (!src)
        return;
    if (!QFileInfo(*src).isFile()) {
        RuleErrorNote(job, rsErrFileCopyNotFound, root + source);
        return;
    }
    const auto dst = ConfinePath(job, root, destination.trimmed(), PathKind::StrictlyBelow, "FileCopy");
    if (!dst)
        return;
    QDir().mkpath(QFileInfo(*dst).path());
    // Our own copy, written and closed: nothing else holds it open.
    CopyFileProgress(job, *src, *dst);
}

void MoveOneFile(RuleContext& job, const QString& source, const QString& destination)
{
    const QString root = job.BuildRoot();
    const auto src = ConfinePath(job, root, source, PathKind::StrictlyBelow, "FileMove");
    if (!src)
        return;
    if (!QFileInfo(*src).isFile()) {
        RuleErrorNote(job, rsErrFileCopyNotFound, root + source);
        return;
    }
    const auto dst = ConfinePath(job, root, destination.trimmed(), PathKind::StrictlyBelow, "FileMove");
    if (!dst || *dst == *src)
        return;
    QDir().mkdir(QFileInfo(*dst).path());
    CopyFileProgress(job, *src, *dst);
    // The source goes only once its copy is there whole.
    const QFileInfo a(*src), b(*dst);
    if (b.isFile() && b.size() == a.size()) {
        RemoveBeneath(root, RelativeBeneath(root, *src).value_or(QString()), Removing::File);
        job.Cleared(*src);
    } else {
        RuleErrorNote(job, rsErrFileCopyNotFound, root + source);
    }
}

// Images name their kernels after the kernel's version
// (live/vmlinuz-6.1.0-27-amd64): a "*" in the file name of the old path
// takes the file that matches it, so one rule fits every release of the
// image. Of several matches the newest version wins.
static QString PickVersionedName(const QString& root, const QString& oldPath)
{
    const qsizetype slash = oldPath.lastIndexOf('/');
    const QString folder = oldPath.left(slash + 1);
    const QString pattern = oldPath.mid(slash + 1);
    QStringList names;
    for (const QString& name : QDir(root + folder).entryList(QDir::Files | QDir::System | QDir::Hidden))
        if (MatchSingleStar(name, pattern))
            names << name;
    if (names.isEmpty())
        return {};
    // Runs of digits compare by their value: 6.1.0-27 is newer than 6.1.0-9.
    static const QRegularExpression pieces("\\d+|\\D+");
    const auto older = [](const QString& a, const QString& b) {
        auto i = pieces.globalMatch(a), j = pieces.globalMatch(b);
        while (i.hasNext() && j.hasNext()) {
            const QString x = i.next().captured(), y = j.next().captured();
            if (x == y)
                continue;
            if (x[0].isDigit() && y[0].isDigit()) {
                const QString xs = x.mid(x.indexOf(QRegularExpression("[1-9]|0$")));
                const QString ys = y.mid(y.indexOf(QRegularExpression("[1-9]|0$")));
                if (xs.size() != ys.size())
                    return xs.size() < ys.size();
                if (xs != ys)
                    return xs < ys;
                continue;
            }
            return x < y;
        }
        return j.hasNext();
    };
    return folder + *std::max_element(names.cbegin(), names.cend(), older);
}

void RenameOneFile(RuleContext& job, const QString& oldPathIn, const QString& newPath)
{
    const QString root = job.BuildRoot();
    QString oldPath = oldPathIn;
    if (NameOf(oldPath).contains('*')) {
        if (!ConfinePath(job, root, oldPath.left(oldPath.lastIndexOf('/') + 1), PathKind::Any, "FileRename"))
            return;
        oldPath = PickVersionedName(root, oldPath);
        if (oldPath.isEmpty())
            return;
    }
    const auto from = ConfinePath(job, root, oldPath, PathKind::StrictlyBelow, "FileRename");
    const auto to = ConfinePath(job, root, newPath, PathKind::StrictlyBelow, "FileRename");
    if (!from || !to || !Present(*from) || *from == *to)
        return;
    // Both names are taken from the root's handle without a link at any
    // step, and renamed relative to the handles taken.
    const PlaceBeneath a = Beneath(root, *from), b = Beneath(root, *to);
    if (a.refused || b.refused) {
        ReportRefusedPath(job, "FileRename", a.refused ? oldPath : newPath);
        return;
    }
    if (!a.Valid() || a.type == 0 || !b.Valid()) {
        RuleErrorNote(job, rsErrFileRenameNotFound, root + oldPath);
        return;
    }
    const auto rename = [](const PlaceBeneath& x, const QByteArray& xName, const PlaceBeneath& y,
                           const QByteArray& yName) {
        return ::renameat(x.folder.Get(), xName.constData(), y.folder.Get(), yName.constData()) == 0;
    };
    // What stands at the new name is set aside first and only deleted once
    // the rename went through; otherwise it is put back.
    QByteArray aside;
    if (b.type != 0) {
        struct stat st {};
        aside = b.name + ".velko-replaced";
        for (int k = 1; ::fstatat(b.folder.Get(), aside.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0; ++k)
            aside = b.name + ".velko-replaced" + QByteArray::number(k);
        if (!rename(b, b.name, b, aside)) {
            RuleErrorNote(job, rsErrFileRenameNotFound, root + oldPath);
            return;
        }
    }
    if (!rename(a, a.name, b, b.name)) {
        if (!aside.isEmpty())
            rename(b, aside, b, b.name);
        RuleErrorNote(job, rsErrFileRenameNotFound, root + oldPath);
        return;
    }
    job.Cleared(*from);
    job.Laid(*to, true);
    if (!aside.isEmpty())
        RemoveTreeAt(b.folder.Get(), aside);
}

void RemoveOneFile(RuleContext& job, const QString& path)
{
    const QString root = job.BuildRoot();
    const auto target = ConfinePath(job, root, path, PathKind::StrictlyBelow, "FileRemove");
    if (!target)
        return;
    const PlaceBeneath place = Beneath(root, *target);
    if (place.refused) {
        ReportRefusedPath(job, "FileRemove", path);
        return;
    }
    if (place.type != S_IFREG && place.type != S_IFLNK)
        return;
    if (::unlinkat(place.folder.Get(), place.name.constData(), 0) == 0)
        job.Cleared(*target);
    else
        RuleErrorNote(job, rsErrFileRemoveNotFound, root + path);
}

void CreateFolder(RuleContext& job, const QString& path)
{
    const QStringList pieces = SplitFields(path, {'/'}, {' '});
    if (pieces.isEmpty())
        return;
    const auto target = ConfinePath(job, job.BuildRoot(), pieces.join('/'), PathKind::Any, "DirCreate");
    if (target && !QDir().mkpath(*target))
        throw RuleFault(Say(rsfoldernotcreated, "%s", {*target}));
    if (target)
        job.Laid(*target);
}

bool CopyFolder(RuleContext& job, const QString& source, const QString& destination)
{
    const QString root = job.BuildRoot();
    const auto src = ConfinePath(job, root, source, PathKind::StrictlyBelow, "DirMove");
    const auto dst = ConfinePath(job, root, destination, PathKind::Any, "DirMove");
    if (!src || !dst)
        return false;
    if (!QFileInfo(*src).isDir() || QFileInfo(*src).isSymLink()) {
        RuleErrorNote(job, rsErrCopyFolderNotFound, source);
        return false;
    }
    // A target inside the source would be deleted with it.
    if (IsInside(*dst, *src, PathKind::Any)) {
        ReportRefusedPath(job, "DirMove", destination);
        return false;
    }
    job.RaisePanel(Tr(rscopyinprogress), 1);
    CopyTree(job, *src, *dst);
    return !job.Stopped();
}

void RemoveFolder(RuleContext& job, const QString& path)
{
    const QString root = job.BuildRoot();
    const auto target = ConfinePath(job, root, path, PathKind::StrictlyBelow, "DirRemove");
    if (!target)
        return;
    // The folder is taken from the root's handle without a link at any step
    // and removed through the handles taken: a folder on the way swapped for
    // a link, now or while the tree goes, costs nothing outside the root.
    const PlaceBeneath place = Beneath(root, *target);
    if (place.type == S_IFDIR) {
        PlaceTaken(*target);
        RemoveTreeAt(place.folder.Get(), place.name);
        job.Cleared(*target);
    } else if (place.refused) {
        ReportRefusedPath(job, "DirRemove", path);
    } else {
        RuleErrorNote(job, rsErrRemoveDirNotFound, path);
    }
}

void MoveI386Folder(RuleContext& job, const QString& source, const QString& destination)
{
    const QString root = job.BuildRoot();
    const auto src = ConfinePath(job, root, source, PathKind::StrictlyBelow, "DirMovei386");
    const auto dst = ConfinePath(job, root, destination, PathKind::StrictlyBelow, "DirMovei386");
    if (!src || !dst || !QFileInfo(*src).isDir())
        return;
    // Renamed relative to the handles of both folders, taken from the root's
    // without a link at any step; the mode set on the file the renamed
    // folder holds, through that folder's handle.
    const PlaceBeneath a = Beneath(root, *src), b = Beneath(root, *dst);
    if (a.refused || b.refused) {
        ReportRefusedPath(job, "DirMovei386", a.refused ? source : destination);
        return;
    }
    if (a.type == S_IFDIR && b.Valid() &&
        ::renameat(a.folder.Get(), a.name.constData(), b.folder.Get(), b.name.constData()) == 0) {
        job.Cleared(*src);
        job.Laid(*dst, true);
        if (const UniqueFd moved = OpenFolderAt(b.folder.Get(), b.name); moved.Valid())
            if (const UniqueFd loader = OpenRegularAt(moved.Get(), "SETUPLDR.BIN"); loader.Valid())
                SetModeOf(loader.Get(), 0700);
    } else {
        RuleErrorNote(job, rsErrFileRenameNotFound, root + source);
    }
}

void CopyIsoImage(RuleContext& job, const QString& isoFile, const QString& destination)
{
    const auto dst = ConfinePath(job, job.BuildRoot(), destination, PathKind::StrictlyBelow, "CopyImage");
    if (!dst)
        return;
    QDir().mkdir(QFileInfo(*dst).path());
    if (QFileInfo(isoFile).isFile())
        CopyFileProgress(job, isoFile, *dst);
    else
        RuleImageMissing(job, rsErrCopyImageNotFound, isoFile);
}

void CopyFilesFromIsoFolder(RuleContext& job, const QString& source, const QString& subFolder)
{
    const QString root = job.BuildRoot();
    QString src = source;
    while (src.size() > 1 && src.endsWith('/'))
        src.chop(1);
    if (!Present(src)) {
        RuleImageMissing(job, rsErrIsoFolderNotFound, source);
        return;
    }
    const auto base = ConfinePath(job, root, subFolder, PathKind::Any, "CopyFilesDaCartellaISO");
    if (!base)
        return;
    job.RaisePanel(Tr(rscopyinprogress), 1);
    const QString name = NameOf(src);
    const bool isFolder = QFileInfo(src).isDir() && !QFileInfo(src).isSymLink();
    if (isFolder)
        CopyTree(job, src, *base);

    QString status = " " + Tr(rscopyingfile) + " " + source + " " + root + subFolder + name;
    status.remove("%d").remove("%s").remove("[/]");
    job.RaiseStatus(status);

    const QString copyName = QString(name).replace(' ', '-');
    const QString relative = subFolder.isEmpty() ? copyName : subFolder + "/" + copyName;
    const auto target = ConfinePath(job, root, relative, PathKind::StrictlyBelow, "CopyFilesDaCartellaISO");
    if (!target)
        return;
    QDir().mkpath(QFileInfo(*target).path());
    job.Laid(QFileInfo(*target).path());
    job.RaiseReport(QString());
    if (const auto text = FormatResStrict(rscopyingfile, "%d %d %s", {1, 1, name})) {
        job.RaiseReport(" " + *text);
        LogLine(" " + *text);
    }
    job.RaiseReport(QString());
    if (!isFolder) {
        // Links beside the ISO are not followed.
        if (QFileInfo(src).isSymLink())
            ReportRefusedPath(job, "CopyFilesDaCartellaISO", source);
        else
            CopyFileProgress(job, src, *target);
    }
}

void CopyExtraFolder(RuleContext& job, const QString& folder)
{
    const QString extra = job.BuildRoot() + "Extra";
    QDir().mkpath(extra);
    QString src = folder;
    while (src.size() > 1 && src.endsWith('/'))
        src.chop(1);
    if (!QFileInfo(src).isDir()) {
        RuleErrorNote(job, rsErrCopyFolderNotFound, folder);
        return;
    }
    const auto target = ConfinePath(job, extra, NameOf(src), PathKind::StrictlyBelow, "Extra");
    if (!target)
        return;
    job.RaisePanel(Tr(rscopyinprogress), 1);
    const QStringList files = ListFilesNoLinks(src);
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (job.Stopped())
            return;
        const QString dest = QDir::cleanPath(*target + "/" + files[i].mid(src.size()));
        QDir().mkpath(QFileInfo(dest).path());
        if (const auto text = FormatResStrict(rscopyingextrafolder, "%s %d %d",
                                              {NameOf(files[i]), qint64(i), qint64(files.size())}))
            job.RaiseStatus(" " + *text);
        CopyFileProgress(job, files[i], dest);
    }
}

void CopyExtraIso(RuleContext& job, const QString& isoFile)
{
    LogLine("Copy extra: " + isoFile);
    if (!QFileInfo(isoFile).isFile()) {
        RuleImageMissing(job, rsErrIsoFolderNotFound, isoFile);
        return;
    }
    const QString root = job.BuildRoot();
    job.RaisePanel(Tr(rscopyisoinprogress), 1);
    ShowCopying(job, 1, 1, NameOf(isoFile));
    QDir().mkpath(root + "Extra");
    LogLine("Copy file in " + root + "/" + "Extra");
    CopyFileProgress(job, isoFile, root + "Extra/" + NameOf(isoFile));
}
