/*
 * Pins down the syslinux menu writer one piece at a time: splitting pipe lists and item lines,
 * turning a single menu value into a boot entry or a Windows submenu, choosing the main menu's
 * category lines, the timeout and common head, the Tools and category menus, and how failed reads
 * and writes are reported. Most tests make a temporary program folder and a drive or staging
 * folder, drop a record or ini file into them, and build a context for one road (rebuild, USB job
 * direct or through staging, or ISO job). They then call one writer and compare either the lines
 * it wrote under ctx.root or the lines sent to the report callback.
 */
#include "core/drive_files.h"
// The pieces of the syslinux menus: pipe lists, boot entries, category
// flags, timeouts, the Tools menu, the Windows submenu, the Extra section,
// and what happens when a file cannot be written or read.
#include "bootmenu/extra_ini.h"
#include "bootmenu/syslinux_menu.h"
#include "core/catalog_readers.h"
#include "core/messages.h"
#include "core/xmlfile.h"
#include "menu_fixtures.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// ---------------------------------------------------------------- pipe lists

TEST(PipeList, ItemLinesCutAtSemicolonsAndJoinAtPipes)
{
    // A double-quoted span keeps its semicolon, so the third piece is "p;q" with its quotes still
    // on. JoinPipeList goes the other way: it joins with '|' and keeps the blanks inside each
    // piece.
    EXPECT_EQ(SplitItemAppend("x;y;\"p;q\""), QStringList({"x", "y", "\"p;q\""}));
    EXPECT_EQ(JoinPipeList({"a", "b c", "d"}), "a|b c|d");
}

// Each category is checked in both directions (category to key, category to catalog file, catalog
// file back to category), so the three mappings have to stay consistent with each other.
TEST(MenuCommon, CategoryKeysAndCatalogFiles)
{
    const struct {
        QString category, key, file;
    } cases[] = {
        {"Antivirus", "antivirus", "QEB_AVR.xml"}, {"Utility", "utility", "QEB_UTI.xml"},
        {"Linux", "linux", "QEB_LNX.xml"},         {"Windows", "windows", "QEB_WIN.xml"},
        {"Extra", "extra", "QEB_EXT.xml"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CategoryKey(c.category), c.key);
        EXPECT_EQ(CategoryCatalogFile(c.category), c.file);
        EXPECT_EQ(CatalogFileCategory(c.file), c.category);
    }
    // An empty category gives an empty key, and a catalog file outside the five categories gives
    // an empty category rather than a near match.
    EXPECT_EQ(CategoryKey(""), "");
    EXPECT_EQ(CatalogFileCategory("QEB_SOF.xml"), "");
    // WithSlash leaves exactly one trailing slash: it adds one when it is missing and collapses a
    // doubled one.
    EXPECT_EQ(WithSlash("/mnt/VELKO"), "/mnt/VELKO/");
    EXPECT_EQ(WithSlash("/mnt/VELKO//"), "/mnt/VELKO/");
}

// IsoHalf takes the part of the extraction value before the pipe and UsbHalf the part after it.
TEST(MenuCommon, ExtractionFolderHalves)
{
    const struct {
        QString dir, iso, usb;
    } cases[] = {
        {"debian|debian-usb", "debian", "debian-usb"},
        {"debian", "debian", "debian"},
        {"debian|", "debian", ""},
        {"", "", ""},
        {"| usb", "usb", "usb"}, // the first piece the pipe list yields
    };
    // With no pipe, the single piece serves both halves. With "debian|" the second piece exists
    // but is empty, so the USB half stays empty and does not fall back. With "| usb" the blank
    // first piece is skipped, so "usb" fills both halves.
    for (const auto& c : cases) {
        EXPECT_EQ(IsoHalf(c.dir), c.iso) << c.dir.toStdString();
        EXPECT_EQ(UsbHalf(c.dir), c.usb) << c.dir.toStdString();
    }
}

// ---------------------------------------------------------------- boot entries

namespace {

// A thread-side context writing a USB tree, with every other field left at its default.
// NormalBootEntry only reads side and tree from it in these cases.
MenuContext ThreadUsb()
{
    MenuContext c;
    c.side = MenuSide::Thread;
    c.tree = MenuTree::Usb;
    return c;
}
// Same as ThreadUsb but for an image tree. The placeholder cases use this one, where
// "/DIRESTRAZIONE/nomesoftware" becomes "/dir/winname".
MenuContext ThreadIso()
{
    MenuContext c = ThreadUsb();
    c.tree = MenuTree::Iso;
    return c;
}
// A window-side context. Here the label line reads "label Boot " and no placeholder in the value
// is replaced.
MenuContext Gui()
{
    MenuContext c;
    c.side = MenuSide::Gui;
    return c;
}

// Builds the lines NormalBootEntry should give: the "#boot di" comment, the label line with the
// caller's side-specific prefix, a menu label with ^ before the label, the indent, the body, a
// help block indented eight blanks, and a lone "#". Example: label "L" with body {"    K"} gives 4
// + 1 + 4 = 9 lines.
QStringList Frame(const QString& labelLine, const QString& label, const QStringList& body, const QString& help = "H")
{
    return QStringList{"#boot di " + label, labelLine + label, "menu label Boot from ^" + label, "MENU INDENT 1"} +
           body + QStringList{"TEXT HELP", "        " + help, "ENDTEXT", "#"};
}

// The whole file of a drive's menu with no entry: head, disabled title,
// the way back twice, Reboot and the closing line.
QStringList EmptyDriveMenu(const QString& title)
{
    // The version and home page are left empty to match the contexts compared against this menu,
    // which never set programVersion.
    QStringList lines = SyslinuxCommonHead("", QString());
    // The disabled "label -" line shows the title as a heading that cannot be chosen. The way back
    // then appears twice, and each one chains vesamenu.c32 to the drive's /syslinux.cfg.
    lines << "label -"
          << "MENU LABEL " + title + ":"
          << "MENU DISABLE"
          << "#boot torna indietro"
          << "label <==Back"
          << "kernel /vesamenu.c32"
          << "APPEND /syslinux.cfg"
          << "#"
          << "#boot torna indietro"
          << "label <==Back"
          << "kernel /vesamenu.c32"
          << "APPEND /syslinux.cfg" << SyslinuxRebootEntry() << SyslinuxClosingLine;
    // Reboot and the closing line finish the file, exactly as in a menu that has entries.
    return lines;
}

} // namespace

