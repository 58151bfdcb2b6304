// The download worker with real wget against the test HTTP server on
// 127.0.0.1: fresh and resumed files byte for byte, cut connections,
// failures, the stop, files put in place, archives and images.
#include "core/program_context.h"
#include "core/logs.h"
#include "core/utils.h"
#include "downloads/download_worker.h"
#include "core/tools.h"
#include "http_server.h"
#include "make_swapper.h"
#include "second_user.h"
#include "shown_as_other.h"
#include "window_fixture.h"
#include "testutil.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Recorder {
public:
    DownloadSink Sink()
    {
        DownloadSink s;
        s.progress = [this](const WgetProgress& p, const QString& size) {
            QMutexLocker l(&m);
            progress << p;
            sizeText = size;
        };
        s.report = [this](const QString& t) {
            QMutexLocker l(&m);
            reports << t;
        };
        s.ended = [this](const DownloadResult& r) {
            QMutexLocker l(&m);
            results << r;
        };
        return s;
    }
    bool Ended()
    {
        QMutexLocker l(&m);
        return !results.isEmpty();
    }
    int ProgressCount()
    {
        QMutexLocker l(&m);
        return int(progress.size());
    }
    QMutex m;
    QList<WgetProgress> progress;
    QString sizeText;
    QStringList reports;
    QList<DownloadResult> results;
};

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ok());
        dest = tmp.path() + "/ISO";
        program.appDir = tmp.path();
        program.sevenZip = QStandardPaths::findExecutable("7z");
    }
    DownloadJob Job(const QString& path) const
    {
        DownloadJob job;
        job.id = "e-1";
        job.name = "Entry One";
        job.catalogFile = "QEB_LNX.xml";
        job.link = server.Url(path);
        job.destDir = dest;
        job.wget = QStandardPaths::findExecutable("wget");
        job.program = program;
        return job;
    }
    // Runs the download to its end: the one result it gave.
    [[nodiscard]] testing::AssertionResult Run(const DownloadJob& job, Recorder& rec, DownloadResult* result)
    {
        job.program.Jobs().Start(new TDownload(job, rec.Sink()));
        if (auto end = VELKO_WAITED_FOR(rec.Ended(), 120000); !end)
            return end;
        if (rec.results.size() != 1)
            return testing::AssertionFailure() << rec.results.size() << " results";
        *result = rec.results.value(0);
        return testing::AssertionSuccess();
    }
    // A small real ISO 9660 image holding one file of n bytes.
    QByteArray MakeIso(const QString& name, int n = 4000)
    {
        QTemporaryDir tree;
        WriteWholeFile(tree.path() + "/readme.txt", QByteArray(n, 'r'));
        const QString out = server.Root() + "/" + name;
        QDir().mkpath(QFileInfo(out).path());
        EXPECT_EQ(QProcess::execute("genisoimage", {"-quiet", "-R", "-o", out, tree.path()}), 0);
        return ReadWholeFile(out);
    }
    QString Dest(const QString& name) const { return dest + "/" + name; }
    // tool.zip on the server, holding a small ISO image tool.iso.
    bool ZipOfAToolImage()
    {
        MakeIso("src/tool.iso");
        return QProcess::execute("7z", {"a", "-bd", "-bso0", server.Root() + "/tool.zip",
                                        server.Root() + "/src/tool.iso"}) == 0;
    }

    LocalHttpServer server;
    QTemporaryDir tmp;
    QString dest;
    ProgramContext program;
};

} // namespace

