// The file primitives in core: a name is opened only when it is a regular
// file, looked at first without following a link and the same file after
// the open; saves and copies leave no half file; a tree goes through folder
// handles, never through a link.
#include "core/file_primitives.h"
#include "link_swapper.h"
#include "make_swapper.h"
#include "open_watch.h"
#include "second_user.h"
#include "small_tmpfs.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QString swapFrom; // the file the hook renames over the name it is given
void SwapInAnother(int dirFd, const char* name)
{
    ::renameat(AT_FDCWD, QFile::encodeName(swapFrom).constData(), dirFd, name);
}

} // namespace

// Each kind of thing a name can stand for, read as a small record and
// copied as a source: only a regular file is opened (inotify's IN_OPEN
// shows it; the regular file shows the watch works), nothing blocks, and
// each refusal says why in the log's words.
TEST(FilePrimitives, OnlyARegularFileIsOpened)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
        bool read;       // read as a small record
        const char* why; // the reason given, when refused ("" when none is given)
        bool copied;     // copied as a source (opened then)
    };
    const QList<Case> cases{
        {"missing", [](const QString&) {}, false, "", false},
        {"regular", [](const QString& p) { WriteWholeFile(p, "small"); }, true, "", true},
        {"too large", [](const QString& p) { WriteWholeFile(p, QByteArray(100, 'x')); }, false,
         "it is larger than 10 bytes", true},
        {"link", [&](const QString& p) { ASSERT_TRUE(QFile::link(d + "/target", p)); }, false, "it is a link", false},
        {"dangling link", [&](const QString& p) { ASSERT_TRUE(QFile::link(d + "/gone", p)); }, false, "it is a link",
         false},
        {"FIFO", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0); }, false,
         "it is no regular file", false},
        {"folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }, false, "it is no regular file", false},
        // /dev/null's numbers, made on a file system that honours devices
        // (the work disk carries no nodev).
        {"character device",
         [](const QString& p) {
             ASSERT_EQ(::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0666, makedev(1, 3)), 0)
                 << "mknod needs root: " << std::strerror(errno);
         },
         false, "it is no regular file", false},
    };
    WriteWholeFile(d + "/target", "small");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = d + "/case";
        RemoveTreeNoLinks(path);
        c.make(path);
        std::optional<OpenWatch> watch;
        if (QFileInfo::exists(path))
            watch.emplace(path);
        QString why;
        const std::optional<QByteArray> read = ReadSmallRegularFile(path, 10, &why);
        EXPECT_EQ(read.has_value(), c.read);
        if (read) {
            EXPECT_EQ(*read, "small");
        }
        EXPECT_EQ(why.toStdString(), c.why);

        CopyFailure failure;
        RemoveTreeNoLinks(d + "/copy");
        const bool copied = CopyFileWhole(path, d + "/copy", &failure);
        EXPECT_EQ(copied, c.copied);
        EXPECT_EQ(QFileInfo::exists(d + "/copy"), copied);
        if (!copied) {
            EXPECT_TRUE(failure.reading) << failure.reason.toStdString();
        }
        if (watch) {
            ASSERT_TRUE(watch->Watching());
            EXPECT_EQ(watch->Opened(), c.copied); // only what is read or copied is opened
        }
    }
}

// A device, a FIFO or another file put in a name's place between the look
// at it and its open for reading is never opened (inotify sees no IN_OPEN
// on it): what was looked at is read, as that file and within the limit, by
// a small read and by a copy alike.
TEST(FilePrimitives, ANameSwappedBetweenLookAndOpenIsNeverOpened)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
    };
    const QList<Case> cases{
        {"character device",
         [](const QString& p) {
             ASSERT_EQ(::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0666, makedev(1, 3)), 0)
                 << "mknod needs root: " << std::strerror(errno);
         }},
        {"FIFO", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0); }},
        {"larger regular file", [](const QString& p) { WriteWholeFile(p, QByteArray(100, 'x')); }},
    };
    swapFrom = d + "/swap-in";
    const QString path = d + "/case";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool copy : {false, true}) {
            RemoveTreeNoLinks(path);
            RemoveTreeNoLinks(d + "/copy");
            WriteWholeFile(path, "looked at");
            c.make(swapFrom);
            // The watch stays on the swapped-in thing: it is the name's
            // inode after the swap, so its watch goes with it.
            OpenWatch watch(swapFrom);
            ASSERT_TRUE(watch.Watching());
            SetBetweenLookAndOpenHook(SwapInAnother);
            if (copy) {
                CopyFailure failure;
                EXPECT_TRUE(CopyFileWhole(path, d + "/copy", &failure)) << failure.reason.toStdString();
                EXPECT_EQ(ReadWholeFile(d + "/copy"), "looked at");
            } else {
                QString why;
                const std::optional<QByteArray> read = ReadSmallRegularFile(path, 10, &why);
                EXPECT_EQ(read.value_or("(nothing: " + why.toUtf8() + ")"), "looked at");
            }
            SetBetweenLookAndOpenHook(nullptr);
            EXPECT_FALSE(QFileInfo::exists(swapFrom)) << "the hook swapped nothing";
            EXPECT_FALSE(watch.Opened());
        }
    }
}

