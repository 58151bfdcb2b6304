/*
 * Tests LoadConfig against a throwaway program folder whose CFG subfolder receives VELKO.ini. Each
 * test first calls LoadConfig to write the defaults, then changes the ini through IniFile or the
 * switch calls, then calls LoadConfig again. It checks the returned ConfigState (created, warning,
 * numDL, the checked and enabled item maps, the folder paths) and what was written back to the
 * ini. The enciphered switches are read and written with the same key that LoadConfig gets, so a
 * switch written under one key is absent under any other.
 */
#include "core/config_switches.h"
#include "core/ini.h"
#include "mainwindow/controllers/config_loader.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Passed to every LoadConfig, ReadConfigSwitch and WriteConfigSwitch call; the switch round trip
// only works while all of them share it.
const QString kKey = QStringLiteral("VelkoTallimorKey");

// The temporary directory and everything in it are deleted when a Folder goes out of scope, so
// each case starts from nothing.
struct Folder {
    QTemporaryDir dir;
    // CFG is made up front so LoadConfig can write its ini there; ReadOnlyFolderGivesTheWarning
    // removes it on purpose.
    Folder() { QDir(dir.path()).mkpath("CFG"); }
    QString ini() const { return dir.path() + "/CFG/VELKO.ini"; }
};
} // namespace

// The first start writes exactly the default keys and marks.
TEST(LoadConfig, FirstStartWritesTheDefaultTable)
{
    Folder f;
    // The first load reports numDL 1 even though the ini it writes stores numDL 3; the stored
    // value only shows from the second load (see the check after the reload).
    const ConfigState st = LoadConfig(f.dir.path(), kKey);
    EXPECT_TRUE(st.created);
    EXPECT_TRUE(st.warning.isEmpty());
    EXPECT_EQ(st.numDL, 1);
    const IniFile ini(f.ini());
    const QString app = f.dir.path();
    const QList<std::tuple<QString, QString, QString>> expected = {
        {"File", "ListFolder", app},   {"Settings", "ISO_directory", app + "/ISO"},
        {"ISO", "TimeoutISO", "400"},  {"ISO", "TimeoutUseISO", "1"},
        {"ISO", "Shutdown", "0"},      {"USB", "TimeoutUSB", "400"},
        {"USB", "TimeoutUseUSB", "1"}, {"USB", "old_grub", "0"},
        {"USB", "NTFS", "0"},          {"USB", "Persistence", "1"},
        {"USB", "BlackList", "0"},     {"USB", "directEx", "1"},
        {"USB", "RWiso", "1"},         {"USB", "TempFolder", app + "/Temp"},
        {"Download", "msgBox", "0"},   {"Download", "numDL", "3"},
        {"Download", "repo", "1"},     {"Qemu", "64bit", "0"},
        {"Qemu", "F12menu", "0"},      {"Qemu", "memoryRAM", "512"},
        {"Qemu", "VGA", "cirrus"},     {"Qemu", "PositionVirtualHD", ""},
        {"Qemu", "EnableVHD", "0"},    {"Qemu", "UseVHDhda", "0"},
        {"Settings", "UEFI", "GRUB2"},
    };
    // Only the six plain sections are summed, so the count must equal the 25 rows of expected; an
    // extra default key in any of them makes the sizes differ even if every listed value matches.
    int plainKeys = 0;
    for (const QString& section : ini.Sections())
        if (section == "File" || section == "Settings" || section == "ISO" || section == "USB" ||
            section == "Download" || section == "Qemu")
            plainKeys += ini.ReadSection(section).size();
    EXPECT_EQ(plainKeys, expected.size());
    for (const auto& [section, key, value] : expected) {
        EXPECT_TRUE(ini.ValueExists(section, key)) << section.toStdString() << "/" << key.toStdString();
        EXPECT_EQ(ini.ReadString(section, key), value) << key.toStdString();
    }
    // EfiMenus is not among the plain keys, yet it reads as "1" through the enciphered switch
    // after the first start.
    EXPECT_EQ(ReadConfigSwitch(f.dir.path(), kKey, ConfigSwitch::EfiMenus), "1");
    EXPECT_TRUE(QDir(app + "/ISO").exists());
    EXPECT_TRUE(QDir(app + "/tools").exists());
    // checked.value() returns false for an absent key, so each of these items must be present and
    // true.
    for (const char* on : {"MenuISOTimeUse", "MenuUSBTimeUse", "MenuUSBEFI", "MenuUSBPersistenceOn", "MenuUSBEstDir",
                           "MenuUSBRWiso", "MenuDownRepo"})
        EXPECT_TRUE(st.checked.value(on)) << on;
    // The fallback of true makes an absent key fail too, so each of these items must be present
    // and false.
    for (const char* off : {"MenuDown20", "MenuDown50", "MenuDown100", "MenuUSBShutd", "MenuQEMUKVM", "MenuUSBHideHD"})
        EXPECT_FALSE(st.checked.value(off, true)) << off;

    // The second start reads it: the stored slot count, the first pause item.
    const ConfigState second = LoadConfig(app, kKey);
    EXPECT_FALSE(second.created);
    EXPECT_EQ(second.numDL, 3);
    // The first start left MenuDown20 unchecked (checked above); reading the written ini turns it
    // on.
    EXPECT_TRUE(second.checked.value("MenuDown20"));
}

