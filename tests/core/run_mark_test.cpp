// The run's token on its temporary names, the record a folder holds while
// any stands there, and what a later run takes for an ended run's leftovers.
#include "core/file_primitives.h"
#include "core/run_mark.h"
#include "core/utils.h"
#include "ended_run.h"
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace {

bool LockHeldByOthers(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

QStringList Sorted(QStringList l)
{
    l.sort();
    return l;
}

} // namespace

// The record stands while any temporary name of the run may stand in the
// folder, however the folder is named, and the run holds it locked.
TEST(RunMark, FolderRecordStandsWhileANameMay)
{
    const QString token = runmark::Token();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(token).hasMatch()) << token.toStdString();
    EXPECT_EQ(runmark::NameBeside("/a/b.cfg", "XXXXXX"), "/a/b.cfg.velko-" + token + "-XXXXXX");
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{6}$").match(runmark::RandomTail()).hasMatch());

    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/sub");
    ASSERT_TRUE(QFile::link(dir.path(), dir.path() + "/sub/again"));
    const QString record = dir.path() + "/" + runmark::RecordName(token);
    {
        std::optional<runmark::FolderRecord> first(std::in_place, dir.path());
        EXPECT_EQ(ReadWholeFile(record), runmark::RecordText(token));
        // The record is the lock: nothing of the run stands in /tmp.
        EXPECT_TRUE(LockHeldByOthers(record));
        EXPECT_FALSE(QFileInfo::exists(runmark::LockPath(token)));
        {
            const runmark::FolderRecord second(dir.path() + "/sub/again"); // the same folder
            first.reset();
            EXPECT_TRUE(QFileInfo::exists(record));
        }
        EXPECT_FALSE(QFileInfo::exists(record));
    }
    const runmark::FolderRecord missing(dir.path() + "/missing");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"sub"});
}

// Saves and copies, with unnamed temp files and as on FAT, leave neither a
// temp file nor the folder's record behind.
TEST(RunMark, SavesAndCopiesLeaveNoRecordBehind)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    ASSERT_TRUE(SaveFileAtomic(d + "/saved.txt", "text"));
    WriteWholeFile(d + "/src", "bytes");
    for (const bool unnamed : {true, false}) {
        CopyFailure why;
        ASSERT_TRUE(CopyFileWhole(d + "/src", d + "/copy", &why, unnamed)) << why.reason.toStdString();
        ASSERT_TRUE(CopyFileWhole(d + "/src", d + "/copy", &why, unnamed)) << why.reason.toStdString();
    }
    EXPECT_EQ(QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"copy", "saved.txt", "src"}));
}

// Only what carries the token of a run recorded in the folder whose lock
// nobody holds is taken; a live run's names, this run's own, names of a run
// the folder does not record, a record that is not one, and every user's
// file that merely looks like a temporary name are not. Names of the forms
// earlier versions made are listed apart.
TEST(RunMark, OnlyAnEndedRunsNamesAreFound)
{
    QTemporaryDir dir;
    const QString f = dir.path();
    EndedRun ended, live, unrecorded, impostor, killedWriting, killedWithLockFile;
    ended.Record(f);
    WriteWholeFile(f + "/" + ended.Name("a.iso"), "part");
    WriteWholeFile(f + "/" + ended.Name(".ahead") + "/live/vmlinuz", "k");
    ASSERT_TRUE(QFile::link("/etc", f + "/" + ended.Name("link")));
    WriteWholeFile(f + "/" + ended.Name("Upper").toUpper(), "a token in capitals is none");
    ASSERT_TRUE(live.Lock());
    live.Record(f);
    WriteWholeFile(f + "/" + live.Name("b.iso"), "a live part");
    WriteWholeFile(f + "/" + unrecorded.Name("c"), "no record names this run here");
    WriteWholeFile(f + "/" + runmark::RecordName(impostor.token), "a user's notes\n");
    WriteWholeFile(f + "/" + impostor.Name("d"), "x");
    WriteWholeFile(f + "/" + runmark::RecordName(killedWriting.token), ""); // killed before its first name
    killedWithLockFile.Record(f);
    WriteWholeFile(killedWithLockFile.LockPath(), ""); // left unlocked
    const runmark::FolderRecord own(f);
    WriteWholeFile(runmark::NameBeside(f + "/own", "Zz9Zz9"), "this run's");
    for (const char* user : {"x.velko-abc123", "Y.VELKO-SUMMER", ".velko-ahead-mine/letter.txt", ".doc.pdf.velko-part",
                             "thesis.velko-backup", ".velko-ahead-AbC123/f", ".velko-unpack-Qw3rty/a.zip",
                             "z.velko-part", ".velko-run-mine"})
        WriteWholeFile(f + "/" + user, "user");

    const runmark::FolderLeftovers found = runmark::FindLeftovers(f);
    QMap<QString, QStringList> byRecord;
    for (const runmark::EndedRun& run : found.ended)
        byRecord.insert(run.record, Sorted(run.names)); // names in the folder
    EXPECT_EQ(byRecord, (QMap<QString, QStringList>{
                            {runmark::RecordName(ended.token),
                             Sorted({ended.Name("a.iso"), ended.Name(".ahead"), ended.Name("link")})},
                            {runmark::RecordName(killedWriting.token), {}},
                            {runmark::RecordName(killedWithLockFile.token), {}},
                        }));
    EXPECT_EQ(Sorted(found.older), Sorted({"x.velko-abc123", ".doc.pdf.velko-part", "thesis.velko-backup",
                                           ".velko-ahead-AbC123", ".velko-unpack-Qw3rty"}));
    EXPECT_FALSE(QFileInfo::exists(killedWithLockFile.LockPath()));
    EXPECT_TRUE(runmark::FindLeftovers(f + "/missing").ended.isEmpty());
}
