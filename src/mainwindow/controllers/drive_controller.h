#pragma once
#include "core/job.h"
#include "core/program_context.h"
#include "core/usb_detect.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

// The drive side of the window without widgets: the search for target
// partitions and the drive records of the ones found (UsbList). The tools
// run on a worker thread that gets its own copy of the program context and
// the devices; it hands back one new list, which only this object installs,
// on the GUI thread. So the window answers clicks while fdisk, the listings
// and a mount take their time, and nothing reads the list while it changes.
class DriveController : public QObject {
    Q_OBJECT
public:
    explicit DriveController(const ProgramContext& program, QObject* parent = nullptr);
    ~DriveController() override; // waits for a running worker

    // Starts a search unless one (or a reload) runs: asks for the sudo
    // password when none is held (once; a refusal is told and leaves the
    // program running), lists the partitions (NTFS ones too when ntfs) and
    // loads their data, mounting the ones not mounted. False when busy.
    bool Search(bool ntfs);
    // Loads the records of the partitions found again, keeping each one's
    // size and file system from the search; after a build, an uninstall or
    // a format. Callable from any thread; runs after a search that is busy.
    void Reload();

    bool Busy() const { return !worker_.isNull(); }
    // The partitions of the last search, in fdisk order (empty: none).
    const QStringList& Devices() const { return devices_; }
    // One record per device, same order (UsbList).
    const UsbInfoList& UsbList() const { return list_; }
    // The record of the combo item at index, or null.
    UsbInfoPtr Record(int index) const { return list_.value(index); }
    // Records found elsewhere, in the combo's order (tests); the devices of
    // the last search stay, and with them what a reload reads.
    void SetUsbList(const UsbInfoList& list) { list_ = list; }

    // The chosen drive's size and the bytes used on it, as its gauge shows
    // them (both 0 without a drive); a job's writes add to the used bytes.
    qint64 TotalBytes() const { return totalBytes_; }
    qint64 UsedBytes() const { return usedBytes_; }
    void SetChosenSizes(qint64 totalBytes, qint64 usedBytes)
    {
        totalBytes_ = totalBytes;
        usedBytes_ = usedBytes;
    }
    void AddWrittenBytes(qint64 bytes) { usedBytes_ += bytes; }

    // Where partitions that are not mounted get their folder (tests: below a
    // temporary folder).
    void SetMountBase(const QString& base) { mountBase_ = base; }
    const QString& MountBase() const { return mountBase_; }

signals:
    // A search ended: the partitions found (may be empty); refused when the
    // password was not given, so nothing was listed.
    void searchFinished(const QStringList& devices, bool refused);
    // A reload installed its new list.
    void reloaded();

private:
    struct Scan {
        bool refused = false;
        QStringList devices;
        UsbInfoList list;
    };
    void Start(std::function<Scan()> work, std::function<void(Scan&&)> done);
    void StartReload();

    ProgramContext program_;
    QString mountBase_ = QStringLiteral("/mnt/VELKO");
    QStringList devices_;
    UsbInfoList list_;
    qint64 totalBytes_ = 0;
    qint64 usedBytes_ = 0;
    QPointer<Job> worker_;
    bool reloadPending_ = false;
};
