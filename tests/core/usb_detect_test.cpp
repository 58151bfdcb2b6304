/*
 * Checks the parsers that turn Linux tool output into drive data. fdisk -l output becomes disks
 * and partitions. The by-id, by-label and by-uuid ls listings give bus, model, serial, label and
 * UUID. df output gives the mount folder and free bytes, and mountinfo, swaps and a sysfs tree
 * give the set of system disks. The last tests check how MakeUsbDisplay and SetUsbGauge turn total
 * and free bytes into captions and an int gauge. All inputs are fixed text or a temporary folder,
 * so no real drive is needed.
 */
#include "core/usb_detect.h"
#include "core/utils.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <limits>
#include <gtest/gtest.h>

namespace {
// "fdisk -l" as util-linux 2.38 prints it: a system disk with GPT, a USB
// stick with a dos table whose logical partitions reach number 10, an NTFS
// drive, an NVMe and a memory card, and a disk whose FAT32 is partition 2.
const char* kFdisk = R"(Disk /dev/sda: 238.47 GiB, 256060514304 bytes, 500118192 sectors
Disk model: Samsung SSD 850
Units: sectors of 1 * 512 = 512 bytes
Sector size (logical/physical): 512 bytes / 512 bytes
I/O size (minimum/optimal): 512 bytes / 512 bytes
Disklabel type: gpt
Disk identifier: 5D1C2E6A-0F3B-4C7D-9E2F-1A2B3C4D5E6F

Device         Start       End   Sectors   Size Type
/dev/sda1       2048   1050623   1048576   512M EFI System
/dev/sda2    1050624 500117503 499066880   238G Linux filesystem


Disk /dev/sdb: 14.5 GiB, 15502147584 bytes, 30277632 sectors
Disk model: Ultra Fit
Units: sectors of 1 * 512 = 512 bytes
Sector size (logical/physical): 512 bytes / 512 bytes
I/O size (minimum/optimal): 512 bytes / 512 bytes
Disklabel type: dos
Disk identifier: 0x4e2f1c3a

Device     Boot    Start      End  Sectors  Size Id Type
/dev/sdb1  *        2048 10487807 10485760    5G  c W95 FAT32 (LBA)
/dev/sdb2       10487808 12584959  2097152    1G  7 HPFS/NTFS/exFAT
/dev/sdb3       12584960 30277631 17692672  8.4G  5 Extended
/dev/sdb5       12587008 12791807   204800  100M 83 Linux
/dev/sdb10      28180480 30277631  2097152    1G  b W95 FAT32


Disk /dev/sdc: 58.59 GiB, 62914560000 bytes, 122880000 sectors
Disk model: Cruzer Blade
Disklabel type: dos
Disk identifier: 0x00000001

Device     Boot Start       End   Sectors  Size Id Type
/dev/sdc1        2048 122879999 122877952 58.6G  7 HPFS/NTFS/exFAT


Disk /dev/nvme0n1: 476.94 GiB, 512110190592 bytes, 1000215216 sectors
Disklabel type: dos

Device         Boot Start     End Sectors  Size Id Type
/dev/nvme0n1p1       2048 1050623 1048576  512M  c W95 FAT32 (LBA)


Disk /dev/mmcblk0: 29.72 GiB, 31914983424 bytes, 62333952 sectors
Disklabel type: dos

Device         Boot Start      End  Sectors  Size Id Type
/dev/mmcblk0p1       8192 62333951 62325760 29.7G  c W95 FAT32 (LBA)


Disk /dev/sdd: 7.5 GiB, 8053063680 bytes, 15728640 sectors
Disklabel type: dos

Device     Boot   Start      End  Sectors  Size Id Type
/dev/sdd1          2048  1050623  1048576  512M 83 Linux
/dev/sdd2       1050624 15728639 14678016    7G  c W95 FAT32 (LBA)
)";

