#include "builder/copy_side_by_side.h"
#include "builder_testutil.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

namespace {
using sidebyside::FileCopy;

// Files of three groups; the named ones have no source, so their copy
// fails. Sizes differ so that the largest-first order mixes the groups.
struct Tree {
    QTemporaryDir dir;
    QList<FileCopy> files;
    void Add(const QString& name, int group, qint64 size, bool missing = false)
    {
        const QString src = dir.path() + "/src/" + name;
        if (!missing)
            WriteWholeFile(src, QByteArray(size, 'x'));
        QDir().mkpath(dir.path() + "/dst");
        files << FileCopy{src, dir.path() + "/dst/" + name, size, group};
    }
    bool Copied(const QString& name) const { return QFileInfo::exists(dir.path() + "/dst/" + name); }
};

TEST(CopySideBySide, FailuresAreTheEarliestGroupsAndEarlierGroupsEndWhole)
{
    struct Case {
        const char* label;
        QList<int> missingIn; // groups with a file that cannot be read
        int failedGroup;
    };
    const Case cases[] = {
        {"all there", {}, -1},
        {"the last group fails", {2}, 2},
        {"the middle group fails", {1}, 1},
        {"two groups fail: the earlier one counts", {2, 1}, 1},
        {"the shared group fails", {0}, 0},
    };
    for (const Case& c : cases) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(std::string(c.label) + ", threads " + std::to_string(threads));
            Tree t;
            for (int g = 0; g < 3; ++g) {
                for (int i = 0; i < 12; ++i)
                    t.Add(QStringLiteral("g%1-%2").arg(g).arg(i), g, (i * 7919 % 13 + 1) * 4096);
                if (c.missingIn.contains(g))
                    t.Add(QStringLiteral("g%1-missing").arg(g), g, 1 << 20, true);
            }
            int reports = 0;
            const sidebyside::Outcome out = sidebyside::CopyFiles(t.files, threads, {},
                                                                  [&](const auto&) { ++reports; });
            EXPECT_EQ(out.FailedGroup, c.failedGroup);
            EXPECT_GE(reports, 1);
            EXPECT_EQ(out.Failure.english.isEmpty(), c.failedGroup < 0) << out.Failure.english.toStdString();
            if (c.failedGroup >= 0) {
                EXPECT_TRUE(out.Failure.english.contains(QStringLiteral("g%1-missing").arg(c.failedGroup)))
                    << out.Failure.english.toStdString();
            }
            for (qsizetype i = 0; i < t.files.size(); ++i) {
                const FileCopy& f = t.files[i];
                const QString name = QFileInfo(f.Target).fileName();
                EXPECT_EQ(bool(out.Done[size_t(i)]), t.Copied(name)) << name.toStdString();
                // Every group before the failed one is on the target whole.
                if (c.failedGroup < 0 || f.Group < c.failedGroup) {
                    EXPECT_TRUE(out.Done[size_t(i)]) << name.toStdString();
                    EXPECT_EQ(QFileInfo(f.Target).size(), f.Size) << name.toStdString();
                }
            }
            // No temp file is left beside the targets.
            for (const QString& n : QDir(t.dir.path() + "/dst").entryList(QDir::Files | QDir::Hidden))
                EXPECT_FALSE(n.contains(".velko-")) << n.toStdString();
        }
    }
}

// A stop ends every copy; the earliest group not copied whole is the one
// that failed, with the stop's reason.
TEST(CopySideBySide, AStopFailsTheEarliestGroupNotWhole)
{
    Tree t;
    for (int g = 0; g < 2; ++g)
        for (int i = 0; i < 40; ++i)
            t.Add(QStringLiteral("g%1-%2").arg(g).arg(i), g, 65536);
    std::atomic<int> asked{0};
    const auto stopSoon = [&] { return ++asked > 30; };
    const sidebyside::Outcome out = sidebyside::CopyFiles(t.files, 3, stopSoon, {});
    ASSERT_GE(out.FailedGroup, 0);
    EXPECT_TRUE(out.Failure.english.contains("stop", Qt::CaseInsensitive)) << out.Failure.english.toStdString();
    int firstUndone = INT_MAX;
    for (qsizetype i = 0; i < t.files.size(); ++i)
        if (!out.Done[size_t(i)])
            firstUndone = std::min(firstUndone, t.files[i].Group);
    EXPECT_EQ(out.FailedGroup, firstUndone);
}

// The window hears of every file once, and the file last taken up ends
// with its whole size.
TEST(CopySideBySide, ReportsTakeEveryFileOnce)
{
    Tree t;
    for (int i = 0; i < 50; ++i)
        t.Add(QStringLiteral("f%1").arg(i), 0, 4096 * (i % 5 + 1));
    QList<qsizetype> taken;
    sidebyside::Progress last;
    const sidebyside::Outcome out = sidebyside::CopyFiles(t.files, 4, {}, [&](const sidebyside::Progress& p) {
        taken << p.Taken;
        last = p;
    });
    EXPECT_EQ(out.FailedGroup, -1);
    QList<qsizetype> sorted = taken;
    std::sort(sorted.begin(), sorted.end());
    QList<qsizetype> all;
    for (qsizetype i = 0; i < t.files.size(); ++i)
        all << i;
    EXPECT_EQ(sorted, all);
    EXPECT_EQ(last.FilesDone, t.files.size());
    ASSERT_GE(last.Shown, 0);
    EXPECT_EQ(last.ShownBytes, t.files[last.Shown].Size);
}
} // namespace
