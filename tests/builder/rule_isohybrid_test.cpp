#include "builder_testutil.h"
#include "core/cipher.h"
#include "core/keys.h"

#include <QFile>

namespace {
TEST(IsoHybrid, BindsTheEntryToTheInnerImage)
{
    JobFixture fx;
    const QString innerTree = fx.dir.path() + "/inner";
    WriteWholeFile(innerTree + "/live/vmlinuz", "inner kernel");
    const QString outerTree = fx.dir.path() + "/outer";
    QDir().mkpath(outerTree + "/images");
    MakeIso(innerTree, outerTree + "/images/real.iso", "INNER");
    WriteWholeFile(outerTree + "/readme.txt", "readme");
    MakeIso(outerTree, fx.isoFolder + "/outer.iso", "OUTER");

    // Leftovers of an earlier build are emptied first.
    WriteWholeFile(fx.isoFolder + "/tempFold/old/stale.iso", QByteArray(5000, 's'));

    Software e;
    e.IsoPath = fx.isoFolder + "/";
    e.IsoFileName = "outer.iso";
    EXPECT_TRUE(ExecuteRule(fx.job, e, "IsoHybrid", "x|images readme.txt"));
    EXPECT_EQ(e.IsoPath, fx.isoFolder + "/tempFold/images/");
    EXPECT_EQ(e.IsoFileName, "real.iso");
    EXPECT_FALSE(QFileInfo::exists(fx.isoFolder + "/tempFold/old/stale.iso"));
    EXPECT_TRUE(QFileInfo(fx.isoFolder + "/tempFold/old").isDir());
    // Every chunk of 7z's output is a report line.
    EXPECT_FALSE(fx.events.Of("report").isEmpty());
    // The later rules of the entry work on the inner image.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "Extract", "x|live|distro"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "distro/live/vmlinuz"), "inner kernel");
}

struct ChoiceCase {
    const char* what;
    QList<QPair<QString, int>> files; // name below tempFold, size
    const char* expect;               // "" = the entry keeps its outer image
};

class InnerImageChoice : public ::testing::TestWithParam<ChoiceCase> {};

// The files are packed into a tar archive that stands in for the outer image.
TEST_P(InnerImageChoice, PicksAsTheRulesSay)
{
    const ChoiceCase& c = GetParam();
    JobFixture fx;
    const QString tree = fx.dir.path() + "/content";
    QDir().mkpath(tree);
    for (const auto& [name, size] : c.files)
        WriteWholeFile(tree + "/" + name, QByteArray(size, 'x'));
    const QString archive = fx.isoFolder + "/outer.tar";
    ASSERT_EQ(RunTool("tar", {"-cf", archive, "-C", tree, "."}).exitCode, 0);
    Software e;
    e.IsoPath = fx.isoFolder + "/";
    e.IsoFileName = "outer.tar";
    PrepareIsoHybrid(fx.job, e, "x", "*");
    const QString bound = e.IsoPath + e.IsoFileName;
    const QString expected = QString(c.expect).isEmpty() ? archive : fx.isoFolder + "/tempFold/" + c.expect;
    EXPECT_EQ(bound, expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Files, InnerImageChoice,
    ::testing::Values(
        ChoiceCase{"one candidate alone", {{"a.iso", 10}}, "a.iso"},
        ChoiceCase{"one file that is no candidate", {{"a.img", 10}}, ""},
        ChoiceCase{"one candidate among others", {{"big.img", 900}, {"small.iso", 10}}, "small.iso"},
        ChoiceCase{"the largest of several candidates", {{"a.iso", 10}, {"b.iso", 30}, {"c.img", 99}}, "b.iso"},
        ChoiceCase{"equal candidates: the first listed", {{"b.iso", 30}, {"a.iso", 30}}, "a.iso"},
        ChoiceCase{"extension in capitals is no candidate: largest file", {{"A.ISO", 10}, {"b.bin", 20}}, "b.bin"},
        ChoiceCase{"files in folders count too", {{"sub/x.iso", 50}, {"y.iso", 40}}, "sub/x.iso"},
        ChoiceCase{"only empty files: nothing bound", {{"a.bin", 0}, {"b.bin", 0}}, ""},
        ChoiceCase{"nothing extracted", {}, ""}));

// Another writer of a team's ISO folder moves tempFold away once 7z runs
// and puts a link to a folder of the user's at its name: 7z still writes in
// the tempFold it was given, reached through its handle, and nothing is
// written through the link.
TEST(IsoHybrid, ATempFoldMovedAwayAndLinkedWhile7zRunsGetsNothingWrittenThroughIt)
{
    JobFixture fx;
    const QString outerTree = fx.dir.path() + "/outer";
    WriteWholeFile(outerTree + "/images/inner.iso", "inner image");
    MakeIso(outerTree, fx.isoFolder + "/outer.iso", "OUTER");
    // Stands for 7z with the other writer acting as it starts: the folder it
    // writes in (the one -o names, or its working folder for -o./) is moved
    // away and a link put at its name. It acts only in the ISO folder.
    const QString wrapper = fx.dir.path() + "/7z";
    WriteWholeFile(wrapper, "#!/bin/sh\n"
                            "for a; do case \"$a\" in -o*) o=${a#-o} ;; esac; done\n"
                            "case \"$o\" in /*) here=${o%/} ;; *) here=$(pwd -P) ;; esac\n"
                            "case \"$here\" in '" +
                                fx.isoFolder.toUtf8() +
                                "'/*) ;; *) exit 4 ;; esac\n"
                                "mv \"$here\" \"$here.away\" && ln -s '" +
                                fx.outside.toUtf8() +
                                "' \"$here\" || exit 3\n"
                                "exec '" +
                                QFile::encodeName(fx.job.Program.sevenZip) + "' \"$@\"\n");
    QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fx.job.Program.sevenZip = wrapper;
    Software e;
    e.IsoPath = fx.isoFolder + "/";
    e.IsoFileName = "outer.iso";
    PrepareIsoHybrid(fx.job, e, "x", "images");
    EXPECT_TRUE(QDir(fx.outside).isEmpty()) << QDir(fx.outside).entryList().join(' ').toStdString();
    EXPECT_EQ(ReadWholeFile(fx.isoFolder + "/tempFold.away/images/inner.iso"), "inner image");
}

TEST(IsoHybrid, ATempFoldLinkIsRefused)
{
    JobFixture fx;
    WriteWholeFile(fx.outside + "/precious.iso", "keep");
    QFile::link(fx.outside, fx.isoFolder + "/tempFold");
    WriteWholeFile(fx.isoFolder + "/outer.iso", "not an iso");
    Software e;
    e.IsoPath = fx.isoFolder + "/";
    e.IsoFileName = "outer.iso";
    PrepareIsoHybrid(fx.job, e, "x", "*");
    EXPECT_EQ(ReadWholeFile(fx.outside + "/precious.iso"), "keep");
    EXPECT_EQ(e.IsoFileName, "outer.iso");
}

TEST(AutoExtraItem, WritesThePlainMenuAndCopiesTheIso)
{
    JobFixture fx;
    // A payload archive holding the enciphered menu template.
    WriteWholeFile(fx.app.path() + "/CFG/keys.ini", ReadWholeFile(SourceDir() + "/data/keys.ini"));
    fx.app.ReloadKeys();
    fx.job.Program.keys = fx.app.Context().keys;
    const QString key = ReadFixedKey("VelkoCodKey", KeysFilePath(fx.app.path()));
    ASSERT_FALSE(key.isEmpty());
    const QString tree = fx.dir.path() + "/payload";
    QByteArray cod;
    for (const QString& line : {QString("XDEFAULT menu"), QString("XLABEL iso"), QString("X  KERNEL memdisk")})
        cod += EncipherString(line, key).toUtf8() + "\r\n";
    WriteWholeFile(tree + "/_ISO_/BOOT/VELKO.cod", cod);
    WriteWholeFile(tree + "/_ISO_/BOOT/memdisk", "memdisk");
    const QString payload = fx.app.path() + "/VELKO_1";
    ASSERT_EQ(RunTool(TestSevenZip(), {"a", "-t7z", payload + ".7z", "_ISO_"}, true, tree).exitCode, 0);
    ASSERT_TRUE(QFile::rename(payload + ".7z", payload));
    WriteWholeFile(fx.isoFolder + "/tool.iso", "TOOL");

    BuildAutoExtraItem(fx.job, fx.isoFolder + "/tool.iso");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "_ISO_/BOOT/VELKO.EXT"), "DEFAULT menu\nLABEL iso\n  KERNEL memdisk\n");
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "_ISO_/BOOT/VELKO.cod"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "_ISO_/BOOT/memdisk"), "memdisk");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "_ISO_/tool.iso"), "TOOL");
    EXPECT_TRUE(fx.events.Of("report").contains("  ...[ 1/1 ] Copying file tool.iso"));

    BuildAutoExtraItem(fx.job, fx.isoFolder + "/none.iso");
    EXPECT_TRUE(fx.ErrorLog().contains("Copy Files Da Cartella ISO: Folder " + fx.isoFolder + "/none.iso not found"));
}
} // namespace