// sdb1 and sdb10 both have links, so a device must be matched by its whole kernel name. sda1's ata
// link comes before its wwn link, and sdc has only a partition link.
const char* kById = R"(total 0
lrwxrwxrwx 1 root root  9 Dec 12 10:01 ata-Samsung_SSD_850_EVO_S2RBNX0H123456 -> ../../sda
lrwxrwxrwx 1 root root 10 Dec 12 10:01 ata-Samsung_SSD_850_EVO_S2RBNX0H123456-part1 -> ../../sda1
lrwxrwxrwx 1 root root  9 Dec 12 10:05 usb-SanDisk_Ultra_Fit_4C530001091122115453-0:0 -> ../../sdb
lrwxrwxrwx 1 root root 10 Dec 12 10:05 usb-SanDisk_Ultra_Fit_4C530001091122115453-0:0-part1 -> ../../sdb1
lrwxrwxrwx 1 root root 11 Dec 12 10:05 usb-SanDisk_Ultra_Fit_4C530001091122115453-0:0-part10 -> ../../sdb10
lrwxrwxrwx 1 root root 10 Dec 12 10:06 usb-Kingston_DT_101_G2_001CC0EC3450-0:0-part1 -> ../../sdc1
lrwxrwxrwx 1 root root 10 Dec 12 10:01 wwn-0x5002538d40a1b2c3-part1 -> ../../sda1
)";

// Blanks in labels appear as \x20, so MY\x20DATA must be decoded to MY DATA.
const char* kByLabel = R"(total 0
lrwxrwxrwx 1 root root 10 Dec 12 10:05 VELKO -> ../../sdb1
lrwxrwxrwx 1 root root 11 Dec 12 10:05 MY\x20DATA -> ../../sdb10
lrwxrwxrwx 1 root root 10 Dec 12 10:01 EFI -> ../../sda1
)";

// The second line shows a year where the others show a time, so the link name cannot be read from
// a fixed column.
const char* kByUuid = R"(total 0
lrwxrwxrwx 1 root root 10 Dec 12 10:05 1A2B-3C4D -> ../../sdb1
lrwxrwxrwx 1 root root 11 Dec  1  2025 5E6F-7A8B -> ../../sdb10
)";
} // namespace

