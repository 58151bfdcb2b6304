// GRUB2 UEFI menus: goldens of an ISO job, a USB job through the staging
// folder and a window rebuild, each file checked by grub-script-check; the
// template, the failure paths and the confinement of names from the drive.
#include "bootmenu/grub_menu.h"
#include "core/cipher.h"
#include "core/keys.h"
#include "core/logs.h"
#include "core/messages.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Written into the temporary program folder in SetUp. The same key string enciphers the templates
// in the template tests and in the write-error test, and the template test checks that a new
// context picks this key up.
const QString kKeysIni = QStringLiteral("[Keys]\nGrubCodKey=VelkoGrubMenu\n");

// A non-empty derivata marks the entry as derived (IsDerived). In the fixtures, dir is stored in
// DirEstrazione as an "image|drive" pair, whose first half IsoHalf returns.
SoftwarePtr Entry(const QString& id, const QString& name, const QString& catalogFile, const QList<Rule>& rules = {},
                  const QString& derivata = {}, const QString& dir = {})
{
    auto e = std::make_shared<Software>();
    e->ID = id;
    e->Name = name;
    e->CatalogFile = catalogFile;
    e->Rules = rules;
    e->Derivata = derivata;
    e->IsDerived = !derivata.isEmpty();
    e->DirEstrazione = dir;
    return e;
}

// PathMenuEFI and CreaMenuGRUB2 are the two rule kinds the GRUB2 menus read. PathMenuUSB rules in
// the fixture are expected to leave no trace.
Rule Efi(const QString& v) { return {QStringLiteral("PathMenuEFI"), v}; }
Rule Crea(const QString& v) { return {QStringLiteral("CreaMenuGRUB2"), v}; }

// A small set of catalogs shared by the three goldens.
MenuCatalogs FixtureCatalogs()
{
    // The base entry's rules use the placeholders DirEstrazione and name_software. The goldens
    // therefore show how they are filled from the derived LNX entry. Only its first CreaMenuGRUB2
    // rule names the file that gets written: no ignored-second-file.cfg ever appears.
    MenuCatalogs c;
    c.DER << Entry(
        "d-live", "Live_DER", {},
        {
            Rule{"PathMenuUSB", "ignored by the GRUB menus"},
            Efi("name_software (live)|search --no-floppy --set=root --file /DirEstrazione/live/vmlinuz"
                "|linux /DirEstrazione/live/vmlinuz boot=live live-media-path=/DirEstrazione/live"
                "|initrd /DirEstrazione/live/initrd.img"),
            Crea("DirEstrazione\\grub\\velko.cfg|NAME_SOFTWARE (safe graphics)"
                 "|linux /DirEstrazione/live/vmlinuz boot=live nomodeset|initrd /DirEstrazione/live/initrd.img"),
            Crea("ignored-second-file.cfg|name_software (to RAM)|linux /DirEstrazione/live/vmlinuz toram"),
        });
    // The name's quotes, dollar sign and backslash must reach the menus escaped. The pair
    // "debian|debian_usb" gives the folder "debian" in an image and "debian_usb" on a drive,
    // matching the LayLoadedFiles calls. CheckGolden fails if the raw pair ever reaches a file.
    c.LNX << Entry("s-lnx-debian", "Debian \"live\" $HOME\\x", "QEB_LNX.xml", {Rule{"PathMenuUSB", "x"}}, "Live_DER",
                   "debian|debian_usb");
    // s-avr-one's one-piece path names a file called <ID>.cfg, which gets the platform guard.
    // s-avr-two's backslash path is never laid, so no entry is written for it.
    c.AVR << Entry("s-avr-one", "Rescue One", "QEB_AVR.xml", {Efi("/rescue/efi/boot/s-avr-one.cfg")});
    c.AVR << Entry("s-avr-two", "Rescue Two", "QEB_AVR.xml", {Efi("\\rescue2\\grub.cfg")});
    // /nowhere/grub.cfg is never created, so this entry has nothing to boot on any road.
    c.UTI << Entry("s-uti-none", "No UEFI", "QEB_UTI.xml", {Efi("/nowhere/grub.cfg")});
    // The second rule's file name, unused.cfg, is never written. Its pipe inside quotes must not
    // split the piece.
    c.EXT << Entry("s-ex-mine", "My own", "QEB_EXT.xml",
                   {Crea("mine/menu.cfg|Mine A|chainloader /mine/a.efi"),
                    Crea("unused.cfg|Mine B|echo \"a|b\"|chainloader /mine/b.efi")});
    // Setting tipo to "Linux" moves this Extra entry into the Linux category on the USB and
    // rebuild roads.
    c.EXT.back()->HasTipo = true;
    c.EXT.back()->Tipo = "Linux";
    // The uppercase PE2 in the ID is what lists this entry under Windows, the same as the
    // lowercase ID in WindowsCategoryListedByBaseNameOrId.
    c.WIN << Entry("s-win-PE2-0100-01", "Windows PE", "QEB_WIN.xml",
                   {Efi("name_software|chainloader /winpe/efi/boot/bootx64.efi")}, "WindowsPE_2_DER", "winpe|winpe");
    return c;
}

// Returns sorted relative paths, hidden files included, so comparing lists does not depend on the
// order the folders are walked.
QStringList AllFiles(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Output is merged so grub-script-check's errors reach the failure message. After a 60 s timeout
// it returns false and leaves output untouched. It passes only on a normal exit with code 0.
bool ScriptCheck(const QString& file, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("grub-script-check"), {file});
    if (!p.waitForFinished(60000))
        return false;
    *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Compares every menu file below root with tests/bootmenu/grub_golden/<name>/;
// VELKO_UPDATE_GOLDEN=1 writes them instead (review the diff before keeping).
void CheckGolden(const QString& name, const QString& root, const QStringList& files)
{
    const QString dir = SourceDir() + "/tests/bootmenu/grub_golden/" + name + "/";
    // Only the variable's presence is tested, so any value, even 0, switches to writing the
    // goldens.
    const bool update = qEnvironmentVariableIsSet("VELKO_UPDATE_GOLDEN");
    for (const QString& rel : files) {
        SCOPED_TRACE(rel.toStdString());
        const QByteArray got = ReadWholeFile(root + rel);
        // An ASSERT in a void helper returns from CheckGolden only. The calling test goes on, and
        // the remaining files of the list are not checked.
        ASSERT_FALSE(got.isEmpty()) << "missing " << rel.toStdString();
        QString out;
        EXPECT_TRUE(ScriptCheck(root + rel, &out)) << out.toStdString();
        // DirEstrazione must be replaced by one half of the pair before any line is written.
        EXPECT_FALSE(got.contains("debian|debian_usb")) << "a DirEstrazione pair reached a GRUB file";
        // In update mode the golden comparison is skipped, but the script check and the pair check
        // above still run.
        if (update)
            WriteWholeFile(dir + rel, got);
        else
            EXPECT_EQ(got.toStdString(), ReadWholeFile(dir + rel).toStdString());
    }
}

// Collects the two message streams of MenuCallbacks: the first callback feeds panel, the second
// feeds report. The lambdas capture this, so a Capture must outlive every context holding its
// hooks.
struct Capture {
    QStringList panel, report;
    MenuCallbacks hooks()
    {
        return {[this](const QString& t) { panel << t; }, [this](const QString& t) { report << t; }};
    }
};

class GrubMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing the translations first makes the panel and report texts compared below the
        // untranslated ones.
        ClearTranslations();
        WriteWholeFile(app.path() + "/CFG/keys.ini", kKeysIni.toUtf8());
        // The keys file is reloaded after writing, so the contexts made in each test read
        // GrubCodKey from it.
        app.ReloadKeys();
        // No pause between rules, so the builds run at full speed.
        opts.rulePauseMs = 0;
        // The archive extraction is replaced by a recorder of "archive member destination". No
        // template is ever extracted, and WindowRebuildGolden can check the exact request.
        opts.extractTemplate = [this](const QString& a, const QString& m, const QString& d) {
            extracted << (a + " " + m + " " + d);
        };
    }
    TempProgramFolder app;
    QTemporaryDir tmp;
    EfiMenuOptions opts;
    QStringList extracted;
    Capture cap;
};

// The content is non-empty, so a file only touched still exists and reads back as something.
void Touch(const QString& path) { WriteWholeFile(path, "# placeholder\n"); }

// The files the fixture's menu lines load, as the entries' rules would
// have laid them below root (an image's folder names, or a drive's).
QStringList LayLoadedFiles(const QString& root, const QString& debianFolder)
{
    // The kernel and initrd go under the road's folder name. The relative paths are returned so
    // the image golden can drop these inputs from the list of written files.
    const QStringList files{debianFolder + "/live/vmlinuz", debianFolder + "/live/initrd.img", "mine/a.efi",
                            "mine/b.efi", "winpe/efi/boot/bootx64.efi"};
    for (const QString& f : files)
        Touch(root + f);
    return files;
}