// A tree goes whole, and what its links point at stays: a link inside, a
// link at the tree's own name, a FIFO; a missing name is no failure.
// Emptying a folder keeps the folder.
TEST(FilePrimitives, TreesGoThroughHandlesNeverThroughALink)
{
    QTemporaryDir dir, outside;
    const QString d = dir.path();
    WriteWholeFile(outside.path() + "/precious", "keep");
    WriteWholeFile(outside.path() + "/sub/deeper", "keep");
    const auto tree = [&](const QString& at) {
        WriteWholeFile(at + "/a/b/c/file", "x");
        WriteWholeFile(at + "/.hidden", "x");
        EXPECT_TRUE(QFile::link(outside.path(), at + "/a/linked"));
        EXPECT_TRUE(QFile::link(outside.path() + "/precious", at + "/a/b/file-link"));
        EXPECT_EQ(::mkfifo(QFile::encodeName(at + "/a/fifo").constData(), 0644), 0);
    };
    tree(d + "/tree");
    EXPECT_TRUE(RemoveTreeNoLinks(d + "/tree/"));
    EXPECT_FALSE(QFileInfo::exists(d + "/tree"));

    ASSERT_TRUE(QFile::link(outside.path(), d + "/link"));
    EXPECT_TRUE(RemoveTreeNoLinks(d + "/link"));
    EXPECT_FALSE(QFileInfo(d + "/link").isSymLink());

    WriteWholeFile(d + "/file", "x");
    EXPECT_TRUE(RemoveTreeNoLinks(d + "/file"));
    EXPECT_TRUE(RemoveTreeNoLinks(d + "/missing"));
    EXPECT_TRUE(RemoveTreeNoLinks(d + "/missing/below"));

    tree(d + "/staging");
    EXPECT_TRUE(EmptyFolderNoLinks(d + "/staging"));
    EXPECT_TRUE(QFileInfo(d + "/staging").isDir());
    EXPECT_TRUE(QDir(d + "/staging").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_EQ(ReadWholeFile(outside.path() + "/precious"), "keep");
    EXPECT_EQ(ReadWholeFile(outside.path() + "/sub/deeper"), "keep");
}

// Places beneath a root, by openat2 and by the chain of openat that stands
// in where the kernel lacks it: a link at any step, a step up or a path from
// the top is refused, and nothing is opened outside the root.
TEST(FilePrimitives, PlacesBeneathARootAreReachedWithoutALink)
{
    QTemporaryDir dir, outside;
    const QString root = dir.path() + "/root";
    WriteWholeFile(root + "/a/b/file", "x");
    WriteWholeFile(outside.path() + "/b/file", "outside");
    ASSERT_TRUE(QFile::link(outside.path(), root + "/a/link"));
    ASSERT_TRUE(QFile::link(root + "/a", root + "/inside-link"));
    struct Case {
        const char* rel;
        int error;          // 0: opened
        const char* folder; // what the handle is, relative to the root
    };
    const QList<Case> cases{
        {"", 0, ""},
        {".", 0, ""},
        {"a", 0, "a"},
        {"a/b/", 0, "a/b"},
        {"./a//b", 0, "a/b"},
        {"a/link", ELOOP, ""},
        {"a/link/b", ELOOP, ""},
        {"inside-link/b", ELOOP, ""}, // even a link that stays inside
        {"a/b/file", ENOTDIR, ""},
        {"a/missing", ENOENT, ""},
        {"../root/a", EXDEV, ""},
        {"a/../a", EXDEV, ""},
        {"/tmp", EXDEV, ""},
    };
    const UniqueFd rootFd = OpenFolder(root);
    ASSERT_TRUE(rootFd.Valid());
    for (const bool openat2 : {true, false}) {
        UseOpenat2ForTests(openat2);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(openat2 ? "openat2: " : "openat chain: ") + c.rel);
            errno = 0;
            const UniqueFd fd = OpenFolderBeneath(rootFd.Get(), c.rel);
            EXPECT_EQ(fd.Valid() ? 0 : errno, c.error) << std::strerror(errno);
            if (fd.Valid()) {
                struct stat got {
                }, want{};
                ASSERT_EQ(::fstat(fd.Get(), &got), 0);
                ASSERT_EQ(::stat(QFile::encodeName(root + "/" + c.folder).constData(), &want), 0);
                EXPECT_EQ(got.st_ino, want.st_ino);
            }
        }
        QByteArray name;
        EXPECT_FALSE(OpenParentBeneath(rootFd.Get(), "", name).Valid());
        EXPECT_EQ(errno, EINVAL);
        const UniqueFd parent = OpenParentBeneath(rootFd.Get(), "a/b/file", name);
        EXPECT_TRUE(parent.Valid());
        EXPECT_EQ(name, "file");
        EXPECT_FALSE(RemoveBeneath(root, "a/link/b/file"));
        EXPECT_FALSE(RemoveBeneath(root, "../root/a/b"));
        EXPECT_EQ(ReadWholeFile(outside.path() + "/b/file"), "outside");
    }
    UseOpenat2ForTests(true);
    EXPECT_TRUE(RemoveBeneath(root, "a/missing"));
    EXPECT_TRUE(RemoveBeneath(root, "a/link")); // the link goes, not what it leads to
    EXPECT_FALSE(QFileInfo(root + "/a/link").isSymLink());
    EXPECT_TRUE(RemoveBeneath(root, "a/b"));
    EXPECT_FALSE(QFileInfo::exists(root + "/a/b"));
    EXPECT_EQ(ReadWholeFile(outside.path() + "/b/file"), "outside");

    EXPECT_EQ(RelativeBeneath("/m/drive", "/m/drive/a/b"), std::optional<QString>("a/b"));
    EXPECT_EQ(RelativeBeneath("/m/drive/", "/m/drive"), std::optional<QString>(""));
    EXPECT_EQ(RelativeBeneath("/m/drive", "/m/drive2/a"), std::nullopt);
    EXPECT_EQ(RelativeBeneath("/m/drive", "/m/drive/../x"), std::nullopt);
    EXPECT_EQ(RelativeBeneath("/m/drive", "/m/drive/a/../../x"), std::nullopt);
}