// Checks how NormalBootEntry splits a pipe value into label, kernel and parameters, and when it
// replaces placeholders.
TEST(NormalBootEntry, PiecesPlaceholdersAndQuotes)
{
    // Fields by position: ID, name, catalog file, help, rules, tipo, Der value, flag, extraction
    // folder, nomeSoftware ("winname"), and the entry's own ISO path.
    const Software plain = *MakeEntry(
        {"id", "Entry Name", "QEB_LNX.xml", "H", {}, std::nullopt, "", false, "", "winname", "/isos/my.iso"});
    // An Extra-catalog entry with tipo Linux whose ISO file name contains a blank. Only its file
    // name, not the folder, ends up in name_iso.
    const Software extra = *MakeEntry(
        {"id", "Mine", "QEB_EXT.xml", "H", {}, QString("Linux"), "", false, "", "", "/isos/sub/user file.iso"});
    // Piece one is the label and piece two the kernel line as written. With three pieces the third
    // becomes "APPEND …". With four, the third is a line of its own and the fourth is the APPEND.
    // Two or five pieces keep only the label and kernel. The apostrophe case splits into four
    // pieces: Tom's, KERNEL /a'b, x='y, z'.
    const struct {
        const char* what;
        MenuContext ctx;
        Software entry;
        QString value;
        QStringList lines;
    } cases[] = {
        {"three pieces, thread side", ThreadUsb(), plain, "L|K x|P y",
         Frame("label Boot from ", "L", {"    K x", "    APPEND P y"})},
        {"three pieces, window side", Gui(), plain, "L|K x|P y",
         Frame("label Boot ", "L", {"    K x", "    APPEND P y"})},
        {"four pieces", ThreadUsb(), plain, "L|K|INITRD /i.gz|P",
         Frame("label Boot from ", "L", {"    K", "    INITRD /i.gz", "    APPEND P"})},
        {"two pieces", ThreadUsb(), plain, "L|K", Frame("label Boot from ", "L", {"    K"})},
        {"five pieces", ThreadUsb(), plain, "L|K|a|b|c", Frame("label Boot from ", "L", {"    K"})},
        {"blank after a pipe dropped, before it kept", ThreadUsb(), plain, "L |  K | P",
         Frame("label Boot from ", "L ", {"    K ", "    APPEND P"})},
        {"apostrophes: one each, a single quote never protects a pipe", ThreadUsb(), plain, "Tom's|KERNEL /a'b|x='y|z'",
         Frame("label Boot from ", "Tom's", {"    KERNEL /a'b", "    x='y", "    APPEND z'"})},
        {"a double quote protects a pipe", ThreadUsb(), plain, "L|K|root=\"a|b\" q",
         Frame("label Boot from ", "L", {"    K", "    APPEND root=\"a|b\" q"})},
        {"name_software in the label, thread side only", ThreadUsb(), plain, "name_software live|K|p",
         Frame("label Boot from ", "Entry Name live", {"    K", "    APPEND p"})},
        {"no placeholder replaced on the window side", Gui(), plain, "name_software|K|/DirEstrazione/NomeSoftware",
         Frame("label Boot ", "name_software", {"    K", "    APPEND /DirEstrazione/NomeSoftware"})},
        {"third piece placeholders, any case", ThreadIso(), plain,
         "L|K dirEstrazione|/DIRESTRAZIONE/nomesoftware name_iso",
         Frame("label Boot from ", "L", {"    K dirEstrazione", "    APPEND /dir/winname name_iso"})},
        {"name_iso for the user's own entry", ThreadIso(), extra, "L|K|initrd=/Extra/name_iso",
         Frame("label Boot from ", "L", {"    K", "    APPEND initrd=/Extra/user file.iso"})},
    };
    // Joined compares whole texts, so a failing case prints the full difference under its
    // description.
    for (const auto& c : cases)
        EXPECT_EQ(Joined(NormalBootEntry(c.ctx, c.entry, c.value, "dir")), Joined(c.lines)) << c.what;
    // A value with only a label yields no lines at all rather than an entry without a kernel.
    EXPECT_TRUE(NormalBootEntry(ThreadUsb(), plain, "only a label", "d").isEmpty());
    // Blanks around a single pipe count as nothing: both pieces are empty, so there is no entry
    // either.
    EXPECT_TRUE(NormalBootEntry(ThreadUsb(), plain, " | ", "d").isEmpty());
}

// Checks the Windows submenu's ways, which way carries the hotkey mark on each side, and how
// placeholders are replaced in each way's parameters.
TEST(WindowsSubmenu, KernelReplacementHotkeysAndPlaceholders)
{
    // nomeSoftware "w7" names the memdisk image and the GRUB menu file. The folder given as the
    // last argument replaces DirEstrazione.
    const Software e = *MakeEntry(
        {"s-win-x", "Win", WindowsCatalogName, "Help", {}, std::nullopt, "X_DER_tivanel", false, "iso|usb", "w7"});
    // The value has two pieces, a kernel line and its parameters, with no label: the entry's own
    // name labels every way.
    const QStringList thread =
        WindowsSubmenu(ThreadIso(), e, "KERNEL /BOOT/GRUB/grub.exe.gz|--cfg=/DirEstrazione/NomeSoftware.lst", "isodir");
    // For this entry the submenu runs to 52 lines. The memdisk way comes first, then the Default
    // way, then the GRUB 0.44 way, with MENU END at index 50.
    ASSERT_EQ(thread.size(), 52);
    EXPECT_EQ(thread[0], "MENU BEGIN Win");
    // The memdisk way boots /boot/<nomeSoftware>.iso, here /boot/w7.iso.
    EXPECT_EQ(thread[18], "     INITRD /boot/w7.iso");
    // On the thread side the hotkey mark sits on the Default way.
    EXPECT_EQ(thread[27], "menu label Boot from ^Win (Default)");
    // The kernel line stays exactly as written, upper-case folder included.
    EXPECT_EQ(thread[29], "    KERNEL /BOOT/GRUB/grub.exe.gz");
    // "/DirEstrazione" becomes the folder argument and "NomeSoftware" becomes w7, so
    // "--cfg=/DirEstrazione/NomeSoftware.lst" turns into "--cfg=/isodir/w7.lst".
    EXPECT_EQ(thread[30], "    APPEND --cfg=/isodir/w7.lst");
    // The GRUB 0.44 way swaps the kernel's /BOOT/GRUB folder, matched in any case, for
    // /boot/grub044, keeps the .gz file name and reuses the same parameters.
    EXPECT_EQ(thread[39], "    KERNEL /boot/grub044/grub.exe.gz");
    EXPECT_EQ(thread[40], "    APPEND --cfg=/isodir/w7.lst");
    EXPECT_EQ(thread[50], "MENU END");

    // Window side: the folder argument is ignored and the parameters stay as written.
    const QStringList gui = WindowsSubmenu(Gui(), e, "KERNEL /boot/grub/grub.exe|--cfg=/DirEstrazione/x", "isodir");
    // On the window side the hotkey mark moves to the memdisk way, and the Default and GRUB 0.44
    // labels (indices 27 and 37) have none.
    EXPECT_EQ(gui[15], "menu label Boot from ^Win (memdisk)");
    EXPECT_EQ(gui[27], "menu label Boot from Win (Default)");
    EXPECT_EQ(gui[37], "menu label Boot from Win (GRUB 0.44)");
    EXPECT_EQ(gui[30], "    APPEND --cfg=/DirEstrazione/x");

    // A one-piece value: empty parameters rather than a missing line.
    const QStringList one = WindowsSubmenu(ThreadUsb(), e, "KERNEL /grub.exe", "");
    // The APPEND line is still written, with its trailing blank, so the submenu keeps the same
    // line positions as a two-piece value.
    EXPECT_EQ(one[30], "    APPEND ");
}

// ---------------------------------------------------------------- categories

TEST(MainMenuCategories, ImageFlagsFromCatalogFileAndExactTipo)
{
    using F = MenuCategoryFlags;
    // Sets each named category through F's string index and leaves the rest as F's default
    // constructor made them.
    auto flags = [](std::initializer_list<const char*> on) {
        F f;
        for (const char* c : on)
            f[c] = true;
        return f;
    };
    // In an image the catalog file picks the category. A tipo moves an Extra entry to that
    // category's menu, but only on an exact-case match. Tipo Windows takes the entry out of Extra
    // without marking Windows, and QEB_SOF.xml marks nothing.
    const struct {
        const char* what;
        SoftwarePtr entry;
        F expected;
    } cases[] = {
        {"antivirus catalog", MakeEntry({"a", "A", "QEB_AVR.xml", ""}), flags({"Antivirus"})},
        {"windows catalog", MakeEntry({"w", "W", "QEB_WIN.xml", ""}), flags({"Windows"})},
        {"extra without tipo", MakeEntry({"e", "E", "QEB_EXT.xml", ""}), flags({"Extra"})},
        {"extra with tipo Utility", MakeEntry({"e", "E", "QEB_EXT.xml", "", {}, QString("Utility")}),
         flags({"Utility"})},
        {"tipo compared exactly", MakeEntry({"e", "E", "QEB_EXT.xml", "", {}, QString("utility")}), flags({})},
        {"tipo Windows sets nothing", MakeEntry({"e", "E", "QEB_EXT.xml", "", {}, QString("Windows")}), flags({})},
        {"useful software sets nothing", MakeEntry({"s", "S", "QEB_SOF.xml", ""}), flags({})},
    };
    // ImageCategories takes a whole list; each case passes one entry, so the flags come from that
    // entry alone.
    for (const auto& c : cases)
        EXPECT_EQ(ImageCategories({c.entry}), c.expected) << c.what;
}