// A drive record as the build writes it: values with placeholders filled in.
const char* kDriveRecord = R"(<?xml version="1.0" encoding="utf-8"?>
<ISOs>
<software ID="s-avr-one" Der=""><nameIso>one.iso</nameIso><nameXML>QEB_AVR.xml</nameXML><version>1</version><PathMenuUSB>x</PathMenuUSB><PathMenuEFI>/rescue/efi/boot/s-avr-one.cfg</PathMenuEFI></software>
<software ID="s-lnx-debian" Der="Live_DER"><nameIso>d.iso</nameIso><nameXML>QEB_LNX.xml</nameXML><version>12</version><PathMenuEFI>Debian Live|linux /debian_usb/live/vmlinuz boot=live live-media-path=/debian_usb/live|initrd /debian_usb/live/initrd.img</PathMenuEFI><CreaMenuGRUB2>debian_usb\grub\velko.cfg|Debian (safe graphics)|linux /debian_usb/live/vmlinuz nomodeset</CreaMenuGRUB2><CreaMenuGRUB2>x.cfg|Debian (to RAM)|linux /debian_usb/live/vmlinuz toram</CreaMenuGRUB2></software>
<software ID="s-ex-mine" Der=""><nameIso>m.iso</nameIso><nameXML>QEB_EXT.xml</nameXML><version>1</version><tipo>Linux</tipo><CreaMenuGRUB2>mine/menu.cfg|Mine A|chainloader /mine/a.efi</CreaMenuGRUB2></software>
<software ID="s-uti-none" Der=""><nameXML>QEB_UTI.xml</nameXML><PathMenuEFI>/nowhere/grub.cfg</PathMenuEFI></software>
<software ID="s-unknown" Der=""><nameXML>QEB_AVR.xml</nameXML><CreaMenuGRUB2>u.cfg|U|true</CreaMenuGRUB2></software>
<software ID="s-ex-mine" Der=""><nameXML>QEB_EXT.xml</nameXML><tipo>Extra</tipo><CreaMenuGRUB2>e.cfg|E|true</CreaMenuGRUB2></software>
</ISOs>
)";

} // namespace

// ------------------------------------------------------------------ goldens

TEST_F(GrubMenuTest, IsoJobGolden)
{
    const QString root = tmp.path() + "/staging/";
    // This input lets s-avr-one's one-piece path find its file. It is removed from the file list
    // below because the build did not write it.
    Touch(root + "rescue/efi/boot/s-avr-one.cfg");
    const QStringList laid = LayLoadedFiles(root, "debian");
    MenuCatalogs cats = FixtureCatalogs();
    // An image job writes straight into the folder given. Its list is empty here and set
    // afterwards from the fixture.
    MenuContext ctx = MakeIsoJobContext(app.Context(), tmp.path() + "/staging", {});
    ctx.appDir = app.path();
    ctx.catalogs = cats;
    ctx.callbacks = cap.hooks();
    ctx.isoList = {cats.LNX[0], cats.AVR[0], cats.AVR[1], cats.UTI[0], cats.EXT[0], cats.WIN[0]};

    const MenuResult r = WriteEfiMenu(ctx, opts);
    EXPECT_TRUE(r.ok());
    QStringList files = AllFiles(root);
    files.removeAll("rescue/efi/boot/s-avr-one.cfg");
    for (const QString& f : laid)
        files.removeAll(f);
    // There is no utility.cfg although s-uti-none is listed: its only path names a file that was
    // never laid. The entry menus debian/grub/velko.cfg and mine/menu.cfg come from the first
    // CreaMenuGRUB2 rule of each entry, backslashes turned into slashes.
    EXPECT_EQ(files,
              QStringList({"boot/grub/antivirus.cfg", "boot/grub/extra.cfg", "boot/grub/grub.cfg",
                           "boot/grub/linux.cfg", "boot/grub/windows.cfg", "debian/grub/velko.cfg", "mine/menu.cfg"}));
    CheckGolden("iso", root, files);
    // The panel's first and last lines frame the build. The report stays empty because nothing was
    // left out. extracted stays empty because an image job asks for no template from the archive.
    EXPECT_EQ(cap.panel.first(), "...Building EFI menu... ");
    EXPECT_EQ(cap.panel.last(), "...EFI menu built...");
    EXPECT_TRUE(cap.panel.contains("...Building EFI linux menu... "));
    EXPECT_TRUE(cap.report.isEmpty());
    EXPECT_TRUE(extracted.isEmpty());
}

TEST_F(GrubMenuTest, UsbJobThroughStagingGolden)
{
    // The antivirus menu file was installed on the drive by an earlier build;
    // this build only stages the new entries.
    const QString usb = tmp.path() + "/usb/";
    Touch(usb + "rescue/efi/boot/s-avr-one.cfg");
    LayLoadedFiles(usb, "debian_usb");
    WriteWholeFile(usb + "VELKO/software.xml", kDriveRecord);
    // false sends the build through the staging folder. The record and loaded files are read from
    // the drive, but the new menus are written below staging.
    MenuContext ctx = MakeUsbJobContext(app.Context(), tmp.path() + "/usb", tmp.path() + "/staging", false);
    ctx.appDir = app.path();
    ctx.catalogs = FixtureCatalogs();
    ctx.callbacks = cap.hooks();

    const MenuResult r = WriteEfiMenu(ctx, opts);
    EXPECT_TRUE(r.ok());
    const QString root = tmp.path() + "/staging/";
    const QStringList files = AllFiles(root);
    // There is no extra.cfg, windows.cfg or utility.cfg. The record's s-unknown is in no catalog,
    // its second s-ex-mine of kind "Extra" goes nowhere, and s-uti-none's file is missing.
    EXPECT_EQ(files, QStringList({"boot/grub/antivirus.cfg", "boot/grub/grub.cfg", "boot/grub/linux.cfg",
                                  "debian_usb/grub/velko.cfg", "mine/menu.cfg"}));
    CheckGolden("usb", root, files);
    // The Extra entry with tipo "Linux" went to Linux; nothing went to Extra.
    EXPECT_TRUE(ReadWholeFile(root + "boot/grub/linux.cfg").contains("My own"));
    EXPECT_FALSE(QFileInfo::exists(root + "boot/grub/extra.cfg"));
}

TEST_F(GrubMenuTest, WindowRebuildGolden)
{
    const QString usb = tmp.path() + "/usb/";
    Touch(usb + "rescue/efi/boot/s-avr-one.cfg");
    LayLoadedFiles(usb, "debian_usb");
    WriteWholeFile(usb + "VELKO/software.xml", kDriveRecord);
    // A rebuild reads the drive's record and writes the menus on the drive itself, so the goldens
    // are read below usb.
    MenuContext ctx = MakeRebuildContext(app.Context(), tmp.path() + "/usb");
    ctx.appDir = app.path();
    ctx.catalogs = FixtureCatalogs();
    ctx.callbacks = cap.hooks();

    const MenuResult r = WriteEfiMenu(ctx, opts);
    EXPECT_TRUE(r.ok());
    CheckGolden("rebuild", usb,
                {"boot/grub/grub.cfg", "boot/grub/antivirus.cfg", "boot/grub/linux.cfg", "debian_usb/grub/velko.cfg",
                 "mine/menu.cfg"});
    // A rebuild asks for efi/boot/grub.cod from the VELKO_1 archive in the program folder,
    // extracted into the drive's efi/boot.
    EXPECT_EQ(extracted, QStringList({app.path() + "/VELKO_1 efi/boot/grub.cod " + usb + "efi/boot"}));
    // In a rebuild the report gets start and end lines and the closing line too, besides the
    // panel.
    EXPECT_EQ(cap.report, QStringList({"Start update menu EFI", "End update menu EFI", "...EFI menu built..."}));
    EXPECT_EQ(cap.panel.last(), "...EFI menu built...");
}

// ------------------------------------------------------------------ head and tail

