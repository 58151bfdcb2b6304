/*
 * Tests RunUninstall and UninstallItems on a drive folder built in a temporary directory. Drive
 * writes the VELKO records (an _uninstall INI with reference counts under [Folders] and one
 * section per entry, plus software.xml and its .back copy), places a canary folder beside the
 * root, runs an UninstallJob and collects each event. The tests cover how rule values become drive
 * paths, when a count allows removal, how records and the Tivanel menu file are rewritten, and
 * crafted drives that must touch nothing outside the root. A last group runs the job on the job
 * runner's thread through TUninstall.
 */
#include "builder/tuninstall.h"
#include "builder/uninstall.h"
#include "builder_testutil.h"
#include "core/drive_files.h"
#include "core/ini.h"

#include <QSignalSpy>

namespace {

// Builds a catalog entry with one "Uninstall" rule per value, in the given order. Name repeats the
// ID, and CatalogFile defaults to QEB_LNX.xml; tests change it where the catalog changes how paths
// are formed.
SoftwarePtr Entry(const QString& id, const QStringList& uninstallRules, const QString& iso = {})
{
    auto e = std::make_shared<Software>();
    e->ID = id;
    e->Name = id;
    e->IsoFileName = iso;
    e->CatalogFile = "QEB_LNX.xml";
    for (const QString& v : uninstallRules)
        e->Rules << Rule{"Uninstall", v};
    return e;
}

// The menu files' encoding of a Tivanel line: each character as two hex
// digits of its inverted byte.
QString EncodeHexNot(const QString& text)
{
    // For example, 'A' (0x41) inverted is 0xBE and is written "BE". Only the low byte is kept, so
    // a character above 255 loses its high byte.
    QString out;
    for (QChar c : text)
        out += QString::asprintf("%02X", (~c.unicode()) & 255);
    return out;
}

// A minimal record with one software element per ID, all sharing one nameIso; the tests only read
// the IDs back.
QByteArray SoftwareXml(const QStringList& ids)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs>\n";
    for (const QString& id : ids)
        xml += "  <software ID=\"" + id.toUtf8() + "\" Der=\"\">\n    <nameIso>x.iso</nameIso>\n  </software>\n";
    return xml + "</ISOs>\n";
}

// A drive folder, a canary folder beside it that nothing may touch, and
// the events of the last run.
struct Drive {
    QTemporaryDir dir;
    TempProgramFolder app;
    QString root, canary;
    // Text events and progress values of the last Run; totalMax stays -1 until a TotalMax event
    // arrives.
    QStringList reports, statuses;
    QList<qint64> items, totals;
    qint64 totalMax = -1;

    Drive()
    {
        // Root ends in a slash, so relative paths are appended to it directly.
        root = dir.path() + "/drive/";
        canary = dir.path() + "/canary/";
        QDir().mkpath(root + "VELKO");
        WriteWholeFile(canary + "keep.txt", "canary");
    }
    void File(const QString& rel, const QByteArray& data = "data") const { WriteWholeFile(root + rel, data); }
    bool Exists(const QString& rel) const { return QFileInfo::exists(root + rel); }
    // Writes _uninstall and two equal copies of software.xml, so a later test can compare .back
    // with the rewritten record.
    void Records(const QByteArray& uninstall, const QStringList& ids) const
    {
        File("VELKO/_uninstall", uninstall);
        File("VELKO/software.xml", SoftwareXml(ids));
        File("VELKO/software.xml.back", SoftwareXml(ids));
    }
    IniFile Ini() const { return IniFile(root + "VELKO/_uninstall"); }
    QStringList Ids() const { return ReadSoftwareXmlIds(root); }

    UninstallOutcome Run(const SoftwarePtr& entry, bool menus = false)
    {
        UninstallJob job;
        job.Entry = entry;
        job.Root = root;
        // Only the entry's "Uninstall" rules feed the job, in rule order.
        for (const Rule& r : entry->Rules)
            if (r.Name == "Uninstall")
                job.RuleValues << r.Value;
        // The menu context comes from the program folder; the menus are rebuilt only when `menus`
        // is true, as in HostileDrives.
        job.Menus = MakeRebuildContext(app.Context(), root);
        job.RebuildMenus = menus;
        UninstallEvents ev;
        ev.Report = [this](const QString& t) { reports << t; };
        ev.Status = [this](const QString& t) { statuses << t; };
        ev.ItemProgress = [this](qint64 v) { items << v; };
        ev.TotalProgress = [this](qint64 v) { totals << v; };
        ev.TotalMax = [this](qint64 v) { totalMax = v; };
        return RunUninstall(job, ev);
    }
    bool CanaryIntact() const { return ReadWholeFile(canary + "keep.txt") == "canary"; }
};