TEST(LoadConfig, StoredValuesTable)
{
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        const char* item;
        bool checked;
    };
    // Worked cases: wait_new=50 checks MenuDown50 and leaves MenuDown20 off; wait_new=30 checks
    // none of the three pause items; TimeoutUseISO written as the text "true" leaves
    // MenuISOTimeUse off.
    const Case cases[] = {
        {"Download", "wait_new", "50", "MenuDown50", true},   {"Download", "wait_new", "50", "MenuDown20", false},
        {"Download", "wait_new", "30", "MenuDown20", false},  {"Download", "wait_new", "30", "MenuDown50", false},
        {"Download", "wait_new", "30", "MenuDown100", false}, {"ISO", "TimeoutUseISO", "true", "MenuISOTimeUse", false},
        {"USB", "directEx", "0", "MenuUSBEstDir", false},     {"USB", "Shutdown", "1", "MenuUSBShutd", true},
        {"USB", "RWiso", "0", "MenuUSBRWiso", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value + " " + c.item);
        // A fresh folder for each case, so an earlier case's written value never reaches a later
        // one.
        Folder f;
        LoadConfig(f.dir.path(), kKey);
        IniFile(f.ini()).WriteString(c.section, c.key, c.value);
        const ConfigState st = LoadConfig(f.dir.path(), kKey);
        // The fallback is the opposite of the expected state, so a missing item fails whichever
        // way the case expects.
        EXPECT_EQ(st.checked.value(c.item, !c.checked), c.checked);
        if (QString(c.key) == "directEx") {
            // directEx=0 also clears the directExtraction flag, not just the menu item.
            EXPECT_FALSE(st.directExtraction);
        }
    }
}

TEST(LoadConfig, RemovedFoldersAndImagesFallBackToDefaults)
{
    Folder f;
    const QString app = f.dir.path();
    LoadConfig(app, kKey);
    IniFile ini(f.ini());
    ini.WriteString("Settings", "ISO_directory", app + "/gone");
    ini.WriteString("USB", "TempFolder", app + "/gone-too");
    ini.WriteString("Qemu", "PositionVirtualHD", app + "/disk.qcow2");
    ini.WriteString("Qemu", "EnableVHD", "1");
    // With the default ISO folder gone as well, the fallback must recreate it, which is checked
    // below.
    QDir(app + "/ISO").removeRecursively();
    const ConfigState st = LoadConfig(app, kKey);
    EXPECT_EQ(st.isoDirectory, app + "/ISO");
    EXPECT_TRUE(QDir(app + "/ISO").exists());
    EXPECT_EQ(st.tempFolder, app + "/Temp");
    const IniFile after(f.ini());
    EXPECT_EQ(after.ReadString("Settings", "ISO_directory"), app + "/ISO");
    EXPECT_EQ(after.ReadString("USB", "TempFolder"), app + "/Temp");
    // The image named in PositionVirtualHD does not exist, so the path is cleared and EnableVHD is
    // written back as 0, even though 1 was stored.
    EXPECT_EQ(after.ReadString("Qemu", "PositionVirtualHD"), "");
    EXPECT_EQ(after.ReadString("Qemu", "EnableVHD"), "0");
    EXPECT_FALSE(st.enabled.value("MenuQEMUEnVHD", true));
    EXPECT_FALSE(st.enabled.value("MenuQEMUUseVHD", true));

    // An image that is there: the item is usable and follows EnableVHD.
    WriteWholeFile(app + "/disk.qcow2", "x");
    // Same settings again, but now the image exists: both VHD items are enabled and EnableVHD is
    // honoured as checked.
    IniFile(f.ini()).WriteString("Qemu", "PositionVirtualHD", app + "/disk.qcow2");
    IniFile(f.ini()).WriteString("Qemu", "EnableVHD", "1");
    const ConfigState with = LoadConfig(app, kKey);
    EXPECT_TRUE(with.enabled.value("MenuQEMUEnVHD"));
    EXPECT_TRUE(with.checked.value("MenuQEMUEnVHD"));
    EXPECT_TRUE(with.enabled.value("MenuQEMUUseVHD"));
    EXPECT_EQ(with.virtualHDPath, app + "/disk.qcow2");
}

TEST(LoadConfig, EfiSwitchIsEncipheredAndReadBothWays)
{
    Folder f;
    LoadConfig(f.dir.path(), kKey);
    // The plain ini text has no MenuEfi key, so the EFI switch is not a readable ini entry.
    EXPECT_FALSE(QString::fromUtf8(ReadWholeFile(f.ini())).contains("MenuEfi"));
    ASSERT_TRUE(WriteConfigSwitch(f.dir.path(), kKey, ConfigSwitch::EfiMenus, false));
    EXPECT_FALSE(LoadConfig(f.dir.path(), kKey).checked.value("MenuUSBEFI", true));
    // Writing a second switch leaves the first as it was; both read back as "0".
    ASSERT_TRUE(WriteConfigSwitch(f.dir.path(), kKey, ConfigSwitch::Tivanel, false));
    EXPECT_EQ(ReadConfigSwitch(f.dir.path(), kKey, ConfigSwitch::Tivanel), "0");
    EXPECT_EQ(ReadConfigSwitch(f.dir.path(), kKey, ConfigSwitch::EfiMenus), "0");
    // Under another key the switches are not there.
    EXPECT_EQ(ReadConfigSwitch(f.dir.path(), "AnotherKey123456", ConfigSwitch::EfiMenus), "");
}

TEST(LoadConfig, ReadOnlyFolderGivesTheWarning)
{
    Folder f;
    // The configuration folder is a file: nothing can be created in it.
    QDir(f.dir.path()).rmdir("CFG");
    // CFG is now a regular file, so neither the folder nor the ini can be created there.
    // LoadConfig then returns ConfigCreateWarning and the same numDL of 1 as a first start.
    WriteWholeFile(f.dir.path() + "/CFG", "not a folder");
    const ConfigState st = LoadConfig(f.dir.path(), kKey);
    EXPECT_EQ(st.warning, ConfigCreateWarning);
    EXPECT_EQ(st.numDL, 1);
}
