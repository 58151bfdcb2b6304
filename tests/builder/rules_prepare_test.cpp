/*
 * Table tests of PrepareRule. It turns a rule's name and "|"-separated value into a PreparedRule:
 * the name it runs under, its number among the known rules (-1 when unknown), whether it runs, and
 * its arguments after splitting, path normalisation and placeholder filling. Further tests cover
 * values with too few fields, which throw RuleFault, and NormalisePath's single left-to-right
 * pass. Others check that ExecuteRule returns true for rows that do nothing, that its menu
 * conversions run below the build root, and that RuleContext's accessors throw until the mode and
 * program folder are set.
 */
#include "builder_testutil.h"

namespace {
// One table row: the rule as written in the catalog, the job and entry state it depends on, and
// the PreparedRule expected back. what is printed when an expectation fails.
struct PrepCase {
    const char* what;
    const char* name;
    const char* value;
    bool persistence;        // the job's flag
    const char* persistSize; // the entry's size
    const char* expectName;
    // The rule's number among the known rules, or -1 when the name is not known.
    int expectIndex;
    bool expectRuns;
    // The arguments after preparation. They are compared only when expectRuns is true.
    QStringList expectArgs;
};

// The name and ISO file name contain spaces, and the tests expect them inserted unchanged. IsoPath
// ends in "/", so joining it to a file name gives /isos/x.txt with no doubled slash.
Software TestEntry()
{
    Software e;
    e.Name = "My Live";
    e.IsoPath = "/isos/";
    e.IsoFileName = "live image.iso";
    e.PersistenceOverwrite = true;
    return e;
}

class PrepareRuleTable : public ::testing::TestWithParam<PrepCase> {};

// Each row goes through PrepareRule once on a fresh job and entry. Only the persistence flag and
// the entry's PersistenceSize vary between rows.
TEST_P(PrepareRuleTable, PreparesAsTheLanguageSays)
{
    const PrepCase& c = GetParam();
    // These values fill placeholders: ValoreDevice and ValoreIdentifier go into EseguiBatch
    // command lines, and Uuid goes into the overlay name. EfiMenu with fat32 lets MenuEuristico
    // run.
    RuleContext job;
    job.TempFolder = "/stage";
    job.Persistence = c.persistence;
    job.Uuid = "1234-ABCD";
    job.ValoreDevice = "partition=C:";
    job.ValoreIdentifier = "{abc}";
    job.EfiMenu = true;
    job.FileSystem = "fat32";
    Software e = TestEntry();
    e.PersistenceSize = c.persistSize;
    const PreparedRule r = PrepareRule(job, e, c.name, c.value);
    EXPECT_EQ(r.name, c.expectName) << c.what;
    EXPECT_EQ(r.index, c.expectIndex) << c.what;
    EXPECT_EQ(r.runs, c.expectRuns) << c.what;
    // Arguments of a rule that does not run are not checked, because such rows expect an empty
    // list that PrepareRule need not produce.
    if (c.expectRuns) {
        EXPECT_EQ(r.args, c.expectArgs) << c.what;
    }
}

// Examples from the table. TestoDaSostPer becomes TestoDaSost (index 1) only with both persistence
// and a size; otherwise it keeps its name and does not run. Disabled CreaPersistenza is renamed
// _CreaPersistenza. With overlay, it gets "-VELKO-1234-ABCD" appended and 512 inserted before its
// fields. Extract with four fields drops the sub-folder, but with three fields keeps it. The ISO
// path is always prepended. A non-numeric AggiungiTesto line becomes "-1".
INSTANTIATE_TEST_SUITE_P(
    Rules, PrepareRuleTable,
    ::testing::Values(
        // renames
        PrepCase{"TestoDaSostPer runs as TestoDaSost with persistence",
                 "TestoDaSostPer",
                 "a.cfg|b.cfg|x|y",
                 true,
                 "512",
                 "TestoDaSost",
                 1,
                 true,
                 {"a.cfg", "b.cfg", "x", "y"}},
        PrepCase{"TestoDaSostPer keeps its name without persistence",
                 "TestoDaSostPer",
                 "a|b|c|d",
                 false,
                 "512",
                 "TestoDaSostPer",
                 -1,
                 false,
                 {}},
        PrepCase{"TestoDaSostPer keeps its name without a size",
                 "TestoDaSostPer",
                 "a|b|c|d",
                 true,
                 "",
                 "TestoDaSostPer",
                 -1,
                 false,
                 {}},
        PrepCase{"CreaPersistenza off without persistence",
                 "CreaPersistenza",
                 "p.dat|1|1",
                 false,
                 "512",
                 "_CreaPersistenza",
                 -1,
                 false,
                 {}},
        PrepCase{"CreaPersistenza with overlay gets the UUID",
                 "CreaPersistenza",
                 "casper-rw-overlay|1|1",
                 true,
                 "512",
                 "CreaPersistenza",
                 26,
                 true,
                 {"casper-rw-overlay-VELKO-1234-ABCD", "512", "1", "1", "1"}},
        PrepCase{"EseguiBatch1 runs as EseguiBatch",
                 "EseguiBatch1",
                 "w|bcdedit.exe|bcdedit.exe /store BCD /set ValoreDevice ValoreIdentifier",
                 false,
                 "",
                 "EseguiBatch",
                 13,
                 true,
                 {"w", "bcdedit.exe", "bcdedit.exe /store BCD /set partition=C: {abc}", ""}},
        PrepCase{"EseguiBatch2 runs as EseguiBatch",
                 "EseguiBatch2",
                 "w|gsar.exe|gsar.exe -s a|out",
                 false,
                 "",
                 "EseguiBatch",
                 13,
                 true,
                 {"w", "gsar.exe", "gsar.exe -s a", "out"}},
        PrepCase{"lower-case eseguibatch1 is not renamed and not known",
                 "eseguibatch1",
                 "w|t|c",
                 false,
                 "",
                 "eseguibatch1",
                 -1,
                 false,
                 {}},
        // normalisation and its exceptions
        PrepCase{"FileCopy gets single forward slashes",
                 "FileCopy",
                 "boot\\\\isolinux//a.cfg|x//y\\b.cfg",
                 false,
                 "",
                 "FileCopy",
                 2,
                 true,
                 {"boot/isolinux/a.cfg", "x/y/b.cfg"}},
        PrepCase{"ScriviIni keeps backslashes of fields 2 to 4",
                 "ScriviIni",
                 "dir\\a.ini|Sec\\x|Key\\y|C:\\val",
                 false,
                 "",
                 "ScriviIni",
                 17,
                 true,
                 {"dir/a.ini", "Sec\\x", "Key\\y", "C:\\val"}},
        PrepCase{"CercaVolume normalises only field 1",
                 "CercaVolume",
                 "boot\\*.cfg|label=|NEW\\X",
                 false,
                 "",
                 "CercaVolume",
                 7,
                 true,
                 {"boot/*.cfg", "label=", "NEW\\X"}},
        // field splits
        PrepCase{"a | at the start or the end gives no empty field",
                 "FileCopy",
                 "|a.cfg|b.cfg|",
                 false,
                 "",
                 "FileCopy",
                 2,
                 true,
                 {"a.cfg", "b.cfg"}},
        PrepCase{"one field and a trailing | use no sub-folder",
                 "CopyFilesDaCartellaISO",
                 "x.txt|",
                 false,
                 "",
                 "CopyFilesDaCartellaISO",
                 11,
                 true,
                 {"/isos/x.txt", ""}},
        PrepCase{"DirCreate takes the whole value", "DirCreate", "a\\b/c", false, "", "DirCreate", 3, true, {"a/b/c"}},
        PrepCase{"a quoted | does not split", "FileCopy", "'a|b'|c", false, "", "FileCopy", 2, true, {"'a|b'", "c"}},
        PrepCase{"Extract with four fields uses no sub-folder",
                 "Extract",
                 "x|live|sub|extra",
                 false,
                 "",
                 "Extract",
                 0,
                 true,
                 {"/isos/live image.iso", "x", "live", ""}},
        PrepCase{"Extract with three fields uses its sub-folder",
                 "Extract",
                 "x|live casper|sub",
                 false,
                 "",
                 "Extract",
                 0,
                 true,
                 {"/isos/live image.iso", "x", "live casper", "sub"}},
        PrepCase{"CopyFilesDaCartellaISO with three fields uses no sub-folder",
                 "CopyFilesDaCartellaISO",
                 "extra.txt|sub/|more",
                 false,
                 "",
                 "CopyFilesDaCartellaISO",
                 11,
                 true,
                 {"/isos/extra.txt", ""}},
        PrepCase{"CopyFilesDaCartellaISO NomeFileISO selects the ISO",
                 "CopyFilesDaCartellaISO",
                 "NomeFileISO|sub/",
                 false,
                 "",
                 "CopyFilesDaCartellaISO",
                 11,
                 true,
                 {"/isos/live image.iso", "sub/"}},
        PrepCase{"CopyFilesDaCartellaISO nomefileiso is a file name",
                 "CopyFilesDaCartellaISO",
                 "nomefileiso|sub/",
                 false,
                 "",
                 "CopyFilesDaCartellaISO",
                 11,
                 true,
                 {"/isos/nomefileiso", "sub/"}},
        PrepCase{"IsoHybrid gets its number and passes two fields",
                 "IsoHybrid",
                 "x|*.iso",
                 false,
                 "",
                 "IsoHybrid",
                 10,
                 true,
                 {"x", "*.iso"}},
        PrepCase{"ExtractFromFile is filled up to four",
                 "ExtractFromFile",
                 "Path_USB/a.img|e|f",
                 false,
                 "",
                 "ExtractFromFile",
                 6,
                 true,
                 {"Path_USB/a.img", "e", "f", ""}},
        // placeholders
        PrepCase{"TestoDaSost placeholders",
                 "TestoDaSost",
                 "d/NomeFileISO.cfg|d/out.cfg|nomesoftware|NOMEFILEISO",
                 false,
                 "",
                 "TestoDaSost",
                 1,
                 true,
                 {"d/live image.iso.cfg", "d/out.cfg", "My Live", "live image.iso"}},
        PrepCase{"FileRemove NomeFileIso",
                 "FileRemove",
                 "dir/NOMEFILEISO",
                 false,
                 "",
                 "FileRemove",
                 16,
                 true,
                 {"dir/live image.iso"}},
        PrepCase{"AggiungiTesto number and placeholder",
                 "AggiungiTesto",
                 "g.cfg|3|loopback NomeFileISO",
                 false,
                 "",
                 "AggiungiTesto",
                 20,
                 true,
                 {"g.cfg", "3", "loopback live image.iso"}},
        PrepCase{"AggiungiTesto line that is no number",
                 "AggiungiTesto",
                 "g.cfg|three|x",
                 false,
                 "",
                 "AggiungiTesto",
                 20,
                 true,
                 {"g.cfg", "-1", "x"}},
        // lookup
        PrepCase{"names are looked up without case", "fileCOPY", "a|b", false, "", "fileCOPY", 2, true, {"a", "b"}},
        PrepCase{"an unknown name does nothing", "Uninstall", "folder", false, "", "Uninstall", -1, false, {}},
        PrepCase{"PreparaMiniISO does nothing", "PreparaMiniISO", "x", false, "", "PreparaMiniISO", 19, false, {}},
        PrepCase{"MiniIsoXP does nothing", "MiniIsoXP", "", false, "", "MiniIsoXP", 23, false, {}},
        PrepCase{"MenuEuristico runs with EFI on FAT32",
                 "MenuEuristico",
                 "isolinux/a.cfg|boot/grub/g.cfg",
                 false,
                 "",
                 "MenuEuristico",
                 25,
                 true,
                 {"isolinux/a.cfg", "boot/grub/g.cfg"}}));

// MenuEuristico needs both an EFI menu and FAT32. The first check fails on ntfs, the second on
// EfiMenu being off.
TEST(PrepareRule, MenuEuristicoSkippedOnNtfsOrWithoutEfi)
{
    Software e = TestEntry();
    RuleContext job;
    job.TempFolder = "/stage";
    job.EfiMenu = true;
    job.FileSystem = "ntfs";
    EXPECT_FALSE(PrepareRule(job, e, "MenuEuristico", "a|b").runs);
    job.FileSystem = "FAT32";
    job.EfiMenu = false;
    EXPECT_FALSE(PrepareRule(job, e, "MenuEuristico", "a|b").runs);
}

TEST(PrepareRule, ShortValuesAreFaults)
{
    Software e = TestEntry();
    RuleContext job;
    job.TempFolder = "/stage";
    job.Persistence = true;
    e.PersistenceSize = "512";
    // Each value has too few fields for its rule. FileRename has none at all, and DirMove has a
    // single field. Each must throw rather than run with missing arguments.
    const QList<QPair<QString, QString>> shortOnes = {{"TestoDaSost", "a|b|c"},   {"Extract", "x"},
                                                      {"CreaPersistenza", "p|1"}, {"FileCopy", "a"},
                                                      {"FileRename", ""},         {"ScriviIni", "a|b|c"},
                                                      {"DeleteINI", "a|b"},       {"AggiungiTesto", "a|1"},
                                                      {"CercaVolume", "a|b"},     {"EseguiBatch", "a|b"},
                                                      {"IsoHybrid", "x"},         {"DirMove", "a"}};
    // Each pair is unpacked into name and value, and the name is printed so a row that did not
    // throw can be told apart.
    for (const auto& [name, value] : shortOnes)
        EXPECT_THROW(PrepareRule(job, e, name, value), RuleFault) << name.toStdString();
}

// NormalisePath turns backslashes into slashes and collapses each pair of slashes found in one
// pass from the left.
TEST(PrepareRule, NormalisePathIsOnePassFromTheLeft)
{
    EXPECT_EQ(NormalisePath("a\\\\b"), "a/b");
    // Three slashes: the first pair becomes one slash and the third is left, giving a//b. With
    // four, two pairs each give one slash, which also gives a//b.
    EXPECT_EQ(NormalisePath("a///b"), "a//b");
    EXPECT_EQ(NormalisePath("a////b"), "a//b");
    EXPECT_EQ(NormalisePath("/x//"), "/x/");
}

// Unknown names, PreparaMiniISO, MiniIsoXP and the disabled _CreaPersistenza all do nothing and
// return true.
TEST(ExecuteRule, UnknownAndEmptyRowsGiveTrue)
{
    JobFixture fx;
    Software e = TestEntry();
    EXPECT_TRUE(ExecuteRule(fx.job, e, "NoSuchRule", "x|y"));
    EXPECT_TRUE(ExecuteRule(fx.job, e, "PreparaMiniISO", "anything"));
    EXPECT_TRUE(ExecuteRule(fx.job, e, "MiniIsoXP", ""));
    EXPECT_TRUE(ExecuteRule(fx.job, e, "_CreaPersistenza", "a|1|1"));
}

TEST(ExecuteRule, MenuConversionsRunBelowTheBuildRoot)
{
    JobFixture fx;
    fx.job.EfiMenu = true;
    Software e = TestEntry();
    WriteWholeFile(fx.Root() + "live/isolinux.cfg",
                   "label live\nmenu label ^Start\nkernel /live/vmlinuz\nappend boot=live initrd=/live/initrd.img\n");
    // The isolinux label's kernel and append line become a grub "linux" line carrying the append
    // options, and initrd= becomes a separate initrd line.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "MenuEuristico", "live/isolinux.cfg|live/grub.cfg"));
    const QString grub = QString::fromUtf8(ReadWholeFile(fx.Root() + "live/grub.cfg"));
    EXPECT_TRUE(grub.contains("linux /live/vmlinuz boot=live")) << grub.toStdString();
    EXPECT_TRUE(grub.contains("initrd /live/initrd.img"));

    WriteWholeFile(fx.Root() + "boot/grub/grub.cfg",
                   "menuentry \"Live\" {\n  linux /live/vmlinuz boot=live quiet\n  initrd /live/initrd.img\n}\n");
    // The grub menuentry is converted back into a syslinux file that names the same kernel path.
    // The test checks it without regard to case.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "MenuGrub2ToSyslinux", "boot/grub/grub.cfg|live/live.cfg"));
    const QString sys = QString::fromUtf8(ReadWholeFile(fx.Root() + "live/live.cfg"));
    EXPECT_TRUE(sys.contains("/live/vmlinuz", Qt::CaseInsensitive)) << sys.toStdString();

    // Neither conversion writes outside the build root.
    ExecuteRule(fx.job, e, "MenuGrub2ToSyslinux", "boot/grub/grub.cfg|../outside/x.cfg");
    EXPECT_FALSE(QFile::exists(fx.outside + "/x.cfg"));
    EXPECT_FALSE(fx.ErrorLog().contains("not available"));
}
} // namespace