namespace {

// Wraps items in the ISOs root element, in the form DriveCategories and CategoryEntryList read
// from VELKO/software.xml.
QByteArray Record(const QByteArray& items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs>\n" + items + "</ISOs>\n";
}

// The four roads a menu is written on: "rebuild" ("Update menu"), a build
// straight onto the drive ("direct") or through the staging folder
// ("staging"), and an image ("image", from the job's list).
// The Windows entry "Win" of the catalog whose image line is winLine: a
// sub-menu of ways.
SoftwarePtr WinEntry(const QString& winLine)
{
    // Der "W_DER_tivanel" puts this entry on the submenu path, and nomeSoftware "w" names
    // /boot/w.iso for the memdisk way. Its only rule is the PathMenuISO line, which is what the
    // image road reads.
    return MakeEntry({.id = "w",
                      .name = "Win",
                      .catalogFile = "QEB_WIN.xml",
                      .help = "h",
                      .rules = {{"PathMenuISO", winLine}},
                      .derivata = "W_DER_tivanel",
                      .nomeSoftware = "w"});
}

// Direct and staging both make a USB job; the flag passed to MakeUsbJobContext decides whether
// menus go straight onto the drive or into the staging folder.
const char* const kRoads[] = {"rebuild", "direct", "staging", "image"};
// VELKO is created in both folders up front, so whichever root a road writes to already has the
// folder the category menus go into.
struct RoadFolders {
    TempProgramFolder app;
    QTemporaryDir drive, staging;
    RoadFolders()
    {
        // Without this folder the category writers fail to write, as
        // MainMenuThatCannotBeWrittenKeepsItsOldFile shows.
        QDir().mkpath(drive.path() + "/VELKO");
        QDir().mkpath(staging.path() + "/VELKO");
    }
    // The image road builds from the list passed in and writes into staging; rebuild and direct
    // write onto the drive; the staging road writes into staging but reads the drive.
    MenuContext Context(const QString& road, const SoftwareList& image)
    {
        return road == "rebuild" ? MakeRebuildContext(app.Context(), drive.path())
               : road == "image" ? MakeIsoJobContext(app.Context(), staging.path(), image)
                                 : MakeUsbJobContext(app.Context(), drive.path(), staging.path(), road == "direct");
    }
};

} // namespace

TEST(MainMenuCategories, DriveFlagsFromTheRecord)
{
    using F = MenuCategoryFlags;
    auto flags = [](std::initializer_list<const char*> on) {
        F f;
        for (const char* c : on)
            f[c] = true;
        return f;
    };
    // Each item has a menu line, since an item without one marks nothing (second case).
    const QByteArray lnx = "<software ID='l'><nameXML>QEB_LNX.xml</nameXML><PathMenuUSB>x|y</PathMenuUSB></software>";
    const QByteArray avr = "<software ID='a'><nameXML>QEB_AVR.xml</nameXML><PathMenuUSB>x|y</PathMenuUSB></software>";
    const QByteArray other =
        "<software ID='o'><nameXML>QEB_OTHER.xml</nameXML><PathMenuUSB>x|y</PathMenuUSB></software>";
    // The record is read in order. On a drive, tipo is matched in any case and tipo Windows marks
    // Windows, unlike in an image. An unknown catalog after an antivirus item yields Antivirus
    // alone, while on its own it yields nothing.
    const struct {
        const char* what;
        QByteArray items;
        F expected;
    } cases[] = {
        {"linux only", lnx, flags({"Linux"})},
        {"no menu line marks nothing", "<software ID='a'><nameXML>QEB_AVR.xml</nameXML></software>", flags({})},
        {"tipo overrides the Extra catalog",
         "<software ID='e'><nameXML>QEB_EXT.xml</nameXML><tipo>Utility</tipo><PathMenuUSB>x</PathMenuUSB></software>",
         flags({"Utility"})},
        {"tipo case is ignored on a drive",
         "<software ID='e'><nameXML>QEB_EXT.xml</nameXML><tipo>utility</tipo><PathMenuUSB>x</PathMenuUSB></software>",
         flags({"Utility"})},
        {"tipo Windows marks Windows on a drive",
         "<software ID='e'><nameXML>QEB_EXT.xml</nameXML><tipo>Windows</tipo><PathMenuUSB>x</PathMenuUSB></software>",
         flags({"Windows"})},
        {"unknown catalog after antivirus marks antivirus again", avr + other, flags({"Antivirus"})},
        {"unknown catalog first marks nothing", other, flags({})},
        {"an unknown tipo stops the carried category",
         avr + "<software ID='o'><tipo>Foo</tipo><PathMenuUSB>x</PathMenuUSB></software>", flags({"Antivirus"})},
        {"menu line before nameXML marks the category carried so far",
         lnx + "<software ID='a'><PathMenuUSB>x</PathMenuUSB><nameXML>QEB_AVR.xml</nameXML></software>",
         flags({"Linux", "Antivirus"})},
    };
    // Fresh folders per case, so a scratch file left by one case cannot leak into the next.
    for (const auto& c : cases) {
        TempProgramFolder app;
        QTemporaryDir drive;
        WriteWholeFile(drive.path() + "/VELKO/software.xml", Record(c.items));
        MenuContext ctx = MakeRebuildContext(app.Context(), drive.path());
        // Only a rebuild context is needed: DriveCategories reads the record under the drive path
        // it was given.
        EXPECT_EQ(DriveCategories(ctx), c.expected) << c.what;
    }
}

TEST(MainMenuCategories, ScratchFileIsNeverReadStale)
{
    TempProgramFolder app;
    QTemporaryDir drive;
    // Left behind by an earlier failed call: it must not add Windows to a drive without record.
    WriteWholeFile(app.path() + "/CFG/VociMenu.ini", "[Menu]\nWindows=OK\n");
    // With no record, the leftover file adds nothing and is deleted.
    EXPECT_EQ(DriveCategories(MakeRebuildContext(app.Context(), drive.path())), MenuCategoryFlags{});
    EXPECT_FALSE(QFileInfo::exists(app.path() + "/CFG/VociMenu.ini"));

    WriteWholeFile(app.path() + "/CFG/VociMenu.ini", "[Menu]\nWindows=OK\n");
    WriteWholeFile(drive.path() + "/VELKO/software.xml",
                   Record("<software ID='l'><nameXML>QEB_LNX.xml</nameXML><PathMenuUSB>x</PathMenuUSB></software>"));
    MenuCategoryFlags linuxOnly;
    linuxOnly.Linux = true;
    // With a record, the Windows flag from the old file does not survive; only the record's Linux
    // item counts.
    EXPECT_EQ(DriveCategories(MakeRebuildContext(app.Context(), drive.path())), linuxOnly);
    // The scratch file is rewritten to hold exactly the categories found, each as "<category>=OK"
    // under [Menu].
    EXPECT_EQ(ReadWholeFile(app.path() + "/CFG/VociMenu.ini"), "[Menu]\nLinux=OK\n");
}

TEST(MainMenuCategories, MalformedRecordIsTreatedAsAbsentWithAReportLine)
{
    TempProgramFolder app;
    QTemporaryDir drive;
    // The XML is cut off in the middle of an element, so parsing fails.
    WriteWholeFile(drive.path() + "/VELKO/software.xml", "<ISOs><software ID='l'><nameXML>QEB_LNX");
    QStringList report;
    MenuContext ctx = MakeRebuildContext(app.Context(), drive.path());
    ctx.callbacks.report = [&](const QString& t) { report << t; };
    ctx.programVersion = TestVersion;
    // An unreadable record counts as no record: no flags at all.
    EXPECT_EQ(DriveCategories(ctx), MenuCategoryFlags{});
    ASSERT_EQ(report.size(), 1);
    // Exactly one report line says so, and nothing beyond it is reported.
    EXPECT_TRUE(report[0].contains("treated as absent")) << report[0].toStdString();

    // The whole rebuild goes through: no category, the Tools menu, and every line reported.
    report.clear();
    // The full write still succeeds even though the record cannot be read.
    const MenuResult r = WriteSyslinuxMenu(ctx);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(QFileInfo::exists(drive.path() + "/syslinux.cfg"));
    EXPECT_TRUE(QFileInfo::exists(drive.path() + "/VELKO/tools.cfg"));
    // No linux.cfg is written, because its flag was never set.
    EXPECT_FALSE(QFileInfo::exists(drive.path() + "/VELKO/linux.cfg"));
}

