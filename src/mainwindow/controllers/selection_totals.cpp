/*
 * Keeps the running byte totals of a selection as entries are ticked, unticked or re-bound, and as
 * the drive or the EFI setting changes. Each Item remembers the bytes its tick added and whether
 * they went into the bytes-to-copy total. Every later change then moves both totals by a recorded
 * or freshly measured difference instead of recounting. Move keeps each total at 0 or above.
 * SpazioFor turns the totals and the chosen drive into the size box's caption and colour.
 */
#include "mainwindow/controllers/selection_totals.h"

#include "builder/rules.h"
#include "core/utils.h"
#include "mainwindow/models/catalog_model.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

qint64 BaseSize(bool efiMenu) { return efiMenu ? NewDriveBytesEfi : NewDriveBytes; }

qint64 IsoFileBytes(const Software& entry)
{
    if (!entry.IsBound())
        return 0;
    const QFileInfo file(entry.IsoPath + entry.IsoFileName);
    // A negative size is clamped to 0, so a tick never lowers the totals.
    return file.isFile() ? std::max<qint64>(0, file.size()) : 0;
}

qint64 PersistenceBytes(const Software& entry)
{
    if (!ValidPersistenceSize(entry.PersistenceSize))
        return 0;
    // E.g. a valid "512" gives 512 * 1048576 = 536870912 bytes.
    return qint64(SafeStrToInt(entry.PersistenceSize)) * 1048576;
}

bool DriveHoldsBuild(const USB_info* drive)
{
    // False for a null drive or an empty mount point, before any file lookup.
    return drive && !drive->MountPoint.isEmpty() &&
           QFileInfo(QDir(drive->MountPoint).filePath(QStringLiteral("VELKO/software.xml"))).isFile();
}

int CountingTab(const QString& catalogFile)
{
    const int tab = InstalledListIndex(catalogFile);
    // The installed-list index wins; the QEB_SOF test only applies to files it gives no index.
    if (tab < 0 && catalogFile.contains(QLatin1String("QEB_SOF"), Qt::CaseInsensitive))
        return 5;
    return tab;
}

void SelectionTotals::Reset(qint64 selectedBase, qint64 toCopyBase)
{
    items_.clear();
    selected_ = std::max<qint64>(0, selectedBase);
    toCopy_ = std::max<qint64>(0, toCopyBase);
}

// Clamps at 0: a total of 100 with delta -150 becomes 0, so a later +150 gives 150, not 100.
void SelectionTotals::Move(qint64& total, qint64 delta) { total = std::max<qint64>(0, total + delta); }

SoftwarePtr SelectionTotals::Add(const Software& entry) { return Add(entry, IsoFileBytes(entry)); }

SoftwarePtr SelectionTotals::Add(const Software& entry, qint64 isoBytes)
{
    Item item;
    item.clone = CloneSoftware(entry);
    item.isoBytes = std::max<qint64>(0, isoBytes);
    item.persistenceBytes = PersistenceBytes(entry);
    // An entry already installed on the drive weighs on SelectedSize only.
    item.toCopy = !entry.Installed;
    const qint64 amount = item.isoBytes + item.persistenceBytes;
    Move(selected_, amount);
    if (item.toCopy)
        Move(toCopy_, amount);
    items_ << item;
    return item.clone;
}

int SelectionTotals::Remove(const QString& id)
{
    int removed = 0;
    // i advances only past non-matching items; removeAt shifts the next item into slot i, so
    // adjacent duplicates are all taken out.
    for (qsizetype i = 0; i < items_.size();) {
        const Item& item = items_[i];
        if (item.clone->ID != id) {
            ++i;
            continue;
        }
        const qint64 amount = item.isoBytes + item.persistenceBytes;
        Move(selected_, -amount);
        if (item.toCopy)
            Move(toCopy_, -amount);
        items_.removeAt(i);
        ++removed;
    }
    return removed;
}

void SelectionTotals::Sync(const Software& entry)
{
    // List hands out the items' own clone pointers, so SyncSelectedEntry updates the clones in
    // place; the list itself is then dropped.
    SoftwareList clones = List();
    SyncSelectedEntry(clones, entry);
}

void SelectionTotals::Rebind(const Software& entry)
{
    Sync(entry);
    const qint64 bytes = IsoFileBytes(entry);
    for (Item& item : items_) {
        if (item.clone->ID != entry.ID)
            continue;
        item.clone->IsoVersion = entry.IsoVersion;
        // E.g. an old file recorded at 700 MiB and a new one of 800 MiB give delta +100 MiB, which
        // moves SelectedSize, and BytesToCopy for a clone still to copy.
        const qint64 delta = bytes - item.isoBytes;
        item.isoBytes = bytes;
        Move(selected_, delta);
        if (item.toCopy)
            Move(toCopy_, delta);
    }
}

void SelectionTotals::SetDrive(const QStringList& installedIds, qint64 toCopyBase)
{
    // BytesToCopy is rebuilt from the base and each item's recorded bytes; SelectedSize stays as
    // it was.
    toCopy_ = std::max<qint64>(0, toCopyBase);
    for (Item& item : items_) {
        item.toCopy = !installedIds.contains(item.clone->ID);
        if (item.toCopy)
            Move(toCopy_, item.isoBytes + item.persistenceBytes);
    }
}

void SelectionTotals::SwitchEfi(bool efiOn, bool baseInBytesToCopy)
{
    // Switching on adds EfiMenuBytes, switching off subtracts them.
    const qint64 delta = efiOn ? EfiMenuBytes : -EfiMenuBytes;
    Move(selected_, delta);
    if (baseInBytesToCopy)
        Move(toCopy_, delta);
}

bool SelectionTotals::Contains(const QString& id) const
{
    return std::any_of(items_.begin(), items_.end(), [&](const Item& item) { return item.clone->ID == id; });
}

SoftwareList SelectionTotals::List() const
{
    SoftwareList list;
    for (const Item& item : items_)
        list << item.clone;
    return list;
}

TabCounts SelectionTotals::Counts() const
{
    TabCounts counts;
    for (const Item& item : items_) {
        switch (CountingTab(item.clone->CatalogFile)) {
        case 0:
            ++counts.antivirus;
            break;
        case 1:
            ++counts.utility;
            break;
        case 2:
            ++counts.linuxCount;
            break;
        case 3:
            ++counts.windows;
            break;
        case 4:
            ++counts.extra;
            break;
        case 5:
            ++counts.software;
            break;
        default:
            break;
        }
    }
    return counts;
}

SpazioDisplay SpazioFor(const SelectionTotals& totals, qint64 extraBytes, const USB_info* drive)
{
    SpazioDisplay display;
    display.caption = FormatSize(double(extraBytes + totals.SelectedSize()));
    if (drive)
        display.colour = drive->FreeBytes < extraBytes + totals.BytesToCopy() ? SpazioColour::Red : SpazioColour::Green;
    return display;
}
