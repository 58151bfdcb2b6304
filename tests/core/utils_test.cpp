/*
 * Tests for the core helpers: number parsing, size and time text, dates, the spinner, format
 * signature checks, the splitters for rule values, path lists and fields, placeholder filling,
 * file and folder listing, renaming to an old name, the empty-folder search, hex decoding and the
 * lsof check. Tests whose code writes to the day log first make a TempProgramFolder, then read the
 * log back through DayLogPath(LogNow()).
 */
#include "core/logs.h"
#include "core/file_primitives.h"
#include "core/utils.h"
#include "core/program_context.h"
#include "core/cipher.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

TEST(Utils, WholeNumbers)
{
    struct Case {
        const char* text;
        int value;
        bool digits;
    };
    // Prefixes choose the base: "$1F" and "0x1f" are hex (31), "%101" is binary (5), "&17" is
    // octal (1*8+7 = 15). Leading blanks and a sign are accepted. Text outside the int range, such
    // as "2147483648", gives -1.
    const Case cases[] = {
        {"123", 123, true}, {"007", 7, true},  {"12a", -1, false},       {"", -1, false},   {"$1F", 31, true},
        {"0x1f", 31, true}, {"x10", 16, true}, {"%101", 5, true},        {"&17", 15, true}, {"  -5", -5, true},
        {"+4", 4, true},    {"-1", -1, true},  {"2147483648", -1, true}, {" ", -1, false},  {"1 2", -1, false},
    };
    for (const auto& c : cases) {
        // -1 is both the failure result and the value of "-1", so a caller cannot tell the two
        // apart from the result alone.
        EXPECT_EQ(SafeStrToInt(c.text), c.value) << c.text;
    }
    // Only the characters are checked, not the range, so a 15-digit string passes.
    EXPECT_TRUE(IsDigitString("123456789012345"));
    EXPECT_TRUE(IsDigitString("007"));
    EXPECT_FALSE(IsDigitString("12a"));
    EXPECT_FALSE(IsDigitString(""));
    EXPECT_TRUE(IsDigitString("15502147584"));
    // The match ignores case and the first hit wins: "FILECOPY" at index 1 comes before "filecopy"
    // at index 2.
    EXPECT_EQ(IndexOfText("fileCopy", {"DirCopy", "FILECOPY", "filecopy"}), 1);
    EXPECT_EQ(IndexOfText("x", {}), -1);
}

TEST(Utils, SizesAndSeconds)
{
    struct S {
        double bytes;
        const char* text;
    };
    // Units step by 1024 with two decimals. The unit is chosen before rounding, so 1048575 stays
    // in Kb as 1024.00. Tb is the largest unit (2048 Tb, not 2 Pb), and a negative size stays in
    // bytes.
    const S sizes[] = {{0, "0.00 b"},           {1023, "1023.00 b"},          {1536, "1.50 Kb"},
                       {1048575, "1024.00 Kb"}, {1099511627776.0, "1.00 Tb"}, {1099511627776.0 * 2048, "2048.00 Tb"},
                       {-5, "-5.00 b"}};
    for (const auto& s : sizes)
        EXPECT_EQ(FormatSize(s.bytes), s.text) << s.bytes;
    // "Gb" multiplies by 1024^3, so 2 gives 2147483648. The unit is case sensitive: "GB" is not
    // recognised and only the number 2 remains.
    EXPECT_EQ(ParseSize("2 Gb"), 2147483648LL);
    EXPECT_EQ(ParseSize("2 GB"), 2);
    EXPECT_EQ(ParseSize("1.50 Kb"), 1536);
    EXPECT_EQ(ParseSize("12"), 12);
    EXPECT_THROW(ParseSize("abc Mb"), ConversionError);
    // Empty text and a non-number fail with different exceptions.
    EXPECT_THROW(ParseSize(""), std::out_of_range);
    // 3725 s is 1 h, 2 min and 5 s. Hours do not wrap at 24: 360000 s is 100 h.
    EXPECT_EQ(FormatSeconds(3725), "1:02:05");
    EXPECT_EQ(FormatSeconds(59), "0:00:59");
    EXPECT_EQ(FormatSeconds(360000), "100:00:00");
}