TEST(MainMenuCategories, ExtraFromTheExtraMenuFile)
{
    // Only [Item_Menu_0] counts as an item, so a lone Item_Menu_1 does not. An [Extra] section
    // counts through menu_isolinux even when it is empty, or through menu_grub4dos, with section
    // and key names matched in any case. personal_files alone counts for nothing.
    const struct {
        const char* what;
        QByteArray ini;
        bool extra;
    } cases[] = {
        {"no file", {}, false},
        {"only item 0", "[Item_Menu_0]\nitem_name=x\n", true},
        {"only item 1", "[Item_Menu_1]\nitem_name=x\n", false},
        {"empty menu_isolinux", "[Extra]\nmenu_isolinux=\n", true},
        {"menu_grub4dos", "[extra]\nMENU_GRUB4DOS=/a.lst\n", true},
        {"personal files only", "[Extra]\npersonal_files=/a\n", false},
    };
    for (const auto& c : cases) {
        TempProgramFolder app;
        // A null array means no file is written at all, which is different from an empty file.
        if (!c.ini.isNull())
            WriteWholeFile(app.path() + "/CFG/extra.ini", c.ini);
        EXPECT_EQ(ExtraIniHasMenus(app.path()), c.extra) << c.what;
    }
}

TEST(MainMenuTimeout, FromVelkoIniByKindOfTree)
{
    // "400" is the fallback when there is no file, no value, or a value that is not a number. A
    // Use flag of 0 gives "0" whatever the value. Drives read [USB] and images read [ISO], so an
    // image ignores TimeoutUSB.
    const struct {
        const char* what;
        QByteArray ini;
        MenuTree tree;
        QString timeout;
    } cases[] = {
        {"no file: on with 400", {}, MenuTree::Usb, "400"},
        {"drive off", "[USB]\nTimeoutUseUSB=0\nTimeoutUSB=150\n", MenuTree::Usb, "0"},
        {"drive 150", "[USB]\nTimeoutUseUSB=1\nTimeoutUSB=150\n", MenuTree::Usb, "150"},
        {"drive value missing", "[USB]\nTimeoutUseUSB=1\n", MenuTree::Usb, "400"},
        {"drive value not a number", "[USB]\nTimeoutUSB=soon\n", MenuTree::Usb, "400"},
        {"image takes [ISO]", "[USB]\nTimeoutUSB=150\n[ISO]\nTimeoutISO=90\n", MenuTree::Iso, "90"},
        {"image off", "[ISO]\nTimeoutUseISO=0\nTimeoutISO=90\n", MenuTree::Iso, "0"},
    };
    for (const auto& c : cases) {
        TempProgramFolder app;
        if (!c.ini.isNull())
            PutVelkoIni(app.path(), c.ini);
        // The root is never read here; only the ini and the tree kind set after the call matter.
        MenuContext ctx = MakeRebuildContext(app.Context(), "/nowhere");
        ctx.tree = c.tree;
        EXPECT_EQ(MainMenuTimeout(ctx), c.timeout) << c.what;
    }
}

// ---------------------------------------------------------------- head

TEST(SyslinuxHead, TwentySevenLinesWithVersionAndTabs)
{
    // A home page placeholder is passed so its place in the head can be checked.
    const QStringList head = SyslinuxCommonHead("9.8.7", "https://home.example");
    // The head is always 27 lines, so menu files can be compared line by line after it.
    ASSERT_EQ(head.size(), 27);
    EXPECT_EQ(head[0], "#File built automatically by VELKO Tallimor ( https://home.example )");
    EXPECT_EQ(head[8], "MENU TABMSG  F1 Help -  https://home.example");
    // The title ends in a blank after the version.
    EXPECT_EQ(head[4], "menu title VELKO Tallimor 9.8.7 ");
    // Tab characters separate the fields of the colour lines.
    EXPECT_EQ(head[11], "menu color sel\t\t* #ffffffff #003366 *");
    EXPECT_EQ(head[15], "#menu color scrollbar 30;47      #40000000 #20ffffff");
    EXPECT_EQ(head[26], "MENU VSHIFT 1");
    // Without a home page the brackets hold the version instead of nothing.
    EXPECT_EQ(SyslinuxCommonHead("9.8.7", QString())[0], "#File built automatically by VELKO Tallimor ( 9.8.7 )");
    // The Reboot entry is five lines, chains reboot.c32, and puts the hotkey mark on R.
    EXPECT_EQ(SyslinuxRebootEntry(),
              QStringList({"#reboot", "label Reboot", "menu label ^Reboot", "      KERNEL /reboot.c32", "#"}));
    // No SERIAL line: the head keeps to the screen.
    for (const QString& l : head)
        EXPECT_FALSE(l.startsWith("SERIAL", Qt::CaseInsensitive));
}

// ---------------------------------------------------------------- tools menu

TEST(ToolsMenu, ImageUsesIsoValuesAndIsolinuxBackLine)
{
    TempProgramFolder app;
    app.Context().keys.dataKey = TestKey;
    PutToolsCatalog(app.path());
    QTemporaryDir staging;
    QDir().mkpath(staging.path() + "/VELKO");
    // The image list is empty: the Tools menu comes only from the tools catalog in the program
    // folder.
    MenuContext ctx = MakeIsoJobContext(app.Context(), staging.path(), {});
    const MenuResult r = WriteToolsMenu(ctx);
    ASSERT_TRUE(r.ok());
    const QStringList lines = ReadLinesOf(staging.path() + "/VELKO/tools.cfg");
    // In an image both ways back chain to /isolinux.cfg.
    EXPECT_EQ(lines.count("APPEND /isolinux.cfg"), 2);
    EXPECT_FALSE(lines.contains("APPEND /syslinux.cfg"));
    // The image takes the tools' ISO-side values.
    EXPECT_TRUE(lines.contains("    APPEND console=ttyS0,115200 iso"));
    // quotes keep a pipe in the kernel line
    EXPECT_TRUE(lines.contains("    \"KERNEL /chain.c32 a|b\""));
    EXPECT_FALSE(lines.contains("LABEL USB only")); // no value of the image's kind
    // "Chain disk" is listed exactly once in the image's menu.
    EXPECT_EQ(lines.count("LABEL Chain disk"), 1);
}

// A missing, empty, wrongly keyed, non-hexadecimal or truncated tools catalog yields the same bare
// Tools frame. Only the last three problems are reported.
TEST(ToolsMenu, MissingEmptyOrBrokenCatalogGivesTheFrameOnly)
{
    const struct {
        const char* what;
        std::function<void(const QString&)> put;
        bool reported;
    } cases[] = {
        {"missing", [](const QString&) {}, false},
        {"no tools", [](const QString& app) { PutToolsCatalog(app, "tools-empty.xml"); }, false},
        {"no key fits",
         [](const QString& app) { WriteWholeFile(app + "/CFG/QEB_TLS.xml", "00112233445566778899AABBCCDDEEFF\n"); },
         true},
        {"not hexadecimal", [](const QString& app) { WriteWholeFile(app + "/CFG/QEB_TLS.xml", "not a cipher line\n"); },
         true},
        {"not well-formed",
         [](const QString& app) {
             // This catalog is ciphered with TestKey, so decryption works and only XML parsing
             // fails.
             SaveCipheredXml(app + "/CFG/QEB_TLS.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tools><tool",
                             TestKey);
         },
         true},
    };
    for (const auto& c : cases) {
        TempProgramFolder app;
        app.Context().keys.dataKey = TestKey;
        c.put(app.path());
        QTemporaryDir drive;
        QDir().mkpath(drive.path() + "/VELKO");
        QStringList report;
        MenuContext ctx = MakeRebuildContext(app.Context(), drive.path());
        ctx.callbacks.report = [&](const QString& t) { report << t; };
        // In every case the write itself succeeds; a catalog problem only reaches the report.
        ASSERT_TRUE(WriteToolsMenu(ctx).ok()) << c.what;
        EXPECT_EQ(Joined(ReadLinesOf(drive.path() + "/VELKO/tools.cfg")), Joined(EmptyDriveMenu("Tools"))) << c.what;
        EXPECT_EQ(!report.isEmpty(), c.reported) << c.what;
    }
}

