/*
 * Drives FAT32 partition images for tests by running mkfs.vfat, the mtools programs, syslinux and
 * sfdisk as child processes, and lets a plain folder stand in for a mounted partition. FatImage
 * turns Unix-style paths inside the image into mtools "::" targets and keeps the last failure in
 * error_. It builds MakeDir, Exists and FileSize on top of List. FatMountSeam starts out mounted:
 * Unmount reformats the image with its old label, copies the folder in and empties the folder,
 * while Mount empties the folder and copies the image out. Hooks wraps both so that only the
 * seam's own device and folder are accepted.
 */
#include "fat_image.h"

#include "core/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// System tools only: the program folder may hold same-named payload tools.
QString SystemProgram(const QString& name)
{
    // Searches PATH first, then /usr/sbin and /sbin, which an ordinary user's PATH may lack. A
    // tool found nowhere falls back to its bare name, so the start error still names it.
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found.isEmpty() ? name : found;
}

struct Run {
    bool ok = false;
    QByteArray output;
};

// ok is true only when the tool started and exited 0. output gathers all the tool printed, or the
// start error when it never started. An empty stdinData sets no stdin at all.
Run RunWithEnv(const QString& name, const QStringList& args, const QByteArray& stdinData = {})
{
    ProcessRunner p;
    p.SetProgram(SystemProgram(name));
    p.SetArguments(args);
    p.SetCLocale(false);
    p.SetEnvironment(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.SetEnvironment(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    if (!stdinData.isEmpty())
        p.SetStdin(stdinData);
    Run r;
    if (!p.Start()) {
        r.output = (name + QStringLiteral(": ") + p.ErrorString()).toUtf8();
        return r;
    }
    p.ReadAll([&](const QByteArray& chunk) { r.output += chunk; });
    r.ok = p.ExitCode() == 0;
    return r;
}

// "VELKO\\boot//a" becomes "VELKO/boot//a", then "/VELKO/boot//a", then "/VELKO/boot/a"; an empty
// path becomes "/". The loop is needed because one replace pass turns "///" into "//", and only a
// second pass gives "/".
QString CleanFatPath(const QString& fatPath)
{
    QString p = fatPath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    while (p.contains(QStringLiteral("//")))
        p.replace(QStringLiteral("//"), QStringLiteral("/"));
    return p;
}

// Canonical paths need the file to exist, and a missing one yields an empty string. The emptiness
// check therefore keeps two missing paths from comparing equal.
bool SamePath(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

// Empties the folder but keeps it; a link to a folder is removed as a link and not followed. It
// carries on past a failed removal and returns false if any removal failed.
bool EmptyFolder(const QString& dir)
{
    QDir d(dir);
    bool ok = true;
    const auto entries = d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : entries) {
        if (fi.isDir() && !fi.isSymLink())
            ok = QDir(fi.absoluteFilePath()).removeRecursively() && ok;
        else
            ok = QFile::remove(fi.absoluteFilePath()) && ok;
    }
    return ok;
}

} // namespace

FatImage::FatImage(QString imagePath) : path_(std::move(imagePath)) {}

// Always returns false, so callers can write "return Fail(...)".
bool FatImage::Fail(const QString& what)
{
    error_ = what;
    return false;
}

// "VELKO/a" becomes "::/VELKO/a", which is how mtools names a path in the image given by -i.
QString FatImage::Target(const QString& fatPath) const { return QStringLiteral("::") + CleanFatPath(fatPath); }

// On failure error_ holds the whole command line plus the tool's trimmed output. out receives the
// output whether the tool succeeded or not.
bool FatImage::Mtool(const QString& program, const QStringList& args, QByteArray* out)
{
    QStringList full{QStringLiteral("-i"), path_};
    full += args;
    const Run r = RunWithEnv(program, full);
    if (out)
        *out = r.output;
    if (!r.ok)
        return Fail(program + QStringLiteral(" ") + full.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                    QString::fromUtf8(r.output).trimmed());
    return true;
}

bool FatImage::Create(const QString& label, qint64 sizeBytes)
{
    QFile f(path_);
    // Truncate then resize yields a file of exactly sizeBytes, whatever the file held before.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.resize(sizeBytes))
        return Fail(QStringLiteral("cannot create %1: %2").arg(path_, f.errorString()));
    f.close();
    return Reformat(label);
}

bool FatImage::Reformat(const QString& label)
{
    // -F 32 forces FAT32, and -h 2048 records the 2048 hidden sectors that match kStart in
    // WrapInDisk.
    QStringList args{QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-h"), QStringLiteral("2048")};
    if (!label.isEmpty())
        args << QStringLiteral("-n") << label;
    args << path_;
    const Run r = RunWithEnv(QStringLiteral("mkfs.vfat"), args);
    if (!r.ok)
        return Fail(QStringLiteral("mkfs.vfat: ") + QString::fromUtf8(r.output).trimmed());
    return true;
}

QString FatImage::Label()
{
    QByteArray out;
    if (!Mtool(QStringLiteral("mlabel"), {QStringLiteral("-s"), QStringLiteral("::")}, &out))
        return {};
    // " Volume label is VELKO      " or " Volume has no label"
    const QString text = QString::fromUtf8(out);
    // The label is the rest of the line after the key, trimmed. "Volume has no label" has no key
    // and gives empty, and so does a failed mlabel, though that one also sets error_.
    const QString key = QStringLiteral("Volume label is ");
    const int at = text.indexOf(key);
    if (at < 0)
        return {};
    return text.mid(at + key.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

bool FatImage::SetLabel(const QString& label)
{
    // An empty label is cleared with -c; any other is set as "::LABEL".
    if (label.isEmpty())
        return Mtool(QStringLiteral("mlabel"), {QStringLiteral("-c"), QStringLiteral("::")});
    return Mtool(QStringLiteral("mlabel"), {QStringLiteral("::") + label});
}

bool FatImage::MakeDir(const QString& fatDir)
{
    // For "/a/b" it checks "/a" and then "/a/b", running mmd only where Exists finds nothing. Each
    // Exists lists the parent, so a depth of n costs n mdir runs.
    const QStringList parts = CleanFatPath(fatDir).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (const QString& part : parts) {
        prefix += QLatin1Char('/') + part;
        if (!Exists(prefix) && !Mtool(QStringLiteral("mmd"), {Target(prefix)}))
            return false;
    }
    return true;
}

bool FatImage::CopyTreeIn(const QString& hostDir, const QString& fatDir)
{
    QDir d(hostDir);
    if (!d.exists())
        return Fail(QStringLiteral("no folder %1").arg(hostDir));
    const QStringList entries = d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::Name);
    // An empty host folder succeeds without creating fatDir in the image.
    if (entries.isEmpty())
        return true;
    if (!MakeDir(fatDir))
        return false;
    // Each entry by name: no shell glob, so dot-files go too.
    QStringList args{QStringLiteral("-s"), QStringLiteral("-m"), QStringLiteral("-D"), QStringLiteral("o")};
    for (const QString& e : entries)
        args << d.absoluteFilePath(e);
    QString target = Target(fatDir);
    // The trailing slash makes mcopy treat the target as a folder.
    if (!target.endsWith(QLatin1Char('/')))
        target += QLatin1Char('/');
    args << target;
    return Mtool(QStringLiteral("mcopy"), args);
}

bool FatImage::CopyFileIn(const QString& hostFile, const QString& fatPath)
{
    const QString clean = CleanFatPath(fatPath);
    // "/a/b.txt" gives parent "/a", while "/b.txt" gives "", so no folder is made for a file at
    // the root.
    const QString parent = clean.section(QLatin1Char('/'), 0, -2);
    if (!parent.isEmpty() && !MakeDir(parent))
        return false;
    return Mtool(QStringLiteral("mcopy"),
                 {QStringLiteral("-m"), QStringLiteral("-D"), QStringLiteral("o"), hostFile, Target(clean)});
}

bool FatImage::WriteFile(const QString& fatPath, const QByteArray& data)
{
    // The data goes through a host file because mcopy copies files. tmp removes that file at scope
    // end, after mcopy has run.
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return Fail(QStringLiteral("no temporary folder"));
    const QString file = tmp.filePath(QStringLiteral("data"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return Fail(QStringLiteral("cannot write %1").arg(file));
    f.close();
    return CopyFileIn(file, fatPath);
}

bool FatImage::CopyTreeOut(const QString& hostDir)
{
    if (!QDir().mkpath(hostDir))
        return Fail(QStringLiteral("cannot create %1").arg(hostDir));
    // Cleared so that a failing List can be told apart from an empty root, since List returns an
    // empty list in both cases.
    error_.clear();
    const QStringList top = List(QStringLiteral("/"), false);
    if (!error_.isEmpty())
        return false;
    if (top.isEmpty())
        return true;
    // -n lets mcopy overwrite host files without asking, which an unattended run needs.
    QStringList args{QStringLiteral("-s"), QStringLiteral("-n"), QStringLiteral("-m")};
    for (QString e : top) {
        // List marks folders as "/x/"; the slash is dropped before Target.
        if (e.endsWith(QLatin1Char('/')))
            e.chop(1);
        args << Target(e);
    }
    args << hostDir;
    return Mtool(QStringLiteral("mcopy"), args);
}

// The result is empty both on failure and for an empty file. Only a caller that clears error_
// first, as FileSize does, can tell the two apart.
QByteArray FatImage::ReadFile(const QString& fatPath)
{
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        Fail(QStringLiteral("no temporary folder"));
        return {};
    }
    const QString file = tmp.filePath(QStringLiteral("data"));
    if (!Mtool(QStringLiteral("mcopy"), {QStringLiteral("-n"), Target(fatPath), file}))
        return {};
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        Fail(QStringLiteral("%1 was not copied out").arg(fatPath));
        return {};
    }
    return f.readAll();
}

QStringList FatImage::List(const QString& fatDir, bool recursive)
{
    // -a includes hidden and system entries, -b prints one bare "::/path" line per entry, and -/
    // recurses into folders.
    QStringList args{QStringLiteral("-a"), QStringLiteral("-b")};
    if (recursive)
        args << QStringLiteral("-/");
    args << Target(fatDir);
    QByteArray out;
    if (!Mtool(QStringLiteral("mdir"), args, &out))
        return {};
    QStringList result;
    for (const QByteArray& raw : out.split('\n')) {
        QString line = QString::fromUtf8(raw);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Only "::" lines are entries: "::/VELKO/ldlinux.sys" becomes "/VELKO/ldlinux.sys".
        if (!line.startsWith(QStringLiteral("::")))
            continue;
        result << line.mid(2);
    }
    return result;
}

bool FatImage::Exists(const QString& fatPath)
{
    const QString clean = CleanFatPath(fatPath);
    if (clean == QStringLiteral("/"))
        return true;
    const QString parent = clean.section(QLatin1Char('/'), 0, -2);
    // A failed listing, such as a missing parent, just means absent, so error_ is restored to keep
    // that failure out of LastError.
    const QString saved = error_;
    const QStringList entries = List(parent.isEmpty() ? QStringLiteral("/") : parent, false);
    error_ = saved;
    // mdir prints names as stored: compare without regard to case, as FAT does.
    for (const QString& e : entries) {
        QString name = e;
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        // "/velko" matches "/VELKO/" once the slash is chopped. The whole path, parent included,
        // is compared without regard to case.
        if (name.compare(clean, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

qint64 FatImage::FileSize(const QString& fatPath)
{
    // Reads the whole file out just to count its bytes. An empty file gives 0, and only empty data
    // together with an error gives -1.
    if (!Exists(fatPath))
        return -1;
    error_.clear();
    const QByteArray data = ReadFile(fatPath);
    if (!error_.isEmpty() && data.isEmpty())
        return -1;
    return data.size();
}

bool FatImage::HasSyslinuxBootSector()
{
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot read %1").arg(path_));
    const QByteArray head = f.read(512);
    // Bytes 3 to 10 hold the OEM name and bytes 510 and 511 the 0x55 0xAA signature. A readable
    // image that fails this check returns false without touching error_.
    return head.size() == 512 && head.mid(3, 8) == "SYSLINUX" && static_cast<unsigned char>(head[510]) == 0x55 &&
           static_cast<unsigned char>(head[511]) == 0xAA;
}

bool FatImage::InstallSyslinux(const QString& fatDir)
{
    const QString dir = CleanFatPath(fatDir);
    if (!MakeDir(dir))
        return false;
    // An earlier install must not pass for this one: blank the boot sector's
    // OEM name (informational only) so that "SYSLINUX" there afterwards can
    // only come from this run.
    {
        QFile f(path_);
        // Overwrites the 8 OEM bytes at offset 3. The scope closes the file before syslinux opens
        // the image.
        if (!f.open(QIODevice::ReadWrite) || !f.seek(3) || f.write("mkfs.fat", 8) != 8)
            return Fail(QStringLiteral("cannot write the boot sector of %1").arg(path_));
    }
    const Run r = RunWithEnv(QStringLiteral("syslinux"),
                             {QStringLiteral("--install"), QStringLiteral("--directory"), dir, path_});
    const QString said = QString::fromUtf8(r.output).trimmed();
    if (!r.ok)
        return Fail(QStringLiteral("syslinux: ") + said);
    // These checks read the image itself and run only once the exit code was 0.
    if (!Exists(dir + QStringLiteral("/ldlinux.sys")))
        return Fail(QStringLiteral("syslinux left no %1/ldlinux.sys: %2").arg(dir, said));
    if (!HasSyslinuxBootSector())
        return Fail(QStringLiteral("syslinux did not write the boot sector: ") + said);
    return true;
}

bool FatImage::WrapInDisk(const QString& partitionImage, const QString& diskImage, QString* error,
                          const QString& mbrBin)
{
    auto fail = [&](const QString& what) {
        if (error)
            *error = what;
        return false;
    };
    // 2048 sectors of 512 bytes is 1048576 bytes before the partition, matching -h 2048 in
    // Reformat.
    constexpr qint64 kStart = 2048 * 512;
    QFile part(partitionImage);
    if (!part.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(partitionImage));
    const qint64 partSize = part.size();
    // The table gives the partition's size in whole sectors, so an empty image or one with a
    // partial sector is refused.
    if (partSize <= 0 || partSize % 512 != 0)
        return fail(QStringLiteral("%1 is not a whole number of sectors").arg(partitionImage));

    QFile disk(diskImage);
    // Resizing leaves the first kStart bytes zero; a 64 MiB partition image gives a 65 MiB disk.
    if (!disk.open(QIODevice::WriteOnly | QIODevice::Truncate) || !disk.resize(kStart + partSize) || !disk.seek(kStart))
        return fail(QStringLiteral("cannot write %1").arg(diskImage));
    QByteArray buf;
    for (;;) {
        // Copies in 4 MiB pieces so that memory use stays bounded whatever the image size.
        buf = part.read(4 << 20);
        if (buf.isEmpty())
            break;
        if (disk.write(buf) != buf.size())
            return fail(QStringLiteral("cannot write %1: %2").arg(diskImage, disk.errorString()));
    }
    // Closed before sfdisk writes its table into the same file.
    disk.close();

    // For a 64 MiB image, size is 67108864 / 512 = 131072 sectors.
    const QByteArray table =
        QStringLiteral("label: dos\nstart=2048, size=%1, type=c, bootable\n").arg(partSize / 512).toLatin1();
    // Both wipe options set to never keep sfdisk from erasing the FAT signature that already sits
    // at sector 2048.
    const Run r = RunWithEnv(QStringLiteral("sfdisk"),
                             {QStringLiteral("-q"), QStringLiteral("--wipe"), QStringLiteral("never"),
                              QStringLiteral("--wipe-partitions"), QStringLiteral("never"), diskImage},
                             table);
    if (!r.ok)
        return fail(QStringLiteral("sfdisk: ") + QString::fromUtf8(r.output).trimmed());

    // The boot code only: the disk signature and the table behind it stay.
    QFile mbr(mbrBin);
    if (!mbr.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(mbrBin));
    const QByteArray code = mbr.read(440);
    if (code.size() != 440)
        return fail(QStringLiteral("%1 is shorter than 440 bytes").arg(mbrBin));
    // Reopened without Truncate and written from offset 0, so only the first 440 bytes change.
    if (!disk.open(QIODevice::ReadWrite) || disk.write(code) != code.size())
        return fail(QStringLiteral("cannot write the boot code into %1").arg(diskImage));
    return true;
}

FatMountSeam::FatMountSeam(QString mountDir, QString partitionImage)
    : mountDir_(std::move(mountDir)), image_(std::move(partitionImage))
{
    // mounted_ starts true, so a folder that is empty gets the image's content. A failure only
    // sets error_, and the object is still built.
    QDir().mkpath(mountDir_);
    // A "mounted" seam shows the image's content; an empty folder is filled
    // from the image, a folder the test already filled is taken as it is.
    const bool empty =
        QDir(mountDir_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
    // A zero-length image holds no file system to copy out, so it is skipped.
    if (empty && QFileInfo(image_.Path()).size() > 0 && !image_.CopyTreeOut(mountDir_))
        error_ = image_.LastError();
}

bool FatMountSeam::Fail(const QString& what)
{
    error_ = what;
    return false;
}

bool FatMountSeam::Unmount()
{
    if (!mounted_)
        return Fail(QStringLiteral("%1: not mounted").arg(mountDir_));
    // The label may have been changed on the partition while mounted.
    const QString label = image_.Label();
    // Reformatting instead of copying over means files deleted from the folder do not survive in
    // the image.
    if (!image_.Reformat(label) || !image_.CopyTreeIn(mountDir_))
        return Fail(image_.LastError());
    // On any failure mounted_ stays true and the counter is not raised, so Unmount can be tried
    // again.
    if (!EmptyFolder(mountDir_))
        return Fail(QStringLiteral("cannot empty %1").arg(mountDir_));
    mounted_ = false;
    ++unmounts_;
    return true;
}

bool FatMountSeam::Mount()
{
    if (mounted_)
        return Fail(QStringLiteral("%1: already mounted").arg(mountDir_));
    // What lies in the bare mount point would be hidden by a mount: drop it.
    if (!EmptyFolder(mountDir_))
        return Fail(QStringLiteral("cannot empty %1").arg(mountDir_));
    // On failure the folder is left empty and mounted_ stays false.
    if (!image_.CopyTreeOut(mountDir_))
        return Fail(image_.LastError());
    mounted_ = true;
    ++mounts_;
    return true;
}

MountHooks FatMountSeam::Hooks()
{
    // An empty device or folder counts as not given, but at least one must be given, and each
    // given path must resolve to the seam's own. Fail returns false, so the lambda yields a bool.
    auto ours = [this](const QString& device, const QString& dir) {
        if (!device.isEmpty() && !SamePath(device, image_.Path()))
            return Fail(QStringLiteral("unknown device %1").arg(device));
        if (!dir.isEmpty() && !SamePath(dir, mountDir_))
            return Fail(QStringLiteral("unknown mount folder %1").arg(dir));
        return !device.isEmpty() || !dir.isEmpty() || Fail(QStringLiteral("no device and no folder"));
    };
    MountHooks h;
    // Both hooks capture this, so they must not be called after the seam is destroyed.
    h.unmount = [this, ours](const QString& device, const QString& dir) { return ours(device, dir) && Unmount(); };
    h.mount = [this, ours](const QString& device, const QString& dir) { return ours(device, dir) && Mount(); };
    return h;
}