TEST_F(GrubMenuTest, BuiltInHeadAndTailWhenNoCategory)
{
    // The maker's address comes from the catalogs' endpoints in the context.
    app.Context().endpoints.homePageUrl = "https://home.example";
    // No grub.cod lies below tmp, so the built-in head and tail are used. The entry's only file is
    // missing, so no category line falls between them.
    MenuContext ctx = MakeIsoJobContext(app.Context(), tmp.path(), {});
    ctx.appDir = app.path();
    ctx.isoList = {Entry("s-uti-none", "No UEFI", "QEB_UTI.xml", {Efi("/nowhere/grub.cfg")})};
    ASSERT_TRUE(WriteEfiMenu(ctx, opts).ok());
    const GrubHeadTail ht = BuiltInGrubHeadTail("https://home.example");
    // Fixing the sizes keeps the indexed lines below meaningful.
    ASSERT_EQ(ht.head.size(), 70);
    ASSERT_EQ(ht.tail.size(), 15);
    EXPECT_EQ(ht.head[28], "echo    ' https://home.example ...'");
    EXPECT_EQ(ht.head[30], "echo    ' Loading Grub Platform ...'  ");
    EXPECT_EQ(ht.head[36], "\tmenuentry \"  Shell EFI 32\" {");
    EXPECT_EQ(ht.tail[13], "    chainloader +1");
    const QString expected = (ht.head + ht.tail).join('\n') + '\n';
    EXPECT_EQ(QString::fromUtf8(ReadWholeFile(tmp.path() + "/boot/grub/grub.cfg")), expected);
    QString out;
    EXPECT_TRUE(ScriptCheck(tmp.path() + "/boot/grub/grub.cfg", &out)) << out.toStdString();
}