// ---------------------------------------------------------------- write errors

TEST(MenuWriteErrors, StatusSaysSoAndTheOldMenuStays)
{
    TempProgramFolder app;
    app.Context().keys.dataKey = TestKey;
    QTemporaryDir drive;
    PutDriveRecord(drive.path());
    // Existing content that must still be there when the main menu's write succeeds or fails.
    WriteWholeFile(drive.path() + "/syslinux.cfg", "old menu\n");
    // A folder where the Linux menu should go: that file cannot be written.
    QDir().mkpath(drive.path() + "/VELKO/linux.cfg/inside");
    QStringList panel, report;
    MenuContext ctx = MakeRebuildContext(app.Context(), drive.path());
    ctx.catalogs = DriveCatalogs();
    ctx.callbacks = {[&](const QString& t) { panel << t; }, [&](const QString& t) { report << t; }};
    const MenuResult r = WriteSyslinuxMenu(ctx);
    // Only that one file fails, giving exactly one error whose text starts with FileErrorText's
    // prefix.
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_TRUE(r.errors[0].startsWith("File handling error occurred. Details: EInOutError/"))
        << r.errors[0].toStdString();
    // the other menus are written, the main menu too
    EXPECT_TRUE(r.written.contains(drive.path() + "/syslinux.cfg"));
    EXPECT_TRUE(r.written.contains(drive.path() + "/VELKO/antivirus.cfg"));
    ASSERT_FALSE(panel.isEmpty());
    // The error is the last line sent to both the panel and the report, and the "built" message is
    // never sent.
    EXPECT_EQ(panel.last(), r.errors[0]);
    EXPECT_FALSE(panel.contains(Tr(rsmenubuilt)));
    EXPECT_EQ(report.last(), r.errors[0]);
    // The scratch category file is removed even on a failed run.
    EXPECT_FALSE(QFileInfo::exists(app.path() + "/CFG/VociMenu.ini"));
}

TEST(MenuWriteErrors, MainMenuThatCannotBeWrittenKeepsItsOldFile)
{
    TempProgramFolder app;
    QTemporaryDir staging;
    // No VELKO folder in the staging tree: Tools and category menus fail; the
    // main menu lies in a folder that is missing altogether.
    MenuContext ctx = MakeIsoJobContext(app.Context(), staging.path() + "/gone",
                                        {MakeEntry({"l", "L", "QEB_LNX.xml", "", {{"PathMenuISO", "L|KERNEL /l"}}})});
    QStringList panel;
    ctx.callbacks.panel = [&](const QString& t) { panel << t; };
    const MenuResult r = WriteSyslinuxMenu(ctx);
    EXPECT_EQ(r.errors.size(), 3); // isolinux.cfg, tools.cfg, linux.cfg
    EXPECT_TRUE(r.written.isEmpty());
    // The panel still opens with the building message, even though nothing is written, and ends
    // with the first error.
    EXPECT_EQ(panel.first(), Tr(rsbuildingmenu));
    EXPECT_EQ(panel.last(), r.errors.first());
}

TEST(MenuWriteErrors, TranslationWithoutPlaceholdersStillReportsTheFailure)
{
    // A translation of rsfileerror without placeholders has nowhere to put the detail.
    SetTranslations({{"rsfileerror", "Fehler"}});
    const QString text = FileErrorText("disk full");
    ClearTranslations();
    // FileErrorText then falls back to the English text, so the detail still appears.
    EXPECT_EQ(text, "File handling error occurred. Details: EInOutError/disk full");
}

// ---------------------------------------------------------------- category menus

// A category menu with nothing in it is still written whole; it offers
// only its ways back, so the result says it leads nowhere, for the main
// menu to leave its line out.
TEST(CategoryMenu, EmptyListStillGivesACompleteFile)
{
    TempProgramFolder app;
    QTemporaryDir drive;
    QDir().mkpath(drive.path() + "/VELKO");
    // With no record on the drive, the Antivirus entry list is empty.
    MenuContext ctx = MakeUsbJobContext(app.Context(), drive.path(), "/unused", true); // USB job without record
    const MenuResult r = WriteCategoryMenu(ctx, "Antivirus", "QEB_AVR.xml");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.written, QStringList({drive.path() + "/VELKO/antivirus.cfg"}));
    // The file holds only its ways back, so it is listed in leadsNowhere as well as in written.
    EXPECT_EQ(r.leadsNowhere, QStringList({drive.path() + "/VELKO/antivirus.cfg"}));
    EXPECT_EQ(ReadLinesOf(drive.path() + "/VELKO/antivirus.cfg"), EmptyDriveMenu("Antivirus"));
}

TEST(CategoryMenu, EntryListFromTheRecordByNameXmlAndTipo)
{
    TempProgramFolder app;
    QTemporaryDir drive;
    // The first item has two PathMenuUSB lines and a Der attribute, the second has an empty line,
    // and the third's ID "nobody" matches no catalog entry.
    WriteWholeFile(
        drive.path() + "/VELKO/software.xml",
        Record("<software ID='s-ex-myutil' Der='Base_DER'><nameXML>QEB_EXT.xml</nameXML><tipo>Utility</tipo>"
               "<PathMenuUSB>first|K</PathMenuUSB><PathMenuUSB>second|K</PathMenuUSB></software>"
               "<software ID='s-uti-gparted'><nameXML>QEB_UTI.xml</nameXML><PathMenuUSB></PathMenuUSB></software>"
               "<software ID='nobody'><nameXML>QEB_UTI.xml</nameXML><PathMenuUSB>x|y</PathMenuUSB></software>"));
    MenuContext ctx = MakeRebuildContext(app.Context(), drive.path());
    ctx.catalogs = DriveCatalogs();
    const SoftwareList utility = CategoryEntryList(ctx, "Utility", "QEB_UTI.xml");
    // Items are matched to catalog entries by ID, and the Utility list takes both the QEB_UTI.xml
    // item and the Extra item whose tipo is Utility. "nobody" matches no catalog entry and
    // "s-uti-gparted" does, which accounts for the two entries.
    ASSERT_EQ(utility.size(), 2);
    EXPECT_EQ(utility[0]->ID, "s-ex-myutil");
    // Derivata comes from the record's Der attribute.
    EXPECT_EQ(utility[0]->Derivata, "Base_DER");
    // Only the first record line becomes a rule.
    EXPECT_EQ(utility[0]->Rules, QList<Rule>({{"PathMenuUSB", "first|K"}}));
    EXPECT_EQ(utility[1]->ID, "s-uti-gparted");
    // An empty record line gives no rule at all.
    EXPECT_TRUE(utility[1]->Rules.isEmpty());
    // The copies are the writer's: the catalog entries keep their own rules.
    EXPECT_EQ(ctx.catalogs.EXT[0]->Rules.size(), 0);
    // Through its catalog file the same item is an Extra entry too.
    EXPECT_EQ(CategoryEntryList(ctx, "Extra", "QEB_EXT.xml").size(), 1);
}