// A save beneath a root makes the folders it lacks and replaces what stands
// at the name (a link too, never written through), keeping an old file's
// mode; a link on the way fails it, writing nothing anywhere. The files
// beneath the folder of a handle are listed as the uninstall counts them.
TEST(FilePrimitives, SavesBeneathARootGoThroughItsHandle)
{
    QTemporaryDir dir, outside;
    const QString root = dir.path() + "/root";
    WriteWholeFile(root + "/a/old", "old");
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/a/old").constData(), 0600), 0);
    WriteWholeFile(outside.path() + "/target", "outside");
    ASSERT_TRUE(QFile::link(outside.path() + "/target", root + "/a/linked"));
    ASSERT_TRUE(QFile::link(outside.path(), root + "/way"));
    struct Case {
        const char* rel;
        bool saved;
    };
    const QList<Case> cases{{"a/b/c/new", true}, {"a/old", true},      {"a/linked", true},
                            {"way/new", false},  {"way/b/new", false}, {"../x", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        QString error;
        EXPECT_EQ(SaveFileBeneath(root, c.rel, "saved", &error), c.saved) << error.toStdString();
        if (c.saved)
            EXPECT_EQ(ReadWholeFile(root + "/" + c.rel), "saved");
        else
            EXPECT_TRUE(error.startsWith(QDir::cleanPath(root + "/" + c.rel) + ": ")) << error.toStdString();
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(root + "/a/old").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
    EXPECT_FALSE(QFileInfo(root + "/a/linked").isSymLink());
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"target"});
    EXPECT_EQ(ReadWholeFile(outside.path() + "/target"), "outside");
    // Nothing of the saves' temporary files is left.
    const UniqueFd a = OpenFolder(root + "/a");
    ASSERT_TRUE(a.Valid());
    EXPECT_EQ(FilesBeneath(a.Get()), std::optional<QStringList>({"linked", "old", "b/c/new"}));
}