TEST_F(GrubMenuTest, TemplateSplitsAtSeparatorAndIsDeletedAfterwards)
{
    struct Case {
        const char* name;
        // Each line starts with "~", which is dropped. A "[...]" line, blanks around it allowed,
        // separates head from tail and is dropped too. Any one-character line, "~" or "x", becomes
        // empty: {"~echo a","~","x","~[...]","~echo b"} gives head {"echo a","",""} and tail
        // {"echo b"}. With no separator everything is head.
        QStringList plain; // lines before enciphering (filler included)
        QStringList head, tail;
    };
    const Case cases[] = {
        {"separator with blanks",
         {"~set timeout=5", "~\tset a=1", "~  [...]  ", "~menuentry \"T\" {", "~}"},
         {"set timeout=5", "\tset a=1"},
         {"menuentry \"T\" {", "}"}},
        {"no separator: all head", {"~set timeout=5", "~echo x"}, {"set timeout=5", "echo x"}, {}},
        {"single character line is empty", {"~echo a", "~", "x", "~[...]", "~echo b"}, {"echo a", "", ""}, {"echo b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        QByteArray cod;
        for (const QString& l : c.plain)
            cod += EncipherString(l, "VelkoGrubMenu").toLatin1() + "\n";
        WriteWholeFile(root.path() + "/efi/boot/grub.cod", cod);
        MenuContext ctx = MakeIsoJobContext(app.Context(), root.path(), {});
        ASSERT_EQ(ctx.grubCodKey, "VelkoGrubMenu"); // from CFG/keys.ini, read with the context
        ASSERT_TRUE(WriteEfiMenu(ctx, opts).ok());
        QStringList expected = c.head + c.tail;
        EXPECT_EQ(QString::fromUtf8(ReadWholeFile(root.path() + "/boot/grub/grub.cfg")), expected.join('\n') + '\n');
        // A template that was used is deleted.
        EXPECT_FALSE(QFileInfo::exists(root.path() + "/efi/boot/grub.cod"));
    }
}

TEST_F(GrubMenuTest, UndecipherableTemplateFallsBackToBuiltIn)
{
    // A line that cannot be deciphered drops the whole template. The built-in head and tail with
    // an empty address are used, since this context has no home page set.
    WriteWholeFile(tmp.path() + "/efi/boot/grub.cod", "ZZ-not-hex\n");
    MenuContext ctx = MakeIsoJobContext(app.Context(), tmp.path(), {});
    ctx.appDir = app.path();
    ASSERT_TRUE(WriteEfiMenu(ctx, opts).ok());
    const GrubHeadTail ht = BuiltInGrubHeadTail(QString());
    EXPECT_EQ(QString::fromUtf8(ReadWholeFile(tmp.path() + "/boot/grub/grub.cfg")),
              (ht.head + ht.tail).join('\n') + '\n');
}

// The shipped template, taken from the assembled payload archive: it parses,
// and avoids the built-in head's dead ends under UEFI.
TEST_F(GrubMenuTest, ShippedTemplateFromPayload)
{
    const QString payload = AssembledProgramFolder() + "/VELKO_1";
    if (!QFileInfo::exists(payload))
        GTEST_SKIP() << "no payload archive in " << AssembledProgramFolder().toStdString();
    QProcess p;
    p.start(AssembledProgramFolder() + "/7z",
            {"e", payload, "-y", "-o" + tmp.path() + "/efi/boot", "efi/boot/grub.cod"});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_TRUE(QFileInfo::exists(tmp.path() + "/efi/boot/grub.cod")) << "payload lacks efi/boot/grub.cod";

    GrubHeadTail ht;
    QString why;
    // ReadGrubTemplate returns false with the reason in why. The key comes from the repository's
    // keys.ini, the one the payload was built with.
    ASSERT_TRUE(ReadGrubTemplate(tmp.path() + "/efi/boot/grub.cod",
                                 ReadFixedKey("GrubCodKey", SourceDir() + "/data/keys.ini"), ht, &why))
        << why.toStdString();
    const QString all = (ht.head + ht.tail).join('\n');
    for (const QString& line : ht.head + ht.tail) {
        // Comment lines are skipped, so an explanation that mentions a shell or a boot sector does
        // not fail the checks.
        if (line.trimmed().startsWith('#'))
            continue;
        EXPECT_FALSE(line.contains("shell")) << line.toStdString();          // Debian ships no UEFI shell
        EXPECT_FALSE(line.contains("chainloader +1")) << line.toStdString(); // a BIOS boot sector
    }
    // The default entry must exist under the id it names.
    EXPECT_TRUE(ht.head.contains("set default=\"velko_hd\""));
    EXPECT_TRUE(all.contains("--id velko_hd"));
    // Plain template in the repository and the shipped one agree line for line.
    QStringList plain =
        QString::fromUtf8(ReadWholeFile(SourceDir() + "/data/payload/efi/boot/grub.cod.txt")).split('\n');
    // The file's final newline leaves an empty last piece, and the separator line never reaches
    // head or tail. Removing both lets the lists compare line for line.
    if (plain.last().isEmpty())
        plain.removeLast();
    plain.removeAll("[...]");
    EXPECT_EQ(ht.head + ht.tail, plain);

    MenuContext ctx = MakeIsoJobContext(app.Context(), tmp.path(), {});
    ctx.appDir = app.path();
    // One Extra entry puts a category line between head and tail, so the script check covers the
    // joined file, not only the template.
    ctx.isoList = {Entry("s-ex-mine", "Mine", "QEB_EXT.xml", {Crea("m.cfg|A|true")})};
    ASSERT_TRUE(WriteEfiMenu(ctx, opts).ok());
    QString out;
    EXPECT_TRUE(ScriptCheck(tmp.path() + "/boot/grub/grub.cfg", &out)) << out.toStdString();
}

// ------------------------------------------------------------------ categories

// An empty list, or one whose only entry brings no file that is there,
// still gives the whole file: the two theme lines and the back entry twice.
// The result says it leads nowhere, for grub.cfg to leave its line out.
TEST_F(GrubMenuTest, EmptyCategoryListStillGivesFile)
{
    MenuContext ctx = MakeIsoJobContext(app.Context(), tmp.path(), {});
    ctx.appDir = app.path();
    const QString file = tmp.path() + "/boot/grub/antivirus.cfg";
    for (const SoftwareList& list :
         {SoftwareList{}, SoftwareList{Entry("s-x", "X", "QEB_AVR.xml", {Efi("/none.cfg")})}}) {
        SCOPED_TRACE(list.size());
        // The file is removed between the two lists, so the second pass cannot succeed on the
        // first pass's output.
        QFile::remove(file);
        const MenuResult r = WriteEfiCategoryMenu(ctx, "boot/grub/antivirus.cfg", list, opts);
        ASSERT_TRUE(r.ok());
        // The category file is both written and reported as leading nowhere. WriteEfiMenu uses
        // that report to leave its line out of grub.cfg.
        EXPECT_EQ(r.written, QStringList({file}));
        EXPECT_EQ(r.leadsNowhere, QStringList({file}));
        // The theme path is built from the category file's base name, "antivirus".
        EXPECT_EQ(ReadWholeFile(file), "set theme=/boot/grub/theme/antivirus.txt\nexport theme\n"
                                       "menuentry \"<== back\" {\n\t\tconfigfile /boot/grub/grub.cfg\n}\n"
                                       "menuentry \"<== back\" {\n\t\tconfigfile /boot/grub/grub.cfg\n}\n");
    }
}

TEST_F(GrubMenuTest, OnePieceEfiPathNeedsItsFileOnTheBuildSide)
{
    struct Case {
        const char* name;
        QString file; // created below the root ("" = none)
        QString value;
        bool block;
        bool guard;
    };
    // The default context keeps letter case, so "/a/S-X.CFG" misses a/s-x.cfg. Backslashes are
    // only turned into slashes for the lookup: the configfile line keeps the value as given. A
    // path climbing out of the root gives no block.
    const Case cases[] = {
        {"letter case of the file name counts", "a/s-x.cfg", "/a/S-X.CFG", false, false},
        {"ID.cfg gets the platform guard", "a/s-x.cfg", "/a/s-x.cfg", true, true},
        {"other name has no guard", "a/grub.cfg", "/a/grub.cfg", true, false},
        {"escaped separators", "a/grub.cfg", "\\/a\\\\grub.cfg", true, false},
        {"missing file: nothing", "", "/a/grub.cfg", false, false},
        {"outside the root: nothing", "", "/../outside.cfg", false, false},
    };
    WriteWholeFile(tmp.path() + "/outside.cfg", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        if (!c.file.isEmpty())
            Touch(root.path() + "/" + c.file);
        MenuContext ctx = MakeIsoJobContext(app.Context(), root.path(), {});
        ctx.appDir = app.path();
        WriteEfiCategoryMenu(ctx, "boot/grub/utility.cfg", {Entry("s-x", "X", "QEB_UTI.xml", {Efi(c.value)})}, opts);
        const QString text = QString::fromUtf8(ReadWholeFile(root.path() + "/boot/grub/utility.cfg"));
        // A one-piece path gives a block with two spaces before menuentry and four before
        // configfile. The platform guard wraps it only when the file is named <ID>.cfg.
        EXPECT_EQ(text.contains("  menuentry \"  X\" {\n    configfile " + c.value + "\n  }\n"), c.block)
            << text.toStdString();
        EXPECT_EQ(text.contains("if [ \"$grub_platform\" = \"efi\" ] ; then\n"), c.guard);
    }
}

TEST_F(GrubMenuTest, RebuildSkipsEntriesWithoutEfiMaterialAndWritesPiecesUnchanged)
{
    const QString usb = tmp.path() + "/";
    Touch(usb + "a/grub.cfg");
    MenuContext ctx = MakeRebuildContext(app.Context(), tmp.path());
    ctx.appDir = app.path();
    // In a rebuild an entry whose first path names a missing file is skipped whole, its own
    // multi-piece rule included. The placeholders in s-1's second rule are written as they stand,
    // not filled.
    const SoftwareList list = {
        Entry("s-1", "Has file", "QEB_UTI.xml", {Efi("/a/grub.cfg"), Efi("Title NAME_SOFTWARE|echo DirEstrazione")}),
        Entry("s-2", "No file", "QEB_UTI.xml", {Efi("/b/grub.cfg"), Efi("Never|echo never")}),
    };
    ASSERT_TRUE(WriteEfiCategoryMenu(ctx, "boot/grub/utility.cfg", list, opts).ok());
    const QString text = QString::fromUtf8(ReadWholeFile(usb + "boot/grub/utility.cfg"));
    EXPECT_TRUE(text.contains("menuentry \"  Has file\" {\n    configfile /a/grub.cfg\n}\n#\n"));
    EXPECT_TRUE(text.contains("menuentry \"  Title NAME_SOFTWARE\" {\n    echo DirEstrazione\n}\n#\n"));
    EXPECT_FALSE(text.contains("never"));
}

// A "CreaMenuGRUB2" value of one piece still gives its entry menu file,
// holding the two back entries; no one is led there: the category menu
// holds no line to it, and with nothing else in it leads nowhere itself.
TEST_F(GrubMenuTest, CreaMenuWithOnePieceGivesBackEntriesOnly)
{
    MenuContext ctx = MakeIsoJobContext(app.Context(), tmp.path(), {});
    ctx.appDir = app.path();
    const MenuResult r = WriteEfiCategoryMenu(ctx, "boot/grub/extra.cfg",
                                              {Entry("s-ex-1", "One", "QEB_EXT.xml", {Crea("one\\menu.cfg")})}, opts);
    // The entry's menu file comes first, then the category file. The entry menu holds only back
    // entries, and with it unlisted the category holds nothing either.
    EXPECT_EQ(r.leadsNowhere, QStringList({tmp.path() + "/one/menu.cfg", tmp.path() + "/boot/grub/extra.cfg"}));
    EXPECT_EQ(ReadWholeFile(tmp.path() + "/one/menu.cfg"),
              "menuentry \"<== back\" {\n\t\tconfigfile /boot/grub/extra.cfg\n}\n"
              "menuentry \"<== back\" {\n\t\tconfigfile /boot/grub/extra.cfg\n}\n");
    EXPECT_FALSE(ReadWholeFile(tmp.path() + "/boot/grub/extra.cfg").contains("one/menu.cfg"));
}

// An entry menu whose rules give it no entry (one piece: a file and no
// title) holds only its ways back: its line in the category menu is left
// out, said once as the UEFI line of the entry (its BIOS entry is another
// matter), naming the entry; the entry's other lines stay. The record's
// name for the entry comes first, then the catalog's, then its ID.
TEST_F(GrubMenuTest, AnEntryMenuWithoutEntriesHasItsLineLeftOut)
{
    const struct {
        const char* what;
        QString name, recorded, said;
    } cases[] = {
        {"the catalog's name", "One", "", "One"},
        {"the record's name first", "One", "One as recorded", "One as recorded"},
        {"the ID without a name", "", "", "s-ex-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        Touch(root.path() + "/t.efi");
        MenuContext ctx = MakeIsoJobContext(app.Context(), root.path(), {});
        ctx.appDir = app.path();
        Capture said;
        ctx.callbacks = said.hooks();
        QHash<QString, QString> recorded;
        // recorded maps an entry ID to the name in the drive's record. That name wins over the
        // catalog name, and the ID is used when both are empty.
        if (!c.recorded.isEmpty())
            recorded.insert("s-ex-1", c.recorded);
        const MenuResult r =
            WriteEfiCategoryMenu(ctx, "boot/grub/extra.cfg",
                                 {Entry("s-ex-1", c.name, "QEB_EXT.xml",
                                        {Crea("one\\menu.cfg"), Crea("two.cfg"), Efi("T|chainloader /t.efi")})},
                                 opts, recorded);
        // Only the entry menu leads nowhere. The category still holds T, whose file /t.efi exists,
        // so it keeps its own line.
        EXPECT_EQ(r.leadsNowhere, QStringList({root.path() + "/one/menu.cfg"}));
        EXPECT_TRUE(QFileInfo::exists(root.path() + "/one/menu.cfg"));
        const QString extra = QString::fromUtf8(ReadWholeFile(root.path() + "/boot/grub/extra.cfg"));
        EXPECT_FALSE(extra.contains("one/menu.cfg")) << extra.toStdString();
        EXPECT_TRUE(extra.contains("menuentry \"  T\" {\n    chainloader /t.efi\n}\n")) << extra.toStdString();
        // The report names the entry exactly once, as a UEFI line, by the name chosen above.
        EXPECT_EQ(said.report, QStringList({"the UEFI line of \"" + c.said +
                                            "\" is left out: its GRUB2 entry menu has nothing to boot"}));
    }
}

// On every road a Windows category whose entries bring no UEFI file that is
// there is written whole, but grub.cfg leaves out its line; the other
// categories keep theirs.
TEST_F(GrubMenuTest, AWindowsCategoryWithNothingToBootHasItsLineLeftOutOnEveryRoad)
{
    // The installer's only path names a missing file, while s-avr-one's file is laid on every
    // road. So only the Windows category ends up with nothing to boot.
    const QByteArray record =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs>\n"
        "<software ID=\"s-win-i\" Der=\"Win_Windows_installer_DER\"><nameXML>QEB_WIN.xml</nameXML>"
        "<PathMenuEFI>/win/efi/none.cfg</PathMenuEFI></software>\n"
        "<software ID=\"s-avr-one\" Der=\"\"><nameXML>QEB_AVR.xml</nameXML>"
        "<PathMenuEFI>/rescue/efi/boot/s-avr-one.cfg</PathMenuEFI></software>\n</ISOs>\n";
    MenuCatalogs cats = FixtureCatalogs();
    cats.WIN = {Entry("s-win-i", "Installer", "QEB_WIN.xml", {Efi("/win/efi/none.cfg")}, "Win_Windows_installer_DER")};
    const QString usb = tmp.path() + "/usb", staging = tmp.path() + "/staging", iso = tmp.path() + "/iso";
    struct Road {
        const char* name;
        MenuContext ctx;
        QString root;
    } roads[] = {{"rebuild", MakeRebuildContext(app.Context(), usb), usb},
                 {"direct", MakeUsbJobContext(app.Context(), usb, staging, true), usb},
                 {"staging", MakeUsbJobContext(app.Context(), usb, staging, false), staging},
                 {"image", MakeIsoJobContext(app.Context(), iso, {cats.WIN[0], cats.AVR[0]}), iso}};
    for (Road& road : roads) {
        SCOPED_TRACE(road.name);
        // All three folders are cleared on each pass, so files left by the previous road cannot
        // satisfy this one.
        QDir(usb).removeRecursively();
        QDir(staging).removeRecursively();
        QDir(iso).removeRecursively();
        WriteWholeFile(usb + "/VELKO/software.xml", record);
        // IsIso picks where the loaded file lies: in the image tree for the image, on the drive
        // otherwise. On the staging road it is found on the drive.
        Touch((road.ctx.IsIso() ? iso : usb) + "/rescue/efi/boot/s-avr-one.cfg");
        road.ctx.appDir = app.path();
        road.ctx.catalogs = cats;
        road.ctx.callbacks = cap.hooks();
        const MenuResult r = WriteEfiMenu(road.ctx, opts);
        EXPECT_TRUE(r.ok());
        // Only windows.cfg leads nowhere. Its file is still written with the theme and back
        // entries, but grub.cfg drops its line.
        EXPECT_EQ(r.leadsNowhere, QStringList({road.root + "/boot/grub/windows.cfg"}));
        const QString grub = QString::fromUtf8(ReadWholeFile(road.root + "/boot/grub/grub.cfg"));
        EXPECT_FALSE(grub.contains("Windows")) << grub.toStdString();
        EXPECT_TRUE(grub.contains("configfile /boot/grub/antivirus.cfg")) << grub.toStdString();
        EXPECT_EQ(ReadWholeFile(road.root + "/boot/grub/windows.cfg"),
                  "set theme=/boot/grub/theme/windows.txt\nexport theme\n"
                  "menuentry \"<== back\" {\n\t\tconfigfile /boot/grub/grub.cfg\n}\n"
                  "menuentry \"<== back\" {\n\t\tconfigfile /boot/grub/grub.cfg\n}\n");
    }
}

TEST_F(GrubMenuTest, CategoriesOfTheDriveRecord)
{
    const QString usb = tmp.path() + "/";
    WriteWholeFile(usb + "VELKO/software.xml", kDriveRecord);
    MenuContext ctx = MakeRebuildContext(app.Context(), tmp.path());
    ctx.appDir = app.path();
    ctx.catalogs = FixtureCatalogs();
    const QList<SoftwareList> lists = CollectEfiCategories(ctx);
    // Always five lists. Here: antivirus, utility, Linux, then two empty ones. s-uti-none is
    // collected although its file is missing, so collecting checks no files.
    ASSERT_EQ(lists.size(), 5);
    auto ids = [](const SoftwareList& l) {
        QStringList o;
        for (auto& e : l)
            o << e->ID;
        return o;
    };
    EXPECT_EQ(ids(lists[0]), QStringList({"s-avr-one"})); // s-unknown: in no catalog
    EXPECT_EQ(ids(lists[1]), QStringList({"s-uti-none"}));
    // The record's s-ex-mine of kind "Linux" follows the LNX entries. Its second record entry, of
    // kind "Extra", is not collected anywhere.
    EXPECT_EQ(ids(lists[2]), QStringList({"s-lnx-debian", "s-ex-mine"}));
    EXPECT_TRUE(lists[3].isEmpty());
    EXPECT_TRUE(lists[4].isEmpty()); // kind "Extra" goes nowhere
    // The copies carry the record's rules, not the catalog's.
    EXPECT_EQ(lists[2][0]->Rules.size(), 3);
    EXPECT_EQ(lists[2][0]->Rules[0].Value.left(11), "Debian Live");
    EXPECT_EQ(ctx.catalogs.LNX[0]->Rules.size(), 1);
}

// ------------------------------------------------------------------ EntryHasEfiMenu

TEST_F(GrubMenuTest, EntryHasEfiMenuCases)
{
    const QString root = tmp.path() + "/root/";
    const QString drive = tmp.path() + "/drive/";
    Touch(root + "here/grub.cfg");
    Touch(drive + "earlier/grub.cfg");
    Touch(root + "iso/live/grub.cfg");
    Touch(tmp.path() + "/secret.cfg");
    // link/out points at tmp itself, so link/out/secret.cfg exists but resolves outside the root.
    // It must be refused like "../secret.cfg".
    QDir().mkpath(root + "link");
    QFile::link(tmp.path(), root + "link/out");
    // The base entry's path holds DirEstrazione. A derived entry with pair "iso|usb" resolves it
    // to iso/live/grub.cfg, which exists below root.
    SoftwareList der = {Entry("d", "B_DER", {}, {Efi("DirEstrazione/live/grub.cfg")})};

    struct Case {
        const char* name;
        SoftwarePtr entry;
        bool iso;
        bool expected;
    };
    // A CreaMenuGRUB2 rule counts without any file. A one-piece path counts if its file is below
    // the build root or on the drive. A multi-piece path never counts, even when its configfile
    // target exists. Base rules are consulted only for an image job.
    const Case cases[] = {
        {"CreaMenuGRUB2 without any file", Entry("a", "A", {}, {Crea("x.cfg|t|l")}), false, true},
        {"file below the root", Entry("a", "A", {}, {Efi("here\\grub.cfg")}), false, true},
        {"file on the drive of an earlier build", Entry("a", "A", {}, {Efi("/earlier/grub.cfg")}), false, true},
        {"missing file", Entry("a", "A", {}, {Efi("/none.cfg")}), false, false},
        {"several pieces never name a file", Entry("a", "A", {}, {Efi("T|configfile /here/grub.cfg")}), false, false},
        {"dot-dot out of the root", Entry("a", "A", {}, {Efi("../secret.cfg")}), false, false},
        {"symbolic link out of the root", Entry("a", "A", {}, {Efi("link/out/secret.cfg")}), false, false},
        {"ISO job: base rule with ISO half", Entry("a", "A", {}, {}, "B_DER", "iso|usb"), true, true},
        {"USB job: base rules not asked", Entry("a", "A", {}, {}, "B_DER", "iso|usb"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GrubEntryHasEfiMenu({root, drive}, *c.entry, c.iso, der), c.expected);
    }
}

// ------------------------------------------------------------------ safety

TEST_F(GrubMenuTest, EntryMenuFileOutsideTheRootIsRefused)
{
    const QString root = tmp.path() + "/root/";
    QDir().mkpath(root);
    MenuContext ctx = MakeIsoJobContext(app.Context(), tmp.path() + "/root", {});
    ctx.appDir = app.path();
    ctx.callbacks = cap.hooks();
    WriteEfiCategoryMenu(ctx, "boot/grub/extra.cfg",
                         {Entry("s-ex-1", "Evil", "QEB_EXT.xml", {Crea("..\\..\\evil.cfg|T|true")})}, opts);
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/evil.cfg"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(tmp.path()).path() + "/evil.cfg"));
    // The refused entry gets no line in the category, and the report says refused.
    EXPECT_FALSE(ReadWholeFile(root + "boot/grub/extra.cfg").contains("Evil"));
    EXPECT_TRUE(cap.report.join("\n").contains("refused"));
}

TEST_F(GrubMenuTest, NamesAreEscapedRulePiecesAreNot)
{
    EXPECT_EQ(GrubQuoted("a \"b\" $c \\d\ne"), "a \\\"b\\\" \\$c \\\\d e");
    // IsoHalf keeps what stands before the pipe, or the whole value when there is none.
    EXPECT_EQ(IsoHalf("iso|usb"), "iso");
    EXPECT_EQ(IsoHalf("both"), "both");
    MenuContext ctx = MakeIsoJobContext(app.Context(), tmp.path(), {});
    ctx.appDir = app.path();
    WriteEfiCategoryMenu(ctx, "boot/grub/extra.cfg",
                         {Entry("s-ex-1", "Say \"hi\" $x", "QEB_EXT.xml",
                                {Efi("name_software \"$y\"|echo \"a|b\"|echo $z")})},
                         opts);
    const QByteArray text = ReadWholeFile(tmp.path() + "/boot/grub/extra.cfg");
    // Only the catalog name is escaped. The rest of the first piece, "$y" in quotes, is kept as it
    // stands. A pipe inside double quotes does not split the pieces.
    EXPECT_TRUE(text.contains("menuentry \"  Say \\\"hi\\\" \\$x \"$y\"\" {\n    echo \"a|b\"\n    echo $z\n}\n"))
        << text.toStdString();
}

TEST_F(GrubMenuTest, WriteErrorIsReportedAndNotFollowedByMenuBuilt)
{
    // boot/grub is a file: no menu file can be made below it.
    WriteWholeFile(tmp.path() + "/boot/grub", "not a folder");
    // A valid template is in place, so the failure comes from writing, not from reading the
    // template.
    WriteWholeFile(tmp.path() + "/efi/boot/grub.cod", EncipherString("~set a=1", "VelkoGrubMenu").toLatin1() + "\n");
    MenuContext ctx = MakeRebuildContext(app.Context(), tmp.path());
    ctx.appDir = app.path();
    ctx.callbacks = cap.hooks();
    const MenuResult r = WriteEfiMenu(ctx, opts);
    EXPECT_FALSE(r.ok());
    ASSERT_FALSE(cap.panel.isEmpty());
    // The error line is the panel's last, and no built line follows it in either stream.
    EXPECT_TRUE(cap.panel.last().startsWith("File handling error occurred. Details: EInOutError/"))
        << cap.panel.last().toStdString();
    EXPECT_FALSE(cap.panel.contains("...EFI menu built..."));
    EXPECT_FALSE(cap.report.contains("...EFI menu built..."));
    // The template is deleted only after a successful build, so a failed one leaves it for the
    // next try.
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/efi/boot/grub.cod")); // the template stays
}

TEST_F(GrubMenuTest, WindowsCategoryListedByBaseNameOrId)
{
    struct Case {
        const char* name;
        SoftwarePtr entry;
        bool listed;
    };
    // A base name holding "installer" in any letter case lists the entry, and so does an ID with
    // pe2 in lowercase. Other_DER with a non-PE ID is not in the Windows category at all, so
    // windows.cfg is not even written.
    const Case cases[] = {
        {"installer base",
         Entry("s-win-x", "W", "QEB_WIN.xml", {Efi("W|chainloader /w.efi")}, "windows_INSTALLER_der_tivanel"), true},
        {"PE2 ID", Entry("s-win-pe2-0100-07", "W", "QEB_WIN.xml", {Efi("W|chainloader /w.efi")}), true},
        {"other", Entry("s-win-XP", "W", "QEB_WIN.xml", {Crea("a|b|c")}, "Other_DER"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        Touch(root.path() + "/w.efi");
        MenuContext ctx = MakeIsoJobContext(app.Context(), root.path(), {});
        ctx.appDir = app.path();
        ctx.isoList = {c.entry};
        WriteEfiMenu(ctx, opts);
        EXPECT_EQ(ReadWholeFile(root.path() + "/boot/grub/grub.cfg").contains("configfile /boot/grub/windows.cfg"),
                  c.listed);
        EXPECT_EQ(QFileInfo::exists(root.path() + "/boot/grub/windows.cfg"), c.listed);
    }
}

// The window's rebuild takes the template out of the real payload archive
// itself, uses it and leaves no template behind on the drive.
TEST_F(GrubMenuTest, RebuildExtractsTemplateFromPayload)
{
    const QString payload = AssembledProgramFolder() + "/VELKO_1";
    if (!QFileInfo::exists(payload))
        GTEST_SKIP() << "no payload archive in " << AssembledProgramFolder().toStdString();
    // The archive tool, its library and the archive are copied into the program folder, and the
    // context's sevenZip points there, so the rebuild extracts for real.
    for (const QString f : {"7z", "7z.so", "VELKO_1"})
        ASSERT_TRUE(QFile::copy(AssembledProgramFolder() + "/" + f, app.path() + "/" + f));
    // The repository's real keys file lets the shipped template decipher.
    WriteWholeFile(app.path() + "/CFG/keys.ini", ReadWholeFile(SourceDir() + "/data/keys.ini"));
    app.ReloadKeys();
    app.Context().sevenZip = app.path() + "/7z";
    const QString usb = tmp.path() + "/";
    LayLoadedFiles(usb, "debian_usb");
    WriteWholeFile(usb + "VELKO/software.xml", kDriveRecord);
    MenuContext ctx = MakeRebuildContext(app.Context(), tmp.path());
    ctx.appDir = app.path();
    ctx.catalogs = FixtureCatalogs();
    ctx.callbacks = cap.hooks();
    // Default options: the real extraction replaces the recorder set up in SetUp.
    ASSERT_TRUE(WriteEfiMenu(ctx, EfiMenuOptions{}).ok());
    const QByteArray menu = ReadWholeFile(usb + "boot/grub/grub.cfg");
    // The main menu starts with the shipped template's first line, showing it was used rather than
    // the built-in head.
    EXPECT_TRUE(menu.startsWith("# GRUB2 UEFI main menu")) << menu.left(200).toStdString();
    EXPECT_TRUE(menu.contains("configfile /boot/grub/linux.cfg"));
    EXPECT_FALSE(QFileInfo::exists(usb + "efi/boot/grub.cod"));
    QString out;
    EXPECT_TRUE(ScriptCheck(usb + "boot/grub/grub.cfg", &out)) << out.toStdString();
}

// ------------------------------------------------------------------ lines that boot

// Which lines of a GRUB2 menu entry are looked up, which are taken as they
// stand, and why an entry is left out. Files lie in the tree being written
// (here.efi, grldr) and on the drive of a build through the staging folder
// (drive.efi, boot/grub.exe). A line that starts GRUB4DOS stays when the
// user's loader is there.
TEST(GrubEntryCheck, WhichLinesAreCheckedKeptOrLeftOut)
{
    QTemporaryDir tree, drive;
    // Some files lie in the tree being written, others on the drive of a staging build. The check
    // must look in both roots.
    for (const char* f : {"here.efi", "grldr", "live/vmlinuz"})
        WriteWholeFile(tree.path() + "/" + f, "x");
    for (const char* f : {"drive.efi", "boot/grub.exe"})
        WriteWholeFile(drive.path() + "/" + f, "x");
    // outside.efi exists one level above the tree, so "/../outside.efi" would be found if a path
    // could climb out of the roots.
    WriteWholeFile(QFileInfo(tree.path()).path() + "/outside.efi", "x");
    const QStringList roots{tree.path() + "/", drive.path() + "/"};
    const QString missing = " is not on the drive or in the image";
    const struct {
        const char* what;
        QStringList body;
        QString why; // empty: the entry stays
    } cases[] = {
        {"a file in the tree", {"chainloader /here.efi"}, ""},
        {"a file on the drive", {"chainloader /drive.efi"}, ""},
        {"a missing chainloader file", {"echo \"go\"", "chainloader /gone.efi"}, "/gone.efi" + missing},
        {"options before the file", {"chainloader --force /gone.efi"}, "/gone.efi" + missing},
        {"the kernel, not its options", {"linux /live/vmlinuz boot=live initrd=/gone"}, ""},
        {"a missing kernel", {"linux /gone/vmlinuz quiet"}, "/gone/vmlinuz" + missing},
        {"linux16 as linux", {"linux16 /gone/vmlinuz"}, "/gone/vmlinuz" + missing},
        {"every initrd", {"linux /live/vmlinuz", "initrd /here.efi /gone.img"}, "/gone.img" + missing},
        {"a missing menu", {"configfile /gone.cfg"}, "/gone.cfg" + missing},
        {"a quoted path", {"chainloader \"/gone.efi\""}, "/gone.efi" + missing},
        {"a path out of the tree", {"chainloader /../outside.efi"}, "/../outside.efi" + missing},
        {"behind a device", {"chainloader (hd0,1)/gone.efi"}, ""},
        {"behind the root variable", {"chainloader ($root)/gone.efi"}, ""},
        {"built from a variable", {"linux $prefix/gone", "initrd /gone${x}.img"}, ""},
        {"relative", {"chainloader gone.efi"}, ""},
        {"a block list", {"chainloader +1"}, ""},
        {"inside a loopback image", {"loopback loop /here.efi", "linux /casper/vmlinuz"}, ""},
        {"after the root moved", {"set root=(hd1,1)", "linux /gone"}, ""},
        {"after a search sets the root", {"search --no-floppy --set=root --file /x", "linux /gone"}, ""},
        {"before the root moved", {"linux /gone", "set root=(hd1,1)"}, "/gone" + missing},
        {"echo and comments name nothing", {"echo chainloader /gone.efi", "# chainloader /gone.efi"}, ""},
        {"GRUB4DOS by linux without its loader",
         {"linux /boot/grub/grub.exe"},
         "it needs GRUB4DOS (/boot/grub/grub.exe), which this program does not ship"},
        {"GRUB4DOS with its loader in the tree", {"ntldr /grldr"}, ""},
        {"GRUB4DOS with its loader on the drive", {"linux16 /boot/grub.exe --config-file=/menu.lst"}, ""},
        {"GRUB4DOS loader in another case",
         {"ntldr /GRLDR"},
         "it needs GRUB4DOS (/GRLDR), which this program does not ship"},
        {"GRUB4DOS behind a device",
         {"chainloader (hd0,1)/GRLDR"},
         "it needs GRUB4DOS ((hd0,1)/GRLDR), which this program does not ship"},
        {"GRUB4DOS after the root moved",
         {"set root=(hd1,1)", "ntldr /grldr"},
         "it needs GRUB4DOS (/grldr), which this program does not ship"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // english is the untranslated text of the reason. An empty text means the entry stays.
        EXPECT_EQ(WhyGrubEntryLeftOut(roots, c.body).english, c.why);
    }
}

// On a FAT or NTFS drive GRUB finds a file whatever the letter case of the
// line's path, on other file systems only as it is written; the check
// finds it the same way, the GRUB4DOS loader too.
TEST(GrubEntryCheck, LetterCaseCountsAsOnTheDrivesFileSystem)
{
    QTemporaryDir drive;
    for (const char* f : {"EFI/Tool/Tool.EFI", "live/vmlinuz", "GRLDR"})
        WriteWholeFile(drive.path() + "/" + f, "x");
    const QStringList roots{drive.path() + "/"};
    const QString missing = " is not on the drive or in the image";
    const struct {
        const char* what;
        QStringList body;
        // With case kept, a name in another case is missing. Only the first missing file is named:
        // /LIVE/vmlinuz, not /live/VMLINUZ after it.
        QString whyWithCase; // empty: the entry stays; without case it always stays
    } cases[] = {
        {"as written", {"chainloader /EFI/Tool/Tool.EFI"}, ""},
        {"in another case", {"chainloader /efi/tool/tool.efi"}, "/efi/tool/tool.efi" + missing},
        {"a kernel and its initrd", {"linux /LIVE/vmlinuz", "initrd /live/VMLINUZ"}, "/LIVE/vmlinuz" + missing},
        {"the GRUB4DOS loader", {"ntldr /grldr"}, "it needs GRUB4DOS (/grldr), which this program does not ship"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WhyGrubEntryLeftOut(roots, c.body, NameCase::Kept).english, c.whyWithCase);
        // With case folded every body stays, the GRUB4DOS loader GRLDR found as /grldr too.
        EXPECT_EQ(WhyGrubEntryLeftOut(roots, c.body, NameCase::Folded).english, "");
    }
}

// The report says which menu lost what: an entry of an entry's own menu by
// its title and the entry, the line of a category menu by the entry; the
// line to an entry menu left with nothing is the UEFI line, never the
// whole entry. The day log has the same lines in English.
TEST_F(GrubMenuTest, ALeftOutUefiLineSaysWhichMenuLostWhat)
{
    const QString root = tmp.path() + "/";
    Touch(root + "here.efi");
    MenuContext ctx = MakeIsoJobContext(app.Context(), tmp.path(), {});
    ctx.appDir = app.path();
    ctx.callbacks = cap.hooks();
    // Net boot's one entry misses its file, so its entry menu is emptied and its UEFI line is said
    // too. In Two ways, B from the second rule lands in two.cfg, the first rule's file, which
    // keeps it listed. Own lines loses two multi-piece entries but keeps Kept.
    const SoftwareList list = {
        Entry("s-ex-1", "Net boot", "QEB_EXT.xml",
              {Crea("Extra\\net.cfg|name_software - EFI|echo \"go\"|chainloader /Extra/gone.efi|# Testing EFI")}),
        Entry("s-ex-2", "Two ways", "QEB_EXT.xml",
              {Crea("two.cfg|A|chainloader /gone.efi"), Crea("x.cfg|B|chainloader /here.efi")}),
        Entry("s-ex-3", "Own lines", "QEB_EXT.xml",
              {Efi("Own title|linux /gone/vmlinuz"), Efi("Grub4dos|linux /grub.exe"),
               Efi("Kept|chainloader /here.efi")}),
    };
    ASSERT_TRUE(WriteEfiCategoryMenu(ctx, "boot/grub/extra.cfg", list, opts).ok());
    // The title name_software - EFI is filled with the entry's name. The order follows the entries
    // and their rules.
    const QStringList said{
        "the UEFI entry \"Net boot - EFI\" of \"Net boot\" is left out: /Extra/gone.efi is not on the drive or in the "
        "image",
        "the UEFI line of \"Net boot\" is left out: its GRUB2 entry menu has nothing to boot",
        "the UEFI entry \"A\" of \"Two ways\" is left out: /gone.efi is not on the drive or in the image",
        "the UEFI entry \"Own title\" of \"Own lines\" is left out: /gone/vmlinuz is not on the drive or in the image",
        "the UEFI entry \"Grub4dos\" of \"Own lines\" is left out: it needs GRUB4DOS (/grub.exe), which this program "
        "does not ship"};
    EXPECT_EQ(cap.report, said);
    // The day log of the current moment holds each report line as well.
    const QString log = QString::fromUtf8(ReadWholeFile(DayLogPath(LogNow())));
    for (const QString& line : said)
        EXPECT_TRUE(log.contains(line)) << line.toStdString();

    const QString extra = QString::fromUtf8(ReadWholeFile(root + "boot/grub/extra.cfg"));
    // The line to the emptied Extra/net.cfg is left out, while two.cfg, still holding B, keeps its
    // line.
    EXPECT_FALSE(extra.contains("Extra/net.cfg")) << extra.toStdString();
    EXPECT_TRUE(extra.contains("configfile /two.cfg")) << extra.toStdString();
    EXPECT_TRUE(extra.contains("menuentry \"  Kept\" {\n    chainloader /here.efi\n}\n")) << extra.toStdString();
    EXPECT_FALSE(extra.contains("gone")) << extra.toStdString();
    EXPECT_FALSE(extra.contains("grub.exe")) << extra.toStdString();
    const QString two = QString::fromUtf8(ReadWholeFile(root + "two.cfg"));
    EXPECT_TRUE(two.contains("menuentry \"  B\" {\n    chainloader /here.efi\n}\n")) << two.toStdString();
    EXPECT_FALSE(two.contains("\"  A\"")) << two.toStdString();
}

// An EFI entry of the user's Extra catalog: in an image its file name
// fills the lines, and the line earlier versions saved ("chainloader
// /name_iso") names the copy in /Extra/. "Update menu" takes the record's
// lines as they stand: an old line filled in ("chainloader /ipxe.efi") is
// left out and said unless the file stands at the drive's root.
TEST_F(GrubMenuTest, AnExtraEfiEntryFindsItsFileInExtra)
{
    const QString oldValue = "Extra\\name_iso.cfg|name_software - EFI|echo \" .. starting EFI name_iso\"|chainloader "
                             "/name_iso|# Testing EFI";
    SoftwarePtr entry = Entry("s-ex-ISO-0-1", "Net boot", "QEB_EXT.xml", {Crea(oldValue)});
    // In an image, name_iso is filled with this file name. The entry menu becomes
    // Extra/ipxe.efi.cfg, and the saved "chainloader /name_iso" points at /Extra/ipxe.efi, where
    // the copy lies.
    entry->IsoFileName = "ipxe.efi";
    {
        SCOPED_TRACE("image");
        QTemporaryDir root;
        Touch(root.path() + "/Extra/ipxe.efi");
        MenuContext ctx = MakeIsoJobContext(app.Context(), root.path(), {entry});
        ctx.appDir = app.path();
        ctx.callbacks = cap.hooks();
        ASSERT_TRUE(WriteEfiMenu(ctx, opts).ok());
        EXPECT_TRUE(cap.report.isEmpty()) << cap.report.join('\n').toStdString();
        // The entry menu reads: a back entry, the filled entry, a "#" line, then a second back
        // entry.
        EXPECT_EQ(ReadWholeFile(root.path() + "/Extra/ipxe.efi.cfg"),
                  "menuentry \"<== back\" {\n\t\tconfigfile /boot/grub/extra.cfg\n}\n"
                  "menuentry \"  Net boot - EFI\" {\n    echo \" .. starting EFI ipxe.efi\"\n"
                  "    chainloader /Extra/ipxe.efi\n    # Testing EFI\n}\n#\n"
                  "menuentry \"<== back\" {\n\t\tconfigfile /boot/grub/extra.cfg\n}\n");
        EXPECT_TRUE(ReadWholeFile(root.path() + "/boot/grub/extra.cfg").contains("configfile /Extra/ipxe.efi.cfg"));
    }
    // The record holds the line already filled as "chainloader /ipxe.efi". A rebuild takes it as
    // it stands, so only a file at the drive's root satisfies it.
    const QByteArray record =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs>\n<software ID=\"s-ex-ISO-0-1\" Der=\"\">"
        "<nameXML>QEB_EXT.xml</nameXML><CreaMenuGRUB2>Extra\\ipxe.efi.cfg|Net boot - EFI|echo \" .. starting EFI "
        "ipxe.efi\"|chainloader /ipxe.efi|# Testing EFI</CreaMenuGRUB2></software>\n</ISOs>\n";
    for (const bool atRoot : {false, true}) {
        SCOPED_TRACE(atRoot ? "update menu, the file at the root too" : "update menu");
        QTemporaryDir usb;
        WriteWholeFile(usb.path() + "/VELKO/software.xml", record);
        Touch(usb.path() + "/Extra/ipxe.efi");
        if (atRoot)
            Touch(usb.path() + "/ipxe.efi");
        MenuContext ctx = MakeRebuildContext(app.Context(), usb.path());
        ctx.appDir = app.path();
        ctx.catalogs.EXT = {entry};
        Capture said;
        ctx.callbacks = said.hooks();
        ASSERT_TRUE(WriteEfiMenu(ctx, opts).ok());
        const QString extra = QString::fromUtf8(ReadWholeFile(usb.path() + "/boot/grub/extra.cfg"));
        // With no file at the root the entry menu is emptied and the Extra category leads nowhere.
        // Both its line and grub.cfg's Extra line disappear.
        EXPECT_EQ(extra.contains("configfile /Extra/ipxe.efi.cfg"), atRoot) << extra.toStdString();
        EXPECT_EQ(ReadWholeFile(usb.path() + "/boot/grub/grub.cfg").contains("configfile /boot/grub/extra.cfg"),
                  atRoot);
        const QStringList leftOut{
            "the UEFI entry \"Net boot - EFI\" of \"Net boot\" is left out: /ipxe.efi is not on the drive or in the "
            "image",
            "the UEFI line of \"Net boot\" is left out: its GRUB2 entry menu has nothing to boot"};
        for (const QString& line : leftOut)
            EXPECT_EQ(said.report.contains(line), !atRoot) << said.report.join('\n').toStdString();
    }
}

// On every road a GRUB2 entry whose file is in neither the tree being
// written nor on the drive is left out and said once; its sibling whose
// file is there stays (through the staging folder, it lies on the drive).
TEST_F(GrubMenuTest, AGrub2EntryWithoutItsFileIsLeftOutOnEveryRoad)
{
    // The second rule's file name x.cfg is never used. Its Gone entry would land in Extra/a.cfg,
    // the first rule's file.
    const QString value = "Extra\\a.cfg|A - EFI|chainloader /Extra/a.efi";
    const QString gone = "x.cfg|Gone|chainloader /Extra/gone.efi";
    const QByteArray record = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs>\n<software ID=\"s-ex-1\" Der=\"\">"
                              "<nameXML>QEB_EXT.xml</nameXML><CreaMenuGRUB2>" +
                              value.toUtf8() + "</CreaMenuGRUB2><CreaMenuGRUB2>" + gone.toUtf8() +
                              "</CreaMenuGRUB2></software>\n</ISOs>\n";
    MenuCatalogs cats;
    cats.EXT = {Entry("s-ex-1", "A", "QEB_EXT.xml", {Crea(value), Crea(gone)})};
    const QString usb = tmp.path() + "/usb", staging = tmp.path() + "/staging", iso = tmp.path() + "/iso";
    struct Road {
        const char* name;
        MenuContext ctx;
        QString root;
    } roads[] = {{"rebuild", MakeRebuildContext(app.Context(), usb), usb},
                 {"direct", MakeUsbJobContext(app.Context(), usb, staging, true), usb},
                 {"staging", MakeUsbJobContext(app.Context(), usb, staging, false), staging},
                 {"image", MakeIsoJobContext(app.Context(), iso, cats.EXT), iso}};
    for (Road& road : roads) {
        SCOPED_TRACE(road.name);
        for (const QString& folder : {usb, staging, iso})
            QDir(folder).removeRecursively();
        WriteWholeFile(usb + "/VELKO/software.xml", record);
        // a.efi is laid in the image tree for the image road, on the drive otherwise. The staging
        // road finds it there.
        Touch((road.ctx.IsIso() ? iso : usb) + "/Extra/a.efi");
        road.ctx.appDir = app.path();
        road.ctx.catalogs = cats;
        Capture said;
        road.ctx.callbacks = said.hooks();
        ASSERT_TRUE(WriteEfiMenu(road.ctx, opts).ok());
        // Only the left-out lines are compared, so other report lines do not matter. Gone is said
        // once on each road.
        EXPECT_EQ(said.report.filter("left out"),
                  QStringList({"the UEFI entry \"Gone\" of \"A\" is left out: /Extra/gone.efi is not on the drive or "
                               "in the image"}));
        const QString menu = QString::fromUtf8(ReadWholeFile(road.root + "/Extra/a.cfg"));
        EXPECT_TRUE(menu.contains("menuentry \"  A - EFI\" {\n    chainloader /Extra/a.efi\n}\n"))
            << menu.toStdString();
        EXPECT_FALSE(menu.contains("Gone")) << menu.toStdString();
        EXPECT_TRUE(ReadWholeFile(road.root + "/boot/grub/grub.cfg").contains("configfile /boot/grub/extra.cfg"));
    }
}

// A path whose letter case differs from the file's on the drive: on a FAT
// or NTFS drive (the file system the program knows for it) GRUB finds it,
// so "Update menu" and the build keep its lines; on a drive that keeps
// letter case they are left out and said.
TEST_F(GrubMenuTest, APathInAnotherLetterCaseIsKeptOnlyWhereGrubFindsIt)
{
    // The CreaMenuGRUB2 path is lowercase against EFI/Tool/Tool.efi. The own entry's kernel is
    // uppercase against live/vmlinuz. The one-piece menu path mixes case against
    // EFI/Tool/grub.cfg.
    const QString crea = "Extra\\tool.cfg|Tool - EFI|chainloader /efi/tool/tool.efi";
    const QString own = "Own|linux /LIVE/VMLINUZ|initrd /live/Initrd.img";
    const QString menu = "/efi/TOOL/grub.CFG";
    const QByteArray record = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ISOs>\n"
                              "<software ID=\"s-ex-1\" Der=\"\"><nameXML>QEB_EXT.xml</nameXML><CreaMenuGRUB2>" +
                              crea.toUtf8() + "</CreaMenuGRUB2><PathMenuEFI>" + own.toUtf8() +
                              "</PathMenuEFI></software>\n<software ID=\"s-uti-1\" Der=\"\"><nameXML>QEB_UTI.xml"
                              "</nameXML><PathMenuEFI>" +
                              menu.toUtf8() + "</PathMenuEFI></software>\n</ISOs>\n";
    MenuCatalogs cats;
    cats.EXT = {Entry("s-ex-1", "Tool", "QEB_EXT.xml", {Crea(crea), Efi(own)})};
    cats.UTI = {Entry("s-uti-1", "Menu", "QEB_UTI.xml", {Efi(menu)})};
    const QString usb = tmp.path() + "/usb", staging = tmp.path() + "/staging";
    const struct {
        const char* fileSystem;
        bool kept;
    } drives[] = {{"FAT32", true}, {"NTFS", true}, {"ext4", false}, {"", false}};
    for (const auto& d : drives) {
        for (const char* road : {"rebuild", "build"}) {
            SCOPED_TRACE(std::string(road) + " on " + d.fileSystem);
            for (const QString& folder : {usb, staging})
                QDir(folder).removeRecursively();
            WriteWholeFile(usb + "/VELKO/software.xml", record);
            for (const char* f : {"EFI/Tool/Tool.efi", "live/vmlinuz", "live/initrd.img", "EFI/Tool/grub.cfg"})
                Touch(usb + "/" + f);
            // The build road is a direct USB job, so both roads write their menus on usb.
            MenuContext ctx = QString(road) == "rebuild" ? MakeRebuildContext(app.Context(), usb)
                                                         : MakeUsbJobContext(app.Context(), usb, staging, true);
            ctx.fileSystem = d.fileSystem;
            ctx.appDir = app.path();
            ctx.catalogs = cats;
            Capture said;
            ctx.callbacks = said.hooks();
            ASSERT_TRUE(WriteEfiMenu(ctx, opts).ok());
            const QString extra = QString::fromUtf8(ReadWholeFile(usb + "/boot/grub/extra.cfg"));
            const QString tool = QString::fromUtf8(ReadWholeFile(usb + "/Extra/tool.cfg"));
            const QString utility = QString::fromUtf8(ReadWholeFile(usb + "/boot/grub/utility.cfg"));
            EXPECT_EQ(tool.contains("chainloader /efi/tool/tool.efi"), d.kept) << tool.toStdString();
            EXPECT_EQ(extra.contains("linux /LIVE/VMLINUZ"), d.kept) << extra.toStdString();
            // The utility line hangs on letter case too. Its loss adds no report line: the three
            // expected lines all belong to Tool.
            EXPECT_EQ(utility.contains("configfile " + menu), d.kept) << utility.toStdString();
            const QStringList leftOut{
                "the UEFI entry \"Tool - EFI\" of \"Tool\" is left out: /efi/tool/tool.efi is not on the drive or in "
                "the image",
                "the UEFI line of \"Tool\" is left out: its GRUB2 entry menu has nothing to boot",
                "the UEFI entry \"Own\" of \"Tool\" is left out: /LIVE/VMLINUZ is not on the drive or in the image"};
            EXPECT_EQ(said.report.filter("left out"), d.kept ? QStringList() : leftOut)
                << said.report.join('\n').toStdString();
        }
    }
}