TEST(CategoryMenu, ExtraSectionOnlyInExtraAndItsFolderEvenWithoutFiles)
{
    TempProgramFolder app;
    QTemporaryDir drive;
    QDir().mkpath(drive.path() + "/VELKO");
    // The menu_isolinux file does not exist, and the one free item has a kernel but no
    // item_append.
    WriteWholeFile(app.path() + "/CFG/extra.ini",
                   "[Extra]\nmenu_isolinux=/nowhere/a.cfg\n[Item_Menu_0]\nitem_name=Only\nitem_kernel=/k\n");
    // The item's kernel is laid on the drive so that the item is kept.
    WriteWholeFile(drive.path() + "/k", "kernel");
    MenuContext ctx = MakeRebuildContext(app.Context(), drive.path());
    ASSERT_TRUE(WriteCategoryMenu(ctx, "Linux", "QEB_LNX.xml").ok());
    // Free items go into the Extra menu only, and the ExtraMenu folder is not made for any other
    // category.
    EXPECT_FALSE(ReadLinesOf(drive.path() + "/VELKO/linux.cfg").contains("label Boot from Only"));
    EXPECT_FALSE(QFileInfo::exists(drive.path() + "/ExtraMenu"));
    ASSERT_TRUE(WriteCategoryMenu(ctx, "Extra", "QEB_EXT.xml").ok());
    const QStringList extra = ReadLinesOf(drive.path() + "/VELKO/extra.cfg");
    const qsizetype at = extra.indexOf("label Boot from Only");
    ASSERT_GT(at, 0);
    // Three lines after the label line comes the kernel line, written in lower case as "kernel".
    EXPECT_EQ(extra[at + 3], "    kernel /k");
    EXPECT_EQ(extra[at + 4], "#"); // empty append: straight to "#"
    // ExtraMenu is created even though its only menu file is missing.
    EXPECT_TRUE(QFileInfo(drive.path() + "/ExtraMenu").isDir());
}

TEST(CategoryMenu, AutomenuAndWindowsSubmenuPerTwin)
{
    TempProgramFolder app;
    QTemporaryDir drive;
    // This record is never read: an ISO job takes its entries from the list it is given.
    WriteWholeFile(drive.path() + "/VELKO/software.xml",
                   Record("<software ID='s-win-Ins-0001-01' Der='W_DER_TIVANEL'><nameXML>QEB_WIN.xml</nameXML>"
                          "<PathMenuUSB>KERNEL /a|p1</PathMenuUSB></software>"));
    // Two values of one qualifying entry: the rebuild reads the first record
    // line only, so give the catalog entry to an ISO job instead.
    MenuContext iso =
        MakeIsoJobContext(app.Context(), drive.path(),
                          {MakeEntry(
                              {"s-win-x",
                               "W",
                               "QEB_WIN.xml",
                               "h",
                               {{"PathMenuISO", "KERNEL /a|p1"}, {"PathMenuISO", ""}, {"PathMenuISO", "KERNEL /b|p2"}},
                               std::nullopt,
                               "w_der_tivanel"})});
    // The ISO job's root is the drive folder here, so both kernels must exist there for the
    // Default ways to stay.
    for (const char* kernel : {"/a", "/b"})
        WriteWholeFile(drive.path() + kernel, "kernel");
    ASSERT_TRUE(WriteCategoryMenu(iso, "Windows", "QEB_WIN.xml").ok());
    const QStringList lines = ReadLinesOf(drive.path() + "/VELKO/windows.cfg");
    // Of the three values, the empty one is skipped and the other two each open a submenu named
    // after the entry.
    EXPECT_EQ(lines.count("MENU BEGIN W"), 2);
    EXPECT_EQ(lines.count("MENU END"), 2);
    // The default entries stay; the GRUB 0.44 ones (no /boot/grub044 is
    // ever laid) and the memdisk ones (no /boot/.iso here) are left out.
    EXPECT_EQ(lines.count("    APPEND p2"), 1);
    EXPECT_EQ(lines.count("label Boot from W (Default)"), 2);
    EXPECT_EQ(lines.count("label Boot from W (GRUB 0.44)"), 0);
    EXPECT_EQ(lines.count("label Boot from W (memdisk)"), 0);
}

// Entries whose boot files the tree lacks are left out with a reason; the
// back entries and the submenu frame stay.
TEST(CategoryMenu, EntriesWithoutTheirBootFilesAreLeftOutAndSaid)
{
    TempProgramFolder app;
    QTemporaryDir drive;
    const QString root = drive.path() + "/";
    QDir().mkpath(root + "VELKO");
    QDir().mkpath(root + "boot");
    // memdisk and /boot/w7.iso allow the memdisk way; the grub.exe needed by the Default way is
    // not laid.
    for (const char* f : {"memdisk", "vesamenu.c32", "boot/w7.iso", "boot/vmlinuz"})
        WriteWholeFile(root + f, "x");
    QTemporaryDir user;
    const QString lst = user.path() + "/my.menu.lst";
    const QString cfg = user.path() + "/own.cfg";
    WriteWholeFile(lst, "title x\nkernel /x\n");
    WriteWholeFile(cfg, "LABEL x\nKERNEL /memdisk\n");
    // menu_isolinux points to a file that exists, and menu_grub4dos to a GRUB4DOS menu. Item 0's
    // kernel is on the drive and item 1's is not.
    WriteWholeFile(app.path() + "/CFG/extra.ini",
                   ("[Extra]\nmenu_isolinux=" + cfg + "\nmenu_grub4dos=" + lst +
                    "\n[Item_Menu_0]\nitem_name=Here\nitem_kernel=/boot/vmlinuz\n"
                    "[Item_Menu_1]\nitem_name=Gone\nitem_kernel=/nowhere/vmlinuz\nitem_append=APPEND initrd=/x\n")
                       .toUtf8());
    QStringList reports;
    MenuContext iso = MakeIsoJobContext(app.Context(), drive.path(),
                                        {MakeEntry({"s-win-x",
                                                    "W",
                                                    "QEB_WIN.xml",
                                                    "h",
                                                    {{"PathMenuISO", "KERNEL /boot/grub/grub.exe|--cfg=x"}},
                                                    std::nullopt,
                                                    "w_der_tivanel",
                                                    false,
                                                    "iso|usb",
                                                    "w7"})});
    iso.callbacks.report = [&](const QString& t) { reports << t; };
    ASSERT_TRUE(WriteCategoryMenu(iso, "Windows", "QEB_WIN.xml").ok());
    ASSERT_TRUE(WriteCategoryMenu(iso, "Extra", "QEB_EXT.xml").ok());
    const QStringList win = ReadLinesOf(root + "VELKO/windows.cfg");
    EXPECT_TRUE(win.contains("label Boot from W (memdisk)"));
    EXPECT_FALSE(win.contains("label Boot from W (Default)"));
    EXPECT_FALSE(win.contains("label Boot from W (GRUB 0.44)"));
    // Four ways back: the two of the category menu plus two inside the submenu that stays.
    EXPECT_EQ(win.count("label <==Back"), 4);
    const QStringList extra = ReadLinesOf(root + "VELKO/extra.cfg");
    EXPECT_TRUE(extra.contains("label Boot from Here"));
    EXPECT_FALSE(extra.contains("label Boot from Gone"));
    // The user's syslinux menu is copied into ExtraMenu and chained by its file name.
    EXPECT_TRUE(extra.contains("    APPEND /ExtraMenu/own.cfg"));
    EXPECT_FALSE(extra.join('\n').contains("my.menu"));
    EXPECT_FALSE(QFileInfo::exists(root + "ExtraMenu/my.menu.lst"));
    // The Windows ways are reported first, then, from the Extra menu, the GRUB4DOS menu file and
    // then the item whose kernel is missing.
    EXPECT_EQ(reports,
              (QStringList{"Menu entry \"W (Default)\" left out: it needs GRUB4DOS (/boot/grub/grub.exe), which this "
                           "program does not ship",
                           "Menu entry \"W (GRUB 0.44)\" left out: this program does not ship GRUB 0.44",
                           "Menu entry \"Boot from my.menu\" left out: this program does not ship GRUB4DOS, and a "
                           "syslinux menu cannot read a GRUB4DOS menu (" +
                               lst + ")",
                           "Menu entry \"Gone\" left out: /nowhere/vmlinuz is not on the drive or in the image"}));
}