// A file system that keeps no such mode refuses a change of it (FAT has no
// x bits; here /proc, which refuses every one): no failure. A mode that
// cannot be set for another reason is one.
TEST(FilePrimitives, AModeTheFileSystemRefusesIsNoFailure)
{
    const int proc = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(proc, 0);
    EXPECT_TRUE(SetModeOf(proc, 0644));
    ::close(proc);
    EXPECT_FALSE(SetModeOf(-1, 0644));
    QTemporaryDir dir;
    WriteWholeFile(dir.path() + "/f", "x");
    const UniqueFd f(::open(QFile::encodeName(dir.path() + "/f").constData(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(SetModeOf(f.Get(), 0640));
    struct stat st {};
    ASSERT_EQ(::fstat(f.Get(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
}

// Another user who may write in a team folder (2775) that holds the root
// swaps a folder on the way to what is removed with a link to an outside
// folder, as fast as he can, while the removal runs, round after round, by
// openat2 and by the openat chain: every outside file survives, and each
// removal either does its work or refuses.
TEST(FilePrimitives, ARemovalBeneathARootCostsNothingOutside)
{
    SecondUser other;
    ASSERT_TRUE(other.Valid()) << other.Why();
    QTemporaryDir dir, outside;
    const QString team = dir.path() + "/team";
    ASSERT_TRUE(other.TeamFolder(team));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    for (int i = 0; i < 20; ++i)
        WriteWholeFile(outside.path() + QStringLiteral("/tools/f%1").arg(i), "outside");
    const QByteArray a = QFile::encodeName(team + "/a"), decoy = QFile::encodeName(team + "/a.decoy");
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), decoy.constData()), 0);
    ASSERT_EQ(::lchown(decoy.constData(), other.Uid(), other.Gid()), 0);
    int done = 0, refused = 0;
    for (const bool openat2 : {true, false}) {
        UseOpenat2ForTests(openat2);
        for (int round = 0; round < 20; ++round) {
            for (int i = 0; i < 20; ++i)
                WriteWholeFile(team + QStringLiteral("/a/tools/f%1").arg(i), "drive");
            // The folder is his to rename: he made it.
            ASSERT_EQ(::chown(a.constData(), other.Uid(), other.Gid()), 0);
            ASSERT_TRUE(other.Start(
                [&] { ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, decoy.constData(), RENAME_EXCHANGE); }));
            VELKO_WAIT_FOR(QFileInfo(QFile::decodeName(a)).isSymLink(), 10000);
            const bool gone = RemoveBeneath(team, "a/tools");
            other.Stop();
            (gone ? done : refused)++;
            struct stat st {};
            if (::lstat(a.constData(), &st) == 0 && S_ISLNK(st.st_mode))
                ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, decoy.constData(), RENAME_EXCHANGE);
            RemoveTreeNoLinks(team + "/a");
        }
        // With nobody swapping, the same removal does its work: the rounds
        // above prove safety, not merely refusal. (How many of them he wins
        // depends on the machine's load, so none is counted on.)
        WriteWholeFile(team + "/a/tools/f0", "drive");
        EXPECT_TRUE(RemoveBeneath(team, "a/tools")) << (openat2 ? "openat2" : "openat chain");
        EXPECT_FALSE(QFileInfo::exists(team + "/a/tools"));
        RemoveTreeNoLinks(team + "/a");
    }
    UseOpenat2ForTests(true);
    RecordProperty("removed_while_swapped", done);
    RecordProperty("refused_while_swapped", refused);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ReadWholeFile(outside.path() + QStringLiteral("/tools/f%1").arg(i)), "outside") << i;
}

