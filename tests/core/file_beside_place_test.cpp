// A finished file put in a folder others may change too: made there for
// itself (unnamed, or under a temporary name made O_CREAT | O_EXCL) and
// named only once whole, never over anything (PlaceNew), or over an earlier
// file of the name (PlaceOver); a temporary name someone swapped meanwhile is
// never placed nor removed; a name refused leaves the whole file under its
// temporary name when it has one. Also on a share that shows every file as
// another user's (bindfs), which takes no unnamed files and refuses the
// rename flags.
#include "core/file_primitives.h"
#include "shown_as_other.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

QStringList AllIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

// The one name of the run's temporary form in folder (its record left out).
QString TempIn(const QString& folder)
{
    QStringList temps = AllIn(folder).filter(".velko-");
    temps.removeIf([](const QString& n) { return n.startsWith(".velko-run-"); });
    return temps.size() == 1 ? temps[0] : QString();
}

} // namespace

TEST(FileBesidePlace, PlaceNewNamesTheFileOnlyWhereNothingStands)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed first" : "under a temporary name");
        QTemporaryDir dir;
        WriteWholeFile(dir.path() + "/tool.iso", "the user's");
        const UniqueFd folder = OpenFolder(dir.path());
        ASSERT_TRUE(folder.Valid());
        const auto left = qScopeGuard([&] { EXPECT_EQ(AllIn(dir.path()), QStringList({"tool (2).iso", "tool.iso"})); });
        FileBeside f(folder.Get(), "tool.iso", unnamed);
        ASSERT_TRUE(f.IsOpen());
        ASSERT_TRUE(WriteAll(f.Fd(), "the new one"));
        EXPECT_EQ(TempIn(dir.path()).isEmpty(), unnamed);
        // Taken: refused with EEXIST, and again at another name.
        errno = 0;
        EXPECT_FALSE(f.PlaceNew("tool.iso"));
        EXPECT_EQ(errno, EEXIST);
        ASSERT_TRUE(f.PlaceNew("tool (2).iso"));
        EXPECT_EQ(ReadWholeFile(dir.path() + "/tool (2).iso"), "the new one");
        EXPECT_EQ(ReadWholeFile(dir.path() + "/tool.iso"), "the user's");
        EXPECT_TRUE(TempIn(dir.path()).isEmpty());
    }
}

// Another writer renames the temporary file away and puts a file of his at
// its name: neither is placed or removed, and the destination stays as it
// was, for the no-replace placing and the one over an earlier file alike.
TEST(FileBesidePlace, ATemporaryNameSwappedMeanwhileIsNeverPlaced)
{
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "PlaceOver" : "PlaceNew");
        QTemporaryDir dir;
        WriteWholeFile(dir.path() + "/velko.iso", "the earlier image");
        const UniqueFd folder = OpenFolder(dir.path());
        FileBeside f(folder.Get(), ".velko.iso", false);
        ASSERT_TRUE(f.IsOpen());
        ASSERT_TRUE(WriteAll(f.Fd(), "the new image"));
        const QString temp = TempIn(dir.path());
        ASSERT_TRUE(temp.startsWith(".velko.iso.velko-")) << temp.toStdString();
        ASSERT_TRUE(QFile::rename(dir.path() + "/" + temp, dir.path() + "/moved"));
        WriteWholeFile(dir.path() + "/" + temp, "his");
        errno = 0;
        EXPECT_FALSE(over ? f.PlaceOver("velko.iso", false) : f.PlaceNew("velko.iso"));
        EXPECT_EQ(errno, ESTALE);
        EXPECT_EQ(ReadWholeFile(dir.path() + "/velko.iso"), "the earlier image");
        EXPECT_EQ(ReadWholeFile(dir.path() + "/" + temp), "his");
        EXPECT_EQ(ReadWholeFile(dir.path() + "/moved"), "the new image");
    }
}

// A name the folder refuses (here one too long for it): the whole file
// stays under its temporary name, no longer the run's to remove; unnamed,
// it has none to stay under.
TEST(FileBesidePlace, ARefusedNameKeepsTheFileUnderItsTemporaryName)
{
    const QByteArray tooLong(300, 'x');
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed first" : "under a temporary name");
        QTemporaryDir dir;
        const UniqueFd folder = OpenFolder(dir.path());
        QByteArray kept;
        {
            FileBeside f(folder.Get(), "tool.iso", unnamed);
            ASSERT_TRUE(f.IsOpen());
            ASSERT_TRUE(WriteAll(f.Fd(), "whole"));
            errno = 0;
            EXPECT_FALSE(f.PlaceNew(tooLong));
            EXPECT_EQ(errno, ENAMETOOLONG);
            kept = f.KeepUnderTempName();
        }
        if (unnamed) {
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_TRUE(AllIn(dir.path()).isEmpty()) << AllIn(dir.path()).join(' ').toStdString();
        } else {
            ASSERT_TRUE(kept.startsWith("tool.iso.velko-")) << kept.constData();
            // The record named it as the run's own until it was kept: struck
            // then, the record went with the file's holder.
            EXPECT_EQ(AllIn(dir.path()), QStringList{QFile::decodeName(kept)});
            EXPECT_EQ(ReadWholeFile(dir.path() + "/" + QFile::decodeName(kept)), "whole");
        }
    }
}

// A share that shows every file as another user's takes no unnamed file and
// refuses RENAME_NOREPLACE: the file is made under a temporary name and
// still named without replacing anything, over an earlier file where asked;
// nothing else is left.
TEST(FileBesidePlace, OnAShareThatShowsEveryFileAsAnothers)
{
    ShownAsOther share;
    ASSERT_TRUE(share.Mounted()) << share.Why().toStdString();
    WriteWholeFile(share.path() + "/old.iso", "the earlier image");
    const UniqueFd folder = OpenFolder(share.path());
    ASSERT_TRUE(folder.Valid());
    {
        FileBeside f(folder.Get(), "tool.iso");
        ASSERT_TRUE(f.IsOpen()) << f.Why().english.toStdString();
        EXPECT_TRUE(TempIn(share.path()).startsWith("tool.iso.velko-")) << AllIn(share.path()).join(' ').toStdString();
        ASSERT_TRUE(WriteAll(f.Fd(), "the new one"));
        errno = 0;
        EXPECT_FALSE(f.PlaceNew("old.iso"));
        EXPECT_EQ(errno, EEXIST);
        ASSERT_TRUE(f.PlaceNew("tool.iso"));
    }
    {
        FileBeside f(folder.Get(), ".old.iso");
        ASSERT_TRUE(f.IsOpen());
        ASSERT_TRUE(WriteAll(f.Fd(), "the newer image"));
        ASSERT_TRUE(f.PlaceOver("old.iso", false));
    }
    EXPECT_EQ(AllIn(share.path()), QStringList({"old.iso", "tool.iso"}));
    EXPECT_EQ(ReadWholeFile(share.path() + "/tool.iso"), "the new one");
    EXPECT_EQ(ReadWholeFile(share.path() + "/old.iso"), "the newer image");
}