namespace {
// The temp folder of this test alone while it lives (until Restore): other
// tests download at the same time and leave their own files in the shared one.
struct OwnTempFolder {
    QTemporaryDir dir;
    QByteArray before = qgetenv("TMPDIR");
    bool restored = false;
    OwnTempFolder() { qputenv("TMPDIR", QFile::encodeName(dir.path())); }
    ~OwnTempFolder() { Restore(); }
    void Restore()
    {
        if (restored)
            return;
        restored = true;
        if (before.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", before);
    }
};
} // namespace

TEST_F(WorkerTest, FetchesTheFileIntoPlace)
{
    const QByteArray data = server.Put("pub/tool.bin", 300000);
    OwnTempFolder ownTemp;
    Recorder rec;
    // A slow server: the slot sees its progress on the way, read from wget's
    // log as wget writes it.
    DownloadResult r;
    ASSERT_TRUE(Run(Job("/slow/200000/pub/tool.bin"), rec, &r));
    ownTemp.Restore();
    EXPECT_EQ(r.outcome, DownloadOutcome::Done);
    EXPECT_EQ(r.boundFolder, dest + "/");
    EXPECT_EQ(r.boundName, "tool.bin");
    EXPECT_EQ(ReadWholeFile(Dest("tool.bin")), data);
    EXPECT_FALSE(QFileInfo::exists(Dest("tool.bin.temp")));
    EXPECT_TRUE(r.olderPaths.isEmpty());
    ASSERT_GE(rec.progress.size(), 2);
    EXPECT_EQ(rec.sizeText, FormatSize(300000.0));
    EXPECT_EQ(rec.progress.last().percent, "100");
    EXPECT_NE(rec.progress.first().percent, "100");
    EXPECT_EQ(rec.reports.first(), "Start download of Entry One...");
    EXPECT_EQ(rec.reports[1], dest + "/tool.bin");
    EXPECT_TRUE(QDir(ownTemp.dir.path()).isEmpty()); // wget's log removed after
}

TEST_F(WorkerTest, ResumesThePartialFileByteForByte)
{
    const QByteArray data = server.Put("big.bin", 400000);
    QDir().mkpath(dest);
    WriteWholeFile(Dest("big.bin.temp"), data.left(150000));
    Recorder rec;
    DownloadResult result;
    ASSERT_TRUE(Run(Job("/files/big.bin"), rec, &result));
    EXPECT_EQ(result.outcome, DownloadOutcome::Done);
    EXPECT_EQ(ReadWholeFile(Dest("big.bin")), data);
    EXPECT_TRUE(server.Requests().contains("GET /files/big.bin bytes=150000-"));
}

TEST_F(WorkerTest, CutConnectionsAndServersWithoutLength)
{
    struct Case {
        const char* path;
        DownloadOutcome outcome;
    };
    const Case cases[] = {
        // Cut once, then the rest through a Range request.
        {"/cutonce/c1.bin", DownloadOutcome::Done},
        {"/nolength/c2.bin", DownloadOutcome::Done},
        // A 302 chain to the file.
        {"/redirect/3/c3.bin", DownloadOutcome::Done},
        {"/cut/c4.bin", DownloadOutcome::WgetFailed},
        {"/files/absent.bin", DownloadOutcome::WgetFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString name = QFileInfo(QString::fromLatin1(c.path)).fileName();
        const QByteArray data = server.Put(name, 120000, quint32(name.size()));
        if (name == "absent.bin")
            QFile::remove(server.Root() + "/absent.bin");
        Recorder rec;
        DownloadResult r;
        ASSERT_TRUE(Run(Job(c.path), rec, &r));
        EXPECT_EQ(r.outcome, c.outcome);
        if (c.outcome == DownloadOutcome::Done) {
            EXPECT_EQ(ReadWholeFile(Dest(name)), data);
        } else {
            EXPECT_NE(r.exitCode, 0);
            EXPECT_FALSE(QFileInfo::exists(Dest(name)));
        }
    }
    EXPECT_TRUE(server.Requests().filter("GET /cutonce/c1.bin bytes=").size() == 1);
}

TEST_F(WorkerTest, StopEndsWgetAndKeepsTheTemp)
{
    server.Put("slow.bin", 2000000);
    Recorder rec;
    const DownloadJob job = Job("/slow/100000/slow.bin");
    const QPointer<TDownload> worker = new TDownload(job, rec.Sink());
    program.Jobs().Start(worker);
    // A failed check leaves the test early: the download still ends before
    // the recorder it reports to goes.
    const auto ends = qScopeGuard([&] {
        if (worker)
            worker->Stop();
        (void)QTest::qWaitFor([&rec] { return rec.Ended(); }, 30000);
    });
    VELKO_WAIT_FOR(rec.ProgressCount() > 0, 30000);
    const QString temp = Dest("slow.bin.temp");
    EXPECT_EQ(OthersHolding(temp).size(), 1);
    worker->Stop();
    ASSERT_TRUE(QTest::qWaitFor([&rec] { return rec.Ended(); }, 30000));
    ASSERT_EQ(rec.results.size(), 1);
    EXPECT_EQ(rec.results[0].outcome, DownloadOutcome::Stopped);
    EXPECT_TRUE(QFileInfo(temp).size() > 0);
    EXPECT_FALSE(QFileInfo::exists(Dest("slow.bin")));
    EXPECT_EQ(OthersHolding(temp), QList<qint64>());
}

TEST_F(WorkerTest, ALinkIsOneArgumentNeverAShellLine)
{
    const QByteArray data = server.Put("odd.bin", 5000);
    const QString marker = tmp.path() + "/touched";
    Recorder rec;
    const DownloadJob job = Job("/files/odd.bin?a=1;b=2&c=$(touch%20" + marker + ")&d='q'\"x`id`");
    DownloadResult r;
    ASSERT_TRUE(Run(job, rec, &r));
    EXPECT_EQ(r.outcome, DownloadOutcome::Done);
    EXPECT_EQ(r.boundName, "odd.bin");
    EXPECT_EQ(ReadWholeFile(Dest("odd.bin")), data);
    EXPECT_FALSE(QFileInfo::exists(marker));
    const QStringList requests = server.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].startsWith("GET /files/odd.bin?a=1;b=2&c=$(touch%20" + marker + ")&d="));
}

// Someone who may write in the download folder puts a link to a file of the
// user's at the ".temp" name after the download looked at it and before
// wget opens its output: wget writes into the file the download holds, never
// through the link, and the link is not taken for the download.
TEST_F(WorkerTest, ALinkPutAtTheTempNameBeforeWgetOpensItGetsNothing)
{
    server.Put("swap.bin", 5000);
    const QString outside = tmp.path() + "/users-file";
    WriteWholeFile(outside, "the user's own");
    // Stands for wget with the other writer acting just before it runs.
    const QString wrapper = tmp.path() + "/wget";
    WriteWholeFile(wrapper, "#!/bin/sh\n"
                            "for a; do case \"$a\" in --output-document=*) o=${a#--output-document=} ;; esac; done\n"
                            "t=$(readlink -f \"$o\")\n"
                            "rm -f \"$t\" && ln -s '" +
                                outside.toUtf8() +
                                "' \"$t\" || exit 3\n"
                                "exec '" +
                                QFile::encodeName(QStandardPaths::findExecutable("wget")) + "' \"$@\"\n");
    QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    DownloadJob job = Job("/files/swap.bin");
    job.wget = wrapper;
    Recorder rec;
    DownloadResult r;
    ASSERT_TRUE(Run(job, rec, &r));
    EXPECT_EQ(ReadWholeFile(outside), "the user's own");
    EXPECT_EQ(r.outcome, DownloadOutcome::WgetFailed);
    EXPECT_EQ(r.why, Dest("swap.bin.temp") + " is in the way: it is no file of a download");
    EXPECT_FALSE(QFileInfo::exists(Dest("swap.bin")));
}

