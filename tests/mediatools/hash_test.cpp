// The digests of files against the known vectors and the system's md5sum and
// sha1sum, and the digest job's report: one file, two files, cancel, errors.
#include "core/messages.h"
#include "mediatools/file_digests.h"
#include "mediatools/hash.h"
#include "media_fixture.h"
#include "testutil.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Seeds its own generator, so the same seed always gives the same bytes and the system tools hash
// exactly what the digest code hashed.
QByteArray RandomBytes(qint64 n, quint32 seed)
{
    QByteArray data(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    // bounded(256) yields 0 to 255, so each value fits one byte after the char cast.
    for (qint64 i = 0; i < n; ++i)
        data[i] = char(gen.bounded(256));
    return data;
}

// Holds what one job emitted while RunJob waited: the report lines in order, the end state, the
// OnDone triple and the last progress pair.
struct HashRun {
    QStringList lines;
    // Failed until the OnEnded handler overwrites it.
    HashEnd end = HashEnd::Failed;
    QStringList done; // OnDone: file, md5, sha1
    int progressEvents = 0;
    // -1 means no progress event arrived.
    qint64 lastDone = -1, lastTotal = -1;
};

// Runs a job to its final event; cancelAfterProgress asks it to stop as
// soon as its first gauge value arrives.
HashRun RunJob(const HashJob& description, bool cancelAfterProgress = false)
{
    HashRun run;
    // Every connection uses this object as receiver, so the lambdas that capture run and loop by
    // reference are disconnected when it is destroyed on return.
    QObject context;
    QEventLoop loop;
    const ProgramContext program;
    auto* job = new THash(program, description);
    QObject::connect(job, &THash::OnReport, &context, [&run](const QString& l) { run.lines << l; });
    // Capturing job lets the handler call Cancel from inside the progress event; with
    // cancelAfterProgress each later progress event calls it again.
    QObject::connect(job, &THash::OnProgress, &context, [&run, job, cancelAfterProgress](qint64 done, qint64 total) {
        ++run.progressEvents;
        run.lastDone = done;
        run.lastTotal = total;
        if (cancelAfterProgress)
            job->Cancel();
    });
    QObject::connect(job, &THash::OnDone, &context, [&run](const QString& f, const QString& m, const QString& s) {
        run.done = {f, m, s};
    });
    // OnEnded is the only event that quits the loop, so a job that never emits it leaves exec
    // waiting.
    QObject::connect(job, &THash::OnEnded, &context, [&run, &loop](HashEnd end) {
        run.end = end;
        loop.quit();
    });
    // All connections are made before Start, so no early event can be missed.
    program.Jobs().Start(job);
    loop.exec();
    return run;
}

class HashTest : public ::testing::Test {
protected:
    // Returns the full path inside the fixture's temporary directory, which each test gets fresh.
    QString Write(const QString& name, const QByteArray& data)
    {
        const QString path = dir.path() + "/" + name;
        WriteWholeFile(path, data);
        return path;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(HashTest, KnownVectorsFromFiles)
{
    struct Vector {
        QByteArray data;
        const char* md5;
        const char* sha1;
    };
    const QList<Vector> vectors = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {QByteArray(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Vector& v : vectors) {
        // The trace shows at most 20 bytes, so the million-byte case stays readable.
        SCOPED_TRACE(v.data.left(20).constData());
        const FileDigests d = DigestFile(Write("v.bin", v.data));
        // A read that did not finish ends the test and prints the error's English text.
        ASSERT_EQ(d.outcome, FileDigests::Done) << d.error.english.toStdString();
        EXPECT_EQ(d.md5, v.md5);
        EXPECT_EQ(d.sha1, v.sha1);
        // bytes counts the input, e.g. 0 for the empty vector and 1000000 for the last.
        EXPECT_EQ(d.bytes, v.data.size());
        // The in-memory digest must agree with the file digest of the same bytes.
        const FileDigests m = DigestBytes(v.data);
        EXPECT_EQ(m.md5, v.md5);
        EXPECT_EQ(m.sha1, v.sha1);
    }
}

TEST_F(HashTest, BlockEdgesAgreeWithMd5sumAndSha1sum)
{
    // Sizes around the block the reader works in, and a random file of a
    // few blocks and a tail.
    const QList<qint64> sizes =
        {0, 1, DigestBlockSize - 1, DigestBlockSize, DigestBlockSize + 1, 3 * DigestBlockSize + 12345};
    // Pre-incremented below, so the first size uses seed 8 and each size gets different content.
    quint32 seed = 7;
    for (qint64 size : sizes) {
        SCOPED_TRACE(size);
        const QString path = Write(QStringLiteral("r%1.img").arg(size), RandomBytes(size, ++seed));
        qint64 lastDone = -1, lastTotal = -1;
        // The callback checks that the done count never goes backwards.
        const FileDigests d = DigestFile(path, {}, [&](qint64 done, qint64 total) {
            EXPECT_GE(done, lastDone);
            lastDone = done;
            lastTotal = total;
        });
        ASSERT_EQ(d.outcome, FileDigests::Done);
        EXPECT_EQ(d.md5, SystemSum("md5sum", path));
        EXPECT_EQ(d.sha1, SystemSum("sha1sum", path));
        // The empty file is skipped because it may report no progress, leaving both at -1; for
        // DigestBlockSize + 1 both must end at DigestBlockSize + 1.
        if (size > 0) {
            EXPECT_EQ(lastDone, size);
            EXPECT_EQ(lastTotal, size);
        }
    }
}

TEST_F(HashTest, OneFileReportsPathAndBothDigests)
{
    const QString path = Write("one.iso", "abc");
    // The fields are first path, second path (empty for one file) and whether OnDone is sent.
    const HashRun run = RunJob(HashJob{path, QString(), true});
    EXPECT_EQ(run.end, HashEnd::Done);
    EXPECT_EQ(run.lines, (QStringList{path, "MD5: 900150983cd24fb0d6963f7d28e17f72",
                                      "SHA1: a9993e364706816aba3e25717850c26c9cd0d89d"}));
    EXPECT_EQ(run.done,
              (QStringList{path, "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"}));
    // Without NotifyDone there is no final digests event.
    EXPECT_TRUE(RunJob(HashJob{path, QString(), false}).done.isEmpty());
}

TEST_F(HashTest, TwoFilesSameOrOneByteApart)
{
    // Just over one block, so the file ends in a 99-byte partial block.
    const QByteArray data = RandomBytes(DigestBlockSize + 99, 3);
    QByteArray other = data;
    // XOR 1 flips the low bit of one byte in that tail, so only the last partial block differs.
    other[DigestBlockSize + 50] = char(other[DigestBlockSize + 50] ^ 1);
    const QString a = Write("a.iso", data), same = Write("same.iso", data), apart = Write("apart.iso", other);
    struct Case {
        QString second;
        const char* md5Line;
        const char* sha1Line;
    };
    for (const Case& c : {Case{same, "The md5 is the same", "The sha1 is the same"},
                          Case{apart, "The md5 is different", "The sha1 is different"}}) {
        SCOPED_TRACE(c.second.toStdString());
        const HashRun run = RunJob(HashJob{a, c.second, false});
        EXPECT_EQ(run.end, HashEnd::Done);
        // Ten lines: path, MD5 and SHA1 of each file, each group followed by a blank line, then
        // the two verdict lines.
        ASSERT_EQ(run.lines.size(), 10);
        EXPECT_EQ(run.lines[0], a);
        EXPECT_EQ(run.lines[1], "MD5: " + SystemSum("md5sum", a));
        EXPECT_EQ(run.lines[2], "SHA1: " + SystemSum("sha1sum", a));
        EXPECT_EQ(run.lines[3], "");
        EXPECT_EQ(run.lines[4], c.second);
        EXPECT_EQ(run.lines[5], "MD5: " + SystemSum("md5sum", c.second));
        EXPECT_EQ(run.lines[6], "SHA1: " + SystemSum("sha1sum", c.second));
        EXPECT_EQ(run.lines[7], "");
        EXPECT_EQ(run.lines[8], c.md5Line);
        EXPECT_EQ(run.lines[9], c.sha1Line);
        EXPECT_TRUE(run.done.isEmpty());
    }
}

TEST_F(HashTest, UnreadableFilesReportWhyWithoutDigests)
{
    const QString good = Write("good.iso", "abc");
    // A directory with an image-like name, so its name alone cannot turn it away.
    QDir(dir.path()).mkdir("folder.iso");
    const QString fifo = dir.path() + "/pipe.iso";
    // The test stops here if mkfifo cannot make the pipe.
    ASSERT_EQ(QProcess::execute("mkfifo", {fifo}), 0);
    struct Case {
        QString first, second;
        QString failing;
        const char* reason;
    };
    const QList<Case> cases = {
        {dir.path() + "/missing.iso", {}, dir.path() + "/missing.iso", "No such file or directory"},
        {dir.path() + "/folder.iso", {}, dir.path() + "/folder.iso", "Is a directory"},
        {fifo, {}, fifo, "not a regular file"},
        // Reading from the start of a process's memory fails at once.
        {"/proc/self/mem", {}, "/proc/self/mem", "Input/output error"},
        // The second file of a comparison: the first one's lines stand, no verdict.
        {good, dir.path() + "/missing.iso", dir.path() + "/missing.iso", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing.toStdString());
        const HashRun run = RunJob(HashJob{c.first, c.second, true});
        EXPECT_EQ(run.end, HashEnd::Failed);
        ASSERT_FALSE(run.lines.isEmpty());
        EXPECT_EQ(run.lines.last(), c.failing + ": cannot be read (" + c.reason + ")");
        // No digest of an empty input stands in for the file, and no dialog.
        EXPECT_FALSE(run.lines.join('\n').contains("d41d8cd98f00b204e9800998ecf8427e"));
        // No MD5 line when the first file fails; one when only the second fails, because the first
        // file's lines stand.
        EXPECT_EQ(run.lines.filter("MD5: ").size(), c.second.isEmpty() ? 0 : 1);
        EXPECT_TRUE(run.lines.filter(" is the same").isEmpty());
        EXPECT_TRUE(run.done.isEmpty());
    }
}

TEST_F(HashTest, CancelEndsAtTheNextBlock)
{
    // A sparse file far too large to be read while the test waits.
    const QString big = dir.path() + "/huge.img";
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 1 << 40 is 1099511627776 bytes; resize extends the file without writing data.
        ASSERT_TRUE(f.resize(qint64(1) << 40));
    }
    // The second argument cancels on the first progress event.
    const HashRun run = RunJob(HashJob{big, QString(), true}, true);
    EXPECT_EQ(run.end, HashEnd::Cancelled);
    // Only the path and the cancellation line: no digest lines.
    EXPECT_EQ(run.lines, (QStringList{big, big + ": cancelled"}));
    EXPECT_TRUE(run.done.isEmpty());
    EXPECT_GE(run.progressEvents, 1);
    EXPECT_EQ(run.lastTotal, qint64(1) << 40);
    // done below total shows the job stopped before reading the whole file.
    EXPECT_LT(run.lastDone, run.lastTotal);
}

// A translated verdict is used only when it keeps exactly one "%s": "Uguale" has none and "Diverso
// %s %s" has two, and both fall back to English.
TEST_F(HashTest, VerdictLinesFollowTranslationsThatKeepTheirPlaceholder)
{
    struct Case {
        QHash<QString, QString> table;
        const char* same;
        const char* different;
    };
    const QList<Case> cases = {
        {{}, "The md5 is the same", "The md5 is different"},
        {{{"The %s is the same", "Lo %s coincide"}, {"The %s is different", "Lo %s non coincide"}},
         "Lo md5 coincide",
         "Lo md5 non coincide"},
        // Translations that lost their "%s": the English lines.
        {{{"The %s is the same", "Uguale"}, {"The %s is different", "Diverso %s %s"}},
         "The md5 is the same",
         "The md5 is different"},
    };
    for (const Case& c : cases) {
        // Each case replaces the whole table; the empty table gives the English lines.
        SetTranslations(c.table);
        EXPECT_EQ(HashVerdictLine(true, "md5"), c.same);
        EXPECT_EQ(HashVerdictLine(false, "md5"), c.different);
    }
    // Restores the translations, so later tests see English.
    ClearTranslations();
}
