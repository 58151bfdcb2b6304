/*
 * Builds the data the boot-menu tests run on. Software records come from field lists and are
 * grouped into per-category catalogs. The drive record, an enciphered tools catalog, extra.ini
 * with the user's menu files, VELKO.ini and placeholder boot files are written into temporary
 * folders. Written menu trees are then compared line by line and byte by byte with golden folders
 * in the source tree; setting VELKO_UPDATE_GOLDEN=1 rewrites those golden folders from the written
 * tree instead.
 */
#include "menu_fixtures.h"
#include "core/catalog_cipher.h"

#include "core/cipher.h"
#include "core/xmlfile.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <pugixml.hpp>

// The fields are copied one to one. HasTipo records whether a tipo was given at all, so an empty
// QString passed as tipo still counts as present, while std::nullopt does not.
SoftwarePtr MakeEntry(const EntryFields& s)
{
    auto e = std::make_shared<Software>();
    e->ID = s.id;
    e->Name = s.name;
    e->CatalogFile = s.catalogFile;
    e->TextHelp = s.help;
    e->Rules = s.rules;
    e->HasTipo = s.tipo.has_value();
    e->Tipo = s.tipo.value_or(QString());
    e->Derivata = s.derivata;
    e->IsDerived = s.derived;
    e->DirEstrazione = s.dir;
    e->NomeSoftware = s.nomeSoftware;
    e->IsoFileName = s.isoFileName;
    return e;
}

MenuCatalogs DriveCatalogs()
{
    MenuCatalogs c;
    // Catalog rules are never used for a drive: its menu lines come from the record.
    c.LNX << MakeEntry({"s-lnx-debian",
                        "Debian Live",
                        "QEB_LNX.xml",
                        "Debian as a live system",
                        {{"PathMenuUSB", "catalog rule, never written"}}});
    c.AVR << MakeEntry({"s-avr-rescue", "Rescue Scanner", "QEB_AVR.xml", "Scan the disks for malware"});
    c.UTI << MakeEntry({"s-uti-gparted", "GParted Live", "QEB_UTI.xml", "Partition editor"});
    // Only this EXT entry carries a tipo ("Utility"); its two siblings have none.
    c.EXT << MakeEntry({"s-ex-myutil", "My Utility ISO", "QEB_EXT.xml", "My own utility", {}, QString("Utility")})
          << MakeEntry({"s-ex-auto1", "Auto One", "QEB_EXT.xml", "First automatic menu"})
          << MakeEntry({"s-ex-auto2", "Auto Two", "QEB_EXT.xml", "Second automatic menu"});
    // Fields 9 and 10 set DirEstrazione and NomeSoftware, both to "win10".
    c.WIN << MakeEntry({"s-win-Ins-0001-01",
                        "Windows 10 Installer",
                        "QEB_WIN.xml",
                        "Install Windows 10",
                        {},
                        std::nullopt,
                        "",
                        false,
                        "win10",
                        "win10"})
          << MakeEntry({"s-win-PE2-0100-02", "Windows PE Tools", "QEB_WIN.xml", "Windows PE"});
    return c;
}

QString FixturePath(const QString& name) { return SourceDir() + "/tests/bootmenu/fixtures/" + name; }

QString GoldenDir(const QString& name) { return SourceDir() + "/tests/bootmenu/golden/" + name; }

void PutDriveRecord(const QString& driveRoot)
{
    // The VELKO folder is created first because WriteWholeFile is given a path inside it. The
    // fixture is then copied as raw bytes.
    QDir().mkpath(driveRoot + "/VELKO");
    WriteWholeFile(driveRoot + "/VELKO/software.xml", ReadWholeFile(FixturePath("software.xml")));
}

void PutToolsCatalog(const QString& appDir, const QString& fixture)
{
    // The plain fixture is parsed and its texts are enciphered per the Tools layout. The whole
    // document is then saved ciphered again with the same TestKey, so a reader needs that key for
    // both steps.
    pugi::xml_document doc;
    ParseXml(ReadWholeFile(FixturePath(fixture)), doc);
    // The build's own cipher step, as the shipped catalog gets it.
    ConvertCipheredTexts(doc, CatalogLayoutOf(ToolsCatalogName),
                         [](const QString& plain) { return EncipherString(plain, TestKey); });
    SaveCipheredXml(appDir + "/CFG/QEB_TLS.xml", WriteXmlDocument(doc), TestKey);
}

