// The drive's intent file: what a killed build or uninstall left is finished
// or undone by the next job, counts derived from the counts before and the
// record; counts that drifted on an older drive are lowered.
#include "builder/drive_intent.h"
#include "core/drive_files.h"
#include "core/ini.h"
#include "testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A temporary folder standing in for a drive root; told collects every line the recovery reports.
struct Drive {
    QTemporaryDir dir;
    QStringList told;
    QString root() const { return dir.path() + "/"; }
    void File(const QString& rel, const QByteArray& text = "x") { WriteWholeFile(root() + rel, text); }
    bool Exists(const QString& rel) const { return QFileInfo::exists(root() + rel); }
    // Rewrites VELKO/software.xml from scratch, so each call replaces the whole record with
    // exactly these ids.
    void Record(const QStringList& ids)
    {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs>\n";
        for (const QString& id : ids)
            xml += "  <software ID=\"" + id.toUtf8() + "\" Der=\"\"/>\n";
        File("VELKO/software.xml", xml + "</ISOs>\n");
    }
    QStringList Ids() const { return ReadSoftwareXmlIds(root()); }
    // Reads the Folders section of VELKO/_uninstall as folder → use count, with -1 for a value
    // that cannot be read.
    QMap<QString, int> Counts() const
    {
        QMap<QString, int> out;
        const IniFile ini(root() + "VELKO/_uninstall");
        for (const QString& k : ini.ReadSection("Folders"))
            out.insert(k, ini.ReadInteger("Folders", k, -1));
        return out;
    }
    bool Recover()
    {
        return driveintent::Recover(root(), [this](const QString& l) { told << l; });
    }
};

} // namespace