// Mode, AppFolder and SevenZipProgram throw RuleFault while JobMode or Program.appDir are empty.
// SevenZipProgram is appDir plus /7z unless Program.sevenZip is set.
TEST(RuleContext, ModeAndProgramFolderMustBeGiven)
{
    RuleContext job;
    EXPECT_THROW(job.Mode(), RuleFault);
    EXPECT_THROW(job.AppFolder(), RuleFault);
    EXPECT_THROW(job.SevenZipProgram(), RuleFault);
    job.JobMode = "ISO";
    job.Program.appDir = "/opt/velko";
    EXPECT_EQ(job.Mode(), "ISO");
    EXPECT_EQ(job.AppFolder(), "/opt/velko");
    EXPECT_EQ(job.SevenZipProgram(), "/opt/velko/7z");
    job.Program.sevenZip = "/usr/lib/p7zip/7z";
    EXPECT_EQ(job.SevenZipProgram(), "/usr/lib/p7zip/7z");

    // A rule that reads the program folder ends as a fault, not in some other folder.
    JobFixture fx;
    // An empty ProgramContext makes BuildAutoExtraItem throw, because the program folder is needed
    // for the tool.iso item.
    fx.job.Program = ProgramContext{};
    EXPECT_THROW(BuildAutoExtraItem(fx.job, fx.isoFolder + "/tool.iso"), RuleFault);
    fx.job.Program = fx.app.Context();
    // With JobMode cleared, MenuEuristico throws, and grub.cfg is checked afterwards to be absent.
    fx.job.JobMode.clear();
    fx.job.EfiMenu = true;
    WriteWholeFile(fx.Root() + "live/isolinux.cfg", "label live\nkernel /live/vmlinuz\n");
    Software e = TestEntry();
    EXPECT_THROW(ExecuteRule(fx.job, e, "MenuEuristico", "live/isolinux.cfg|live/grub.cfg"), RuleFault);
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "live/grub.cfg"));
}