// The one form of an entry's paths, for recording and removing alike.
TEST(UninstallJob, ItemsOfARuleValue)
{
    // The derived entry's DirEstrazione names an ISO half and a USB half; only the part after '|'
    // is used for uninstalling.
    auto derived = Entry("d", {});
    derived->IsDerived = true;
    derived->DirEstrazione = "iso_part|usb_part";
    auto extra = Entry("s-ex-1", {});
    extra->CatalogFile = "QEB_EXT.xml";
    auto plain = Entry("p", {});
    struct Case {
        SoftwarePtr entry;
        const char* value;
        const char* iso;
        QStringList items;
    };
    // The token DirEstrazione becomes "usb_part". In the Extra catalog, "/Extra/name_iso" loses
    // its leading slash and takes the ISO's file name without its folder "sub/". Backslashes
    // become slashes, runs of blanks split items, double slashes collapse, and NomeFileIso becomes
    // the ISO name with its blank kept. An empty ISO name drops that item. "../up" comes out as
    // written.
    const Case cases[] = {
        {derived, "DirEstrazione/live DirEstrazione", "x.iso", {"usb_part/live", "usb_part"}},
        {extra, "/Extra/name_iso", "sub/my tool.img", {"Extra/my tool.img"}},
        {plain, "boot\\tool  isos//NomeFileIso", "a b.iso", {"boot/tool", "isos/a b.iso"}},
        {plain, "isos/NomeFileIso", "", {}},
        {plain, "/etc ../up", "", {"etc", "../up"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UninstallItems(*c.entry, c.value, c.iso), c.items) << c.value;
    auto broken = Entry("b", {});
    broken->IsDerived = true;
    broken->DirEstrazione = "only|";
    // Nothing after '|' throws once the token is used, but a value without the token needs no
    // DirEstrazione.
    EXPECT_THROW(UninstallItems(*broken, "DirEstrazione", "x.iso"), std::runtime_error);
    EXPECT_EQ(UninstallItems(*broken, "fixed/path", "x.iso"), QStringList{"fixed/path"});
}

TEST(UninstallJob, CountsOneAndTwoInReportOrder)
{
    Drive d;
    d.File("distro_a/live/vmlinuz");
    d.File("distro_a/initrd");
    d.File("boot/shared/x.c32");
    // distro_a is counted once and boot/shared twice, and both entries have sections.
    d.Records("[Folders]\ndistro_a=1\nboot/shared=2\n[lnx-a]\nNomeFileISO=a.iso\n[lnx-b]\nNomeFileISO=b.iso\n",
              {"lnx-b", "lnx-a"});
    // The count decides what happens: distro_a at 1 is removed and its key dropped, while
    // boot/shared at 2 stays and drops to 1. Each item adds one to the total progress, so TotalMax
    // is 2 and the totals are 1, 2.
    const auto out = d.Run(Entry("lnx-a", {"distro_a boot/shared"}, "a.iso"));
    EXPECT_TRUE(out.Removed);
    EXPECT_EQ(out.Text, "Software lnx-a uninstalled!");
    EXPECT_FALSE(d.Exists("distro_a"));
    EXPECT_TRUE(d.Exists("boot/shared/x.c32"));
    EXPECT_EQ(d.reports, QStringList({"Removing distro_a folder", "Folder distro_a removed",
                                      "Folder boot/shared used by other software", "Software lnx-a uninstalled!"}));
    const IniFile ini = d.Ini();
    EXPECT_FALSE(ini.ValueExists("Folders", "distro_a"));
    EXPECT_EQ(ini.ReadString("Folders", "boot/shared"), "1");
    // The entry's section went with its last path; the other entry's stays.
    EXPECT_FALSE(ini.SectionExists("lnx-a"));
    EXPECT_EQ(ini.ReadString("lnx-b", "NomeFileISO"), "b.iso");
    EXPECT_EQ(d.Ids(), QStringList{"lnx-b"});
    // The rewritten record is copied over its .back file.
    EXPECT_EQ(ReadWholeFile(d.root + "VELKO/software.xml.back"), ReadWholeFile(d.root + "VELKO/software.xml"));
    EXPECT_EQ(d.totalMax, 2);
    EXPECT_EQ(d.totals, QList<qint64>({1, 2}));
}

TEST(UninstallJob, FolderFilesAreCountedAndAFileTakesItsCfg)
{
    Drive d;
    // Five files, so the status lines carry positions 0/5 to 4/5, and the last item progress is 5.
    for (int i = 0; i < 5; ++i)
        d.File(QString("tools/f%1").arg(i));
    d.File("Extra/tool.iso");
    d.File("Extra/tool.iso.cfg");
    d.File("Extra/other.iso");
    d.Records("[Folders]\ntools=1\nExtra/tool.iso=1\n", {"e"});
    // Removing Extra/tool.iso also takes tool.iso.cfg, but not other.iso in the same folder.
    const auto out = d.Run(Entry("e", {"tools", "/Extra/NomeFileIso"}, "tool.iso"));
    EXPECT_TRUE(out.Removed);
    EXPECT_FALSE(d.Exists("tools"));
    EXPECT_FALSE(d.Exists("Extra/tool.iso"));
    EXPECT_FALSE(d.Exists("Extra/tool.iso.cfg"));
    EXPECT_TRUE(d.Exists("Extra/other.iso"));
    QStringList positions;
    for (const QString& s : d.statuses)
        positions << s.section('[', 1).trimmed();
    EXPECT_EQ(positions, QStringList({"0/5 ]", "1/5 ]", "2/5 ]", "3/5 ]", "4/5 ]"}));
    EXPECT_EQ(d.items.last(), 5);
    EXPECT_TRUE(d.Ini().ReadSection("Folders").isEmpty());
}

// The ISO name comes from the drive's records, not from the row's current
// binding; items are looked up as the build recorded them.
TEST(UninstallJob, ItemsAreFormedAsTheBuildRecordedThem)
{
    Drive d;
    d.File("boot/tool/x");
    d.File("isos/recorded.iso");
    d.File("isos/rebound.iso");
    // The [w] section records recorded.iso while the entry is bound to rebound.iso, and only the
    // recorded one may go.
    d.Records("[Folders]\nboot/tool=1\nisos/recorded.iso=1\n[w]\nNomeFileISO=recorded.iso\n", {"w"});
    // In C++ "boot\\\\tool" is boot\\tool, which collapses to boot/tool. "missing/one" has no
    // [Folders] key, so it is reported and left alone.
    const auto out = d.Run(Entry("w", {"boot\\\\tool isos/NomeFileIso", "missing/one"}, "rebound.iso"));
    EXPECT_TRUE(out.Removed);
    EXPECT_FALSE(d.Exists("boot/tool"));
    EXPECT_FALSE(d.Exists("isos/recorded.iso"));
    EXPECT_TRUE(d.Exists("isos/rebound.iso"));
    EXPECT_TRUE(d.reports.contains("missing/one is not in the drive's uninstall records: left alone"));
}

TEST(UninstallJob, RecordEdgeCases)
{
    // No _uninstall: nothing deleted, the entry still leaves the record.
    {
        Drive d;
        d.File("folder/x");
        d.File("VELKO/software.xml", SoftwareXml({"a", "b"}));
        const auto out = d.Run(Entry("a", {"folder"}));
        EXPECT_TRUE(out.Removed);
        EXPECT_TRUE(d.Exists("folder/x"));
        EXPECT_EQ(d.Ids(), QStringList{"b"});
        EXPECT_TRUE(d.reports.contains("The drive holds no uninstall records: no file is removed"));
    }
    // A record without the ID is written back with the same entries and copied.
    {
        Drive d;
        d.Records("[Folders]\nfolder=1\n", {"b", "c"});
        // The .back copy is deleted, so the test can see the run write it again.
        QFile::remove(d.root + "VELKO/software.xml.back");
        EXPECT_TRUE(d.Run(Entry("a", {"folder"})).Removed);
        EXPECT_EQ(d.Ids(), QStringList({"b", "c"}));
        EXPECT_EQ(ReadWholeFile(d.root + "VELKO/software.xml.back"), ReadWholeFile(d.root + "VELKO/software.xml"));
    }
    // A recorded path that is gone: an error.log line, and the key goes.
    {
        Drive d;
        d.Records("[Folders]\ngone=1\n[a]\nNomeFileISO=a.iso\n", {"a"});
        EXPECT_TRUE(d.Run(Entry("a", {"gone"})).Removed);
        EXPECT_FALSE(d.Ini().ValueExists("Folders", "gone"));
        // The path in error.log is the root joined to the key, with root's trailing slash giving
        // "…/drive/gone".
        EXPECT_TRUE(ReadWholeFile(d.root + "error.log").contains("Folder " + d.root.toUtf8() + "gone not found"));
    }
}

TEST(UninstallJob, TivanelLinesOfTheEntryGoAndTheOldFileStays)
{
    Drive d;
    // Lines whose decoded text holds the entry's ID in any letter case go ("WIN-1" included); the
    // win-2 line and the line without an ID stay.
    const QStringList lines = {EncodeHexNot("title win-1 setup"), EncodeHexNot("title win-2 setup"),
                               EncodeHexNot("WIN-1 second line"), EncodeHexNot("common")};
    d.File("boot/QEB_TVN_EFI.COM", (lines.join('\n') + '\n').toLatin1());
    d.Records("[Folders]\nw1=1\n", {"win-1", "win-2"});
    EXPECT_TRUE(d.Run(Entry("win-1", {"w1"})).Removed);
    EXPECT_EQ(ReadWholeFile(d.root + "boot/QEB_TVN_EFI.COM"), (lines[1] + '\n' + lines[3] + '\n').toLatin1());
    EXPECT_EQ(ReadWholeFile(d.root + "boot/QEB_TVN_EFI.COM.OLD"), (lines.join('\n') + '\n').toLatin1());
    // No underscore-prefixed working copy may remain after the rewrite.
    EXPECT_FALSE(d.Exists("boot/_QEB_TVN_EFI.COM"));
}

TEST(UninstallJob, SourcesGoBackToTheUsbHalfBeforeRemoval)
{
    // recovery.txt decides ownership: only when its "ID|" line names win-1 is "sources" taken back
    // into the USB half and removed with the recorded w10usb folder. Otherwise sources/install.wim
    // stays, and in both cases neither half remains.
    for (const bool owner : {true, false}) {
        Drive d;
        d.File("sources/install.wim");
        d.File("sources/recovery.txt", owner ? "name|x\nID|win-1|setup\n" : "ID|win-9|setup\n");
        d.Records("[Folders]\nw10usb=1\n", {"win-1"});
        auto e = Entry("win-1", {"DirEstrazione"});
        e->IsDerived = true;
        e->Derivata = "Windows_installer_DER";
        e->DirEstrazione = "w10iso|w10usb";
        EXPECT_TRUE(d.Run(e).Removed);
        // The owner's folder is renamed back, then removed as recorded;
        // another entry's folder stays where it is.
        EXPECT_EQ(d.Exists("sources/install.wim"), !owner) << owner;
        EXPECT_FALSE(d.Exists("w10usb"));
        EXPECT_FALSE(d.Exists("w10iso"));
    }
}

// Drives whose records were crafted: nothing outside the drive is touched,
// the records stay readable, and the job always ends with its last word.
TEST(UninstallJob, HostileDrives)
{
    struct Case {
        const char* name;
        std::function<void(Drive&)> setup;
        QStringList rules;
        bool removed; // the entry left the record
        std::function<void(const Drive&)> check;
    };
    // 50 MiB of padding, so the record exceeds the size the job will read.
    const QByteArray big(50 * 1024 * 1024, ' ');
    // An ISO name that climbs out is left alone and reported. "/etc" as an ISO name means the
    // drive's own etc. An empty ISO name forms no item, so Extra/keep.iso survives. A link item
    // stays a link. A link inside a removed folder goes with the folder, and the canary is left
    // intact. Counts "abc", "0" and "-3" each get a report and remove nothing. A malformed, empty,
    // oversized or NUL-holding record ends with Removed false and leaves the record as it was.
    const Case cases[] = {
        {"iso name climbing out",
         [](Drive& d) { d.Records("[Folders]\nExtra/../../canary=1\n[e]\nNomeFileISO=../../canary\n", {"e"}); },
         {"Extra/NomeFileIso"},
         true,
         [](const Drive& d) { EXPECT_TRUE(d.reports.join('\n').contains("left alone")); }},
        {"iso name /etc is the drive's etc",
         [](Drive& d) {
             d.File("etc/own.cfg");
             d.Records("[Folders]\netc=1\n[e]\nNomeFileISO=/etc\n", {"e"});
         },
         {"NomeFileIso"},
         true,
         [](const Drive& d) {
             EXPECT_FALSE(d.Exists("etc"));
             EXPECT_TRUE(QFileInfo::exists("/etc/passwd"));
         }},
        {"empty iso name",
         [](Drive& d) {
             d.File("Extra/keep.iso");
             d.Records("[Folders]\nExtra/=1\n[e]\nNomeFileISO=\n", {"e"});
         },
         {"Extra/NomeFileIso"},
         true,
         [](const Drive& d) { EXPECT_TRUE(d.Exists("Extra/keep.iso")); }},
        {"item linked out of the drive",
         [](Drive& d) {
             QFile::link(d.canary, d.root + "linked");
             d.Records("[Folders]\nlinked=1\n", {"e"});
         },
         {"linked"},
         true,
         [](const Drive& d) { EXPECT_TRUE(QFileInfo(d.root + "linked").isSymLink()); }},
        {"link inside a removed folder",
         [](Drive& d) {
             d.File("tree/own");
             QFile::link(d.canary, d.root + "tree/out");
             d.Records("[Folders]\ntree=1\n", {"e"});
         },
         {"tree"},
         true,
         [](const Drive& d) { EXPECT_FALSE(d.Exists("tree")); }},
        {"counts abc, 0, -3",
         [](Drive& d) {
             for (const char* f : {"a/x", "b/x", "c/x"})
                 d.File(f);
             d.Records("[Folders]\na=abc\nb=0\nc=-3\n", {"e"});
         },
         {"a b c"},
         true,
         [](const Drive& d) {
             EXPECT_TRUE(d.Exists("a/x") && d.Exists("b/x") && d.Exists("c/x"));
             EXPECT_EQ(d.Ini().ReadString("Folders", "c"), "-3");
             EXPECT_EQ(d.reports.join('\n').count("not a whole number"), 3);
         }},
        {"malformed software.xml",
         [](Drive& d) {
             d.File("VELKO/_uninstall", "[Folders]\n");
             d.File("VELKO/software.xml", "<ISOs><software ID=\"e\"");
         },
         {"x"},
         false,
         [](const Drive& d) {
             EXPECT_EQ(ReadWholeFile(d.root + "VELKO/software.xml"), "<ISOs><software ID=\"e\"");
             EXPECT_FALSE(d.Exists("syslinux.cfg"));
         }},
        {"empty software.xml",
         [](Drive& d) {
             d.File("VELKO/_uninstall", "[Folders]\n");
             d.File("VELKO/software.xml", "");
         },
         {"x"},
         false,
         [](const Drive& d) { EXPECT_EQ(ReadWholeFile(d.root + "VELKO/software.xml"), ""); }},
        {"50 MB software.xml",
         [&big](Drive& d) {
             d.File("VELKO/_uninstall", "[Folders]\n");
             d.File("VELKO/software.xml", SoftwareXml({"e"}) + big);
         },
         {"x"},
         false,
         [](const Drive& d) {
             EXPECT_TRUE(d.reports.join('\n').contains("larger than"));
             EXPECT_FALSE(d.Exists("VELKO/software.xml.back"));
         }},
        {"binary _uninstall",
         [](Drive& d) {
             d.File("folder/x");
             // The explicit length 22 (19 text bytes plus \0\x01\x02) keeps the bytes after the
             // NUL, which a plain C string would cut.
             d.Records(QByteArray("[Folders]\nfolder=1\n\0\x01\x02", 22), {"e"});
         },
         {"folder"},
         false,
         [](const Drive& d) {
             EXPECT_TRUE(d.Exists("folder/x"));
             EXPECT_EQ(d.Ids(), QStringList{"e"});
             EXPECT_TRUE(d.reports.join('\n').contains("NUL"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drive d;
        c.setup(d);
        // Every case rebuilds the menus, must end with non-empty Text, and must leave the canary
        // folder untouched.
        const auto out = d.Run(Entry("e", c.rules), true);
        EXPECT_EQ(out.Removed, c.removed);
        EXPECT_FALSE(out.Text.isEmpty());
        EXPECT_TRUE(d.CanaryIntact());
        c.check(d);
    }
}

// On its thread: the events arrive in order, OnUninstalled last.
TEST(UninstallJob, WorkerEndsWithItsFinalEvent)
{
    for (const bool readable : {true, false}) {
        Drive d;
        d.File("folder/x");
        d.Records("[Folders]\nfolder=1\n", {"e"});
        if (!readable)
            d.File("VELKO/software.xml", "not xml");
        UninstallJob job;
        job.Entry = Entry("e", {"folder"});
        job.Root = d.root;
        job.RuleValues = {"folder"};
        job.RebuildMenus = false;
        // The test never deletes the worker; the wait on `destroyed` expects the runner to delete
        // it once it ends, within 60 seconds.
        auto* worker = new TUninstall(d.app.Context(), job);
        QStringList events;
        QObject::connect(worker, &TUninstall::OnReport, [&](const QString& t) { events << "report:" + t; });
        QObject::connect(worker, &TUninstall::OnUninstalled,
                         [&](const QString& t, bool removed) { events << QString("end:%1:%2").arg(t).arg(removed); });
        QSignalSpy destroyed(worker, &QObject::destroyed);
        d.app.Context().Jobs().Start(worker);
        ASSERT_TRUE(destroyed.wait(60000));
        ASSERT_FALSE(events.isEmpty());
        // The final event carries the text and removed flag, in that order. With the record
        // unreadable, the run refuses before deleting anything.
        EXPECT_TRUE(
            events.last().startsWith(readable ? "end:Software e uninstalled!:1" : "end:Software e not uninstalled:0"))
            << events.last().toStdString();
        // An unreadable record is refused before anything is deleted.
        if (readable) {
            EXPECT_EQ(events.first(), "report:Removing folder folder");
        } else {
            EXPECT_TRUE(events.first().startsWith("report:The drive's record VELKO/software.xml is left as it is"))
                << events.first().toStdString();
            EXPECT_TRUE(d.Exists("folder/x"));
        }
    }
}

} // namespace

// A drive whose VELKO folder is a link to elsewhere: the uninstall writes
// nothing, on the drive or where the link leads, and says why.
TEST(UninstallJob, DriveWhoseVelkoFolderIsALinkIsLeftAlone)
{
    Drive d;
    d.File("distro_a/live/vmlinuz");
    QDir(d.root + "VELKO").removeRecursively();
    // A valid-looking record sits in the canary folder, the place the VELKO link will point to.
    WriteWholeFile(d.canary + "_uninstall", "[Folders]\ndistro_a=1\n[lnx-a]\nNomeFileISO=a.iso\n");
    WriteWholeFile(d.canary + "software.xml", SoftwareXml({"lnx-a"}));
    // cleanPath drops the canary path's trailing slash, so the link points at the folder itself.
    ASSERT_TRUE(QFile::link(QDir::cleanPath(d.canary), d.root + "VELKO"));
    const QByteArray record = ReadWholeFile(d.canary + "software.xml");
    const auto out = d.Run(Entry("lnx-a", {"distro_a"}, "a.iso"), true);
    EXPECT_FALSE(out.Removed);
    EXPECT_EQ(out.Text, "Software lnx-a not uninstalled");
    EXPECT_TRUE(d.Exists("distro_a/live/vmlinuz"));
    EXPECT_EQ(ReadWholeFile(d.canary + "software.xml"), record);
    EXPECT_TRUE(d.CanaryIntact());
    // The canary must still hold exactly its three files, with no .back, log or working copy added
    // through the link.
    EXPECT_EQ(QDir(d.canary).entryList(QDir::Files), QStringList({"_uninstall", "keep.txt", "software.xml"}));
    EXPECT_EQ(d.reports, QStringList{"VELKO on the drive " + d.root + " is a link: nothing is written through it"});
}