void PutExtraIni(const QString& appDir, const QString& userDir)
{
    QDir().mkpath(userDir + "/menus");
    WriteWholeFile(userDir + "/menus/rescue.v2.cfg", "LABEL rescue\n  KERNEL /rescue/vmlinuz\n");
    WriteWholeFile(userDir + "/menus/boot.lst", "title Boot\nchainloader +1\n");
    QByteArray ini;
    ini += "[Extra]\n";
    // Two menu paths are joined by "| ". The second file is never created, so readers meet one
    // existing and one missing entry.
    ini += "menu_isolinux=" + (userDir + "/menus/rescue.v2.cfg| " + userDir + "/menus/missing.cfg").toUtf8() + "\n";
    ini += "menu_grub4dos=" + (userDir + "/menus/boot.lst").toUtf8() + "\n";
    ini += "[Item_Menu_0]\nitem_name=Plop Boot Manager\nitem_kernel=/Extra/plpbt.bin\nitem_append=\n";
    ini += "[Item_Menu_1]\nitem_name=Grub4dos chain\nitem_kernel=/grub.exe\n"
           "item_append=APPEND --config-file=\"root (hd0,0);chainloader +1\"; TEXT HELP;Chain the first disk;ENDTEXT\n";
    ini += "[Item_Menu_3]\nitem_name=Never read\nitem_kernel=/never\nitem_append=\n";
    WriteWholeFile(appDir + "/CFG/extra.ini", ini);
}

// A file that is already present is skipped, so a file a test laid on purpose keeps its content.
// mkpath covers nested names such as Extra/plpbt.bin.
void LayFixtureBootFiles(const QString& root)
{
    for (const char* f :
         {"memdisk", "vesamenu.c32", "grub.exe", "Extra/plpbt.bin", "boot/grub/grub.exe", "boot/win10.iso"}) {
        const QString path = root + "/" + f;
        if (QFileInfo::exists(path))
            continue;
        QDir().mkpath(QFileInfo(path).absolutePath());
        WriteWholeFile(path, "boot file");
    }
}

void PutVelkoIni(const QString& appDir, const QByteArray& text) { WriteWholeFile(appDir + "/CFG/VELKO.ini", text); }

QStringList MenuFilesBelow(const QString& root)
{
    QStringList out;
    // The search is recursive and matches both *.cfg and *.lst. Paths are made relative to root
    // and sorted, so the list does not depend on directory order and can be compared between
    // trees.
    QDirIterator it(root, {"*.cfg", "*.lst"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

QStringList ReadLinesOf(const QString& path)
{
    // Splitting on '\n' alone leaves any '\r' inside the lines. Only one trailing empty element is
    // dropped, so "a\nb\n" gives ["a","b"], "a\n\n" gives ["a",""], and an empty file gives an
    // empty list.
    QString text = QString::fromUtf8(ReadWholeFile(path));
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString CompareWithGolden(const QString& root, const QString& name)
{
    const QString golden = GoldenDir(name);
    const QStringList files = MenuFilesBelow(root);
    // In update mode the golden folder is wiped and refilled from the written tree, and the
    // comparison reports no difference.
    if (qEnvironmentVariable("VELKO_UPDATE_GOLDEN") == "1") {
        QDir(golden).removeRecursively();
        for (const QString& f : files)
            WriteWholeFile(golden + "/" + f, ReadWholeFile(root + "/" + f));
        return {};
    }
    const QStringList expected = MenuFilesBelow(golden);
    // The sets of file names are compared before any content, so an extra or missing menu file is
    // reported first.
    if (files != expected)
        return "files differ: written [" + files.join(", ") + "], golden [" + expected.join(", ") + "]";
    for (const QString& f : files) {
        const QStringList a = ReadLinesOf(root + "/" + f);
        const QStringList b = ReadLinesOf(golden + "/" + f);
        for (int i = 0; i < std::max(a.size(), b.size()); ++i)
            if (a.value(i) != b.value(i) || i >= a.size() || i >= b.size())
                return f + " line " + QString::number(i + 1) + ": written \"" + a.value(i) + "\", golden \"" +
                       b.value(i) + "\"";
        // The line comparison cannot see a missing final newline: "a" and "a\n" both read as
        // ["a"]. Comparing the raw bytes catches this.
        if (ReadWholeFile(root + "/" + f) != ReadWholeFile(golden + "/" + f))
            return f + ": bytes differ (line ends?)";
    }
    return {};
}
