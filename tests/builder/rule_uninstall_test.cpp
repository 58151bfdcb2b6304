/*
 * Tests how AddUninstallEntries turns an entry's Uninstall rules into counted names under the
 * Folders section of VELKO/_uninstall on the drive, and how it adds a section per entry ID that
 * holds the ISO name. The local Entry helper builds each entry. Each test passes entries through a
 * JobFixture's job and reads the INI back. The cases cover placeholders, counts shared between
 * entries, the staging copy, direct builds and items that are refused.
 */
#include "builder_testutil.h"
#include "core/ini.h"

namespace {
// Builds a shared Software whose Name is its ID. By default it is not derived and has no
// extraction folder, so a test sets only the fields the uninstall step reads.
SoftwarePtr Entry(const QString& id, const QString& iso, const QList<Rule>& rules, bool derived = false,
                  const QString& dir = {})
{
    auto e = std::make_shared<Software>();
    e->ID = id;
    e->Name = id;
    e->IsoFileName = iso;
    e->Rules = rules;
    e->IsDerived = derived;
    e->DirEstrazione = dir;
    return e;
}

TEST(Uninstall, CountsSharedPathsAndKeepsIsoNames)
{
    JobFixture fx("USB");
    // A value of DirEstrazione gives the entry's extraction folder, and NomeFileIso inside a value
    // gives its ISO name. Entry a therefore adds distro_a, boot/shared and a.iso, each with a
    // count of 1.
    const auto a = Entry("lnx-a", "a.iso", {{"Uninstall", "DirEstrazione"}, {"Uninstall", "boot/shared NomeFileIso"}},
                         true, "distro_a");
    // The doubled backslash in b's value becomes one forward slash. b adds boot/shared a second
    // time, which is why that count reaches 2. The FileCopy rule writes no record.
    const auto b = Entry("lnx-b", "b.iso", {{"Uninstall", "boot\\\\shared"}, {"FileCopy", "x|y"}}, true, "iso_b|usb_b");
    AddUninstallEntries(fx.job, *a);
    AddUninstallEntries(fx.job, *b);
    const QString file = fx.drive + "/VELKO/_uninstall";
    IniFile ini(file);
    EXPECT_EQ(ini.ReadInteger("Folders", "distro_a", 0), 1);
    // Counts add up across entries: a name that two entries list is stored once with its number of
    // users.
    EXPECT_EQ(ini.ReadInteger("Folders", "boot/shared", 0), 2);
    EXPECT_EQ(ini.ReadInteger("Folders", "a.iso", 0), 1);
    // Each entry also gets a section named by its ID that keeps its ISO file under NomeFileISO.
    EXPECT_EQ(ini.ReadString("lnx-a", "NomeFileISO"), "a.iso");
    EXPECT_EQ(ini.ReadString("lnx-b", "NomeFileISO"), "b.iso");
    // The staging folder carries the same records.
    EXPECT_EQ(ReadWholeFile(fx.Root() + "VELKO/_uninstall"), ReadWholeFile(file));
}

TEST(Uninstall, UsbPartOfDirEstrazioneAndExtraNames)
{
    JobFixture fx("USB");
    // With an extraction folder of the form iso|usb, DirEstrazione takes the part after the "|":
    // DirEstrazione/live becomes usb_part/live.
    const auto d = Entry("der", "x.iso", {{"Uninstall", "DirEstrazione/live"}}, true, "iso_part|usb_part");
    AddUninstallEntries(fx.job, *d);
    // For an entry from QEB_EXT.xml, name_iso takes only the file name of the ISO path, so
    // sub/tool.iso gives Extra/tool.iso.
    auto extra = Entry("s-ex-1", "sub/tool.iso", {{"Uninstall", "Extra/name_iso"}});
    extra->CatalogFile = "QEB_EXT.xml";
    AddUninstallEntries(fx.job, *extra);
    IniFile ini(fx.drive + "/VELKO/_uninstall");
    EXPECT_EQ(ini.ReadInteger("Folders", "usb_part/live", 0), 1);
    EXPECT_EQ(ini.ReadInteger("Folders", "Extra/tool.iso", 0), 1);
    // A "|" with nothing after it is a catalog fault.
    const auto bad = Entry("bad", "x.iso", {{"Uninstall", "DirEstrazione"}}, true, "only|");
    EXPECT_THROW(AddUninstallEntries(fx.job, *bad), RuleFault);
}

TEST(Uninstall, DirectBuildWritesOnlyTheDrive)
{
    JobFixture fx("USB");
    // With DirectExtraction set, the record is written to the drive only and no copy is written to
    // the staging folder.
    fx.job.DirectExtraction = true;
    AddUninstallEntries(fx.job, *Entry("e", "e.iso", {{"Uninstall", "folder"}}));
    EXPECT_TRUE(QFileInfo(fx.drive + "/VELKO/_uninstall").isFile());
    EXPECT_FALSE(QFileInfo::exists(fx.staging + "/VELKO/_uninstall"));
}

TEST(Uninstall, ItemsThatWouldLeaveTheDriveAreRefused)
{
    JobFixture fx("USB");
    // Seven items: "/etc" maps to the drive's own etc and "good" is kept. Each of the other five,
    // including "in/../side" which ends inside, logs a refused line and adds no record.
    AddUninstallEntries(fx.job, *Entry("h", "h.iso",
                                       {{"Uninstall", "../outside"},
                                        {"Uninstall", "/etc"},
                                        {"Uninstall", "."},
                                        {"Uninstall", "a=b"},
                                        {"Uninstall", "ok/../../x"},
                                        {"Uninstall", "in/../side"},
                                        {"Uninstall", "good"}}));
    IniFile ini(fx.drive + "/VELKO/_uninstall");
    // A leading "/" names the drive root: "/etc" is the drive's own etc.
    EXPECT_EQ(ini.ReadSection("Folders"), QStringList({"etc", "good"}));
    // Exactly one refused line is logged for each of the five rejected items.
    EXPECT_EQ(fx.ErrorLog().count("refused"), 5);
}
} // namespace
