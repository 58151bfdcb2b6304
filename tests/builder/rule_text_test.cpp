/*
 * Tests the text-editing rules on files under a fixture's build root: replacing text in one file
 * or in every file a single-star pattern matches, inserting lines before a line number, and
 * setting or blanking ini keys. Each test writes a file, runs the rule and compares the bytes read
 * back, so line endings and byte handling are checked along with the edit. The last test runs the
 * same rules through ExecuteRule by their rule names, with backslashes and doubled slashes in
 * paths and NomeFileISO standing for the entry's ISO file name.
 */
#include "builder_testutil.h"

namespace {
TEST(ReplaceTextInFile, ReplacesWithoutCaseAndSplitsAtCrlfMarker)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "boot/grub.cfg", "menuentry \"Live\" {\r\n  linux /LIVE/vmlinuz boot=live\r\n}\r\n");
    // The search ignores case, so "/live/" replaces "/LIVE/"; the CRLF endings come back as plain
    // LF.
    ReplaceTextInFile(fx.job, "boot/grub.cfg", "boot/grub.cfg", "/live/", "/distro/live/");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "boot/grub.cfg"),
              "menuentry \"Live\" {\n  linux /distro/live/vmlinuz boot=live\n}\n");
    // -VIRGOLETTE- stands for a double quote in both search and replacement, and @crlf starts a
    // new line; the spaces around the marker are gone in the result. The source is the file the
    // first call rewrote.
    ReplaceTextInFile(fx.job, "boot/grub.cfg", "boot/out.cfg", "-VIRGOLETTE-Live-VIRGOLETTE-",
                      "-VIRGOLETTE-Live A-VIRGOLETTE- { @crlf echo hi");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "boot/out.cfg"),
              "menuentry \"Live A\" {\necho hi {\n  linux /distro/live/vmlinuz boot=live\n}\n");
}

TEST(ReplaceTextInFile, KeepsBytesThatAreNotUtf8)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "a.cfg", "caf\xe9 OLD\n");
    // The lone 0xe9 byte is not valid UTF-8, yet it survives the rewrite unchanged beside the
    // UTF-8 replacement.
    ReplaceTextInFile(fx.job, "a.cfg", "a.cfg", "old", "n\xc3\xa9w");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "a.cfg"), "caf\xe9 n\xc3\xa9w\n");
}

TEST(ReplaceTextInFile, MissingSourceAndMissingLevels)
{
    JobFixture fx;
    // A missing source is logged, not thrown, and no destination appears.
    ReplaceTextInFile(fx.job, "nothere.cfg", "x.cfg", "a", "b");
    EXPECT_TRUE(fx.ErrorLog().contains("Replace Text: File " + fx.Root() + "nothere.cfg not found"));
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "x.cfg"));
    WriteWholeFile(fx.Root() + "a.cfg", "text\n");
    // One missing level is made ...
    ReplaceTextInFile(fx.job, "a.cfg", "new/a.cfg", "text", "done");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "new/a.cfg"), "done\n");
    // ... two are a fault that ends the job, and nothing is half written.
    EXPECT_THROW(ReplaceTextInFile(fx.job, "a.cfg", "one/two/a.cfg", "text", "done"), RuleFault);
    EXPECT_EQ(ReadWholeFile(fx.Root() + "a.cfg"), "text\n");
}

TEST(ReplaceTextWildcard, EditsEveryMatchingFileIntoTheDestinationFolder)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "isolinux/isolinux.cfg", "append x=OLD\n");
    WriteWholeFile(fx.Root() + "isolinux/a.cfg", "OLD\n");
    WriteWholeFile(fx.Root() + "isolinux/cfg", "OLD\n");
    WriteWholeFile(fx.Root() + "isolinux/sub/deep.cfg", "OLD\n");
    // Files in subfolders match too, and all land flat in the folder of the destination; the name
    // "x" given after out/ is not used. "cfg" lacks the ".cfg" ending and is skipped.
    ReplaceTextWildcard(fx.job, "isolinux/*.cfg", "out/x", "old", "NEW");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "out/isolinux.cfg"), "append x=NEW\n");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "out/a.cfg"), "NEW\n");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "out/deep.cfg"), "NEW\n");
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "out/cfg"));
    // One status line for each edited file: three here.
    EXPECT_EQ(fx.events.Of("status").size(), 3);
    EXPECT_TRUE(fx.events.Of("status").contains("  ...Modifying file isolinux/a.cfg --> a.cfg"));
}

TEST(MatchSingleStar, Table)
{
    struct C {
        const char* name;
        const char* pattern;
        bool match;
    };
    // Only the first star is a wildcard and a later star matches itself, so "a.b*c" fits "a*b*c"
    // while "abxc" does not; case must match.
    const C cases[] = {{"isolinux.cfg", "*.cfg", true}, {"a.cfg", "*.cfg", true},   {"cfg", "*.cfg", false},
                       {"txt.cfg", "txt*", true},       {"Txt.cfg", "txt*", false}, {"a.CFG", "*.cfg", false},
                       {"ab.c", "a*c", true},           {"a.b*c", "a*b*c", true},   {"abxc", "a*b*c", false}};
    for (const C& c : cases)
        EXPECT_EQ(MatchSingleStar(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

// line is the number given to AppendText; expect is the whole file afterwards.
struct AppendCase {
    const char* what;
    int line;
    QByteArray expect;
};

class AppendTextTable : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendTextTable, InsertsBeforeTheLineNumber)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "g.cfg", "one\r\ntwo\r\n");
    // Spaces after @crlf are dropped and spaces before it kept ("A "), and the trailing @crlf@crlf
    // ends B's line without adding an empty one.
    AppendText(fx.job, "g.cfg", GetParam().line, "A @crlf   B@crlf@crlf");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "g.cfg"), GetParam().expect) << GetParam().what;
}

