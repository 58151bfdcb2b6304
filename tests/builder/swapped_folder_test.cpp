// A folder beneath a drive or the staging folder swapped for a link to an
// outside folder, again and again, while the program removes or saves
// there: nothing outside is touched, and each action either does its work
// or says why it left the place alone.
#include "builder/drive_intent.h"
#include "builder/rule_context.h"
#include "builder/rules.h"
#include "builder/uninstall.h"
#include "builder_testutil.h"
#include "core/file_primitives.h"
#include "core/ini.h"
#include "core/leftover_sweep.h"
#include "ended_run.h"
#include "link_swapper.h"

#include <functional>

namespace {

// One round's drive (or staging folder) and what the action told.
struct Round {
    QString root; // ends with "/"
    QStringList told;
    void File(const QString& rel, const QByteArray& data = "drive") const { WriteWholeFile(root + rel, data); }
    bool Exists(const QString& rel) const { return QFileInfo::exists(root + rel); }
    void Records(const QByteArray& uninstall, const QString& id) const
    {
        File("VELKO/_uninstall", uninstall);
        File("VELKO/software.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs>\n  <software ID=\"" +
                                       id.toUtf8() + "\" Der=\"\"/>\n</ISOs>\n");
    }
    // An entry's folder a/tools with files at two levels.
    void Tools() const
    {
        for (int i = 0; i < 10; ++i)
            File(QStringLiteral("a/tools/f%1").arg(i));
        File("a/tools/sub/g");
    }
};

SoftwarePtr Entry(const QString& id, const QString& uninstall)
{
    auto e = std::make_shared<Software>();
    e->ID = id;
    e->Name = id;
    e->CatalogFile = "QEB_LNX.xml";
    e->Rules << Rule{"Uninstall", uninstall};
    return e;
}

// An outside folder holding the same names as the root's "a".
void LayOutside(const QString& outside, EndedRun& ended)
{
    for (int i = 0; i < 20; ++i)
        WriteWholeFile(outside + QStringLiteral("/tools/f%1").arg(i), "outside");
    WriteWholeFile(outside + "/tools/sub/g", "outside");
    ended.Record(outside + "/deep");
    WriteWholeFile(outside + "/deep/" + ended.Name("file"), "outside");
}

// A one-call site's window, made certain: "a" swapped for its link once, in
// the moment the site has taken its place and not yet worked in it.
LinkSwapper* swapAtTake = nullptr;
QString swapBelow;
void SwapWhenTaken(const QString& path)
{
    if (swapAtTake && path.startsWith(swapBelow) && swapAtTake->Swaps() == 0)
        swapAtTake->SwapOnce();
}

} // namespace