// A record line without a kernel line (a Windows entry of the boot-tool kind
// whose base-entry name an older record did not keep, so its line reads as
// a normal entry) is left out and said, by the entry's name, on every road
// that reads the record.
// The sub-menu's ways find their files on the drive also when the job writes
// its menus into the staging folder.
TEST(CategoryMenu, ALineWithoutAKernelIsLeftOutOnEveryRoadOfTheRecord)
{
    TempProgramFolder app;
    QTemporaryDir drive, staging;
    // Both items carry the same line: w-old has an empty Der and is read as a normal entry, while
    // w-new goes through the submenu path.
    const QByteArray line = "<nameXML>QEB_WIN.xml</nameXML>"
                            "<PathMenuUSB>KERNEL /boot/grub/grub.exe|--config-file=/w/menu.lst</PathMenuUSB>";
    WriteWholeFile(drive.path() + "/VELKO/software.xml",
                   Record("<software ID='w-old' Der=''>" + line + "</software>" +
                          "<software ID='w-new' Der='W_DER_tivanel'>" + line + "</software>"));
    // The memdisk way of w-new needs /boot/w.iso (from nomeSoftware "w") and /memdisk, both laid
    // on the drive only.
    WriteWholeFile(drive.path() + "/boot/w.iso", "an earlier build's image");
    WriteWholeFile(drive.path() + "/memdisk", "m");
    QDir().mkpath(staging.path() + "/VELKO");
    MenuCatalogs catalogs;
    catalogs.WIN =
        {MakeEntry({.id = "w-old", .name = "Old", .catalogFile = "QEB_WIN.xml", .help = "h"}),
         MakeEntry({.id = "w-new", .name = "New", .catalogFile = "QEB_WIN.xml", .help = "h", .nomeSoftware = "w"})};
    // On the staging road menus are read from staging, while the boot-file checks still look on
    // the drive.
    struct Road {
        const char* name;
        MenuContext ctx;
        QString root;
    } roads[] = {{"rebuild", MakeRebuildContext(app.Context(), drive.path()), drive.path()},
                 {"direct", MakeUsbJobContext(app.Context(), drive.path(), staging.path(), true), drive.path()},
                 {"staging", MakeUsbJobContext(app.Context(), drive.path(), staging.path(), false), staging.path()}};
    for (Road& road : roads) {
        SCOPED_TRACE(road.name);
        QStringList reports;
        road.ctx.catalogs = catalogs;
        road.ctx.callbacks.report = [&](const QString& t) { reports << t; };
        ASSERT_TRUE(WriteCategoryMenu(road.ctx, "Windows", "QEB_WIN.xml").ok());
        const QStringList win = ReadLinesOf(road.root + "/VELKO/windows.cfg");
        EXPECT_FALSE(win.join('\n').contains("grub.exe")) << Joined(win);
        // The memdisk way stays on every road, including the staging road, where the image exists
        // only on the drive.
        EXPECT_TRUE(win.contains("     INITRD /boot/w.iso")) << Joined(win);
        // The old record's line is named by its entry, not by the kernel line
        // that stands where a normal entry has its label.
        EXPECT_EQ(reports, (QStringList{"Menu entry \"Old\" left out: the entry has no kernel line and would boot "
                                        "nothing",
                                        "Menu entry \"New (Default)\" left out: it needs GRUB4DOS "
                                        "(/boot/grub/grub.exe), which this program does not ship",
                                        "Menu entry \"New (GRUB 0.44)\" left out: this program does not ship GRUB "
                                        "0.44"}))
            << Joined(reports);
    }
}

// Report lines name an entry left out by the name the drive record keeps
// for it, else by the catalog's, else by its ID; a sub-menu's ways by that
// name and the way. A sub-menu whose ways are all left out goes, said once.
TEST(CategoryMenu, ALeftOutEntryIsNamedByTheRecordThenTheCatalogThenItsId)
{
    TempProgramFolder app;
    QTemporaryDir drive;
    const QByteArray line = "<nameXML>QEB_WIN.xml</nameXML>"
                            "<PathMenuUSB>KERNEL /boot/grub/grub.exe|--config-file=/w/menu.lst</PathMenuUSB>";
    // w-a has a recorded name, w-b's name is blank, w-c has no name element, and w-d is a submenu
    // with a recorded name.
    WriteWholeFile(drive.path() + "/VELKO/software.xml",
                   Record("<software ID='w-a' Der=''><name>Recorded A</name>" + line + "</software>" +
                          "<software ID='w-b' Der=''><name> </name>" + line + "</software>" +
                          "<software ID='w-c' Der=''>" + line + "</software>" +
                          "<software ID='w-d' Der='W_DER_tivanel'><name>Recorded D</name>" + line + "</software>"));
    MenuCatalogs catalogs;
    // w-c's catalog name is empty, so its report has to fall back to its ID.
    for (const auto& [id, name] : {std::pair{"w-a", "Catalog A"}, std::pair{"w-b", "Catalog B"}, std::pair{"w-c", ""},
                                   std::pair{"w-d", "Catalog D"}})
        catalogs.WIN << MakeEntry({.id = id, .name = name, .catalogFile = "QEB_WIN.xml", .help = "h"});
    MenuContext ctx = MakeRebuildContext(app.Context(), drive.path());
    ctx.catalogs = catalogs;
    QStringList reports;
    ctx.callbacks.report = [&](const QString& t) { reports << t; };
    const MenuResult r = WriteCategoryMenu(ctx, "Windows", "QEB_WIN.xml");
    // Nothing in the menu can boot, so it is listed as leading nowhere.
    EXPECT_EQ(r.leadsNowhere, QStringList({drive.path() + "/VELKO/windows.cfg"}));
    const QString noKernel = "\" left out: the entry has no kernel line and would boot nothing";
    // A blank recorded name falls through to the catalog's name. w-d's ways are named with the way
    // in parentheses, and memdisk is missing here, so all three of its ways go and a final line
    // says so.
    EXPECT_EQ(reports, (QStringList{"Menu entry \"Recorded A" + noKernel, "Menu entry \"Catalog B" + noKernel,
                                    "Menu entry \"w-c" + noKernel,
                                    "Menu entry \"Recorded D (memdisk)\" left out: /memdisk is not on the drive or "
                                    "in the image",
                                    "Menu entry \"Recorded D (Default)\" left out: it needs GRUB4DOS "
                                    "(/boot/grub/grub.exe), which this program does not ship",
                                    "Menu entry \"Recorded D (GRUB 0.44)\" left out: this program does not ship GRUB "
                                    "0.44",
                                    "Menu entry \"Recorded D\" left out: none of the ways of its sub-menu can boot"}))
        << Joined(reports);
}