TEST_F(WorkerTest, AnOlderFileBecomesOldAndImagesAreTested)
{
    const QByteArray iso = MakeIso("good.iso");
    QDir().mkpath(dest);
    WriteWholeFile(Dest("good.iso"), "the old one");
    WriteWholeFile(Dest("good.iso.old"), "an older one");
    Recorder rec;
    DownloadResult r;
    ASSERT_TRUE(Run(Job("/files/good.iso"), rec, &r));
    EXPECT_EQ(r.outcome, DownloadOutcome::Done);
    EXPECT_EQ(ReadWholeFile(Dest("good.iso")), iso);
    EXPECT_EQ(r.olderPaths, QStringList({Dest("good.iso(2).old")}));
    EXPECT_EQ(ReadWholeFile(Dest("good.iso(2).old")), "the old one");

    // An image 7z cannot open: deleted, the file it replaced comes back.
    server.Put("bad.iso", 50000);
    WriteWholeFile(Dest("bad.iso"), "keep me");
    Recorder bad;
    DownloadResult b;
    ASSERT_TRUE(Run(Job("/files/bad.iso"), bad, &b));
    EXPECT_EQ(b.outcome, DownloadOutcome::ImageCorrupt);
    EXPECT_EQ(ReadWholeFile(Dest("bad.iso")), "keep me");
    EXPECT_FALSE(QFileInfo::exists(Dest("bad.iso.old")));
}

TEST_F(WorkerTest, ArchivesAreUnpackedAndTheirImageBound)
{
    const QByteArray iso = MakeIso("src/tool.iso");
    WriteWholeFile(server.Root() + "/src/notes.txt", "notes");
    // zip: the image inside is bound, not the text beside it.
    ASSERT_EQ(QProcess::execute("7z", {"a", "-bd", "-bso0", server.Root() + "/tool-2.zip",
                                       server.Root() + "/src/tool.iso", server.Root() + "/src/notes.txt"}),
              0);
    // tar.gz: two passes, the tar first, then the image in it.
    ASSERT_EQ(QProcess::execute("tar",
                                {"-C", server.Root() + "/src", "-czf", server.Root() + "/tool-1.2.tar.gz", "tool.iso"}),
              0);
    for (const char* archive : {"tool-2.zip", "tool-1.2.tar.gz"}) {
        SCOPED_TRACE(archive);
        QFile::remove(Dest("tool.iso"));
        Recorder rec;
        DownloadResult r;
        ASSERT_TRUE(Run(Job(QString("/files/") + archive), rec, &r));
        EXPECT_EQ(r.outcome, DownloadOutcome::Done);
        EXPECT_EQ(r.boundName, "tool.iso");
        EXPECT_EQ(ReadWholeFile(Dest("tool.iso")), iso);
        EXPECT_FALSE(QFileInfo::exists(Dest(archive)));
        EXPECT_FALSE(QFileInfo::exists(Dest("tool-2")));
        EXPECT_FALSE(QFileInfo::exists(Dest("tool-1")));
        EXPECT_FALSE(QFileInfo::exists(Dest("tool-1.2.tar")));
    }

    // An archive that fails its test fails the download: nothing is bound.
    server.Put("broken.zip", 20000);
    Recorder rec;
    DownloadResult r;
    ASSERT_TRUE(Run(Job("/files/broken.zip"), rec, &r));
    EXPECT_EQ(r.outcome, DownloadOutcome::ArchiveCorrupt);
    EXPECT_TRUE(r.boundName.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Dest("broken.zip")));
}

