// The download worker with real wget against the test HTTP server on
// 127.0.0.1: fresh and resumed files byte for byte, cut connections,
// failures, the stop, files put in place, archives and images.
#include "core/program_context.h"
#include "core/utils.h"
#include "downloads/download_worker.h"
#include "core/tools.h"
#include "http_server.h"
#include "window_fixture.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
    DownloadResult Run(const DownloadJob& job, Recorder& rec)
    {
        TDownload worker(job, rec.Sink());
        worker.start();
        EXPECT_TRUE(worker.wait(120000));
        EXPECT_EQ(rec.results.size(), 1);
        return rec.results.value(0);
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

    LocalHttpServer server;
    QTemporaryDir tmp;
    QString dest;
    ProgramContext program;
};

// Processes whose command line names the path.
int ProcessesNaming(const QString& path)
{
    int n = 0;
    QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        QFile cmd(dir + "/cmdline");
        if (cmd.open(QIODevice::ReadOnly) && cmd.readAll().contains(path.toUtf8()))
            ++n;
    }
    return n;
}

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
    const DownloadResult r = Run(Job("/slow/200000/pub/tool.bin"), rec);
    ownTemp.Restore();
    EXPECT_EQ(r.outcome, DownloadOutcome::Done);
    EXPECT_EQ(r.boundFolder, dest + "/");
    EXPECT_EQ(r.boundName, "tool.bin");
    EXPECT_EQ(ReadWholeFile(Dest("tool.bin")), data);
    EXPECT_FALSE(QFileInfo::exists(Dest("tool.bin.temp")));
    EXPECT_TRUE(r.olderPath.isEmpty());
    ASSERT_GE(rec.progress.size(), 2);
    EXPECT_EQ(rec.sizeText, FormatSize(300000.0));
    EXPECT_EQ(rec.progress.last().percent, "100");
    EXPECT_NE(rec.progress.first().percent, "100");
    EXPECT_EQ(rec.reports.first(), "Start download of Entry One...");
    EXPECT_EQ(rec.reports[1], dest + "/tool.bin");
    EXPECT_TRUE(QDir(ownTemp.dir.path()).isEmpty());   // wget's log removed after
}

TEST_F(WorkerTest, ResumesThePartialFileByteForByte)
{
    const QByteArray data = server.Put("big.bin", 400000);
    QDir().mkpath(dest);
    WriteWholeFile(Dest("big.bin.temp"), data.left(150000));
    Recorder rec;
    EXPECT_EQ(Run(Job("/files/big.bin"), rec).outcome, DownloadOutcome::Done);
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
        const DownloadResult r = Run(Job(c.path), rec);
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
    TDownload worker(job, rec.Sink());
    worker.start();
    QTRY_VERIFY_WITH_TIMEOUT(rec.ProgressCount() > 0, 30000);
    const QString temp = Dest("slow.bin.temp");
    EXPECT_EQ(ProcessesNaming(temp), 1);
    worker.Stop();
    ASSERT_TRUE(worker.wait(30000));
    ASSERT_EQ(rec.results.size(), 1);
    EXPECT_EQ(rec.results[0].outcome, DownloadOutcome::Stopped);
    EXPECT_TRUE(QFileInfo(temp).size() > 0);
    EXPECT_FALSE(QFileInfo::exists(Dest("slow.bin")));
    EXPECT_EQ(ProcessesNaming(temp), 0);
}

TEST_F(WorkerTest, ALinkIsOneArgumentNeverAShellLine)
{
    const QByteArray data = server.Put("odd.bin", 5000);
    const QString marker = tmp.path() + "/touched";
    Recorder rec;
    const DownloadJob job = Job("/files/odd.bin?a=1;b=2&c=$(touch%20" + marker + ")&d='q'\"x`id`");
    const DownloadResult r = Run(job, rec);
    EXPECT_EQ(r.outcome, DownloadOutcome::Done);
    EXPECT_EQ(r.boundName, "odd.bin");
    EXPECT_EQ(ReadWholeFile(Dest("odd.bin")), data);
    EXPECT_FALSE(QFileInfo::exists(marker));
    const QStringList requests = server.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].startsWith("GET /files/odd.bin?a=1;b=2&c=$(touch%20" + marker + ")&d="));
}

