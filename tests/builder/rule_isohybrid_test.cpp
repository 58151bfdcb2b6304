#include "builder_testutil.h"
#include "core/cipher.h"
#include "core/file_primitives.h"
#include "core/keys.h"
#include "core/run_mark.h"
#include "make_swapper.h"
#include "second_user.h"

#include <QFile>

namespace {
// The work folders of this run's IsoHybrid rules standing in the ISO folder.
QStringList WorkFolders(const JobFixture& fx)
{
    return QDir(fx.isoFolder)
        .entryList({"tempFold.velko-" + runmark::Token() + "-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// outer.iso in the ISO folder holding images/real.iso (which holds
// live/vmlinuz) and readme.txt.
void MakeNestedImages(const JobFixture& fx)
{
    const QString innerTree = fx.dir.path() + "/inner";
    WriteWholeFile(innerTree + "/live/vmlinuz", "inner kernel");
    const QString outerTree = fx.dir.path() + "/outer";
    QDir().mkpath(outerTree + "/images");
    MakeIso(innerTree, outerTree + "/images/real.iso", "INNER");
    WriteWholeFile(outerTree + "/readme.txt", "readme");
    MakeIso(outerTree, fx.isoFolder + "/outer.iso", "OUTER");
}

// The inner image goes to a private folder of the run beside the outer
// one; a folder of the user's named tempFold there is never touched; the
// later rules of the entry work on the inner image; the folder and its
// record go at the job's end.
TEST(IsoHybrid, BindsTheEntryToTheInnerImage)
{
    JobFixture fx;
    MakeNestedImages(fx);
    // A folder of the user's that happens to bear the name earlier versions
    // worked in.
    WriteWholeFile(fx.isoFolder + "/tempFold/old/stale.iso", QByteArray(5000, 's'));
    WriteWholeFile(fx.isoFolder + "/tempFold/notes.txt", "the user's notes");
    const std::string tempFoldBefore = EntryState(fx.isoFolder + "/tempFold");

    Software e;
    e.IsoPath = fx.isoFolder + "/";
    e.IsoFileName = "outer.iso";
    EXPECT_TRUE(ExecuteRule(fx.job, e, "IsoHybrid", "x|images readme.txt"));
    const QStringList work = WorkFolders(fx);
    ASSERT_EQ(work.size(), 1);
    EXPECT_EQ(e.IsoPath, fx.isoFolder + "/" + work[0] + "/images/");
    EXPECT_EQ(e.IsoFileName, "real.iso");
    EXPECT_EQ(EntryState(fx.isoFolder + "/tempFold"), tempFoldBefore);
    // Every chunk of 7z's output is a report line.
    EXPECT_FALSE(fx.events.Of("report").isEmpty());
    // The later rules of the entry work on the inner image.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "Extract", "x|live|distro"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "distro/live/vmlinuz"), "inner kernel");
    // The job's end: the work folder and the folder's record go, the user's
    // tempFold stays.
    fx.job.IsoHybridWork.reset();
    EXPECT_EQ(QDir(fx.isoFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"outer.iso", "tempFold"}));
    EXPECT_EQ(EntryState(fx.isoFolder + "/tempFold"), tempFoldBefore);
}

// A stored catalog's later rule of the entry that names tempFold beside the
// outer image finds the inner image in the work folder.
TEST(IsoHybrid, ALaterRuleNamingTempFoldFindsTheWorkFolder)
{
    JobFixture fx;
    MakeNestedImages(fx);
    Software e;
    e.IsoPath = fx.isoFolder + "/";
    e.IsoFileName = "outer.iso";
    EXPECT_TRUE(ExecuteRule(fx.job, e, "IsoHybrid", "x|images"));
    ASSERT_EQ(WorkFolders(fx).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(fx.isoFolder + "/tempFold"));
    EXPECT_TRUE(
        ExecuteRule(fx.job, e, "ExtractFromFile", fx.isoFolder + "/tempFold/images/real.iso|x|live|from-tempfold"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "from-tempfold/live/vmlinuz"), "inner kernel");
    EXPECT_EQ(MapIsoHybridFolder(fx.job, fx.isoFolder + "/tempFold/"), fx.isoFolder + "/" + WorkFolders(fx)[0] + "/");
    EXPECT_EQ(MapIsoHybridFolder(fx.job, fx.isoFolder + "/tempFolder/x"), fx.isoFolder + "/tempFolder/x");
    EXPECT_FALSE(QFileInfo::exists(fx.isoFolder + "/tempFold"));
}

struct ChoiceCase {
    const char* what;
    QList<QPair<QString, int>> files; // name below the work folder, size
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
    // Nothing bound: the work folder went at once.
    const QStringList work = WorkFolders(fx);
    ASSERT_EQ(work.size(), QString(c.expect).isEmpty() ? 0 : 1) << c.what;
    const QString expected = QString(c.expect).isEmpty() ? archive
                                                         : fx.isoFolder + "/" + work.value(0) + "/" + c.expect;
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

// Another writer of a team's ISO folder moves the work folder away once 7z
// runs and puts a link to a folder of the user's at its name: 7z still
// writes in the folder it was given, reached through its handle, and
// nothing is written through the link.
TEST(IsoHybrid, AWorkFolderMovedAwayAndLinkedWhile7zRunsGetsNothingWrittenThroughIt)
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
    const QStringList away = QDir(fx.isoFolder).entryList({"*.away"}, QDir::Dirs | QDir::Hidden);
    ASSERT_EQ(away.size(), 1);
    EXPECT_EQ(ReadWholeFile(fx.isoFolder + "/" + away[0] + "/images/inner.iso"), "inner image");
}

// Whatever the user keeps under the name tempFold beside the image (a
// folder, a link to a folder of his) stays as it was.
TEST(IsoHybrid, AUsersTempFoldIsNeverTouched)
{
    const QList<QPair<const char*, std::function<void(const JobFixture&)>>> cases{
        {"a folder of the user's",
         [](const JobFixture& fx) {
             for (int i = 0; i < 20; ++i)
                 WriteWholeFile(fx.isoFolder + QStringLiteral("/tempFold/%1.jpg").arg(i), "photo");
             WriteWholeFile(fx.isoFolder + "/tempFold/old/inner.iso", "the user's image");
         }},
        {"a link to a folder of the user's",
         [](const JobFixture& fx) {
             WriteWholeFile(fx.outside + "/precious.iso", "keep");
             QFile::link(fx.outside, fx.isoFolder + "/tempFold");
         }},
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        JobFixture fx;
        const QString outerTree = fx.dir.path() + "/outer";
        WriteWholeFile(outerTree + "/images/inner.iso", "inner image");
        MakeIso(outerTree, fx.isoFolder + "/outer.iso", "OUTER");
        make(fx);
        const std::string before = EntryState(fx.isoFolder + "/tempFold");
        const std::string outside = EntryState(fx.outside);
        Software e;
        e.IsoPath = fx.isoFolder + "/";
        e.IsoFileName = "outer.iso";
        EXPECT_TRUE(ExecuteRule(fx.job, e, "IsoHybrid", "x|*"));
        EXPECT_EQ(e.IsoFileName, "inner.iso");
        EXPECT_EQ(ReadWholeFile(e.IsoPath + e.IsoFileName), "inner image");
        fx.job.IsoHybridWork.reset();
        EXPECT_EQ(EntryState(fx.isoFolder + "/tempFold"), before);
        EXPECT_EQ(EntryState(fx.outside), outside);
        EXPECT_TRUE(WorkFolders(fx).isEmpty());
    }
}

// Another user who may write in a team's ISO folder (2775) exchanges the
// user's folder of photos with the work folder at the moment it is made:
// the rule fails with the line saying what stood there, nothing is
// extracted, and every photo stays.
TEST(IsoHybrid, AFolderSwappedInAtTheWorkFoldersMakingFailsTheRule)
{
    SecondUser him;
    ASSERT_TRUE(him.Valid()) << him.Why();
    JobFixture fx;
    ASSERT_EQ(::chmod(QFile::encodeName(fx.dir.path()).constData(), 0711), 0);
    ASSERT_TRUE(him.TeamFolder(fx.isoFolder));
    const QString outerTree = fx.dir.path() + "/outer";
    WriteWholeFile(outerTree + "/images/inner.iso", "inner image");
    MakeIso(outerTree, fx.isoFolder + "/outer.iso", "OUTER");
    const QString photos = fx.isoFolder + "/Photos";
    const std::string before = UsersPhotos(photos, 02755);
    for (const bool openat2 : {true, false}) {
        SCOPED_TRACE(openat2 ? "openat2" : "openat");
        UseOpenat2ForTests(openat2);
        Software e;
        e.IsoPath = fx.isoFolder + "/";
        e.IsoFileName = "outer.iso";
        QString madeAt;
        {
            const MakeSwapper swapper(QStringLiteral("Photos"), QStringLiteral("tempFold.velko-"), &him);
            try {
                ExecuteRule(fx.job, e, "IsoHybrid", "x|*");
                ADD_FAILURE() << "the rule did not fail";
            } catch (const RuleFault& fault) {
                ASSERT_TRUE(swapper.Swapped());
                madeAt = fx.isoFolder + "/" + swapper.MadeName();
                EXPECT_EQ(fault.Text().english.toStdString(), FormatEnglish(rsworkfolderopen, {madeAt}).toStdString());
            }
        }
        EXPECT_EQ(e.IsoPath + e.IsoFileName, fx.isoFolder + "/outer.iso");
        EXPECT_EQ(EntryState(madeAt), before);
        // Back as the user keeps it, for the other way round.
        ASSERT_EQ(::renameat2(AT_FDCWD, QFile::encodeName(madeAt).constData(), AT_FDCWD,
                              QFile::encodeName(photos).constData(), RENAME_EXCHANGE),
                  0);
        RemoveTreeNoLinks(madeAt);
        EXPECT_EQ(EntryState(photos), before);
    }
    UseOpenat2ForTests(true);
    fx.job.IsoHybridWork.reset();
    EXPECT_TRUE(QDir(fx.outside).isEmpty());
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
