#pragma once
// A window whose drive search finds served sticks: sudo, fdisk and the
// listings are served, a drive is a folder of the test.
#include "core/sudo_mount.h"
#include "core/usb_detect.h"
#include "fake_sudo.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/formmain_startup.h"
#include "mainwindow/formmain.h"
#include "mainwindow/models/catalog_icons.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <gtest/gtest.h>

inline const QByteArray kPassword = "s3cret pw;$(x)";

// Two sticks with FAT32 partitions 1 and 10, a FAT32 partition 2, an NTFS
// drive, and a FAT32 partition on the disk the running system lives on.
inline const QByteArray kFdisk = R"(Disk /dev/sdb: 14.5 GiB, 15502147584 bytes, 30277632 sectors
Disk model: Ultra Fit
Disklabel type: dos

Device     Boot    Start      End  Sectors  Size Id Type
/dev/sdb1  *        2048 10487807 10485760    5G  c W95 FAT32 (LBA)
/dev/sdb2       10487808 12584959  2097152    1G  c W95 FAT32 (LBA)
/dev/sdb10      28180480 30277631  2097152    1G  b W95 FAT32

Disk /dev/sdc: 7.5 GiB, 8053063680 bytes, 15728640 sectors
Disklabel type: dos

Device     Boot   Start      End  Sectors  Size Id Type
/dev/sdc1          2048  7864319  7862272  3.7G  c W95 FAT32 (LBA)
/dev/sdc10      7864320 15728639  7864320  3.8G  c W95 FAT32 (LBA)

Disk /dev/sdd: 58.59 GiB, 62914560000 bytes, 122880000 sectors
Disklabel type: dos

Device     Boot Start       End   Sectors  Size Id Type
/dev/sdd1        2048 122879999 122877952 58.6G  7 HPFS/NTFS/exFAT

Disk /dev/sde: 238.47 GiB, 256060514304 bytes, 500118192 sectors
Disklabel type: dos

Device     Boot Start       End   Sectors  Size Id Type
/dev/sde1  *     2048 500118191 500116144  238G  c W95 FAT32 (LBA)
)";
inline const QByteArray kById =
    "total 0\n"
    "lrwxrwxrwx 1 root root 10 Dec 12 10:05 usb-SanDisk_Ultra_Fit_4C530001-0:0-part1 -> ../../sdb1\n"
    "lrwxrwxrwx 1 root root 10 Dec 12 10:05 ata-WDC_WD5000_WX11A-part1 -> ../../sdc1\n";
inline const QByteArray kByLabel = "total 0\nlrwxrwxrwx 1 root root 10 Dec 12 10:05 MY\\x20STICK -> ../../sdb1\n";
inline const QByteArray kByUuid = "total 0\nlrwxrwxrwx 1 root root 10 Dec 12 10:05 1A2B-3C4D -> ../../sdb1\n";
inline const QByteArray kDfHeader = "Filesystem     1K-blocks    Used Available Use% Mounted on\n";

// The test's system disk: sde, behind "/" of a made-up mountinfo and sysfs.
class SystemDiskSde {
public:
    SystemDiskSde()
    {
        const QString r = sys_.path();
        QDir().mkpath(r + "/devices/pci/block/sde/sde1");
        WriteWholeFile(r + "/devices/pci/block/sde/sde1/partition", "1\n");
        QDir().mkpath(r + "/class/block");
        QDir().mkpath(r + "/dev/block");
        QFile::link(r + "/devices/pci/block/sde/sde1", r + "/class/block/sde1");
        QFile::link(r + "/devices/pci/block/sde/sde1", r + "/dev/block/8:65");
        disks_ = SystemDisks("27 1 8:65 / / rw,relatime - vfat /dev/sde1 rw\n", "Filename Type Size Used Priority\n",
                             r);
    }
    // Shows the disk to the program as the running system's.
    void Install(ProgramContext& program) const
    {
        program.machine->systemDisks = [disks = disks_] { return disks; };
    }

private:
    QTemporaryDir sys_;
    QSet<QString> disks_;
};