TEST_F(WorkerTest, AnOlderFileBecomesOldAndImagesAreTested)
{
    const QByteArray iso = MakeIso("good.iso");
    QDir().mkpath(dest);
    WriteWholeFile(Dest("good.iso"), "the old one");
    WriteWholeFile(Dest("good.iso.old"), "an older one");
    Recorder rec;
    const DownloadResult r = Run(Job("/files/good.iso"), rec);
    EXPECT_EQ(r.outcome, DownloadOutcome::Done);
    EXPECT_EQ(ReadWholeFile(Dest("good.iso")), iso);
    EXPECT_EQ(r.olderPath, Dest("good.iso(2).old"));
    EXPECT_EQ(ReadWholeFile(r.olderPath), "the old one");

    // An image 7z cannot open: deleted, the file it replaced comes back.
    server.Put("bad.iso", 50000);
    WriteWholeFile(Dest("bad.iso"), "keep me");
    Recorder bad;
    const DownloadResult b = Run(Job("/files/bad.iso"), bad);
    EXPECT_EQ(b.outcome, DownloadOutcome::ImageCorrupt);
    EXPECT_EQ(ReadWholeFile(Dest("bad.iso")), "keep me");
    EXPECT_FALSE(QFileInfo::exists(Dest("bad.iso.old")));
}

TEST_F(WorkerTest, ArchivesAreUnpackedAndTheirImageBound)
{
    const QByteArray iso = MakeIso("src/tool.iso");
    WriteWholeFile(server.Root() + "/src/notes.txt", "notes");
    // zip: the image inside is bound, not the text beside it.
    ASSERT_EQ(QProcess::execute("7z", {"a", "-bd", "-bso0", server.Root() + "/tool-2.zip", server.Root() + "/src/tool.iso",
                                       server.Root() + "/src/notes.txt"}),
              0);
    // tar.gz: two passes, the tar first, then the image in it.
    ASSERT_EQ(QProcess::execute("tar", {"-C", server.Root() + "/src", "-czf", server.Root() + "/tool-1.2.tar.gz", "tool.iso"}),
              0);
    for (const char* archive : {"tool-2.zip", "tool-1.2.tar.gz"}) {
        SCOPED_TRACE(archive);
        QFile::remove(Dest("tool.iso"));
        Recorder rec;
        const DownloadResult r = Run(Job(QString("/files/") + archive), rec);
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
    const DownloadResult r = Run(Job("/files/broken.zip"), rec);
    EXPECT_EQ(r.outcome, DownloadOutcome::ArchiveCorrupt);
    EXPECT_TRUE(r.boundName.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Dest("broken.zip")));
}

TEST_F(WorkerTest, LinksThatNameNoFileAreRefused)
{
    for (const char* path : {"/files/", "/files/%2e%2e"}) {
        Recorder rec;
        const DownloadResult r = Run(Job(path), rec);
        EXPECT_EQ(r.outcome, DownloadOutcome::Refused) << path;
        EXPECT_FALSE(r.why.isEmpty());
    }
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST(ProxyAccount, APrivateWgetrcThatGoesAway)
{
    QString path;
    {
        ProxyWgetrc rc("alice", "s3cret pass\nuse_proxy = off");
        path = rc.Path();
        ASSERT_FALSE(path.isEmpty());
        struct stat st {};
        ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(ReadWholeFile(path), "proxy_user = alice\nproxy_password = s3cret passuse_proxy = off\n");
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
    EXPECT_EQ(Run(job, rec).outcome, DownloadOutcome::Done);
    EXPECT_EQ(ReadWholeFile(Dest("p.bin")), data);
    ownTemp.Restore();
    EXPECT_TRUE(QDir(ownTemp.dir.path()).isEmpty());   // no wgetrc left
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
    EXPECT_EQ(Run(job, rec).outcome, DownloadOutcome::Done);
    EXPECT_EQ(ReadWholeFile(Dest("own.bin")), data);
}