TEST(Utils, DatesAndSpinner)
{
    // With or without dashes the result is dd/mm/yy; any other length or text gives an empty
    // string.
    EXPECT_EQ(IsoDateToShort("2016-03-09"), "09/03/16");
    EXPECT_EQ(IsoDateToShort("20160309"), "09/03/16");
    EXPECT_EQ(IsoDateToShort("2016-3-091"), "");
    EXPECT_EQ(IsoDateToShort("critical_l"), "");
    EXPECT_EQ(IsoDateToShort(""), "");

    CatalogDates dates;
    // With no dates set, the default is returned. Otherwise the latest compared date wins, with
    // its dotted time turned into colons and seconds added: "04.05" becomes "04:05:00".
    EXPECT_EQ(LastCatalogDate(dates), "2015-01-01 12:00:00");
    dates.AVR = "2019-05-10 12.30";
    dates.UTI = "2018-01-01 00.00";
    dates.LNX = "2020-02-03 04.05";
    dates.WIN = dates.SOF = "2030-01-01 00.00"; // not among the dates compared
    EXPECT_EQ(LastCatalogDate(dates), "2020-02-03 04:05:00");
    // DER is among the compared dates, and one that does not parse fails the whole call.
    dates.DER = "not a date";
    EXPECT_THROW(LastCatalogDate(dates), ConversionError);

    Spinner spinner;
    QStringList seen;
    // One turn is 8 frames, ending with "|" at frame 7. Every 8 frames one more "-> " is put in
    // front, and frame 64 starts over at "/".
    for (int i = 0; i < 65; ++i)
        seen << spinner.Next();
    EXPECT_EQ(seen[0], "/");
    EXPECT_EQ(seen[7], "|");
    EXPECT_EQ(seen[8], "-> /");
    EXPECT_EQ(seen[16], "-> -> /");
    EXPECT_EQ(seen[24], "-> -> ->/");
    EXPECT_EQ(seen[63], "-> -> -> -> -> -> ->|");
    EXPECT_EQ(seen[64], "/");
}