// The program folder with its catalogs read, the prompts scripted, sudo and
// the listings served.
struct DriveWindow {
    AppCopy app;
    FakeSudo sudo{kPassword};
    ServedListings listings;
    SystemDiskSde systemDisk;
    std::shared_ptr<ScriptedPrompts> scripted = std::make_shared<ScriptedPrompts>();
    TFormMain form{MakeProgramContext(app.path(), scripted)};
    ScriptedPrompts& prompts = *scripted;
    QTemporaryDir drives;

    DriveWindow()
    {
        systemDisk.Install(form.Program());
        listings.Install(form.Program());
        LoadAllCatalogs(form);
        form.Drive().SetMountBase(drives.path() + "/mnt/VELKO");
        sudo.Serve({"fdisk", "-l"}, kFdisk);
        listings.Serve({"ls", "-l", "/dev/disk/by-id/"}, kById);
        listings.Serve({"ls", "-l", "/dev/disk/by-label/"}, kByLabel);
        listings.Serve({"ls", "-l", "/dev/disk/by-uuid/"}, kByUuid);
    }
    // A drive mounted on a folder of the test (at = that folder; else one
    // named after the device), with free 1K blocks.
    QString MountedDrive(const QString& device, qint64 freeKiB, qint64 usedKiB = 2048, const QString& at = {})
    {
        const QString folder = at.isEmpty() ? drives.path() + "/" + QFileInfo(device).fileName() : at;
        QDir().mkpath(folder);
        listings.Serve({"df", device}, kDfHeader + device.toUtf8() + " " + QByteArray::number(freeKiB + usedKiB) + " " +
                                           QByteArray::number(usedKiB) + " " + QByteArray::number(freeKiB) + " 1% " +
                                           folder.toUtf8() + "\n");
        return folder;
    }
    // Starts the search the way the user does and waits for its end.
    [[nodiscard]] bool Search()
    {
        QSignalSpy ended(&form.Drive(), &DriveController::searchFinished);
        form.Item("MenuUSBSearch")->trigger();
        return ended.wait(60000);
    }
    QStringList ComboItems() const
    {
        QStringList items;
        auto* combo = form.findChild<QComboBox*>("USBCombo");
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }
    QString Field(const char* name) const { return form.findChild<QLineEdit*>(name)->text(); }
    QString Caption() const { return form.findChild<QGroupBox*>("LabelGroupUSB")->title(); }
    QProgressBar* Gauge() const { return form.findChild<QProgressBar*>("SpazioUSBProgress"); }
    QColor SelectionColour() const
    {
        return form.findChild<QLabel*>("SpazioISO")->palette().color(QPalette::WindowText);
    }
    bool Installed(const SoftwareList& list, const QString& id) const
    {
        for (const SoftwarePtr& s : list)
            if (s->ID == id)
                return s->Installed;
        ADD_FAILURE() << "no entry " << id.toStdString();
        return false;
    }
    // The installed image on the entry's row, and the "Installed" item of
    // its tab's status filter.
    bool Marked(CatalogList list, const QString& id) const
    {
        CatalogListModel* m = form.Tabs().Model(list);
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->Entry(r)->ID == id)
                return m->IconIndex(r, m->InstalledColumn()) == int(IconInstalled);
        ADD_FAILURE() << "no row " << id.toStdString();
        return false;
    }
    bool InstalledStatus(const char* combo) const
    {
        auto* c = form.findChild<QComboBox*>(combo);
        return c->count() == 5 && c->itemText(4) == "Installed";
    }
    void Choose(const QString& device)
    {
        auto* combo = form.findChild<QComboBox*>("USBCombo");
        combo->setCurrentIndex(combo->findText(device));
        form.USBComboChange();
    }
};
