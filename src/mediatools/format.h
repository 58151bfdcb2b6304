#pragma once
#include "core/messages.h"
#include "core/job.h"

#include <QMetaType>
#include <QSet>

// Formatting the chosen drive (FAT32, label VELKO, mounted again below /mnt)
// and a persistence file (ext2 labelled with the file's name).

inline constexpr ResString rsformatusb{"rsformatusb", "Format USB"};
inline constexpr ResString rsformattheunit{"rsformattheunit", "Format the unit %s?"};
inline constexpr ResString rsformatstart{"rsformatstart", "Starting format %s"};
inline constexpr ResString rsformatting{"rsformatting", " ...formatting %s"};
inline constexpr ResString rsformatend{"rsformatend", "Ending format %s"};
inline constexpr ResString rsformatfail{"rsformatfail", "Format %s failed"};
inline constexpr ResString rsnoformat{"rsnoformat", "USB not formatted"};
inline constexpr ResString rsloadpers{"rsloadpers", "Load persistence file"};
// Why a drive or a persistence file is not formatted.
inline constexpr ResString rsnodrivechosen{"rsnodrivechosen", "no drive is chosen"};
inline constexpr ResString rsnotsearched{"rsnotsearched", "%s is not a drive the last search found"};
inline constexpr ResString rsdevicegone{"rsdevicegone", "%s is no longer there"};
inline constexpr ResString rsnotblockdevice{"rsnotblockdevice", "%s is not a block device"};
inline constexpr ResString rsnotpartition{"rsnotpartition",
                                          "%s is a whole disk or unknown to the system, not a partition"};
inline constexpr ResString rsonsystemdisk{"rsonsystemdisk", "%s is on the disk of the running system"};
inline constexpr ResString rsotherdrive{"rsotherdrive", "%s is not the drive the search found (UUID %s, expected %s)"};
inline constexpr ResString rsnouuid{"rsnouuid", "none"};
inline constexpr ResString rsstillmounted{"rsstillmounted", "%s is still mounted on %s"};
inline constexpr ResString rsformatstopped{"rsformatstopped", "the format stopped: %s"};
inline constexpr ResString rsstoppedbeforebegan{"rsstoppedbeforebegan", "stopped before it began"};
inline constexpr ResString rspersnotexist{"rspersnotexist", "%s does not exist"};
inline constexpr ResString rsperslink{"rsperslink", "%s is a link; choose the file itself"};
inline constexpr ResString rspersnotregular{"rspersnotregular", "%s is not a regular file"};
inline constexpr ResString rspersinuse{"rspersinuse", "%s is in use by %s"};

// The drive to format, as the last search found it.
struct FormatJob {
    QString Device;              // the partition: "/dev/sdb1"
    QString LabelText;           // the drive's label as shown, for the messages
    QString Uuid;                // its UUID at the search
    QStringList SearchedDevices; // the partitions the last search offered
    QString MountBase = QStringLiteral("/mnt/VELKO");
};

// What the format did; judged by the tools' exit statuses and what blkid
// reads on the device afterwards.
struct FormatResult {
    Said refusal; // why nothing (more) was done; empty when the format ran
    int umountExit = -1;
    int mkfsExit = -1;
    bool mounted = false;
    QString mountFolder;
    QString fsType, label; // blkid after the format
    QString output;        // what the tools said

    bool Success() const
    {
        return refusal.isEmpty() && umountExit == 0 && mkfsExit == 0 && mounted && fsType == QLatin1String("vfat") &&
               label == QLatin1String("VELKO");
    }
};
Q_DECLARE_METATYPE(FormatResult)

// Why the device must not be formatted now, empty when it may: asked just
// before the first privileged step, since the drive may have gone or changed
// since the search. It must be one of the partitions of the last search, a
// block device still, with the UUID the search saw, a partition rather than
// a whole disk (sysfs), and not on a disk of systemDisks.
Said FormatRefusal(const ProgramContext& ctx, const FormatJob& job, const QSet<QString>& systemDisks);
// Where the device is mounted (the machine's mount table); empty: nowhere.
QString MountedAt(const MachineSeams& machine, const QString& device);

// The whole format, on the calling thread (a worker's): the password (asked
// through the prompts when none is held), the re-check, unmount, the check
// that it is mounted nowhere, mkfs.vfat -F 32 -n VELKO -I, mount on the first
// free folder below the base, blkid. Nothing privileged runs after a refusal.
FormatResult RunFormat(const ProgramContext& ctx, const FormatJob& job);

// The format job (TExec): RunFormat as a job; OnDone is its final event,
// always, on the window's thread. Frees itself.
class TExec : public Job {
    Q_OBJECT
public:
    TExec(const ProgramContext& program, const FormatJob& job);

    const FormatJob& Input() const { return job_; }

signals:
    void OnDone(const QString& labelText, const FormatResult& result);

protected:
    JobResult Run() override;
    void Finished(const JobResult& result) override;

private:
    const FormatJob job_;
    FormatResult result_;
};

// The persistence file's label: its name without folder and extension
// ("casper-rw" for /home/u/live/casper-rw.img, "home-rw" for home-rw).
QString PersistenceLabel(const QString& path);
// Why the picked path must not get a file system, empty when it may: only a
// regular file, not a link, not the backing file of a loop device.
Said PersistenceRefusal(const MachineSeams& machine, const QString& path);

struct PersistenceResult {
    Said refusal; // nothing ran
    int exitCode = -1;
    bool privileged = false;
    QString label;
    QString output;
    bool Success() const { return refusal.isEmpty() && exitCode == 0; }
};
Q_DECLARE_METATYPE(PersistenceResult)
// mke2fs -F -L <label> <file>: as the user when the user may write the file,
// else through the privileged runner (the password asked when none is held).
// The refusal is asked again first.
PersistenceResult FormatPersistenceFile(const ProgramContext& ctx, const QString& path);
