#include "builder_testutil.h"
#include "core/ini.h"
#include "core/xmlfile.h"

// One catalog entry installed into a staging folder the way the content
// build feeds it: the entry's own IsoHybrid rules, then its base entry's
// rules (from the shipped catalog) with "DirEstrazione" filled in, then its
// other own rules.
namespace {
QList<Rule> BaseRules(const QString& baseName)
{
    pugi::xml_document doc;
    const QByteArray xml = ReadWholeFile(SourceDir() + "/data/catalogs/QEB_DER.xml");
    EXPECT_TRUE(ParseXml(xml, doc));
    QList<Rule> rules;
    for (auto sw : doc.document_element().children("software")) {
        if (QString::fromUtf8(sw.attribute("name").value()) != baseName)
            continue;
        for (auto r : sw.child("regole").children("regola"))
            rules << Rule{QString::fromUtf8(r.attribute("name").value()), QString::fromUtf8(r.child_value())};
    }
    return rules;
}

QString UsbPart(const QString& dirEstrazione, const QString& mode)
{
    if (!dirEstrazione.contains('|'))
        return dirEstrazione;
    const QStringList parts = SplitRuleValue(dirEstrazione);
    return mode == "ISO" ? parts.value(0) : parts.value(1);
}

// The order of the content build for an entry with a base entry.
bool InstallDerivedEntry(RuleContext& job, Software& entry, const QList<Rule>& baseRules)
{
    for (const Rule& r : entry.Rules)
        if (r.Name == "IsoHybrid")
            ExecuteRule(job, entry, r.Name, r.Value);
    const QString dirExtr = UsbPart(entry.DirEstrazione, job.Mode());
    for (const Rule& r : baseRules)
        if (!ExecuteRule(job, entry, r.Name, ReplaceAllNoCase(r.Value, "DirEstrazione", dirExtr)))
            return false;
    for (const Rule& r : entry.Rules)
        if (r.Name != "IsoHybrid")
            ExecuteRule(job, entry, r.Name, r.Value);
    return true;
}

TEST(InstallEntry, DebianLiveInsideAnOuterImageIntoStaging)
{
    JobFixture fx("USB");
    // The real live layout: kernel, initrd and the squashfs under live/,
    // a .disk folder, an isolinux menu; the whole image inside another one.
    const QString live = fx.dir.path() + "/live-tree";
    WriteWholeFile(live + "/live/vmlinuz", "KERNEL");
    WriteWholeFile(live + "/live/initrd.img", "INITRD");
    WriteWholeFile(live + "/live/filesystem.squashfs", QByteArray(300000, 'q'));
    WriteWholeFile(live + "/live/filesystem.size", "123");
    WriteWholeFile(live + "/live/other.txt", "not wanted");
    WriteWholeFile(live + "/.disk/info", "Debian GNU/Linux live");
    WriteWholeFile(live + "/isolinux/isolinux.cfg", "label live\r\n  append boot=live components\r\n");
    const QString outer = fx.dir.path() + "/outer-tree";
    QDir().mkpath(outer);
    MakeIso(live, outer + "/debian-live-12.8.0-amd64-standard.iso", "d-live");
    WriteWholeFile(outer + "/README", "outer image");
    MakeIso(outer, fx.isoFolder + "/debian bundle.iso", "BUNDLE");

    const QList<Rule> base = BaseRules("Debian_live_DER");
    ASSERT_FALSE(base.isEmpty());

    Software e;
    e.ID = "s-lnx-debian-live-01";
    e.Name = "Debian Live";
    e.IsDerived = true;
    e.Derivata = "Debian_live_DER";
    e.DirEstrazione = "debian-live";
    e.IsoPath = fx.isoFolder + "/";
    e.IsoFileName = "debian bundle.iso";
    e.Rules = {{"Uninstall", "DirEstrazione"},
               {"IsoHybrid", "x|*.iso"},
               {"Extract", "x|.disk isolinux|"},
               {"TestoDaSost",
                "isolinux/isolinux.cfg|isolinux/isolinux.cfg|boot=live|boot=live live-media-path=/debian-live/live"}};

    AddUninstallEntries(fx.job, e);
    fx.job.ItemSize = QFileInfo(fx.isoFolder + "/debian bundle.iso").size();
    ASSERT_TRUE(InstallDerivedEntry(fx.job, e, base));

    // Bound to the inner image beside the outer one.
    EXPECT_TRUE(e.IsoPath.startsWith(fx.isoFolder + "/tempFold.velko-")) << e.IsoPath.toStdString();
    EXPECT_EQ(e.IsoFileName, "debian-live-12.8.0-amd64-standard.iso");
    // The base entry's members in the entry's folder.
    const QString d = fx.Root() + "debian-live/";
    EXPECT_EQ(ReadWholeFile(d + "live/vmlinuz"), "KERNEL");
    EXPECT_EQ(ReadWholeFile(d + "live/initrd.img"), "INITRD");
    EXPECT_EQ(QFileInfo(d + "live/filesystem.squashfs").size(), 300000);
    EXPECT_TRUE(QFileInfo::exists(d + "live/filesystem.size"));
    EXPECT_FALSE(QFileInfo::exists(d + "live/other.txt"));
    // Its GRUB menu written by AggiungiTesto with the folder filled in.
    const QString grub = QString::fromUtf8(ReadWholeFile(d + "velko-grub.cfg"));
    EXPECT_TRUE(grub.startsWith("menuentry \"Start the Debian live system\" { \n")) << grub.toStdString();
    EXPECT_TRUE(
        grub.contains("linux /debian-live/live/vmlinuz boot=live components live-media-path=/debian-live/live"));
    EXPECT_TRUE(grub.contains("initrd /debian-live/live/initrd.img"));
    EXPECT_FALSE(grub.contains("DirEstrazione"));
    // The entry's own rules: ".disk" to the drive root, the rest to staging.
    EXPECT_EQ(ReadWholeFile(fx.drive + "/.disk/info"), "Debian GNU/Linux live");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "isolinux/isolinux.cfg"),
              "label live\n  append boot=live live-media-path=/debian-live/live components\n");
    // Progress came from 7z's size lines; nothing went to error.log.
    EXPECT_GT(fx.job.ItemDone, 300000);
    EXPECT_TRUE(fx.ErrorLog().isEmpty()) << fx.ErrorLog().toStdString();
    // And its uninstall record.
    IniFile ini(fx.drive + "/VELKO/_uninstall");
    EXPECT_EQ(ini.ReadInteger("Folders", "debian-live", 0), 1);
    EXPECT_EQ(ini.ReadString("s-lnx-debian-live-01", "NomeFileISO"), "debian bundle.iso");
}

TEST(InstallEntry, EveryShippedBaseEntryPrepares)
{
    // Each base entry of the shipped catalog holds values its rules can read.
    pugi::xml_document doc;
    ASSERT_TRUE(ParseXml(ReadWholeFile(SourceDir() + "/data/catalogs/QEB_DER.xml"), doc));
    RuleContext job;
    job.TempFolder = "/stage";
    Software e;
    e.IsoPath = "/isos/";
    e.IsoFileName = "x.iso";
    int rules = 0;
    for (auto sw : doc.document_element().children("software"))
        for (auto r : sw.child("regole").children("regola")) {
            const QString value = ReplaceAllNoCase(QString::fromUtf8(r.child_value()), "DirEstrazione", "dir");
            EXPECT_NO_THROW(PrepareRule(job, e, QString::fromUtf8(r.attribute("name").value()), value))
                << sw.attribute("name").value() << " " << r.attribute("name").value();
            ++rules;
        }
    EXPECT_GT(rules, 10);
}
} // namespace