// Line n inserts before line n; any number past the end appends; 0 and -1 insert nothing.
INSTANTIATE_TEST_SUITE_P(Lines, AppendTextTable,
                         ::testing::Values(AppendCase{"before the first", 1, "A \nB\none\ntwo\n"},
                                           AppendCase{"before the second", 2, "one\nA \nB\ntwo\n"},
                                           AppendCase{"one past the last", 3, "one\ntwo\nA \nB\n"},
                                           AppendCase{"far past the last", 99, "one\ntwo\nA \nB\n"},
                                           AppendCase{"zero inserts nothing", 0, "one\ntwo\n"},
                                           AppendCase{"not a number inserts nothing", -1, "one\ntwo\n"}));

TEST(AppendText, CreatesAMissingFileAndNormalisesItsPath)
{
    JobFixture fx;
    QDir().mkpath(fx.Root() + "d");
    // The doubled backslash becomes a slash; a missing file is created however high the line
    // number.
    AppendText(fx.job, "d\\\\new.cfg", 5, "x@crlfy");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "d/new.cfg"), "x\ny\n");
    // Its folder missing: a fault that ends the job.
    EXPECT_THROW(AppendText(fx.job, "gone/new.cfg", 1, "x"), RuleFault);
}

TEST(WriteIniText, WholeKeysOnly)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "s.ini", "[USB]\r\nTimeoutUSB=5\r\nTimeout=1\r\n[ISO]\r\nTimeout=2\r\n");
    // Only the whole key Timeout in [USB] changes: TimeoutUSB and the Timeout of [ISO] stay, and
    // CRLF becomes LF.
    WriteIniText(fx.job, "s.ini", "USB", "Timeout", "9");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "s.ini"), "[USB]\nTimeoutUSB=5\nTimeout=9\n[ISO]\nTimeout=2\n");
}

TEST(WriteIniText, AddsKeyOrSection)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "a.ini", "[A]\nx=1\n[B]\ny=2\n");
    // A new key goes at the end of its section, a new section at the end of the file, and a
    // missing file is made holding just that section.
    WriteIniText(fx.job, "a.ini", "A", "z", "3");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "a.ini"), "[A]\nx=1\nz=3\n[B]\ny=2\n");
    WriteIniText(fx.job, "a.ini", "B", "w", "4");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "a.ini"), "[A]\nx=1\nz=3\n[B]\ny=2\nw=4\n");
    WriteIniText(fx.job, "a.ini", "C", "v", "C:\\x");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "a.ini"), "[A]\nx=1\nz=3\n[B]\ny=2\nw=4\n[C]\nv=C:\\x\n");
    WriteIniText(fx.job, "b.ini", "S", "k", "v");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "b.ini"), "[S]\nk=v\n");
}

TEST(DeleteIniText, BlanksTheKeyInItsSectionOnly)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "a.ini", "[A]\nkey=1\nkeyboard=2\n[B]\nkey=3\n");
    // The key's line is blanked, not removed; keyboard stays because the key must match whole, and
    // [B]'s key is outside the section.
    DeleteIniText(fx.job, "a.ini", "A", "key");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "a.ini"), "[A]\n\nkeyboard=2\n[B]\nkey=3\n");
    DeleteIniText(fx.job, "a.ini", "C", "key");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "a.ini"), "[A]\n\nkeyboard=2\n[B]\nkey=3\n");
    DeleteIniText(fx.job, "none.ini", "A", "key");
    EXPECT_TRUE(fx.ErrorLog().contains("DeleteIni: " + fx.Root() + "none.ini not found"));
}

TEST(TextRules, ThroughExecuteRule)
{
    JobFixture fx;
    Software e;
    e.Name = "Live";
    e.IsoFileName = "live.iso";
    WriteWholeFile(fx.Root() + "isolinux/isolinux.cfg", "append file=/cdrom/x\n");
    // A backslash and a doubled slash both resolve into isolinux/, and NomeFileISO becomes the
    // entry's IsoFileName, live.iso.
    EXPECT_TRUE(
        ExecuteRule(fx.job, e, "TestoDaSost", "isolinux\\isolinux.cfg|isolinux//live.cfg|/cdrom/|/NomeFileISO/"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "isolinux/live.cfg"), "append file=/live.iso/x\n");
    EXPECT_TRUE(ExecuteRule(fx.job, e, "ScriviIni", "isolinux\\s.ini|Sec|Key|C:\\x"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "isolinux/s.ini"), "[Sec]\nKey=C:\\x\n");
    EXPECT_TRUE(ExecuteRule(fx.job, e, "DeleteINI", "isolinux/s.ini|Sec|Key"));
    // The blank line where the key stood stays under the section header.
    EXPECT_EQ(ReadWholeFile(fx.Root() + "isolinux/s.ini"), "[Sec]\n\n");
    EXPECT_TRUE(ExecuteRule(fx.job, e, "AggiungiTesto", "isolinux/live.cfg|1|label NomeFileISO"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "isolinux/live.cfg"), "label live.iso\nappend file=/live.iso/x\n");
    // This rule line throws a RuleFault, while a missing source given to ReplaceTextInFile is only
    // logged.
    EXPECT_THROW(ExecuteRule(fx.job, e, "TestoDaSost", "a|b|c"), RuleFault);
}
} // namespace
