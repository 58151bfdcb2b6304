#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// FAT32 partition images for tests, worked on with mtools (this machine's
// kernel can't mount FAT). Every tool runs through the project's process
// runner with an argument list; mtools get MTOOLS_SKIP_CHECK=1 and a UTF-8
// locale so long and non-ASCII names survive the round trip.
//
// Paths inside the image are written the Unix way from the root ("/VELKO",
// "/.disk/info"); "::" is added here.
class FatImage {
public:
    explicit FatImage(QString imagePath);

    const QString& Path() const { return path_; }
    // What the last failing call said (tool output included).
    const QString& LastError() const { return error_; }

    // A new FAT32 file system of sizeBytes (the file is created or resized
    // first), hidden sectors 2048 so that it boots from a partition that starts
    // at sector 2048. FAT32 needs at least about 33 MiB.
    bool Create(const QString& label, qint64 sizeBytes);
    // A fresh file system over the existing file, keeping its size.
    bool Reformat(const QString& label);

    // Volume label as mlabel reports it (blank-trimmed); empty when none.
    QString Label();
    bool SetLabel(const QString& label);

    // Creates a folder and its missing parents (no error when it exists).
    bool MakeDir(const QString& fatDir);
    // Copies everything inside hostDir (hidden entries too) into fatDir.
    bool CopyTreeIn(const QString& hostDir, const QString& fatDir = QStringLiteral("/"));
    bool CopyFileIn(const QString& hostFile, const QString& fatPath);
    bool WriteFile(const QString& fatPath, const QByteArray& data);
    // Copies the whole image content (hidden and system files too) into
    // hostDir, overwriting what is there.
    bool CopyTreeOut(const QString& hostDir);
    QByteArray ReadFile(const QString& fatPath); // empty on failure (see LastError)

    // Unix-style paths below fatDir, folders ending in "/" (mdir -a -b).
    QStringList List(const QString& fatDir = QStringLiteral("/"), bool recursive = true);
    bool Exists(const QString& fatPath);
    // Size in bytes of a file in the image, -1 when absent.
    qint64 FileSize(const QString& fatPath);

    // syslinux --install --directory DIR on the image (creating DIR first).
    // The installer exits 0 even when it failed, so success is judged from
    // the image: DIR/ldlinux.sys present and the boot sector now syslinux's
    // (its OEM name is blanked first, so an earlier install doesn't count).
    bool InstallSyslinux(const QString& fatDir = QStringLiteral("/VELKO"));
    // True when the boot sector's OEM name is syslinux's.
    bool HasSyslinuxBootSector();

    // Wraps a bare partition image into a disk image for QEMU: the partition
    // at sector 2048, a DOS partition table (type c, bootable) and syslinux's
    // MBR code. diskImage is written anew.
    static bool WrapInDisk(const QString& partitionImage, const QString& diskImage, QString* error = nullptr,
                           const QString& mbrBin = QStringLiteral("/usr/lib/syslinux/mbr/mbr.bin"));

private:
    bool Mtool(const QString& program, const QStringList& args, QByteArray* out = nullptr);
    QString Target(const QString& fatPath) const;
    bool Fail(const QString& what);

    QString path_;
    QString error_;
};

// The two hooks through which a build unmounts and mounts its drive. The
// program's own hooks run umount/mount; tests put a FatMountSeam behind them.
struct MountHooks {
    std::function<bool(const QString& device, const QString& mountDir)> unmount;
    std::function<bool(const QString& device, const QString& mountDir)> mount;
};

// A "drive" for tests: the mount folder is a plain folder, the partition a
// FAT32 partition image. Unmount packs the folder into the image (a fresh
// file system keeping the current label, then everything copied in) and
// leaves the folder empty, as an unmounted mount point is; Mount unpacks the
// image into the folder. So a build's unmount → syslinux install on the
// partition → mount runs for real, and what the installer wrote shows up in
// the folder afterwards.
class FatMountSeam {
public:
    // The partition image must exist and hold a FAT file system (it is where
    // the label comes from); the folder is created when missing.
    FatMountSeam(QString mountDir, QString partitionImage);

    const QString& MountDir() const { return mountDir_; }
    const QString& Device() const { return image_.Path(); }
    FatImage& Image() { return image_; }
    bool IsMounted() const { return mounted_; }
    const QString& LastError() const { return error_; }

    bool Unmount();
    bool Mount();
    // Hooks for the build; they refuse a device or folder other than this
    // seam's, so a wrong path in the code under test shows as a failure.
    MountHooks Hooks();

    int UnmountCount() const { return unmounts_; }
    int MountCount() const { return mounts_; }

private:
    bool Fail(const QString& what);

    QString mountDir_;
    FatImage image_;
    QString error_;
    bool mounted_ = true;
    int unmounts_ = 0;
    int mounts_ = 0;
};