// Saves from several threads at once (the boot files and the staging copy
// run side by side): each file gets the mode a new file gets, and the
// process's umask is the one it had, never left at 0.
TEST(FilePrimitives, SavesSideBySideKeepTheUmask)
{
    QTemporaryDir dir;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i)
                if (!SaveFileAtomic(dir.path() + QStringLiteral("/f%1-%2").arg(t).arg(i), "x"))
                    ++failed;
        });
    for (auto& th : threads)
        th.join();
    const mode_t after = ::umask(mask);
    EXPECT_EQ(after, mask);
    EXPECT_EQ(failed.load(), 0);
    for (const QFileInfo& fi : QDir(dir.path()).entryInfoList(QDir::Files)) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(fi.filePath()).constData(), &st), 0);
        ASSERT_EQ(st.st_mode & 0777, 0666 & ~mask) << fi.fileName().toStdString();
    }
}

// A private folder made in a folder others may write in (2775): 0700 with
// no set-group-ID bit, and once moved away with another folder put at its
// name, it says so; its removal empties it through its handle where it was
// moved and leaves what stands at its name alone.
TEST(FilePrimitives, APrivateFolderIsUsedOnlyThroughItsHandle)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 02775), 0);
    PrivateFolder folder(dir.path() + "/.work-XXXXXX");
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.path();
    EXPECT_EQ(QFileInfo(path).fileName(), QFile::decodeName(folder.Name()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(folder.StillAtItsName());
    const int made = ::openat(folder.Fd(), "mine", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(made, 0);
    ::close(made);

    ASSERT_TRUE(QFile::rename(path, path + ".away"));
    WriteWholeFile(path + "/theirs", "someone else's");
    EXPECT_FALSE(folder.StillAtItsName());
    EXPECT_FALSE(folder.remove());
    EXPECT_EQ(ReadWholeFile(path + "/theirs"), "someone else's");
    EXPECT_TRUE(QFileInfo(path + ".away").isDir());
    EXPECT_TRUE(QDir(path + ".away").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

namespace {
// The birth time of path, in nanoseconds; 0 when the file system gives none.
qint64 BornAt(const QString& path)
{
    struct statx sx {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0 ||
        !(sx.stx_mask & STATX_BTIME))
        return 0;
    return qint64(sx.stx_btime.tv_sec) * 1'000'000'000 + sx.stx_btime.tv_nsec;
}
qint64 CoarseNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
qint64 CoarseTick()
{
    timespec tick{};
    ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
    return qint64(tick.tv_sec) * 1'000'000'000 + tick.tv_nsec;
}
} // namespace

// Whatever is found at a private folder's name once it is made, in place of
// the folder just made (put there by a swap at that very moment), is left
// exactly as it stood, and the folder is not used: its line says what was
// found. Only the folder just made is taken, in a team's folder (2775) too.
TEST(FilePrimitives, APrivateFolderTakesNothingButTheFolderItJustMade)
{
    SecondUser other;
    ASSERT_TRUE(other.Valid()) << other.Why();
    QTemporaryDir dir;
    const QString team = dir.path() + "/team";
    ASSERT_TRUE(other.TeamFolder(team));
    const QString found = team + "/found";
    const auto mkdirMode = [](const QString& p, mode_t mode) {
        ASSERT_EQ(::mkdir(QFile::encodeName(p).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), mode), 0);
    };
    struct Case {
        const char* what;
        std::function<void()> make; // what stands at found, to be swapped in
        const ResString* said;      // nothing: the folder just made is taken
    };
    const QList<Case> cases{
        {"nothing swapped in", [] {}, nullptr},
        {"the user's folder that is not empty",
         [&] {
             mkdirMode(found, 0700);
             WriteWholeFile(found + "/photo.jpg", "photo");
         },
         &rsworkfoldernotempty},
        {"the user's empty folder the group may enter", [&] { mkdirMode(found, 02750); }, &rsworkfolderopen},
        {"the user's empty folder anyone may enter", [&] { mkdirMode(found, 0701); }, &rsworkfolderopen},
        {"the user's empty folder made before the make",
         [&] {
             mkdirMode(found, 0700);
             const qint64 born = BornAt(found);
             ASSERT_GT(born, 0) << "the test's file system gives no birth time";
             VELKO_WAIT_FOR(CoarseNow() > born + 2 * CoarseTick(), 10000);
         },
         &rsworkfoldernotnew},
        {"someone else's empty folder",
         [&] {
             mkdirMode(found, 0700);
             ASSERT_EQ(::chown(QFile::encodeName(found).constData(), other.Uid(), other.Gid()), 0);
         },
         &rsworkfolderforeign},
        {"a link to the user's folder",
         [&] {
             mkdirMode(dir.path() + "/elsewhere", 0700);
             ASSERT_TRUE(QFile::link(dir.path() + "/elsewhere", found));
         },
         &rsworkfoldernotfolder},
        {"a file", [&] { WriteWholeFile(found, "a file"); }, &rsworkfoldernotfolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveTreeNoLinks(found);
        RemoveTreeNoLinks(dir.path() + "/elsewhere");
        c.make();
        const std::string before = EntryState(found);
        const std::string elsewhere = EntryState(dir.path() + "/elsewhere");
        QString madeAt;
        {
            const MakeSwapper swapper(QStringLiteral("found"), QStringLiteral(".work"));
            PrivateFolder folder(team + "/.work-XXXXXX");
            if (!c.said) {
                EXPECT_TRUE(folder.isValid());
                EXPECT_TRUE(folder.Why().isEmpty());
                continue;
            }
            ASSERT_TRUE(swapper.Swapped());
            madeAt = team + "/" + swapper.MadeName();
            EXPECT_FALSE(folder.isValid());
            EXPECT_TRUE(folder.ChangedByOthers());
            EXPECT_EQ(folder.Why().english.toStdString(), FormatEnglish(*c.said, {madeAt}).toStdString());
            EXPECT_TRUE(folder.remove());
        }
        // What was found stands at the name as it stood, untouched; the
        // folder made stands where the swap put it.
        EXPECT_EQ(EntryState(madeAt), before);
        EXPECT_EQ(EntryState(dir.path() + "/elsewhere"), elsewhere);
        EXPECT_TRUE(QFileInfo(found).isDir());
        RemoveTreeNoLinks(madeAt);
    }
}

// The race as it was met: another user who may write in a team's folder
// (2775) exchanges the user's own folder of photos with the private folder
// at the moment it is made (by openat2 and by the openat chain alike). The
// folder is not used, its line says what stood there, and every photo stays
// where it was, the folder's mode as it was.
TEST(FilePrimitives, AUsersFolderSwappedInByAnotherUserAtTheMakeIsKeptWhole)
{
    SecondUser him;
    ASSERT_TRUE(him.Valid()) << him.Why();
    QTemporaryDir dir;
    const QString team = dir.path() + "/team";
    ASSERT_TRUE(him.TeamFolder(team));
    // He reaches the team folder through the test's folder, nothing more.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
    const QString photos = team + "/Photos";
    for (const auto& [mode, said] :
         {std::pair{mode_t(02755), &rsworkfolderopen}, {mode_t(0700), &rsworkfoldernotempty}})
        for (const bool openat2 : {true, false}) {
            SCOPED_TRACE(
                QStringLiteral("mode %1, %2").arg(mode, 0, 8).arg(openat2 ? "openat2" : "openat").toStdString());
            UseOpenat2ForTests(openat2);
            RemoveTreeNoLinks(photos);
            const std::string before = UsersPhotos(photos, mode);
            QString madeAt;
            {
                const MakeSwapper swapper(QStringLiteral("Photos"), QStringLiteral(".unpack"), &him);
                PrivateFolder folder(team + "/.unpack-XXXXXX");
                ASSERT_TRUE(swapper.Swapped());
                madeAt = team + "/" + swapper.MadeName();
                EXPECT_FALSE(folder.isValid());
                EXPECT_EQ(folder.Why().english.toStdString(), FormatEnglish(*said, {madeAt}).toStdString());
            }
            EXPECT_EQ(EntryState(madeAt), before);
            RemoveTreeNoLinks(madeAt);
        }
    UseOpenat2ForTests(true);
}

// A save over a link on a full disk fails and leaves the link where it
// stood, pointing where it pointed, its target unchanged, and no temp file;
// with room again the same save replaces the link by the file, the target
// still untouched.
TEST(FilePrimitives, AFailedSaveOverALinkLeavesTheLinkAndItsTarget)
{
    SmallTmpfs disk("256k");
    ASSERT_TRUE(disk.mounted) << "a full disk needs a tmpfs of its own (root)";
    QTemporaryDir outside;
    const QString d = disk.path();
    const QString target = outside.path() + "/VELKO.ini";
    WriteWholeFile(target, "[Settings]\nkept=1\n");
    struct Case {
        const char* name;
        QString pointsTo;
    };
    const Case cases[] = {{"a link to a file", target}, {"a dangling link", outside.path() + "/gone.ini"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString link = d + "/VELKO.ini";
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(c.pointsTo, link));
        {
            QFile fill(d + "/fill");
            ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
            while (fill.write(QByteArray(4096, 'x')) == 4096 && fill.flush()) {}
        }
        QString why;
        EXPECT_FALSE(SaveFileAtomic(link, QByteArray(64 * 1024, 'n'), &why));
        EXPECT_EQ(why, link + ": No space left on device");
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), c.pointsTo);
        EXPECT_EQ(ReadWholeFile(target), "[Settings]\nkept=1\n");
        EXPECT_FALSE(QFileInfo::exists(outside.path() + "/gone.ini"));
        EXPECT_EQ(QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
                  (QStringList{"VELKO.ini", "fill"}));

        ASSERT_TRUE(QFile::remove(d + "/fill"));
        ASSERT_TRUE(SaveFileAtomic(link, "[Settings]\nnew=1\n", &why)) << why.toStdString();
        EXPECT_FALSE(QFileInfo(link).isSymLink());
        EXPECT_EQ(ReadWholeFile(link), "[Settings]\nnew=1\n");
        EXPECT_EQ(ReadWholeFile(target), "[Settings]\nkept=1\n");
        EXPECT_FALSE(QFileInfo::exists(outside.path() + "/gone.ini"));
    }
}

// A whole-file copy, with unnamed files (ext4, tmpfs) and as on FAT, where
// the copy is written under a temp name beside the target: the target gets
// the source's bytes and a new file's mode, a link standing there is
// replaced (its own target untouched), and no temp file is left; a source
// that cannot be read or a folder that refuses the copy leave the target as
// it was and say which side failed.
TEST(FilePrimitives, CopyFileWholeLeavesNoHalfFile)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    const QByteArray bytes = QByteArray(300000, 'b') + "end";
    const auto write = [](const QString& path, const QByteArray& data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(data), data.size());
    };
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    write(d + "/src", bytes);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct Case {
        const char* name;
        std::function<void(const QString& target)> before;
    };
    const QList<Case> cases{
        {"nothing there", [](const QString&) {}},
        {"an old file", [&](const QString& t) { write(t, "old"); }},
        {"a link to another file",
         [&](const QString& t) {
             write(d + "/elsewhere", "keep");
             ASSERT_TRUE(QFile::link(d + "/elsewhere", t));
         }},
        {"a dangling link", [&](const QString& t) { ASSERT_TRUE(QFile::link(d + "/gone", t)); }},
    };
    for (const bool unnamed : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (unnamed ? ", unnamed" : ", as on FAT"));
            QDir(d + "/out").removeRecursively();
            QDir().mkpath(d + "/out");
            const QString target = d + "/out/copy.bin";
            c.before(target);
            CopyFailure failure;
            ASSERT_TRUE(CopyFileWhole(d + "/src", target, &failure, unnamed)) << failure.reason.toStdString();
            EXPECT_FALSE(QFileInfo(target).isSymLink());
            EXPECT_EQ(read(target), bytes);
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
            EXPECT_EQ(QDir(d + "/out").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{"copy.bin"});
            if (QFileInfo::exists(d + "/elsewhere")) {
                EXPECT_EQ(read(d + "/elsewhere"), "keep");
            }
            QFile::remove(d + "/elsewhere");
        }

    // Failures: nothing changes at the target, and the side is told.
    write(d + "/out/copy.bin", "old");
    CopyFailure failure;
    EXPECT_FALSE(CopyFileWhole(d + "/missing", d + "/out/copy.bin", &failure));
    EXPECT_TRUE(failure.reading);
    EXPECT_FALSE(failure.reason.isEmpty());
    EXPECT_EQ(read(d + "/out/copy.bin"), "old");
    EXPECT_FALSE(CopyFileWhole(d + "/src", d + "/no-folder/copy.bin", &failure));
    EXPECT_FALSE(failure.reading);
    if (::geteuid() != 0) { // root writes into any folder
        QFile::setPermissions(d + "/out", QFile::ReadOwner | QFile::ExeOwner);
        for (const bool unnamed : {true, false}) {
            EXPECT_FALSE(CopyFileWhole(d + "/src", d + "/out/copy.bin", &failure, unnamed));
            EXPECT_FALSE(failure.reading);
        }
        QFile::setPermissions(d + "/out", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(read(d + "/out/copy.bin"), "old");
    }
}
