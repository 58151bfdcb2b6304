#pragma once
#include "core/drive_files.h"
#include "core/records.h"

#include <QList>
#include <QString>

// The selection as plain data: the clones of the ticked entries in ticking
// order and the two byte totals the size box shows.
//
// Each clone remembers what its tick added (the ISO file's size at that
// moment and its persistence bytes, and whether they went into BytesToCopy),
// so taking it out subtracts exactly that, whatever became of the file
// meanwhile. No total ever goes below 0.

// What the EFI menus add to the program's own files on a drive.
inline constexpr qint64 EfiMenuBytes = NewDriveBytesEfi - NewDriveBytes; // 24887296

// The program's own files on a drive, with or without the EFI menus.
qint64 BaseSize(bool efiMenu);
// Bytes of the entry's bound file right now; 0 when it is not bound or
// cannot be read.
qint64 IsoFileBytes(const Software& entry);
// The entry's persistence size in bytes: a size ValidPersistenceSize takes
// (MiB) times 1048576, else 0.
qint64 PersistenceBytes(const Software& entry);
// Whether the drive mounted there already holds a build (VELKO/software.xml).
bool DriveHoldsBuild(const USB_info* drive);

// Ticked entries per catalog tab.
struct TabCounts {
    int antivirus = 0, utility = 0, linuxCount = 0, windows = 0, extra = 0, software = 0;
};
// Which tab a catalog file's entries count for: 0 antivirus, 1 utility,
// 2 Linux, 3 Windows, 4 Extra, 5 useful software, -1 none.
int CountingTab(const QString& catalogFile);

class SelectionTotals {
public:
    struct Item {
        SoftwarePtr clone;
        qint64 isoBytes = 0;
        qint64 persistenceBytes = 0;
        bool toCopy = false; // counted in BytesToCopy (not installed on the drive)
    };

    // An empty selection with these starting totals.
    void Reset(qint64 selectedBase, qint64 toCopyBase);

    // Adds a clone of the entry with its ISO file's current size (isoBytes
    // when given) and its persistence bytes; returns the clone.
    SoftwarePtr Add(const Software& entry);
    SoftwarePtr Add(const Software& entry, qint64 isoBytes);
    // Takes out every clone of that ID, each subtracting what it added;
    // returns how many there were.
    int Remove(const QString& id);
    // Copies the entry's name and binding into its clones (SyncSelectedEntry).
    void Sync(const Software& entry);
    // After a new file was bound to the entry: Sync, then every clone of it
    // moves both totals from its old file's bytes to the new file's.
    void Rebind(const Software& entry);
    // The chosen drive's installed entries were read: a clone counts in
    // BytesToCopy unless the drive holds its ID, on top of toCopyBase.
    void SetDrive(const QStringList& installedIds, qint64 toCopyBase);
    // The EFI menus switched on or off: SelectedSize moves by EfiMenuBytes,
    // BytesToCopy too when the base size is counted in it.
    void SwitchEfi(bool efiOn, bool baseInBytesToCopy);

    qint64 SelectedSize() const { return selected_; }
    qint64 BytesToCopy() const { return toCopy_; }
    bool Contains(const QString& id) const;
    int Count() const { return int(items_.size()); }
    const QList<Item>& Items() const { return items_; }
    // The clones, in ticking order (SelectedSoftware).
    SoftwareList List() const;
    TabCounts Counts() const;

private:
    void Move(qint64& total, qint64 delta);
    QList<Item> items_;
    qint64 selected_ = 0;
    qint64 toCopy_ = 0;
};

// What the size box SpazioISO shows: the Extra bytes and SelectedSize; red
// when the chosen drive's free bytes are fewer than the Extra bytes and
// BytesToCopy, green when they suffice, the default colour without a drive.
enum class SpazioColour { Default, Red, Green };
struct SpazioDisplay {
    QString caption;
    SpazioColour colour = SpazioColour::Default;
};
SpazioDisplay SpazioFor(const SelectionTotals& totals, qint64 extraBytes, const USB_info* drive);