// A Windows sub-menu whose every way lacks what it needs is left out with
// its line, on the drive (rebuilt, built directly, built through the
// staging folder) and in an image; the report says so once. When nothing
// else is in the Windows menu, that menu is still written whole but the
// main menu leaves out its line; another entry that boots keeps it.
TEST(SyslinuxMenu, ASubMenuWithoutAWayIsLeftOutWithItsLineOnEveryRoad)
{
    const QString winLine = "KERNEL /boot/grub/grub.exe|--config-file=/w/menu.lst";
    const QString peLine = "PE|KERNEL /memdisk|initrd=/boot/pe.iso iso";
    const QString liveLine = "Live|KERNEL /live/vmlinuz|boot=live";
    // Run once with the Windows submenu alone in its menu, and once with a PE entry that can boot
    // beside it.
    for (const bool otherWindowsEntry : {false, true}) {
        SCOPED_TRACE(otherWindowsEntry ? "with another Windows entry" : "alone in the Windows menu");
        for (const char* road : kRoads) {
            SCOPED_TRACE(road);
            RoadFolders folders;
            const QString drive = folders.drive.path();
            // This line needs GRUB4DOS and no /boot/w.iso is laid, so every way of the submenu
            // fails.
            const QByteArray item =
                "<software ID='w' Der='W_DER_tivanel'><name>Win</name><nameXML>QEB_WIN.xml</nameXML>"
                "<PathMenuUSB>" +
                winLine.toUtf8() + "</PathMenuUSB></software>";
            // The PE line needs only /memdisk, but it is never laid either. It still keeps the
            // Windows line in the main menu.
            const QByteArray pe = "<software ID='s-win-PE2-0100-02' Der='PE_DER_tivanel'><nameXML>QEB_WIN.xml"
                                  "</nameXML><PathMenuUSB>" +
                                  peLine.toUtf8() + "</PathMenuUSB></software>";
            // The Linux entry keeps the main menu from being empty on every road.
            const QByteArray live = "<software ID='l' Der=''><nameXML>QEB_LNX.xml</nameXML><PathMenuUSB>" +
                                    liveLine.toUtf8() + "</PathMenuUSB></software>";
            WriteWholeFile(drive + "/VELKO/software.xml",
                           Record(item + (otherWindowsEntry ? pe : QByteArray()) + live));
            MenuCatalogs catalogs;
            catalogs.WIN << WinEntry(winLine);
            catalogs.WIN << MakeEntry({.id = "s-win-PE2-0100-02",
                                       .name = "PE",
                                       .catalogFile = "QEB_WIN.xml",
                                       .help = "h",
                                       .rules = {{"PathMenuISO", peLine}},
                                       .derivata = "PE_DER_tivanel"});
            catalogs.LNX << MakeEntry({.id = "l",
                                       .name = "Live",
                                       .catalogFile = "QEB_LNX.xml",
                                       .help = "h",
                                       .rules = {{"PathMenuISO", liveLine}}});
            // The image road reads this list; the other roads read the record written above.
            SoftwareList image{catalogs.WIN[0], catalogs.LNX[0]};
            if (otherWindowsEntry)
                image << catalogs.WIN[1];
            MenuContext ctx = folders.Context(road, image);
            ctx.catalogs = catalogs;
            QStringList reports;
            ctx.callbacks.report = [&](const QString& t) { reports << t; };
            ASSERT_TRUE(WriteSyslinuxMenu(ctx).ok());

            // The main menu file is isolinux.cfg in an image and syslinux.cfg on a drive, both
            // directly under ctx.root.
            const QStringList main = ReadLinesOf(ctx.root + (ctx.IsIso() ? "isolinux.cfg" : "syslinux.cfg"));
            EXPECT_TRUE(main.contains("    APPEND /VELKO/linux.cfg")) << Joined(main);
            // The Windows line appears in the main menu only when the PE entry is there to boot.
            EXPECT_EQ(main.contains("    APPEND /VELKO/windows.cfg"), otherWindowsEntry) << Joined(main);
            const QStringList lines = ReadLinesOf(ctx.root + "VELKO/windows.cfg");
            EXPECT_TRUE(lines.contains("MENU LABEL Windows:")) << Joined(lines);
            // windows.cfg is still written whole, with its two ways back and the closing line.
            EXPECT_EQ(lines.count("label <==Back"), 2) << Joined(lines);
            EXPECT_EQ(lines.value(lines.size() - 1), SyslinuxClosingLine) << Joined(lines);
            EXPECT_EQ(lines.contains("menu label Boot from ^PE"), otherWindowsEntry) << Joined(lines);
            EXPECT_FALSE(lines.join('\n').contains("MENU BEGIN")) << Joined(lines);
            // The submenu's removal is reported once, not once per way.
            EXPECT_EQ(reports.count("Menu entry \"Win\" left out: none of the ways of its sub-menu can boot"), 1)
                << Joined(reports);
        }
    }
}

// A line that starts GRUB4DOS stays where the user put its loader (on the
// drive, or in the image's tree) and is left out and named once where it
// is not, on every road: a catalog entry's line, the GRUB4DOS way of a
// Windows sub-menu, and a free Extra item saved with the item editor's
// defaults (kernel /boot/grub.exe).
TEST(SyslinuxMenu, AGrub4dosLineStaysWhereItsLoaderIs)
{
    // A Utility line whose kernel is GRUB4DOS's /boot/grub/grub.exe.
    const QString toolLine = "G4D|KERNEL /boot/grub/grub.exe|--config-file=/menu.lst";
    const QString winLine = "KERNEL /boot/grub/grub.exe|--config-file=/w/menu.lst";
    const QString needs = "\" left out: it needs GRUB4DOS (%1), which this program does not ship";
    for (const bool loaderThere : {true, false}) {
        SCOPED_TRACE(loaderThere ? "the loaders there" : "no loader");
        for (const char* road : kRoads) {
            SCOPED_TRACE(road);
            RoadFolders folders;
            const QString drive = folders.drive.path(), staging = folders.staging.path();
            WriteWholeFile(drive + "/VELKO/software.xml",
                           Record("<software ID='g' Der=''><nameXML>QEB_UTI.xml</nameXML><PathMenuUSB>" +
                                  toolLine.toUtf8() +
                                  "</PathMenuUSB></software><software ID='w' Der='W_DER_tivanel'><name>Win</name>"
                                  "<nameXML>QEB_WIN.xml</nameXML><PathMenuUSB>" +
                                  winLine.toUtf8() + "</PathMenuUSB></software>"));
            // The free item uses /boot/grub.exe, a different path from the catalog lines, so each
            // loader is checked on its own.
            WriteWholeFile(folders.app.path() + "/CFG/extra.ini",
                           "[Item_Menu_0]\nitem_name=Grub4dos default\nitem_kernel=/boot/grub.exe\n"
                           "item_append=APPEND --config-file=\"configfile /menu.lst\"\n");
            MenuCatalogs catalogs;
            catalogs.UTI << MakeEntry({.id = "g",
                                       .name = "Tool",
                                       .catalogFile = "QEB_UTI.xml",
                                       .help = "h",
                                       .rules = {{"PathMenuISO", toolLine}}});
            catalogs.WIN << WinEntry(winLine);
            MenuContext ctx = folders.Context(road, {catalogs.UTI[0], catalogs.WIN[0]});
            ctx.catalogs = catalogs;
            // Through the staging folder the drive keeps what the user put there.
            if (loaderThere)
                for (const char* f : {"boot/grub/grub.exe", "boot/grub.exe"})
                    WriteWholeFile((ctx.IsIso() ? staging : drive) + "/" + f, "the user's GRUB4DOS");
            QStringList reports;
            ctx.callbacks.report = [&](const QString& t) { reports << t; };
            // Each category is written on its own, so one menu's result cannot hide another's.
            for (const char* category : {"Utility", "Windows", "Extra"})
                ASSERT_TRUE(WriteCategoryMenu(ctx, category, CategoryCatalogFile(category)).ok());

            const QString utility = ReadLinesOf(ctx.root + "VELKO/utility.cfg").join('\n');
            const QString windows = ReadLinesOf(ctx.root + "VELKO/windows.cfg").join('\n');
            const QStringList extra = ReadLinesOf(ctx.root + "VELKO/extra.cfg");
            // The Utility line, the Default way and the free item stay exactly when their loader
            // is present.
            EXPECT_EQ(utility.contains("KERNEL /boot/grub/grub.exe"), loaderThere) << utility.toStdString();
            EXPECT_EQ(windows.contains("Win (Default)\n"), loaderThere) << windows.toStdString();
            EXPECT_EQ(windows.contains("KERNEL /boot/grub/grub.exe"), loaderThere) << windows.toStdString();
            EXPECT_EQ(extra.contains("menu label Boot from ^Grub4dos default"), loaderThere) << Joined(extra);
            EXPECT_EQ(extra.contains("    kernel /boot/grub.exe"), loaderThere) << Joined(extra);
            const QStringList leftOut{"Menu entry \"Tool" + needs.arg("/boot/grub/grub.exe"),
                                      "Menu entry \"Win (Default)" + needs.arg("/boot/grub/grub.exe"),
                                      "Menu entry \"Grub4dos default" + needs.arg("/boot/grub.exe")};
            // Without loaders there are three GRUB4DOS lines, each naming its own loader path;
            // with loaders there are none.
            EXPECT_EQ(reports.filter("GRUB4DOS"), loaderThere ? QStringList() : leftOut) << Joined(reports);
        }
    }
}