TEST_F(WorkerTest, LinksThatNameNoFileAreRefused)
{
    for (const char* path : {"/files/", "/files/%2e%2e"}) {
        Recorder rec;
        DownloadResult r;
        ASSERT_TRUE(Run(Job(path), rec, &r));
        EXPECT_EQ(r.outcome, DownloadOutcome::Refused) << qPrintable(path);
        EXPECT_FALSE(r.why.isEmpty());
    }
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST(ProxyAccount, AWgetrcInMemoryThatGoesAway)
{
    QString path;
    {
        ProxyWgetrc rc("alice", "s3cret pass\nuse_proxy = off");
        path = rc.Path();
        ASSERT_TRUE(path.startsWith(QString("/proc/%1/fd/").arg(QCoreApplication::applicationPid())))
            << qPrintable(path);
        EXPECT_EQ(ReadWholeFile(path), "proxy_user = alice\nproxy_password = s3cret passuse_proxy = off\n");
        // No file system holds it: the link names an anonymous memory file.
        EXPECT_TRUE(QFileInfo(path).symLinkTarget().contains("memfd:velko-wgetrc"))
            << qPrintable(QFileInfo(path).symLinkTarget());
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(WorkerTest, TheProxyAccountReachesWgetOnlyThroughItsWgetrc)
{
    const QByteArray data = server.Put("p.bin", 3000);
    OwnTempFolder ownTemp;
    DownloadJob job = Job("/files/p.bin");
    job.proxyUser = "alice";
    job.proxyPassword = "s3cret";
    Recorder rec;
    DownloadResult result;
    ASSERT_TRUE(Run(job, rec, &result));
    EXPECT_EQ(result.outcome, DownloadOutcome::Done);
    EXPECT_EQ(ReadWholeFile(Dest("p.bin")), data);
    ownTemp.Restore();
    EXPECT_TRUE(QDir(ownTemp.dir.path()).isEmpty()); // no wgetrc left
}

TEST_F(WorkerTest, TheProgramsOwnWgetToo)
{
    // The copy in tools/wget, unpacked from the payload on first use.
    AppCopy app;
    ProgramContext ctx = program;
    ctx.appDir = app.path();
    QDir(app.path() + "/tools/wget").removeRecursively();
    ASSERT_TRUE(EnsureWget(ctx, false));
    const QByteArray data = server.Put("own.bin", 70000);
    DownloadJob job = Job("/files/own.bin");
    job.wgetWorkDir = app.path() + "/tools/wget";
    job.wget = job.wgetWorkDir + "/wget";
    ASSERT_TRUE(QFileInfo(job.wget).isExecutable());
    Recorder rec;
    DownloadResult result;
    ASSERT_TRUE(Run(job, rec, &result));
    EXPECT_EQ(result.outcome, DownloadOutcome::Done);
    EXPECT_EQ(ReadWholeFile(Dest("own.bin")), data);
}

namespace {
// What stands under a path, followed into nothing: its kind, a file's bytes,
// a link's target, a folder's entries with theirs, so that "untouched" means
// byte-identical, not merely present.
QString Snapshot(const QString& path)
{
    const QFileInfo f(path);
    if (f.isSymLink())
        return "link:" + f.symLinkTarget();
    if (f.isFile())
        return "file:" + QString::fromLatin1(ReadWholeFile(path).toBase64());
    if (!f.isDir())
        return "none";
    QString out = "dir{";
    for (const QString& e :
         QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        out += e + "=" + Snapshot(path + "/" + e) + ";";
    return out + "}";
}
} // namespace

TEST_F(WorkerTest, ADownloadNeverTouchesWhatItDidNotMake)
{
    const QByteArray iso = MakeIso("src/tool.iso");
    const QByteArray plainIso = MakeIso("plain.iso");
    WriteWholeFile(server.Root() + "/src/tool-notes.txt", "notes of the tool");
    ASSERT_EQ(QProcess::execute("7z", {"a", "-bd", "-bso0", server.Root() + "/tool.zip",
                                       server.Root() + "/src/tool.iso", server.Root() + "/src/tool-notes.txt"}),
              0);
    const QString outside = tmp.path() + "/outside.txt";
    struct Case {
        const char* what;
        const char* link; // below /files/
        std::function<void(const QString& dest)> put;
        QStringList userPaths; // below dest: must stay byte-identical
        QString bound;         // the file bound afterwards
        bool movedAside;       // a user file of a member's name went to ".old"
    };
    auto folderX = [](const QString& d, const QString& name) {
        QDir().mkpath(d + "/" + name + "/photos");
        WriteWholeFile(d + "/" + name + "/notes.txt", "my notes");
        WriteWholeFile(d + "/" + name + "/photos/1.jpg", "a photo");
    };
    const Case cases[] = {
        {"a folder named like the archive",
         "tool.zip",
         [&](const QString& d) { folderX(d, "tool"); },
         {"tool"},
         "tool.iso",
         false},
        {"a file named like the archive",
         "tool.zip",
         [](const QString& d) { WriteWholeFile(d + "/tool.zip", "mine"); },
         {"tool.zip"},
         "tool.iso",
         false},
        {"a link named like the archive",
         "tool.zip",
         [&](const QString& d) { QFile::link(outside, d + "/tool.zip"); },
         {"tool.zip"},
         "tool.iso",
         false},
        {"a folder named like a member",
         "tool.zip",
         [&](const QString& d) { folderX(d, "tool.iso"); },
         {"tool.iso"},
         "tool (2).iso",
         false},
        {"a link named like a member",
         "tool.zip",
         [&](const QString& d) { QFile::link(outside, d + "/tool.iso"); },
         {"tool.iso"},
         "tool (2).iso",
         false},
        {"a dangling link named like a member",
         "tool.zip",
         [&](const QString& d) { QFile::link(d + "/nowhere", d + "/tool-notes.txt"); },
         {"tool-notes.txt"},
         "tool.iso",
         false},
        {"a file named like a member, and a link where its .old would go",
         "tool.zip",
         [&](const QString& d) {
             WriteWholeFile(d + "/tool.iso", "my own image");
             QFile::link(outside, d + "/tool.iso.old");
         },
         {"tool.iso.old"},
         "tool.iso",
         true},
        {"a folder named like a plain download",
         "plain.iso",
         [&](const QString& d) { folderX(d, "plain.iso"); },
         {"plain.iso"},
         "plain (2).iso",
         false},
        {"a link named like a plain download",
         "plain.iso",
         [&](const QString& d) { QFile::link(outside, d + "/plain.iso"); },
         {"plain.iso"},
         "plain (2).iso",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(outside, "outside the ISO folder");
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        c.put(dest);
        QStringList before;
        for (const QString& p : c.userPaths)
            before << Snapshot(Dest(p));
        const QByteArray userIso = ReadWholeFile(Dest("tool.iso"));
        Recorder rec;
        DownloadResult r;
        ASSERT_TRUE(Run(Job(QString("/files/") + c.link), rec, &r));
        ASSERT_EQ(r.outcome, DownloadOutcome::Done);
        EXPECT_EQ(r.boundName, c.bound);
        EXPECT_EQ(ReadWholeFile(Dest(c.bound)), QString(c.link) == "plain.iso" ? plainIso : iso);
        for (int i = 0; i < c.userPaths.size(); ++i)
            EXPECT_EQ(Snapshot(Dest(c.userPaths[i])), before[i]) << qPrintable(c.userPaths[i]);
        EXPECT_EQ(ReadWholeFile(outside), "outside the ISO folder");
        if (c.bound.contains(" (2)")) {
            const QString wanted = QString(c.bound).remove(" (2)");
            EXPECT_TRUE(rec.reports.contains("A folder or link named " + wanted +
                                             " is in the way in the ISO folder: the file is kept as " + c.bound));
        }
        if (c.movedAside) {
            EXPECT_EQ(r.olderPaths, QStringList({Dest("tool.iso(2).old")}));
            EXPECT_EQ(ReadWholeFile(Dest("tool.iso(2).old")), userIso);
        } else {
            EXPECT_TRUE(r.olderPaths.isEmpty());
        }
        // Only the private folder went, and the run's record with it; no
        // archive or temp is left.
        EXPECT_EQ(QDir(dest).entryList({".unpack.velko-*", ".velko-run-*"}, QDir::AllEntries | QDir::Hidden),
                  QStringList());
        EXPECT_FALSE(QFileInfo::exists(Dest(QString(c.link) + ".temp")));
    }
    // A folder or link where the ".temp" would go is not written through.
    for (const char* what : {"folder", "link"}) {
        SCOPED_TRACE(what);
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        if (QByteArray(what) == "folder")
            folderX(dest, "plain.iso.temp");
        else
            QFile::link(outside, Dest("plain.iso.temp"));
        const QString before = Snapshot(Dest("plain.iso.temp"));
        Recorder rec;
        DownloadResult result;
        ASSERT_TRUE(Run(Job("/files/plain.iso"), rec, &result));
        EXPECT_EQ(result.outcome, DownloadOutcome::Refused);
        EXPECT_EQ(Snapshot(Dest("plain.iso.temp")), before);
        EXPECT_EQ(ReadWholeFile(outside), "outside the ISO folder");
    }
}

namespace {
// What the download folder and the unpack folder were when the unpack
// folder was made (the worker's hook).
QMutex sightLock;
QString watchedDest;
QStringList destAtUnpack;
QString unpackFolderSeen;
void LookAtTheFolders(const QString& folder)
{
    QMutexLocker l(&sightLock);
    unpackFolderSeen = folder;
    destAtUnpack =
        QDir(watchedDest).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
QStringList AllIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

// A team's ISO folder (2775, no sticky bit), where another user may rename
// and put names: the download makes no folder there. The archive is
// unpacked in a private folder of the program folder, while the ISO folder
// holds nothing of the download's but its ".temp"; then only the files kept
// are made there, and nothing else is left, neither there nor in the
// program folder. His files and the user's stay as they were.
TEST_F(WorkerTest, AnArchiveDownloadMakesNoFolderInATeamFolder)
{
    SecondUser him;
    ASSERT_TRUE(him.Valid()) << him.Why();
    MakeIso("src/tool.iso");
    ASSERT_EQ(QProcess::execute("7z",
                                {"a", "-bd", "-bso0", server.Root() + "/tool.zip", server.Root() + "/src/tool.iso"}),
              0);
    // He reaches the team folder through the test's folder, nothing more.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0711), 0);
    ASSERT_TRUE(him.TeamFolder(dest));
    WriteWholeFile(Dest("notes.txt"), "the user's notes");
    ASSERT_TRUE(him.Run([d = QFile::encodeName(Dest("his.txt"))] {
        const int fd = ::open(d.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        return fd >= 0 && ::close(fd) == 0;
    }));
    {
        QMutexLocker l(&sightLock);
        watchedDest = dest;
        destAtUnpack.clear();
        unpackFolderSeen.clear();
    }
    SetUnpackFolderHookForTests(LookAtTheFolders);
    const auto unhook = qScopeGuard([] { SetUnpackFolderHookForTests(nullptr); });
    Recorder rec;
    DownloadResult r;
    ASSERT_TRUE(Run(Job("/files/tool.zip"), rec, &r));
    ASSERT_EQ(r.outcome, DownloadOutcome::Done) << r.why.toStdString();
    EXPECT_EQ(r.boundName, "tool.iso");
    EXPECT_EQ(ReadWholeFile(Dest("tool.iso")), ReadWholeFile(server.Root() + "/src/tool.iso"));
    {
        QMutexLocker l(&sightLock);
        EXPECT_TRUE(unpackFolderSeen.startsWith(program.appDir + "/.unpack.velko-")) << unpackFolderSeen.toStdString();
        EXPECT_EQ(destAtUnpack, QStringList({"his.txt", "notes.txt", "tool.zip.temp"}));
    }
    EXPECT_EQ(AllIn(dest), QStringList({"his.txt", "notes.txt", "tool.iso"}));
    EXPECT_EQ(ReadWholeFile(Dest("notes.txt")), "the user's notes");
    EXPECT_TRUE(AllIn(program.appDir).filter(".velko-").isEmpty()) << AllIn(program.appDir).join(' ').toStdString();
}

// A download folder on a share that shows every file as another user's
// (CIFS with uid=0 and 0777 modes, NFS all_squash; here bindfs): no file or
// folder there can be told for the program's own by its owner, the share
// takes no unnamed files and refuses the rename flags. Archive and plain
// downloads all succeed; an earlier image of the name is moved aside as
// anywhere; nothing is left but the files kept, there or in the program
// folder, and no word says anyone else changed anything.
TEST_F(WorkerTest, DownloadsIntoAShareThatShowsEveryFileAsAnothersSucceed)
{
    ShownAsOther share;
    ASSERT_TRUE(share.Mounted()) << share.Why().toStdString();
    const QByteArray iso = MakeIso("src/tool.iso");
    const QByteArray plainIso = MakeIso("plain.iso", 3000);
    ASSERT_EQ(QProcess::execute("7z",
                                {"a", "-bd", "-bso0", server.Root() + "/tool.zip", server.Root() + "/src/tool.iso"}),
              0);
    ASSERT_EQ(QProcess::execute("tar",
                                {"-C", server.Root() + "/src", "-czf", server.Root() + "/tool.tar.gz", "tool.iso"}),
              0);
    struct Case {
        const char* what;
        const char* link;
        bool earlier; // an image of the bound name stands there before
        QStringList left;
    };
    const Case cases[] = {
        {"an image in a zip", "tool.zip", false, {"tool.iso"}},
        {"an image in a tar in a gzip", "tool.tar.gz", false, {"tool.iso"}},
        {"an earlier image of that name", "tool.zip", true, {"tool.iso", "tool.iso.old"}},
        {"a plain image", "plain.iso", false, {"plain.iso"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dest = share.path() + "/ISO";
        QDir(dest).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dest));
        if (c.earlier)
            WriteWholeFile(Dest("tool.iso"), "the user's earlier image");
        Recorder rec;
        DownloadResult r;
        ASSERT_TRUE(Run(Job(QString("/files/") + c.link), rec, &r));
        EXPECT_EQ(r.outcome, DownloadOutcome::Done) << r.why.toStdString();
        const bool plain = QByteArray(c.link) == "plain.iso";
        EXPECT_EQ(r.boundName, plain ? "plain.iso" : "tool.iso");
        EXPECT_EQ(ReadWholeFile(Dest(r.boundName)), plain ? plainIso : iso);
        if (c.earlier) {
            EXPECT_EQ(ReadWholeFile(Dest("tool.iso.old")), "the user's earlier image");
        }
        EXPECT_EQ(AllIn(dest), c.left);
        EXPECT_TRUE(AllIn(program.appDir).filter(".velko-").isEmpty()) << AllIn(program.appDir).join(' ').toStdString();
        for (const QString& line : rec.reports)
            EXPECT_FALSE(line.contains("someone else")) << line.toStdString();
        // The share still shows the files as the other user's: what was
        // played is what the program met.
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(Dest(r.boundName)).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, share.Owner());
    }
}

// The program folder itself on such a share: no folder there could be told
// for the program's own, so none is made; the archive download ends with
// the one line that says so (no word of anyone else's change), nothing is
// left in the program folder, and the download's ".temp" stays for the next
// try.
TEST_F(WorkerTest, AProgramFolderOnAShareThatShowsEveryFileAsAnothersSaysSo)
{
    ShownAsOther share;
    ASSERT_TRUE(share.Mounted()) << share.Why().toStdString();
    MakeIso("src/tool.iso");
    ASSERT_EQ(QProcess::execute("7z",
                                {"a", "-bd", "-bso0", server.Root() + "/tool.zip", server.Root() + "/src/tool.iso"}),
              0);
    program.appDir = share.path() + "/app";
    ASSERT_TRUE(QDir().mkpath(program.appDir));
    Recorder rec;
    DownloadResult r;
    ASSERT_TRUE(Run(Job("/files/tool.zip"), rec, &r));
    EXPECT_EQ(r.outcome, DownloadOutcome::NotDownloaded);
    EXPECT_TRUE(rec.reports.contains("Nothing was unpacked in " + program.appDir +
                                     ": this share shows every file as another user's, so no folder there can be "
                                     "told for the program's own"))
        << rec.reports.join('\n').toStdString();
    for (const QString& line : rec.reports)
        EXPECT_FALSE(line.contains("someone else")) << line.toStdString();
    EXPECT_TRUE(AllIn(program.appDir).isEmpty()) << AllIn(program.appDir).join(' ').toStdString();
    EXPECT_EQ(AllIn(dest), QStringList{"tool.zip.temp"});
}

TEST_F(WorkerTest, UsefulSoftwareBindsTheFileItsEntryNames)
{
    WriteWholeFile(server.Root() + "/sof/UsefulTool-2.1.exe", QByteArray(30000, 'x'));
    WriteWholeFile(server.Root() + "/sof/readme.txt", "read");
    ASSERT_EQ(QProcess::execute("7z", {"a", "-bd", "-bso0", server.Root() + "/usefultool.zip",
                                       server.Root() + "/sof/UsefulTool-2.1.exe", server.Root() + "/sof/readme.txt"}),
              0);
    struct Case {
        const char* pattern;
        const char* bound;
    };
    // No match: the last file unpacked, as ever.
    for (const Case& c : {Case{"UsefulTool*.exe", "UsefulTool-2.1.exe"}, Case{"Other*.exe", "readme.txt"}}) {
        SCOPED_TRACE(c.pattern);
        QDir(dest).removeRecursively();
        DownloadJob job = Job("/files/usefultool.zip");
        job.catalogFile = "QEB_SOF.xml";
        job.nameIso = c.pattern;
        Recorder rec;
        DownloadResult r;
        ASSERT_TRUE(Run(job, rec, &r));
        ASSERT_EQ(r.outcome, DownloadOutcome::Done);
        EXPECT_EQ(r.boundName, c.bound);
        // Every file of the archive is kept.
        EXPECT_EQ(ReadWholeFile(Dest("UsefulTool-2.1.exe")), QByteArray(30000, 'x'));
        EXPECT_EQ(ReadWholeFile(Dest("readme.txt")), "read");
    }
}

TEST_F(WorkerTest, AStalledServerFailsTheTryWithWgetsReason)
{
    server.Put("stalled.bin", 100000);
    DownloadJob job = Job("/stall/3/stalled.bin");
    job.timeoutSeconds = 1;
    job.tries = 2;
    Recorder rec;
    DownloadResult r;
    ASSERT_TRUE(Run(job, rec, &r));
    EXPECT_EQ(r.outcome, DownloadOutcome::WgetFailed);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.why.contains("Connection timed out")) << qPrintable(r.why);
    EXPECT_TRUE(r.why.contains("Giving up")) << qPrintable(r.why);
    EXPECT_EQ(server.Requests().filter("GET /stall/3/stalled.bin").size(), 2);
}

TEST_F(WorkerTest, AResumeIsTakenOnlyFromTheSameFile)
{
    TempProgramFolder logs; // the day log
    struct Case {
        const char* what;
        const char* first; // a cut download that leaves a ".temp"
        const char* second;
        bool changeOnServer;
        bool resumed;
        bool unchecked;
    };
    const Case cases[] = {
        {"same file", "/validatedcut/", "/validated/", false, true, false},
        {"other bytes, another Last-Modified", "/validatedcut/", "/validated/", true, false, false},
        {"a server without validators", "/cut/", "/files/", false, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString("r%1.bin").arg(++n);
        const QByteArray first = server.Put(name, 200000, quint32(n));
        DownloadJob job = Job(c.first + name);
        job.tries = 1;
        Recorder cut;
        DownloadResult result;
        ASSERT_TRUE(Run(job, cut, &result));
        ASSERT_EQ(result.outcome, DownloadOutcome::WgetFailed);
        ASSERT_GT(QFileInfo(Dest(name + ".temp")).size(), 0);
        QByteArray expected = first;
        if (c.changeOnServer) {
            expected = server.Put(name, 210000, quint32(n + 100));
            QFile f(server.Root() + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.setFileTime(QDateTime::currentDateTimeUtc().addDays(1), QFileDevice::FileModificationTime);
        }
        Recorder rec;
        DownloadResult r;
        ASSERT_TRUE(Run(Job(c.second + name), rec, &r));
        EXPECT_EQ(r.outcome, DownloadOutcome::Done);
        EXPECT_EQ(ReadWholeFile(Dest(name)), expected);
        EXPECT_FALSE(QFileInfo::exists(Dest(name + ".temp.id")));
        const QStringList requests = server.Requests().filter(QString(c.second) + name);
        ASSERT_FALSE(requests.isEmpty());
        EXPECT_TRUE(requests[0].contains(" bytes=")); // the resume was asked for
        const bool restarted = rec.reports.filter("changed on the server").size() == 1;
        EXPECT_EQ(restarted, !c.resumed);
        if (!c.resumed) {
            EXPECT_TRUE(rec.reports.contains(name + " changed on the server since its download began (ETag): the "
                                                    "download starts over"));
            EXPECT_EQ(requests.size(), 2);
            EXPECT_TRUE(requests[1].endsWith(" -")); // from the first byte
        }
        const QByteArray log = ReadWholeFile(DayLogPath(QDateTime::currentDateTime()));
        EXPECT_EQ(log.contains(("Resume of " + name + " unchecked").toUtf8()), c.unchecked);
    }
}

TEST_F(WorkerTest, AResumeRecordThatIsNoPlainFileIsNeitherFollowedNorWritten)
{
    TempProgramFolder logs; // the day log
    // The record the worker keeps reads back; a file one byte over the cap
    // is no record, however it reads.
    const QString own = tmp.path() + "/own.temp.id";
    RemoteFileId id;
    id.length = 1234;
    id.lastModified = "Mon, 01 Jan 2024 00:00:00 GMT";
    id.etag = "\"abc\"";
    ASSERT_TRUE(WriteTempId(own, id));
    const std::optional<RemoteFileId> back = ReadTempId(own);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->length, 1234);
    EXPECT_EQ(back->lastModified, id.lastModified);
    EXPECT_EQ(back->etag, id.etag);
    WriteWholeFile(own, "size=1234\n" + QByteArray(MaxTempIdBytes - 10, '\n'));
    EXPECT_TRUE(ReadTempId(own).has_value());
    WriteWholeFile(own, "size=1234\n" + QByteArray(MaxTempIdBytes - 9, '\n'));
    EXPECT_FALSE(ReadTempId(own).has_value());

    // What the user's things outside the ISO folder are: a FIFO and a name
    // nothing stands under.
    const QString outside = tmp.path() + "/outside";
    QDir().mkpath(outside);
    const QString fifo = outside + "/fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString nowhere = outside + "/made-through-a-link";
    const auto stands = [](const QString& path) {
        struct stat st {};
        const int type = ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & S_IFMT) : -1;
        return QString::number(type) + " " + Snapshot(path);
    };
    struct Case {
        const char* what;
        std::function<void(const QString& record)> put;
        const char* why; // the day log's reason
        bool replaced;   // a file of the record's name: the worker's own to replace and remove
    };
    const Case cases[] = {
        {"a 1 MB file", [](const QString& r) { WriteWholeFile(r, QByteArray(1 << 20, 'x')); },
         "it is larger than 4096 bytes", true},
        {"a link to /dev/zero", [](const QString& r) { QFile::link("/dev/zero", r); }, "it is a link", false},
        {"a link to a FIFO", [&](const QString& r) { QFile::link(fifo, r); }, "it is a link", false},
        {"a FIFO", [](const QString& r) { ::mkfifo(QFile::encodeName(r).constData(), 0600); }, "it is no regular file",
         false},
        {"a folder",
         [](const QString& r) {
             QDir().mkpath(r);
             WriteWholeFile(r + "/mine.txt", "mine");
         },
         "it is no regular file", false},
        {"a dangling link out of the ISO folder", [&](const QString& r) { QFile::link(nowhere, r); }, "it is a link",
         false},
    };
    QDir().mkpath(dest);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString("k%1.bin").arg(++n);
        const QByteArray data = server.Put(name, 200000, quint32(n + 40));
        WriteWholeFile(Dest(name + ".temp"), data.left(50000));
        const QString record = Dest(name + ".temp.id");
        c.put(record);
        const QString before = stands(record);
        const QString outsideBefore = stands(outside);
        // Read where it stands: no record, and nothing blocks or grows.
        QString why;
        EXPECT_FALSE(ReadTempId(record, &why).has_value());
        EXPECT_EQ(why.toStdString(), c.why);

        Recorder rec;
        program.Jobs().Start(new TDownload(Job("/files/" + name), rec.Sink()));
        ASSERT_TRUE(QTest::qWaitFor([&rec] { return rec.Ended(); }, 30000));
        ASSERT_EQ(rec.results.size(), 1);
        EXPECT_EQ(rec.results[0].outcome, DownloadOutcome::Done);
        EXPECT_EQ(ReadWholeFile(Dest(name)), data);
        // The download went on from the partial file, unchecked.
        EXPECT_EQ(server.Requests().filter("GET /files/" + name).value(0).toStdString(),
                  ("GET /files/" + name + " bytes=50000-").toStdString());
        const QByteArray log = ReadWholeFile(DayLogPath(QDateTime::currentDateTime()));
        EXPECT_TRUE(log.contains(
            ("Resume of " + name + " unchecked: " + record + " is no resume record (" + c.why + ")").toUtf8()));
        if (c.replaced) {
            EXPECT_EQ(stands(record).toStdString(), "-1 none");
        } else {
            EXPECT_EQ(stands(record).toStdString(), before.toStdString());
            EXPECT_TRUE(log.contains(("The resume record " + record + " is not kept: ").toUtf8()));
        }
        EXPECT_EQ(stands(outside).toStdString(), outsideBefore.toStdString());
        EXPECT_FALSE(PathTaken(nowhere));
    }
    // Nothing but the downloads and the user's own things is left.
    QStringList left = QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left.join(' ').toStdString(), "k1.bin k2.bin k2.bin.temp.id k3.bin k3.bin.temp.id k4.bin k4.bin.temp.id "
                                            "k5.bin k5.bin.temp.id k6.bin k6.bin.temp.id");
}

namespace {
// The program of a kill test: a download with a proxy account, in a process
// the test kills. Run by the test program itself in a child process (the
// environment names the download); skipped otherwise.
constexpr char KillChildUrl[] = "VELKO_TEST_KILL_CHILD_URL";

QStringList FilesHolding(const QString& folder, const QByteArray& text)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (!QFileInfo(f).isSymLink() && ReadWholeFile(f).contains(text))
            out << f;
    }
    return out;
}

// Starts the download in a child process through a proxy account, waits
// until wget writes, and kills the child.
struct KilledDownload {
    QTemporaryDir tempFolder; // the child's TMPDIR
    QString temp;
    QString password = QStringLiteral("kill-s3cret-9f2");
    bool ok = false;

    KilledDownload(const LocalHttpServer& server, const QString& dest)
    {
        // Long enough (100 s) that a wget left running would still write.
        server.Put("killed.bin", 20000000);
        temp = dest + "/killed.bin.temp";
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(KillChildUrl, server.Url("/slow/200000/killed.bin"));
        env.insert("VELKO_TEST_KILL_CHILD_DEST", dest);
        env.insert("VELKO_TEST_KILL_CHILD_PASSWORD", password);
        env.insert("TMPDIR", tempFolder.path());
        // The test server is the proxy too: wget sends it the account.
        env.insert("http_proxy", server.Url("/"));
        env.remove("no_proxy");
        env.remove("NO_PROXY");
        child.setProcessEnvironment(env);
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({"--gtest_filter=KillChild.ADownloadThroughAProxy"});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        if (!child.waitForStarted(30000))
            return;
        QByteArray out;
        while (!out.contains("WRITING") && child.waitForReadyRead(60000))
            out += child.readAllStandardOutput();
        if (!out.contains("WRITING"))
            return;
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(30000);
        ok = true;
    }
    ~KilledDownload()
    {
        // Whatever a broken run left behind ends with the test.
        for (qint64 pid : OthersHolding(temp))
            ::kill(pid_t(pid), SIGKILL);
    }
};
} // namespace

TEST(KillChild, ADownloadThroughAProxy)
{
    const QByteArray url = qgetenv(KillChildUrl);
    if (url.isEmpty())
        GTEST_SKIP() << "run by the kill tests in a child process";
    DownloadJob job;
    job.id = "k-1";
    job.name = "Killed";
    job.catalogFile = "QEB_LNX.xml";
    job.link = QString::fromUtf8(url);
    job.destDir = QString::fromLocal8Bit(qgetenv("VELKO_TEST_KILL_CHILD_DEST"));
    job.wget = QStandardPaths::findExecutable("wget");
    job.proxyUser = "alice";
    job.proxyPassword = QString::fromUtf8(qgetenv("VELKO_TEST_KILL_CHILD_PASSWORD"));
    job.program.sevenZip = QStandardPaths::findExecutable("7z");
    DownloadSink sink;
    sink.progress = [](const WgetProgress&, const QString&) {
        std::printf("WRITING\n");
        std::fflush(stdout);
    };
    job.program.Jobs().Start(new TDownload(job, sink));
    QEventLoop().exec(); // killed long before
}

TEST_F(WorkerTest, AKilledProgramLeavesNoSecretBehind)
{
    KilledDownload killed(server, dest);
    ASSERT_TRUE(killed.ok);
    ASSERT_TRUE(QFileInfo(killed.temp).size() > 0);
    // The account reached the proxy, and it is nowhere on disk: not in the
    // temp folder, not beside the download, not in the program's folder.
    bool sent = false;
    for (const QJsonObject& r : server.FullRequests())
        sent = sent || r["headers"].toObject()["Proxy-Authorization"].toString() ==
                           "Basic " + ("alice:" + killed.password.toUtf8()).toBase64();
    EXPECT_TRUE(sent);
    for (const QString& folder : {killed.tempFolder.path(), dest, tmp.path()})
        EXPECT_EQ(FilesHolding(folder, killed.password.toUtf8()), QStringList()) << qPrintable(folder);
    EXPECT_EQ(QDir(killed.tempFolder.path()).entryList({"velko-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

TEST_F(WorkerTest, NoWgetWritesOnAfterTheProgramIsKilled)
{
    KilledDownload killed(server, dest);
    ASSERT_TRUE(killed.ok);
    // wget ends with the program that started it, and the ".temp" stays as
    // it was when the program went: once no process names it or holds it
    // open, nothing can write it on (wget has no other way in to it).
    VELKO_WAIT_FOR(PidsNaming(killed.temp).isEmpty() && PidsHolding(killed.temp).isEmpty(), 20000);
    const qint64 size = QFileInfo(killed.temp).size();
    EXPECT_GT(size, 0);
    EXPECT_EQ(PidsHolding(killed.temp), QList<qint64>());
    EXPECT_EQ(QFileInfo(killed.temp).size(), size);
}