// Each case: the drive before the job, the intent written then, what the job
// had done when it was killed, and what the recovery leaves.
TEST(DriveIntent, RecoveryFinishesOrUndoesWhatTheIntentNames)
{
    struct Case {
        const char* name;
        std::function<void(Drive&)> before; // the drive as the job found it
        QString kind;
        QMap<QString, QStringList> entries;
        std::function<void(Drive&)> killedAfter; // what the job wrote before the kill
        std::function<void(const Drive&)> check;
    };
    const QList<Case> cases{
        {"install recorded, kill before the intent went: counted once",
         [](Drive& d) {
             d.File("VELKO/_uninstall", "[Folders]\nshared=1\n");
             d.Record({"old"});
         },
         "install",
         {{"new", {"new", "shared"}}},
         [](Drive& d) {
             d.File("new/file");
             d.File("VELKO/_uninstall", "[Folders]\nshared=2\nnew=1\n");
             d.Record({"old", "new"});
         },
         [](const Drive& d) {
             // The record already listed new, so recovery keeps the counts the job wrote: shared
             // went 1→2 once and is not raised again.
             EXPECT_EQ(d.Counts(), (QMap<QString, int>{{"shared", 2}, {"new", 1}}));
             EXPECT_TRUE(d.Exists("new/file"));
             EXPECT_EQ(d.Ids(), QStringList({"old", "new"}));
             EXPECT_TRUE(d.told.contains("Unfinished installation of new found complete: its records finished"));
         }},
        {"install counted but not recorded: undone, the count goes back",
         [](Drive& d) {
             d.File("VELKO/_uninstall", "[Folders]\nshared=1\n");
             d.Record({"old"});
             d.File("shared/f");
         },
         "install",
         {{"new", {"new", "shared"}}},
         [](Drive& d) {
             d.File("new/file");
             d.File("VELKO/_uninstall", "[Folders]\nshared=2\nnew=1\n[new]\nNomeFileISO=n.iso\n");
         },
         [](const Drive& d) {
             // The count went up but the record never gained new, so recovery lowers shared from 2
             // back to 1, deletes the new folder and drops its [new] section. shared/f survives
             // because shared is still in use.
             EXPECT_EQ(d.Counts(), (QMap<QString, int>{{"shared", 1}}));
             EXPECT_FALSE(d.Exists("new"));
             EXPECT_TRUE(d.Exists("shared/f"));
             EXPECT_FALSE(IniFile(d.root() + "VELKO/_uninstall").SectionExists("new"));
             EXPECT_TRUE(d.told.contains("Unfinished installation of new undone"));
         }},
        {"install not recorded over a folder the program did not make: kept",
         [](Drive& d) { d.File("mine/own"); },
         "install",
         {{"new", {"mine"}}},
         [](Drive& d) { d.File("mine/extracted"); },
         [](const Drive& d) {
             // mine existed before the intent was written and had no count, so it is left in
             // place, and no _uninstall file is created.
             EXPECT_TRUE(d.Exists("mine/own"));
             EXPECT_FALSE(d.Exists("VELKO/_uninstall"));
         }},
        {"uninstall killed after the counts: finished",
         [](Drive& d) {
             // Two entries are recorded and gone is used only by e, so finishing the uninstall
             // should remove gone and keep shared at 1.
             d.File("VELKO/_uninstall", "[Folders]\ngone=1\nshared=2\n[e]\nNomeFileISO=e.iso\n");
             d.Record({"e", "other"});
             d.File("gone/f");
             d.File("shared/f");
         },
         "uninstall",
         {{"e", {"gone", "shared"}}},
         [](Drive& d) { d.File("VELKO/_uninstall", "[Folders]\nshared=1\n"); },
         [](const Drive& d) {
             EXPECT_EQ(d.Ids(), QStringList{"other"});
             EXPECT_EQ(d.Counts(), (QMap<QString, int>{{"shared", 1}}));
             EXPECT_FALSE(d.Exists("gone"));
             EXPECT_TRUE(d.Exists("shared/f"));
             // Finishing the uninstall leaves a software.xml.back copy beside the rewritten
             // record.
             EXPECT_TRUE(d.Exists("VELKO/software.xml.back"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drive d;
        // Some cases write nothing in before, so VELKO must exist before the intent is written
        // there.
        QDir().mkpath(d.root() + "VELKO");
        c.before(d);
        QString why;
        // The intent is made after before runs, so it captures the counts and record as the job
        // found them.
        ASSERT_TRUE(driveintent::WriteIntent(d.root(), driveintent::MakeIntent(d.root(), c.kind, c.entries), &why))
            << why.toStdString();
        c.killedAfter(d);
        ASSERT_TRUE(d.Recover()) << d.told.join('\n').toStdString();
        EXPECT_FALSE(d.Exists(driveintent::IntentFile));
        c.check(d);
        // A second recovery finds nothing to do.
        const QMap<QString, int> counts = d.Counts();
        d.told.clear();
        EXPECT_TRUE(d.Recover());
        EXPECT_TRUE(d.told.isEmpty());
        EXPECT_EQ(d.Counts(), counts);
    }
}

// Counts that drifted above the recorded entries that use a path are lowered
// to them, with a line; unknown entries or an intent file leave them alone.
TEST(DriveIntent, DriftedCountsAreRepaired)
{
    Drive d;
    d.Record({"a", "b"});
    // a uses solo and shared, b uses shared, so the expected repair is solo 2→1 and shared 3→2.
    // stray belongs to no entry and stays at 1.
    d.File("VELKO/_uninstall", "[Folders]\nsolo=2\nshared=3\nstray=1\n");
    const QMap<QString, QStringList> items{{"a", {"solo", "shared"}}, {"b", {"shared"}}};
    const auto known = [&](const QString& id) -> std::optional<QStringList> {
        if (!items.contains(id))
            return std::nullopt;
        return items.value(id);
    };
    const auto tell = [&](const QString& l) { d.told << l; };

    // With an id that known cannot resolve, the repair changes no count at all.
    d.Record({"a", "b", "unknown"});
    driveintent::RepairUseCounts(d.root(), known, tell);
    EXPECT_EQ(d.Counts(), (QMap<QString, int>{{"solo", 2}, {"shared", 3}, {"stray", 1}}));

    d.Record({"a", "b"});
    driveintent::RepairUseCounts(d.root(), known, tell);
    EXPECT_EQ(d.Counts(), (QMap<QString, int>{{"solo", 1}, {"shared", 2}, {"stray", 1}}));
    // Only the lowered counts are reported, each as old -> new.
    EXPECT_EQ(d.told, QStringList({"Use count of solo repaired: 2 -> 1", "Use count of shared repaired: 3 -> 2"}));
}