// Each row: the place as the action finds it, the action, whether it did
// its work, and the line it says when it leaves the place alone. The folder
// "a" on the way is swapped for a link to an outside folder that holds the
// same names, all the while, in rounds by openat2 and by the openat chain;
// a site that takes its place in one call (the sweep, DirRemove) gets the
// swap through a seam, right after its take, so a site that worked by path
// there would reach outside in every round. Whatever it did stays beneath
// the root: the work is done in the folder "a" was when it was taken,
// wherever that folder stands by then. Each row has its own outside folder,
// so a row that reaches outside names its site.
TEST(SwappedFolder, CostsNothingOutsideTheRoot)
{
    EndedRun ended;
    JobFixture fx; // "DirRemove" works in its staging folder
    struct Case {
        const char* name;
        std::function<void(Round&)> lay;
        std::function<void(Round&)> act;
        std::function<bool(const Round&)> done;
        QString refusal;
        bool atTake = false; // swapped once through the seam, not all the while
    };
    // An unfinished job's file beside an ended run's name in a/deep: swept,
    // the name goes and the file stays.
    const auto layDeep = [&ended](Round& r) {
        r.File("a/deep/file");
        ended.Record(r.root + "a/deep");
        r.File("a/deep/" + ended.Name("file"));
    };
    const auto deepSwept = [&ended](const Round& r) {
        return !r.Exists("a/deep/" + ended.Name("file")) && r.Exists("a/deep/file");
    };
    const QList<Case> cases{
        {"uninstall of an entry with a nested item",
         [](Round& r) {
             r.Tools();
             r.Records("[Folders]\na/tools=1\n", "e");
         },
         [](Round& r) {
             UninstallJob job;
             job.Entry = Entry("e", "a/tools");
             job.Root = r.root;
             job.RuleValues = {"a/tools"};
             job.RebuildMenus = false;
             UninstallEvents ev;
             ev.Report = [&r](const QString& t) { r.told << t; };
             RunUninstall(job, ev);
         },
         [](const Round& r) { return !r.Exists("a/tools"); },
         "a/tools is outside the drive or reached through a link: left alone"},
        {"recovery of an unfinished uninstall",
         [](Round& r) {
             r.Tools();
             r.Records("[Folders]\na/tools=1\n", "e");
             driveintent::Intent in;
             in.Kind = "uninstall";
             in.Entries.insert("e", {"a/tools"});
             in.Before.insert("a/tools", 1);
             in.Existed.insert("a/tools", true);
             ASSERT_TRUE(driveintent::WriteIntent(r.root, in, nullptr));
         },
         [](Round& r) { driveintent::Recover(r.root, [&r](const QString& t) { r.told << t; }); },
         [](const Round& r) { return !r.Exists("a/tools"); },
         "Unfinished work on the drive: a/tools is reached through a link: left alone"},
        {"DirRemove", [](Round& r) { r.Tools(); },
         [&fx](Round& r) {
             RemoveFolder(fx.job, "a/tools");
             r.told = QString::fromUtf8(ReadWholeFile(r.root + "error.log")).split('\n');
         },
         [](const Round& r) { return !r.Exists("a/tools"); }, "DirRemove: path a/tools refused", true},
        {"sweep around an unfinished job's file", layDeep,
         [](Round& r) { leftovers::SweepAround(r.root, {"a/deep/file"}, [&r](const Said& l) { r.told << l.shown; }); },
         deepSwept, "Not swept: a folder on the way to it is a link: ", true},
        {"sweep below an unfinished job's folder", layDeep,
         [](Round& r) { leftovers::SweepAround(r.root, {"a/deep"}, [&r](const Said& l) { r.told << l.shown; }); },
         deepSwept, "Not swept: a folder on the way to it is a link: ", true},
        {"a drive record's save", [](Round& r) { r.File("a/keep"); },
         [](Round& r) {
             IniFile record(r.root + "a/_uninstall");
             record.SaveBeneath(r.root);
             if (!record.WriteInteger("Folders", "a/tools", 1))
                 r.told << record.LastError();
         },
         [](const Round& r) { return r.Exists("a/_uninstall"); }, "a/_uninstall: Too many levels of symbolic links"},
    };
    const QString root = fx.staging + "/";
    swapBelow = QDir::cleanPath(root) + "/a/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir outside;
        LayOutside(outside.path(), ended);
        const QMap<QString, QByteArray> before = Snapshot(outside.path());
        // Through the seam the swap comes at the one moment that matters:
        // a round each way is enough.
        const int rounds = c.atTake ? 2 : 20;
        int done = 0, refused = 0;
        for (int round = 0; round < rounds; ++round) {
            UseOpenat2ForTests(round % 2 == 0);
            ASSERT_TRUE(EmptyFolderNoLinks(root));
            Round r{root, {}};
            c.lay(r);
            LinkSwapper swapper(root + "a", outside.path());
            ASSERT_TRUE(swapper.Made());
            if (c.atTake) {
                swapAtTake = &swapper;
                SetPlaceTakenHook(SwapWhenTaken);
            } else {
                ASSERT_TRUE(swapper.Start());
            }
            c.act(r);
            SetPlaceTakenHook(nullptr);
            swapAtTake = nullptr;
            if (c.atTake) {
                EXPECT_EQ(swapper.Swaps(), 1) << "round " << round << ": the site told no take of a place in a";
            }
            swapper.Stop();
            if (c.done(r))
                ++done;
            else if (r.told.join('\n').contains(c.refusal))
                ++refused;
            else
                ADD_FAILURE() << "round " << round << " neither done nor refused:\n" << r.told.join('\n').toStdString();
        }
        UseOpenat2ForTests(true);
        EXPECT_EQ(done + refused, rounds);
        if (c.atTake) {
            EXPECT_EQ(done, rounds); // the place taken is worked in, wherever it stands
        }
        EXPECT_EQ(Snapshot(outside.path()), before);
    }
}