TEST(Utils, FormatMatchesSignatures)
{
    TempProgramFolder app;
    struct C {
        const char* fmt;
        const char* expected;
        bool ok;
    };
    // The conversions in fmt are checked against the expected signature. "%%" is literal, a lone
    // "%" at the end needs no argument, too few conversions fail, and "%S" does not match "%s".
    const C cases[] = {
        {"Copy %s to %s", "%s %s", true}, {"Copy %s", "%s %s", false}, {"%d files in %s", "%d %s", true},
        {"100%% of %s", "%s", true},      {"%5d and %s", "%s", true},  {"%S upper", "%s", false},
        {"ends with %", "", true},        {"%s", "%s", true},          {"%d %d %s", "%d %d %s", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMatches(c.fmt, c.expected), c.ok) << c.fmt;
    // A mismatch is written to the day log with the offending format.
    EXPECT_TRUE(ReadWholeFile(DayLogPath(LogNow())).contains("Error format line Copy %s\n"));
}

TEST(Utils, SplitAtCrlf)
{
    struct C {
        QString text;
        QStringList parts;
    };
    // The text splits at each "@crlf", and the one character after a marker is dropped ("a@crlfbc"
    // gives "a" and "c"). A marker with nothing after it stays in the text.
    const C cases[] = {
        {"one @crlf two @crlf three", {"one ", "two", "three"}},
        {"a@crlfbc", {"a", "c"}},
        {"plain", {"plain"}},
        {"tail @crlf", {"tail @crlf"}},
        {"", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitAtCrlf(c.text), c.parts) << c.text.toStdString();
}

TEST(Utils, RuleValuesCutAtPipesAndLineBreaksOutsideQuotes)
{
    const struct {
        QString text;
        QStringList pieces;
    } cases[] = {
        {"a|b|c", {"a", "b", "c"}},
        {"  a | b  |c ", {"a ", "b  ", "c "}}, // leading blanks go, trailing stay
        {"a||b|", {"a", "b"}},                 // empty pieces dropped
        {"", {}},
        {"  |  ", {}},
        {"a\nb\r\nc", {"a", "b", "c"}},                                           // line breaks cut too
        {"k|\"x|y\"|z", {"k", "\"x|y\"", "z"}},                                   // double quotes protect, and stay
        {"k|'x|y'|z", {"k", "'x|y'", "z"}},                                       // so do single quotes in a plain list
        {"a|\"say \"\"hi|there\"\"\"|b", {"a", "\"say \"\"hi|there\"\"\"", "b"}}, // doubled quote stays inside
        {"a|\"open|to the end", {"a", "\"open|to the end"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitRuleValue(c.text), c.pieces) << c.text.toStdString();
}

TEST(Utils, PathListsSplitPlainlyAtPipes)
{
    const struct {
        QString value;
        QStringList paths;
    } cases[] = {
        {"/a|/b", {"/a", "/b"}},
        {"/a|| /b |", {"/a", "/b "}},                                // empty parts and leading blanks go
        {"/it's/x.iso|/next/y.iso", {"/it's/x.iso", "/next/y.iso"}}, // an apostrophe swallows nothing
        {"/\"q|/r\"", {"/\"q", "/r\""}},                             // quotes are plain characters in paths
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitPathList(c.value), c.paths) << c.value.toStdString();
    // The same value read both ways: only the path list keeps the apostrophe's paths apart.
    const QString value = "/home/u/it's.iso|/home/u/next.iso|/home/u/last's.iso";
    EXPECT_EQ(SplitPathList(value), QStringList({"/home/u/it's.iso", "/home/u/next.iso", "/home/u/last's.iso"}));
    // The rule splitter takes the apostrophes as quotes that run to the last one, so the whole
    // value stays one piece.
    EXPECT_EQ(SplitRuleValue(value).size(), 1);
}

TEST(Utils, ReplaceAllNoCaseAndPlaceholders)
{
    EXPECT_EQ(ReplaceAllNoCase("a DIRestrazione b direstrazione", "DirEstrazione", "x"), "a x b x");
    EXPECT_EQ(ReplaceAllNoCase("abc", "", "X"), "abc"); // not "XaXbXcX"
    EXPECT_EQ(ReplaceAllNoCase("", "a", "X"), "");
    EXPECT_EQ(ReplaceAllNoCase("aaa", "a", "aa"), "aaaaaa"); // what it puts in is not searched again
    // In table order: a later placeholder also sees what an earlier one put in.
    EXPECT_EQ(FillPlaceholders("/DirEstrazione/NOMEsoftware.cfg",
                               {{"DirEstrazione", "boot/NomeSoftware"}, {"NomeSoftware", "tool"}}),
              "/boot/tool/tool.cfg");
    // An empty key is skipped, not put between every character. "name_iso" is then replaced by
    // nothing.
    EXPECT_EQ(FillPlaceholders("name_iso", {{"", "X"}, {"name_iso", ""}}), "");
    EXPECT_EQ(FillPlaceholders("plain", {}), "plain");
}

TEST(Utils, SplitFieldsAndCapitalize)
{
    // Pipes separate fields and blanks are trimmed from the front only. Quotes protect the
    // separator, CRLF splits too, and empty fields are dropped.
    const QSet<QChar> pipe{'|'}, blank{' '};
    struct C {
        QString text;
        QStringList fields;
    };
    const C cases[] = {
        {"a|b|c", {"a", "b", "c"}},
        {"||a|| b|", {"a", "b"}},
        {"", {}},
        {"   ", {}},
        {"'x|y'|z", {"'x|y'", "z"}},
        {"'it''s|here'|z", {"'it''s|here'", "z"}},
        {"\"a|b\"|c", {"\"a|b\"", "c"}},
        {"line1\r\nline2", {"line1", "line2"}},
        {"  lead| trail ", {"lead", "trail "}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitFields(c.text, pipe, blank), c.fields) << c.text.toStdString();
    // Each blank-separated word gets a capital first letter and the rest in lower case. A hyphen
    // does not start a new word.
    EXPECT_EQ(CapitalizeWords("hello WORLD  x"), "Hello World  X");
    EXPECT_EQ(CapitalizeWords(""), "");
    EXPECT_EQ(CapitalizeWords("aNTI-virus tools"), "Anti-virus Tools");
}

TEST(Utils, FilesFoldersAndRename)
{
    TempProgramFolder app;
    const QString d = app.path() + "/files";
    WriteWholeFile(d + "/a.iso", "1");
    WriteWholeFile(d + "/.hidden.iso", "1");
    WriteWholeFile(d + "/b.txt", "1");
    WriteWholeFile(d + "/sub/c.iso", "1");
    WriteWholeFile(d + "/.hid/d.iso", "1");
    QDir(d).mkpath("dir.iso");
    // Only the top level is counted: a.iso and .hidden.iso, but not sub/c.iso.
    EXPECT_EQ(CountFiles(d, "*.iso"), 2); // hidden files count, folders don't
    QStringList found;
    // The recursive search skips hidden files and hidden folders and returns paths without a
    // doubled slash, even when the folder is given with a trailing "/".
    FindFiles(found, d, "*.iso", true);
    EXPECT_EQ(found, QStringList({d + "/a.iso", d + "/sub/c.iso"}));
    found.clear();
    FindFiles(found, d + "/", "*.*", false);
    EXPECT_EQ(found, QStringList({d + "/a.iso", d + "/b.txt"}));
    QStringList subs;
    // Hidden folders are left out. A folder named like a file, such as dir.iso, is listed.
    ListSubfolders(d + "/", subs);
    EXPECT_EQ(subs, QStringList({d + "/dir.iso", d + "/sub"}));
    found.clear();
    // A missing folder gives an empty list, not an error.
    FindFiles(found, d + "/missing", "*", true);
    EXPECT_TRUE(found.isEmpty());

    WriteWholeFile(d + "/x.iso", "new");
    WriteWholeFile(d + "/x.iso.old", "o1");
    WriteWholeFile(d + "/x.iso(2).old", "o2");
    const UniqueFd folder = OpenFolder(d);
    // x.iso.old and x.iso(2).old are taken, so the first free name, x.iso(3).old, is used. The
    // rename is logged.
    EXPECT_EQ(RenameToOldAt(folder.Get(), d, "x.iso"), d + "/x.iso(3).old");
    EXPECT_EQ(ReadWholeFile(d + "/x.iso(3).old"), "new");
    EXPECT_TRUE(ReadWholeFile(DayLogPath(LogNow())).contains("Rename old file named " + (d + "/x.iso").toUtf8()));
}

// The folders a copy of the listed files would not make: empty ones, ones
// holding only empty folders (deepest only), ones with only a link inside.
TEST(Utils, EmptyFoldersBelowAFolder)
{
    QTemporaryDir t, outside;
    const QString d = t.path() + "/tree/";
    WriteWholeFile(d + "VELKO/ldlinux.c32", "1");
    QDir(d).mkpath("Extra");
    QDir(d).mkpath(".hidden/inner");
    QDir(d).mkpath("withfile/empty");
    WriteWholeFile(d + "withfile/f", "1");
    QDir(d).mkpath("onlylink");
    ASSERT_TRUE(QFile::link(outside.path(), d + "onlylink/away"));
    ASSERT_TRUE(QFile::link(outside.path(), d + "linkeddir"));
    QDir(outside.path()).mkpath("never");
    const QString base = t.path() + "/tree";
    // .hidden is not listed because its only content, inner, is. The link linkeddir is neither
    // listed nor followed, so "never" in the outside folder is not reported.
    EXPECT_EQ(ListEmptyFoldersNoLinks(d),
              (QStringList{base + "/.hidden/inner", base + "/Extra", base + "/onlylink", base + "/withfile/empty"}));
    EXPECT_TRUE(ListEmptyFoldersNoLinks(t.path() + "/missing").isEmpty());
}

TEST(Utils, DecodeHexNot)
{
    // A trailing odd digit is ignored, and a pair that is not hex gives a zero character.
    EXPECT_EQ(DecodeHexNot("9E9D9C"), "abc");
    EXPECT_EQ(DecodeHexNot("9E9D9C1"), "abc");
    EXPECT_EQ(DecodeHexNot("ZZ"), QString(QChar(0)));
}

TEST(Utils, FileInUseByLsof)
{
    TempProgramFolder app;
    // A long path makes lsof's output cross chunk boundaries.
    QString dir = app.path();
    for (int i = 0; i < 30; ++i)
        dir += "/folder_with_a_rather_long_name_" + QString::number(i);
    QDir().mkpath(dir);
    const QString path = dir + "/open.bin";
    WriteWholeFile(path, "x");
    EXPECT_FALSE(FileInUseByLsof(path));
    QProcess holder;
    // The shell keeps descriptor 3 open on the file. The path is passed as $1, so its characters
    // need no quoting in the script.
    holder.start("sh", {"-c", "exec 3<\"$1\"; sleep 30", "sh", path});
    ASSERT_TRUE(holder.waitForStarted());
    // The shell opens the file a moment after it starts.
    EXPECT_TRUE(QTest::qWaitFor([&path] { return FileInUseByLsof(path); }, 30000));
    // The holder is killed and waited for, so no sleeping shell outlives the test.
    holder.kill();
    holder.waitForFinished();
}