TEST(UsbFdisk, ParsesDisksPartitionsAndTypeTexts)
{
    const FdiskListing l = ParseFdiskOutput(QString::fromUtf8(kFdisk));
    // The six disks are sda, sdb, sdc, nvme0n1, mmcblk0 and sdd.
    ASSERT_EQ(l.Disks.size(), 6);
    EXPECT_EQ(l.Disks[1].Device, "/dev/sdb");
    // The byte count, not the sector count at the end of the line.
    EXPECT_DOUBLE_EQ(l.Disks[1].Bytes, 15502147584.0);
    EXPECT_EQ(l.Disks[1].Model, "Ultra Fit");
    struct Case {
        const char* device;
        const char* disk;
        const char* type;
        const char* name;
    };
    // The type text is everything after the Id column for dos tables and after Size for gpt.
    // PartitionTypeName shortens the FAT32 and NTFS texts and passes other types through
    // unchanged.
    const Case cases[] = {
        {"/dev/sda1", "/dev/sda", "EFI System", "EFI System"}, {"/dev/sdb1", "/dev/sdb", "W95 FAT32 (LBA)", "FAT32"},
        {"/dev/sdb2", "/dev/sdb", "HPFS/NTFS/exFAT", "NTFS"},  {"/dev/sdb10", "/dev/sdb", "W95 FAT32", "FAT32"},
        {"/dev/sdc1", "/dev/sdc", "HPFS/NTFS/exFAT", "NTFS"},  {"/dev/sdd1", "/dev/sdd", "Linux", "Linux"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        auto it = std::find_if(l.Partitions.begin(), l.Partitions.end(),
                               [&](const FdiskPartition& p) { return p.Device == c.device; });
        ASSERT_NE(it, l.Partitions.end());
        EXPECT_EQ(it->Disk, c.disk);
        EXPECT_EQ(it->TypeText, c.type);
        EXPECT_EQ(PartitionTypeName(it->TypeText), c.name);
    }
}

TEST(UsbFdisk, QualifyingPartitionsUseWholeNamesAndSkipSystemDisks)
{
    const FdiskListing l = ParseFdiskOutput(QString::fromUtf8(kFdisk));
    // With false, only sdb's FAT32 partitions 1 and 10 qualify: sdb2 is NTFS, sdd2 is FAT32 but
    // numbered 2, and the NVMe and memory-card names fail IsCandidateDeviceName. With true, sdc1's
    // NTFS joins. The third argument drops disks by name, so {"sdb"} removes both sdb partitions.
    EXPECT_EQ(QualifyingPartitions(l, false, {}), (QStringList{"/dev/sdb1", "/dev/sdb10"}));
    EXPECT_EQ(QualifyingPartitions(l, true, {}), (QStringList{"/dev/sdb1", "/dev/sdb10", "/dev/sdc1"}));
    EXPECT_EQ(QualifyingPartitions(l, true, {"sdb"}), (QStringList{"/dev/sdc1"}));
    // An empty listing gives an empty list, not an error.
    EXPECT_TRUE(QualifyingPartitions(ParseFdiskOutput(QString()), true, {}).isEmpty());
}

TEST(UsbFdisk, CandidateDeviceNames)
{
    // Accepted names are /dev/sd, one disk letter, then partition 1 or 10 to 19. A bare disk, a
    // two-letter disk, partitions 2, 20 or 100, NVMe and mmc names, and a name without /dev/ are
    // all refused.
    const std::pair<const char*, bool> cases[] = {
        {"/dev/sdb1", true},       {"/dev/sdb10", true},   {"/dev/sdb19", true},  {"/dev/sdb2", false},
        {"/dev/sdb20", false},     {"/dev/sdb", false},    {"/dev/sdaa1", false}, {"/dev/nvme0n1p1", false},
        {"/dev/mmcblk0p1", false}, {"/dev/sdb100", false}, {"/dev/sd1", false},   {"sdb1", false},
    };
    for (const auto& [name, ok] : cases)
        EXPECT_EQ(IsCandidateDeviceName(name), ok) << name;
    // DiskNameOf drops both the /dev/ prefix and the whole partition number, 10 as well as 1.
    EXPECT_EQ(DiskNameOf("/dev/sdb10"), "sdb");
}

TEST(UsbListings, WholeKernelNamesDecideAndLabelsAreDecoded)
{
    USB_info one, ten, sys;
    one.Device = "/dev/sdb1";
    ten.Device = "/dev/sdb10";
    sys.Device = "/dev/sda1";
    // Every listing is applied to every device, so each one must pick only the lines whose link
    // target is its own device.
    for (USB_info* i : {&one, &ten, &sys}) {
        ApplyIdListing(*i, kById);
        ApplyLabelListing(*i, kByLabel);
        ApplyUuidListing(*i, kByUuid);
    }
    EXPECT_EQ(one.Bus, "usb");
    // From usb-SanDisk_Ultra_Fit_4C530001091122115453-0:0 the expected values are bus usb, model
    // with underscores turned to blanks, and the serial without the -0:0 suffix.
    EXPECT_EQ(one.Model, "SanDisk Ultra Fit");
    EXPECT_EQ(one.SerialPnp, "4C530001091122115453");
    EXPECT_EQ(one.Label, "VELKO");
    EXPECT_EQ(one.Uuid, "1A2B-3C4D");
    EXPECT_EQ(ten.Label, "MY DATA");
    EXPECT_EQ(ten.Uuid, "5E6F-7A8B");
    // The World Wide Name link after the ata one does not replace its data.
    EXPECT_EQ(sys.Bus, "ata");
    EXPECT_EQ(sys.Model, "Samsung SSD 850 EVO");
    // A usb bus gives the caption prefix "USB=", while ata gives "Hard Disk=".
    EXPECT_EQ(DriveGroupCaption(one), "USB= SanDisk Ultra Fit");
    EXPECT_EQ(DriveGroupCaption(sys), "Hard Disk= Samsung SSD 850 EVO");
    USB_info none;
    none.Device = "/dev/sde1";
    // sde1 has no link in any listing, and an empty label listing is accepted, so the fields stay
    // empty.
    ApplyIdListing(none, kById);
    ApplyLabelListing(none, "");
    EXPECT_TRUE(none.Bus.isEmpty());
    EXPECT_TRUE(none.Label.isEmpty());
}

TEST(UsbDf, MountFolderWithBlanksAndWholeDeviceNames)
{
    // The mount folder is everything after the Use% column, so inner blanks, even doubled ones,
    // stay and the trailing blank is dropped. Free bytes are the Available 1K-blocks times 1024.
    const QString df = "Filesystem     1K-blocks    Used Available Use% Mounted on\n"
                       "/dev/sdb10       1046512      16   1046496   1% /media/user/MY DATA\n"
                       "/dev/sdb1        5232640 1048576   4184064  21% /media/user/My  USB stick \n";
    struct Case {
        const char* device;
        bool found;
        const char* mount;
        double free;
    };
    const Case cases[] = {
        {"/dev/sdb1", true, "/media/user/My  USB stick", 4184064.0 * 1024},
        {"/dev/sdb10", true, "/media/user/MY DATA", 1046496.0 * 1024},
        {"/dev/sdb", false, "", 0},
    };
    for (const Case& c : cases) {
        USB_info info;
        EXPECT_EQ(ParseDfOutput(df, c.device, info), c.found) << c.device;
        EXPECT_EQ(info.MountPoint, c.mount);
        EXPECT_DOUBLE_EQ(info.FreeBytes, c.free);
    }
    USB_info dash;
    // Dashes in the number columns still count as found, with free bytes 0.
    EXPECT_TRUE(ParseDfOutput("/dev/sdb1 - - - - /mnt/VELKO\n", "/dev/sdb1", dash));
    EXPECT_EQ(dash.MountPoint, "/mnt/VELKO");
    EXPECT_EQ(dash.FreeBytes, 0);
    // Not mounted: df names the file system the device node lives on.
    USB_info unmounted;
    EXPECT_FALSE(ParseDfOutput("Filesystem 1K-blocks Used Available Use% Mounted on\nudev 8130000 0 8130000 0% /dev\n",
                               "/dev/sdb1", unmounted));
}

TEST(UsbSystemDisks, FollowsPartitionsMapperVolumesAndSwap)
{
    // A small sysfs: sda2 and sda1 are partitions of sda, dm-0 (LVM) sits on
    // nvme0n1p3, sdb1 belongs to a USB stick that holds nothing of the system.
    QTemporaryDir sys;
    // As in sysfs, each partition folder holds a partition file and sits inside its disk's folder.
    // class/block names devices, dev/block maps major:minor numbers to them, and dm-0's slaves
    // lead to the partition beneath it.
    const QString r = sys.path();
    auto mk = [&](const QString& p) { QDir().mkpath(r + "/" + p); };
    mk("devices/pci/block/sda/sda1");
    mk("devices/pci/block/sda/sda2");
    mk("devices/pci/block/nvme0n1/nvme0n1p3");
    mk("devices/virtual/block/dm-0/slaves");
    mk("devices/usb/block/sdb/sdb1");
    for (const char* p : {"sda/sda1", "sda/sda2", "nvme0n1/nvme0n1p3", "sdb/sdb1"})
        WriteWholeFile(r + "/devices/" + (QString(p).startsWith("sdb") ? "usb" : "pci") + "/block/" + p + "/partition",
                       "1\n");
    QDir().mkpath(r + "/class/block");
    QDir().mkpath(r + "/dev/block");
    auto link = [&](const QString& target, const QString& at) {
        ASSERT_TRUE(QFile::link(r + "/" + target, r + "/" + at));
    };
    link("devices/pci/block/sda/sda1", "class/block/sda1");
    link("devices/pci/block/sda/sda2", "class/block/sda2");
    link("devices/pci/block/nvme0n1/nvme0n1p3", "class/block/nvme0n1p3");
    link("devices/virtual/block/dm-0", "class/block/dm-0");
    link("devices/usb/block/sdb/sdb1", "class/block/sdb1");
    link("devices/pci/block/nvme0n1/nvme0n1p3", "devices/virtual/block/dm-0/slaves/nvme0n1p3");
    link("devices/pci/block/sda/sda2", "dev/block/8:2");
    link("devices/pci/block/sda/sda1", "dev/block/8:1");

    // / and /boot/efi lead through 8:2 and 8:1 to sda. /home and the swap are on dm-0, which leads
    // to nvme0n1 through its slave. The sdb1 mount yields no system disk.
    const QString mountinfo = "27 1 8:2 / / rw,relatime - ext4 /dev/sda2 rw\n"
                              "30 27 8:1 / /boot/efi rw,relatime - vfat /dev/sda1 rw\n"
                              "31 27 0:25 / /home rw,relatime - btrfs /dev/dm-0 rw\n"
                              "45 27 8:17 / /media/user/USB rw - vfat /dev/sdb1 rw\n";
    const QString swaps = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                          "/dev/dm-0                               partition\t8388604\t\t0\t\t-2\n";
    const QSet<QString> disks = SystemDisks(mountinfo, swaps, r);
    EXPECT_EQ(disks, (QSet<QString>{"sda", "nvme0n1"}));
    // Empty mountinfo and a swaps file with only its header give no system disks.
    EXPECT_TRUE(SystemDisks("", "Filename Type Size Used Priority\n", r).isEmpty());
}

TEST(UsbDisplayData, LabelCaptionAndGauge)
{
    USB_info full;
    full.Device = "/dev/sdb1";
    full.Bus = "USB";
    full.Model = "Ultra Fit";
    full.TotalBytes = 15502147584.0;
    full.FreeBytes = 15502147584.0 - 5000000.0;
    const UsbDisplay d = MakeUsbDisplay(full);
    // An empty label is shown as "No Label".
    EXPECT_EQ(d.Label, "No Label");
    EXPECT_EQ(d.GroupCaption, "USB= Ultra Fit");
    EXPECT_EQ(d.TotalBytes, 15502147584LL);
    // Used bytes are total minus free, here 5000000. With a gauge unit of 1000, 15502147584 gives
    // 15502148 and 5000000 gives 5000.
    EXPECT_EQ(d.UsedBytes, 5000000);
    EXPECT_EQ(d.GaugeMax, 15502148);
    EXPECT_EQ(d.GaugePosition, 5000);
    EXPECT_EQ(d.GaugeHint, FormatSize(5000000.0) + "/" + FormatSize(15502147584.0));

    USB_info empty = full;
    empty.Label = "VELKO";
    empty.Bus = "ata";
    // 1048575 bytes used, one byte short of 1 MiB, gives position 0 and a hint starting with 0, as
    // the expectations require.
    empty.FreeBytes = full.TotalBytes - 1048575.0;
    const UsbDisplay e = MakeUsbDisplay(empty);
    EXPECT_EQ(e.Label, "VELKO");
    EXPECT_EQ(e.GroupCaption, "Hard Disk= Ultra Fit");
    EXPECT_EQ(e.GaugePosition, 0);
    EXPECT_EQ(e.GaugeHint, "0/" + FormatSize(15502147584.0));
}

// Large drives and numbers out of range: fdisk's byte count and df's free
// 1K-blocks flow into the display and its gauge as 64-bit numbers; a count
// that does not fit 64 bits is refused, never wrapped.
TEST(UsbDisplayData, LargeDrivesAndOutOfRangeToolNumbers)
{
    struct Case {
        const char* name;
        const char* diskBytes;   // fdisk's "Disk" line
        const char* availBlocks; // df's "Available" column
        qint64 total, free;
        int gaugeMax, gaugePosition;
        qint64 unit;
    };
    // Gauge values are ints, so the unit grows when total / 1000 would not fit. 2000000000000 /
    // 1000 = 2000000000 still fits below 2147483647. 3000592982016 / 1000 does not fit, so unit
    // 1000000 gives 3000592.98, expected as 3000593. Used 952592982016 likewise gives 952593.
    const Case cases[] = {
        {"3 TB", "3000592982016", "2000000000", 3000592982016LL, 2048000000000LL, 3000593, 952593, 1000000},
        {"16 TB", "16000900661248", "15000000000", 16000900661248LL, 15360000000000LL, 16000901, 640901, 1000000},
        {"2 TB, still in kB", "2000000000000", "976562500", 2000000000000LL, 1000000000000LL, 2000000000, 1000000000,
         1000},
        {"20-digit sizes", "12345678901234567890", "98765432109876543210", 0, 0, 0, 0, 1000},
        {"df blocks beyond 64 bits once in bytes", "16000900661248", "9007199254740993", 16000900661248LL, 0, 16000901,
         16000901, 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the byte count changes between cases; the TiB figure and the sector count stay
        // fixed and must be ignored.
        const QString fdisk = QStringLiteral("Disk /dev/sdz: 2.7 TiB, %1 bytes, 5860533168 sectors\n"
                                             "Disk model: Big Drive\n\n"
                                             "Device     Start        End    Sectors  Size Type\n"
                                             "/dev/sdz1   2048 5860532223 5860530176  2.7T Microsoft basic data\n")
                                  .arg(c.diskBytes);
        const FdiskListing listing = ParseFdiskOutput(fdisk);
        ASSERT_EQ(listing.Disks.size(), 1);
        USB_info info;
        info.Device = "/dev/sdz1";
        info.TotalBytes = listing.Disks[0].Bytes;
        EXPECT_EQ(info.TotalBytes, c.total);
        // The same block count fills both the 1K-blocks and the Available columns; only Available
        // becomes FreeBytes.
        ASSERT_TRUE(ParseDfOutput(QStringLiteral("/dev/sdz1 %1 0 %2 1% /mnt/big\n").arg(c.availBlocks, c.availBlocks),
                                  "/dev/sdz1", info));
        EXPECT_EQ(info.FreeBytes, c.free);

        const UsbDisplay d = MakeUsbDisplay(info);
        EXPECT_EQ(d.TotalBytes, c.total);
        EXPECT_EQ(d.UsedBytes, c.total - c.free);
        EXPECT_EQ(d.GaugeUnit, c.unit);
        EXPECT_EQ(d.GaugeMax, c.gaugeMax);
        EXPECT_EQ(d.GaugePosition, c.gaugePosition);
        EXPECT_GE(d.GaugeMax, 0);
        EXPECT_LE(d.GaugePosition, d.GaugeMax);
        EXPECT_EQ(d.TotalText, FormatSize(double(c.total)));
    }
    // The largest drive a 64-bit count can name still fits the gauge.
    UsbDisplay top;
    // Even the qint64 maximum must give a positive int maximum with the position inside it. That
    // is 1000 times past the 16 TB case, so the unit must grow past 1000000.
    SetUsbGauge(top, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max() / 2);
    EXPECT_GT(top.GaugeMax, 0);
    EXPECT_GT(top.GaugePosition, 0);
    EXPECT_LE(top.GaugePosition, top.GaugeMax);
}
