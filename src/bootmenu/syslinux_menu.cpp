#include "bootmenu/syslinux_menu.h"
#include "core/program_settings.h"
#include "core/drive_files.h"

#include "bootmenu/extra_ini.h"
#include "core/catalog_cipher.h"
#include "core/cipher.h"
#include "core/file_primitives.h"
#include "core/catalog_readers.h"
#include "core/ini.h"
#include "core/logs.h"
#include "core/utils.h"
#include "core/xmlfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <pugixml.hpp>

constexpr ResString rstoolsunusable{"rstoolsunusable", "Tools catalog %s unusable, no tools listed: %s"};
constexpr ResString rsnokeyfits{"rsnokeyfits", "no key fits"};

// ---------------------------------------------------------------- shared pieces

QStringList SyslinuxCommonHead(const QString& programVersion, const QString& makerAddress)
{
    return {
        // Without a home page from the catalog the brackets name the version
        // that wrote the file rather than standing empty.
        "#File built automatically by VELKO Tallimor ( " + (makerAddress.isEmpty() ? programVersion : makerAddress) +
            " )",
        "#",
        "default /vesamenu.c32",
        "prompt 0",
        "menu title VELKO Tallimor " + programVersion + " ",
        "MENU SEPARATOR",
        "menu background /VELKO/VELKO.png",
        "MENU RESOLUTION 640 480",
        "MENU TABMSG  F1 Help -  " + makerAddress,
        "menu color title\t* #CCCC66 *",
        "menu color border\t* #00000000 #00000000 none",
        "menu color sel\t\t* #ffffffff #003366 *",
        "menu color hotsel\t1;7;37;40 #ffffffff #003366 *",
        "menu color tabmsg\t* #ffffffff #00000000 *",
        "menu color help\t\t37;40 #ffdddd00 #00000000 none",
        "#menu color scrollbar 30;47      #40000000 #20ffffff",
        "MENU WIDTH 65",
        "MENU MARGIN 5",
        "MENU ROWS 16",
        "MENU TABMSGROW 30",
        "MENU CMDLINEROW 23",
        "MENU ENDROW -1",
        "MENU TIMEOUTROW -8",
        "MENU HIDDENROW -2",
        "MENU HELPMSGROW 26",
        "MENU HSHIFT 1",
        "MENU VSHIFT 1",
    };
}

QStringList SyslinuxRebootEntry()
{
    return {"#reboot", "label Reboot", "menu label ^Reboot", "      KERNEL /reboot.c32", "#"};
}

bool& MenuCategoryFlags::operator[](const QString& category)
{
    const QString c = category.toLower();
    if (c == "antivirus")
        return Antivirus;
    if (c == "utility")
        return Utility;
    if (c == "linux")
        return Linux;
    if (c == "windows")
        return Windows;
    if (c == "extra")
        return Extra;
    Other = false; // a name outside the five never sets anything
    return Other;
}

bool MenuCategoryFlags::Get(const QString& category) const
{
    MenuCategoryFlags copy = *this;
    return copy[category];
}

// The file-name part of a path (after its last "/" or "\").
static QString FileNamePart(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(cut + 1);
}

// Saves one menu file and reports a failure on panel 1.
static void CloseMenu(MenuFile& file, const MenuContext& ctx, MenuResult& result)
{
    if (file.Close(ctx.root)) {
        result.written << file.Path();
        return;
    }
    const QString text = FileErrorText(file.Error());
    LogLine("Menu file " + file.Path() + ": " + file.Error());
    ctx.Panel(text);
    result.errors << text;
}

static QString BackLine(const MenuContext& ctx)
{
    return ctx.IsIso() ? QStringLiteral("APPEND /isolinux.cfg") : QStringLiteral("APPEND /syslinux.cfg");
}

// ---------------------------------------------------------------- categories

MenuCategoryFlags ImageCategories(const SoftwareList& isoList)
{
    MenuCategoryFlags f;
    for (const SoftwarePtr& e : isoList) {
        if (!e)
            continue;
        if (e->CatalogFile == "QEB_AVR.xml" || (e->HasTipo && e->Tipo == "Antivirus"))
            f.Antivirus = true;
        if (e->CatalogFile == "QEB_UTI.xml" || (e->HasTipo && e->Tipo == "Utility"))
            f.Utility = true;
        if (e->CatalogFile == "QEB_LNX.xml" || (e->HasTipo && e->Tipo == "Linux"))
            f.Linux = true;
        if (e->CatalogFile == WindowsCatalogName)
            f.Windows = true;
        if (e->CatalogFile == "QEB_EXT.xml" && !e->HasTipo)
            f.Extra = true;
    }
    return f;
}

MenuCategoryFlags DriveCategories(const MenuContext& ctx)
{
    const QString scratch = ctx.CfgPath("VociMenu.ini");
    // Whatever an earlier call left behind must not count for this drive.
    RemoveBeneath(ctx.appDir, QStringLiteral("CFG/VociMenu.ini"), Removing::File);

    // The categories found go to the scratch file in one save, made once
    // the whole record is read, not one per item: nobody else reads it, and
    // it is removed when the menu is written.
    QList<QPair<QString, QString>> found;
    if (QFileInfo(ctx.usb + "VELKO").isDir() && QFileInfo(ctx.DriveRecordPath()).isFile()) {
        const DriveRecord record = ReadDriveRecord(ctx.DriveRecordPath(), &ctx);
        QString current;
        for (int i = 0; i < record.items.size(); ++i) {
            const DriveRecordItem& item = record.items[i];
            QString voice;
            if (item.hasId) {
                LogLine("=================");
                LogLine(item.id);
                LogLine("=================");
            }
            for (const DriveRecordChild& child : item.children) {
                if (child.name == "PathMenuUSB")
                    voice = "OK";
                if (child.name == "nameXML") {
                    if (!ctx.IsGui())
                        LogLine("Found " + child.text + " " + QString::number(i));
                    if (child.text == "QEB_WIN.xml")
                        current = "Windows";
                    else if (const QString c = CatalogFileCategory(child.text); !c.isEmpty())
                        current = c;
                }
                if (child.name == "tipo")
                    current = child.text;
                // Only the five category names can ever be read back; anything
                // else from the record stays out of the INI file.
                if (!current.isEmpty() && !voice.isEmpty() && MenuCategories.contains(current, Qt::CaseInsensitive))
                    found.append({current, voice});
            }
        }
    }
    if (!found.isEmpty()) {
        IniFile out(scratch);
        out.SetSyncOnSave(false);
        out.BeginUpdate();
        for (const auto& [category, voice] : found)
            out.WriteString("Menu", category, voice);
        out.EndUpdate();
    }

    MenuCategoryFlags f;
    const IniFile ini(scratch);
    for (const QString& c : MenuCategories)
        f[c] = ini.ReadString("Menu", c) == "OK";
    return f;
}

bool ExtraIniHasMenus(const QString& appDir)
{
    const IniFile ini(ExtraIniPath(appDir));
    return ini.ValueExists(ExtraKey::Section, ExtraKey::MenuIsolinux) ||
           ini.ValueExists(ExtraKey::Section, ExtraKey::MenuGrub4dos) || ini.SectionExists(ExtraItemSection(0));
}

QString MainMenuTimeout(const MenuContext& ctx)
{
    if (ctx.mainTimeout)
        return *ctx.mainTimeout;
    const ProgramSettings settings(ctx.appDir);
    if (!settings.Read(ctx.IsIso() ? Setting::TimeoutUseIso : Setting::TimeoutUseUsb))
        return "0";
    return QString::number(settings.Read(ctx.IsIso() ? Setting::TimeoutIso : Setting::TimeoutUsb));
}

// ---------------------------------------------------------------- main menu

struct MainBlock {
    const char* category;
    const char* label;
    const char* menuLabel;
    const char* append;
    const char* help;
};

static const MainBlock kBlocks[] = {
    {"Antivirus", "label Menu antivirus", "Menu label Menu ^Antivirus", "    APPEND /VELKO/antivirus.cfg",
     "        Antivirus, Antispyware, Recovery Disk and more..."},
    {"Utility", "label Menu Utility", "Menu label Menu ^Utility", "    APPEND /VELKO/utility.cfg",
     "        Utilities and more..."},
    {"Linux", "label Menu Linux", "Menu label Menu ^Linux", "    APPEND /VELKO/linux.cfg",
     "        Linux lives and more..."},
    {"Windows", "label Menu Windows", "Menu label Menu ^Windows", "    APPEND /VELKO/windows.cfg",
     "        Windows Installer or PE"},
    {"Extra", "label Menu Extra", "Menu label Menu ^Extra", "    APPEND /VELKO/extra.cfg",
     "        Your Extra softwares"},
};

static void EntryBlock(MenuFile& f, const QString& label, const QString& menuLabel, const QString& append,
                       const QString& help)
{
    f << label << menuLabel << "MENU INDENT 1"
      << "    kernel /vesamenu.c32" << append << "TEXT HELP" << help << "ENDTEXT"
      << "#";
}

// VELKO/<key>.cfg of a category below the tree's root.
static QString CategoryMenuPath(const MenuContext& ctx, const QString& category)
{
    return ctx.root + "VELKO/" + CategoryKey(category) + ".cfg";
}

MenuResult WriteSyslinuxMenu(const MenuContext& ctx)
{
    MenuResult result;
    const bool gui = ctx.IsGui();

    // 1. start
    ctx.Panel(Tr(rsbuildingmenu));
    if (gui) {
        ctx.Report(Tr(rsupdmenustart));
        LogLine(QStringLiteral("start update menu syslinux --> USB --> Update menù"));
    } else {
        LogLine("Building menu syslinux");
    }

    // 2. file
    const QString path = ctx.root + (ctx.IsIso() ? "isolinux.cfg" : "syslinux.cfg");

    // 3./4. categories
    MenuCategoryFlags flags = ctx.IsIso() ? ImageCategories(ctx.isoList) : DriveCategories(ctx);

    // 5. Extra from extra.ini
    if (!gui)
        LogLine("Read ISO list to prepare menu");
    if (ExtraIniHasMenus(ctx.appDir))
        flags.Extra = true;
    if (gui)
        LogLine("softwares read");

    // 6. timeout
    const QString timeout = MainMenuTimeout(ctx);

    // 7. the menu
    MenuFile f(path);
    f.Lines(SyslinuxCommonHead(ctx.programVersion, ctx.makerAddress));
    // The head's "default /vesamenu.c32" names no entry of the menu, so the
    // menu's countdown would have nothing to start: the entry that says
    // "(default)" is marked as the one the timeout boots.
    f << "#boot da disco fisso "
      << "label 0"
      << "menu label  Boot from ^HD (default)"
      << "MENU DEFAULT"
      << "    kernel /chain.c32"
      // Booted from a CD the first hard disk is hd0; on a drive hd0 is the drive itself.
      << (ctx.IsIso() ? "    APPEND hd0 0" : "    APPEND hd1 0");
    f << "timeout " + timeout << "#";
    EntryBlock(f, "label Menu tools", "Menu label Menu ^Tools", "    APPEND /VELKO/tools.cfg",
               "        Test RAM, Test Disk, Test Hardware, Recovery and more...");
    result.Merge(WriteToolsMenu(ctx));
    for (const MainBlock& b : kBlocks) {
        const QString category = QString::fromLatin1(b.category);
        if (!flags.Get(category))
            continue;
        const MenuResult menu = WriteCategoryMenu(ctx, category, CategoryCatalogFile(category));
        result.Merge(menu);
        if (menu.leadsNowhere.contains(CategoryMenuPath(ctx, category)))
            continue;
        QString help = QString::fromLatin1(b.help);
        if (gui && category == "Windows")
            help = "        Windows Installer or Windows PE";
        EntryBlock(f, b.label, b.menuLabel, b.append, help);
    }
    f.Lines(SyslinuxRebootEntry());
    f << SyslinuxClosingLine;
    MenuResult own;
    CloseMenu(f, ctx, own);
    const bool mainOk = own.ok();
    // The main menu's own outcome comes first in the list of errors.
    own.Merge(result);
    result = own;

    // 8. end
    if (mainOk)
        LogLine(gui ? "Menu updated" : "Menu Completed");
    RemoveBeneath(ctx.appDir, QStringLiteral("CFG/VociMenu.ini"), Removing::File);
    const QString closing = result.ok() ? Tr(rsmenubuilt) : result.errors.first();
    if (gui) {
        ctx.Report(Tr(rsupdmenuend));
        ctx.Panel(closing);
        ctx.Report(closing);
    } else {
        ctx.Panel(closing);
        // Each file that failed is in the day log already, in English.
        LogLine(result.ok() ? "Menu syslinux built" : "Menu syslinux not built");
    }
    return result;
}

// ---------------------------------------------------------------- tools menu

// The tools of the catalog, each with its name, its menu values of the
// tree's kind and the help text in force when its entries are written.
struct ToolEntry {
    QString name;
    QStringList values;
    QString help;
};

static QList<ToolEntry> ReadToolsCatalog(const MenuContext& ctx)
{
    QList<ToolEntry> tools;
    const QString path = ctx.CfgPath(ToolsCatalogName);
    if (!QFileInfo(path).isFile())
        return tools;
    auto unusable = [&](const Said& why) {
        ctx.Report(Say(rstoolsunusable, "%s %s", {path, why}));
        return QList<ToolEntry>{};
    };
    QByteArray xml;
    try {
        xml = LoadCipheredXmlTryKeys(path, {ctx.dataKey}, nullptr);
    } catch (const std::exception& e) {
        return unusable(Said(QString::fromUtf8(e.what())));
    }
    if (xml.isEmpty())
        return unusable(Say(rsnokeyfits));
    pugi::xml_document doc;
    QString error;
    if (!ParseXml(xml, doc, &error))
        return unusable(Said(error));

    const QString wanted = ctx.IsIso() ? "PathMenuISO" : "PathMenuUSB";
    QString help;
    for (pugi::xml_node top = doc.first_child(); top; top = top.next_sibling()) {
        if (top.type() != pugi::node_element)
            continue;
        for (pugi::xml_node tool = top.first_child(); tool; tool = tool.next_sibling()) {
            if (tool.type() != pugi::node_element)
                continue;
            const pugi::xml_attribute nameAttr = tool.first_attribute();
            const pugi::xml_node container = ToolValueHolder(tool);
            if (!nameAttr || !container)
                continue; // no name or no values: nothing to offer
            ToolEntry t;
            t.name = QString::fromUtf8(nameAttr.value());
            for (pugi::xml_node v = container.first_child(); v; v = v.next_sibling()) {
                if (v.type() != pugi::node_element || !v.first_attribute())
                    continue;
                const QString kind = QString::fromUtf8(v.first_attribute().value());
                if (!IsCipheredToolValue(kind) || (kind != wanted && kind != "TextHelp"))
                    continue;
                QString plain;
                try {
                    plain = DecipherString(XmlTextContent(v).trimmed(), ctx.dataKey);
                } catch (const ConversionError&) {
                    LogLine("Tools catalog: value " + kind + " of " + t.name + " does not decipher");
                    continue;
                }
                if (kind == "TextHelp")
                    help = plain;
                else
                    t.values << plain;
            }
            t.help = help;
            tools << t;
        }
    }
    return tools;
}

MenuResult WriteToolsMenu(const MenuContext& ctx)
{
    MenuResult result;
    const QString back = BackLine(ctx);
    MenuFile f(ctx.root + "VELKO/tools.cfg");
    f.Lines(SyslinuxCommonHead(ctx.programVersion, ctx.makerAddress));
    f << "label -"
      << "MENU LABEL Tools:"
      << "MENU DISABLE"
      << "#boot torna indietro"
      << "label <==Back"
      << "kernel /vesamenu.c32" << back << "#";
    for (const ToolEntry& t : ReadToolsCatalog(ctx)) {
        for (const QString& value : t.values) {
            const QStringList pieces = SplitRuleValue(value);
            if (pieces.isEmpty())
                continue;
            f << "#boot di " + t.name << "LABEL " + t.name
              << (t.name == "TestDisk/PhotoRec/LiloPwd" ? "MENU LABEL " + t.name : "MENU LABEL ^" + t.name)
              << "MENU INDENT 1"
              << "    " + pieces[0];
            if (pieces.size() > 1) {
                const QStringList lines = SplitAtCrlf(pieces[1]);
                for (int i = 0; i < lines.size(); ++i)
                    f << (i == 0 ? "    APPEND " : "    ") + lines[i];
            }
            f << "TEXT HELP"
              << "        " + t.help << "ENDTEXT"
              << "#";
        }
    }
    f << "#boot torna indietro"
      << "label <==Back"
      << "kernel /vesamenu.c32" << back;
    f.Lines(SyslinuxRebootEntry());
    f << SyslinuxClosingLine;
    CloseMenu(f, ctx, result);
    return result;
}

// ---------------------------------------------------------------- Extra section

namespace {
// A boot file named by a menu line, looked up as syslinux looks it up: from
// the root, or, without a leading "/", in the menu folder VELKO/ and then
// at the root.
bool BootFileThere(const QString& root, const QString& path)
{
    if (path.isEmpty())
        return true;
    if (path.startsWith('/'))
        return QFileInfo::exists(root + path.mid(1));
    return QFileInfo::exists(root + "VELKO/" + path) || QFileInfo::exists(root + path);
}

// The words of each line of an entry that syslinux reads as a command: its
// help text names nothing.
QList<QStringList> CommandLines(const QStringList& block)
{
    QList<QStringList> out;
    bool help = false;
    for (const QString& raw : block) {
        const QStringList w = raw.split(' ', Qt::SkipEmptyParts);
        const QString key = w.value(0).toLower();
        if (help || (key == "text" && w.value(1).toLower() == "help")) {
            help = key != "endtext";
            continue;
        }
        out << w;
    }
    return out;
}

// Syslinux boots a label only through one of these lines, each naming what
// it loads; a label without one runs its own name, which is no file.
bool HasKernelLine(const QList<QStringList>& lines)
{
    static const QStringList keys{"kernel",  "linux",   "boot",  "bss",       "pxe",
                                  "fdimage", "comboot", "com32", "localboot", "config"};
    for (const QStringList& w : lines)
        if (w.size() > 1 && keys.contains(w[0].toLower()))
            return true;
    return false;
}

// The first boot file of an entry that is in none of the roots, or empty.
QString MissingBootFile(const QStringList& roots, const QList<QStringList>& lines)
{
    QString kernel;
    for (const QStringList& w : lines) {
        if (w.size() < 2)
            continue;
        const QString key = w[0].toLower();
        QStringList paths;
        if (key == "kernel" || key == "linux" || key == "com32") {
            kernel = QFileInfo(w[1]).fileName().toLower();
            paths << w[1];
        } else if (key == "initrd") {
            paths = w[1].split(',', Qt::SkipEmptyParts);
        } else if (key == "append" && (kernel == "vesamenu.c32" || kernel == "menu.c32") && !w[1].contains('=')) {
            paths << w[1]; // the menu the module shows
        }
        for (const QString& p : paths)
            if (std::none_of(roots.begin(), roots.end(), [&](const QString& root) { return BootFileThere(root, p); }))
                return p;
    }
    return {};
}

// Why an entry cannot stay in its menu, or empty when it can.
Said WhyLeftOut(const QStringList& roots, const QString& name, const QStringList& block, EntryCheck check)
{
    // The sub-menu's GRUB 0.44 way starts GRUB 0.44, which is never laid.
    if (check == EntryCheck::WindowsWays && name.endsWith(" (GRUB 0.44)"))
        return Say(rsnogrub044);
    const QList<QStringList> lines = CommandLines(block);
    // An entry that starts GRUB4DOS boots only with the user's own loader
    // there, which the program never lays.
    static const QStringList loading{"kernel",  "linux", "boot",   "bss",    "pxe",   "fdimage",
                                     "comboot", "com32", "config", "append", "initrd"};
    for (const QStringList& w : lines)
        if (loading.contains(w.value(0).toLower()))
            if (const QString loader = Grub4dosLoaderNamed(w.mid(1));
                !loader.isEmpty() && std::none_of(roots.begin(), roots.end(), [&](const QString& root) {
                    return BootFileThere(root, Grub4dosLoaderPath(loader));
                }))
                return Say(rsneedsgrub4dos, "%s", {loader});
    if (!HasKernelLine(lines))
        return Say(rsnokernelline);
    if (check == EntryCheck::KernelLine)
        return {};
    if (const QString missing = MissingBootFile(roots, lines); !missing.isEmpty())
        return Say(rsbootfilemissing, "%s", {missing});
    return {};
}
} // namespace

bool HoldsBootEntry(const QStringList& lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("#boot di "); });
}

QStringList LeaveOutUnbootable(const MenuContext& ctx, const QStringList& lines, EntryCheck check,
                               const QString& entryName)
{
    QStringList roots{ctx.root};
    if (!ctx.usb.isEmpty() && ctx.usb != ctx.root)
        roots << ctx.usb;
    QStringList out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith("#boot di ")) {
            out << lines[i];
            continue;
        }
        qsizetype end = i + 1;
        while (end < lines.size() && lines[end] != "#")
            ++end;
        const QStringList block = lines.mid(i, end - i + 1);
        const QString label = lines[i].mid(9);
        if (const Said why = WhyLeftOut(roots, label, block, check); !why.isEmpty()) {
            QString name = label;
            if (!entryName.isEmpty()) {
                // A sub-menu's way is its entry's name and " (way)".
                const qsizetype way = check == EntryCheck::WindowsWays ? label.lastIndexOf(" (") : -1;
                name = entryName + (way < 0 ? QString() : label.mid(way));
            }
            TellEntryLeftOut(ctx, name, why);
        } else
            out << block;
        i = end;
    }
    return out;
}

QStringList ExtraSection(const MenuContext& ctx)
{
    const QString& root = ctx.root;
    QStringList out;
    const QString ini = ExtraIniPath(ctx.appDir);
    const QList<ExtraMenuItem> items = ReadExtraItems(ini);
    if (!items.isEmpty())
        LogLine("Insert extra item menu");
    for (const ExtraMenuItem& item : items) {
        out << "#boot di " + item.name << "label Boot from " + item.name << "menu label Boot from ^" + item.name
            << "MENU INDENT 1"
            << "    kernel " + item.kernel;
        for (const QString& piece : SplitItemAppend(item.append))
            out << "    " + piece;
        out << "#";
    }

    const struct {
        const QString& key;
        const char* log;
    } menus[] = {{ExtraKey::MenuIsolinux, "Insert extra menu isolinux"},
                 {ExtraKey::MenuGrub4dos, "Insert menu grub4dos"}};
    for (const auto& m : menus) {
        if (!ExtraKeyPresent(ini, m.key))
            continue;
        LogLine(QString::fromLatin1(m.log));
        // The folder taken from the menus' root without a link at any step;
        // the copies written relative to its handle.
        const UniqueFd rootFd = OpenFolder(root);
        const UniqueFd target = rootFd.Valid() ? MakeFoldersBeneath(rootFd.Get(), QStringLiteral("ExtraMenu"))
                                               : UniqueFd();
        for (const QString& path : ReadExtraPathList(ini, m.key)) {
            if (!QFileInfo(path).isFile())
                continue;
            const QString fileName = FileNamePart(path);
            const qsizetype dot = fileName.lastIndexOf('.');
            const QString bare = dot < 0 ? fileName : fileName.left(dot);
            if (m.key == ExtraKey::MenuGrub4dos) {
                TellEntryLeftOut(ctx, "Boot from " + bare, Say(rsnogrub4dos, "%s", {path}));
                continue;
            }
            out << "#boot di " + bare << "label Boot from " + bare << "menu label Boot from ^" + bare << "MENU INDENT 1"
                << "    kernel /vesamenu.c32"
                << "    APPEND /ExtraMenu/" + fileName << "#";
            // The user's own file (a link to it followed: the user chose it).
            QFile in(path);
            if (!target.Valid() || !in.open(QIODevice::ReadOnly) ||
                !SaveFileAt(target.Get(), QFile::encodeName(fileName), in.readAll()))
                LogLine("Extra menu file " + path + " not copied");
        }
    }
    return out;
}

// ---------------------------------------------------------------- category menus

SoftwareList CategoryEntryList(const MenuContext& ctx, const QString& category, const QString& catalogFile,
                               QHash<QString, QString>* recordedNames)
{
    if (!ctx.IsGui() && ctx.IsIso())
        return ctx.isoList;
    SoftwareList list;
    const QString key = CategoryKey(category);
    const DriveRecord record = ReadDriveRecord(ctx.DriveRecordPath(), &ctx);
    for (int i = 0; i < record.items.size(); ++i) {
        const DriveRecordItem& item = record.items[i];
        LogLine("--> " + QString::number(i) + " <--");
        LogLine(QString("item %1: load attributes").arg(i));
        if (!item.id.isEmpty())
            LogLine("--> " + item.id);
        LogLine(QString("item %1: load menu lines").arg(i) + " " + key + " " + item.id);
        QList<Rule> rules;
        for (const QString& text : item.Texts("PathMenuUSB"))
            if (!text.isEmpty()) {
                rules.append(Rule{"PathMenuUSB", text});
                break;
            }
        LogLine(ctx.IsGui() ? "adding software specific to list 1" : "adding software specific to list 2 ");
        auto take = [&](const SoftwarePtr& found) {
            if (!found)
                return;
            if (const QString name = RecordedName(item); recordedNames && !name.isEmpty())
                recordedNames->insert(found->ID, name);
            SoftwarePtr copy = CloneSoftware(*found);
            copy->Derivata = item.der;
            copy->Rules = rules;
            list << copy;
        };
        for (const DriveRecordChild& child : item.children) {
            if (child.name == "tipo" && child.text.toLower() == key)
                take(FindEntryById(ctx.catalogs.EXT, item.id));
            if (child.name == "nameXML" && child.text == catalogFile)
                if (const SoftwareList* cat = CatalogListForFile(ctx.catalogs, child.text))
                    take(FindEntryById(*cat, item.id));
        }
    }
    return list;
}

QStringList NormalBootEntry(const MenuContext& ctx, const Software& entry, const QString& value,
                            const QString& dirValue)
{
    const bool thread = !ctx.IsGui();
    // Doubling every single quote makes each one a closed pair, so only a
    // double quote can keep a "|" from cutting.
    QString doubled = value;
    doubled.replace("'", "''");
    QStringList pieces = SplitRuleValue(doubled);
    // The doubling only served the cut; the menu gets the text as the catalog wrote it.
    for (QString& p : pieces)
        p.replace("''", "'");
    if (pieces.size() < 2)
        return {}; // no kernel line: nothing that could boot
    QString label = pieces[0];
    if (thread)
        label = FillPlaceholders(label, {{"name_software", entry.Name}});
    QStringList out;
    out << "#boot di " + label << (thread ? "label Boot from " : "label Boot ") + label
        << "menu label Boot from ^" + label << "MENU INDENT 1"
        << "    " + pieces[1];
    if (pieces.size() > 2 && thread) {
        QString& third = pieces[2];
        third = FillExtraFileName(entry, third);
        third = FillPlaceholders(third, {{"DirEstrazione", dirValue}, {"NomeSoftware", entry.NomeSoftware}});
    }
    if (pieces.size() == 3) {
        out << "    APPEND " + pieces[2];
    } else if (pieces.size() == 4) {
        out << "    " + pieces[2] << "    APPEND " + pieces[3];
    }
    out << "TEXT HELP"
        << "        " + entry.TextHelp << "ENDTEXT"
        << "#";
    return out;
}

QStringList WindowsSubmenu(const MenuContext& ctx, const Software& entry, const QString& value, const QString& dirValue)
{
    const bool thread = !ctx.IsGui();
    const QString& n = entry.Name;
    const QStringList pieces = SplitRuleValue(value);
    const QString k = pieces.value(0);
    QString p = pieces.value(1);
    if (thread)
        p = FillPlaceholders(p, {{"DirEstrazione", dirValue}, {"NomeSoftware", entry.NomeSoftware}});
    const QString hot = thread ? "menu label Boot from ^" : "menu label Boot from ";
    const QString help = "        " + entry.TextHelp;
    QStringList out;
    out << "MENU BEGIN " + n << "MENU TITLE . " + n << "#"
        << "#boot torna indietro"
        << "label <==Back"
        << "kernel /vesamenu.c32"
        << "append /VELKO/windows.cfg"
        << "#"
        << "LABEL -"
        << "MENU LABEL Alternative boot methods:"
        << "MENU INDENT 1"
        << "MENU DISABLE"
        << "#";
    out << "#boot di " + n + " (memdisk)"
        << "label Boot from " + n + " (memdisk)"
        << "menu label Boot from ^" + n + " (memdisk)"
        << "MENU INDENT 1"
        << "     kernel /memdisk"
        << "     INITRD /boot/" + entry.NomeSoftware + ".iso"
        << "     APPEND iso"
        << "TEXT HELP" << help << "ENDTEXT"
        << "#"
        << "#";
    out << "#boot di " + n + " (Default)"
        << "label Boot from " + n + " (Default)" << hot + n + " (Default)"
        << "MENU INDENT 1"
        << "    " + k << "    APPEND " + p << "TEXT HELP" << help << "ENDTEXT"
        << "#";
    out << "#boot di " + n + " (GRUB 0.44)"
        << "label Boot from " + n + " (GRUB 0.44)" << hot + n + " (GRUB 0.44)"
        << "MENU INDENT 1"
        << "    " + ReplaceAllNoCase(k, "/boot/grub", "/boot/grub044") << "    APPEND " + p << "TEXT HELP" << help
        << "ENDTEXT"
        << "#";
    out << "#boot torna indietro"
        << "label <==Back"
        << "kernel /vesamenu.c32"
        << "append /VELKO/windows.cfg"
        << "#"
        << "MENU END"
        << "#";
    return out;
}

static bool IsWindowsSubmenuEntry(const Software& e)
{
    return e.CatalogFile == WindowsCatalogName && e.Derivata.contains("DER_tivanel", Qt::CaseInsensitive) &&
           e.ID != "s-win-PE2-0100-02";
}

// The menu values of an entry's rules, in rule order: "PathMenuISO" in an
// image, "PathMenuUSB" on a drive, where a USB job keeps only the first
// automatic-menu value of the whole file (automenuSeen says it was taken).
static QStringList MenuValues(const MenuContext& ctx, const QString& name, const QList<Rule>& rules, bool& automenuSeen)
{
    const bool gui = ctx.IsGui();
    const bool isoJob = !gui && ctx.IsIso();
    QStringList values;
    for (const Rule& r : rules) {
        if (gui) {
            if (r.Name == "PathMenuUSB") {
                values << r.Value;
                LogLine("PathMenuUSB trovato " + name);
            }
        } else if (isoJob) {
            if (r.Name == "PathMenuISO")
                values << r.Value;
        } else if (r.Name == "PathMenuUSB") {
            if (r.Value.contains("Automenu USB folder", Qt::CaseInsensitive)) {
                if (automenuSeen)
                    continue;
                automenuSeen = true;
            }
            values << r.Value;
        }
    }
    return values;
}

MenuResult WriteCategoryMenu(const MenuContext& ctx, const QString& category, const QString& catalogFile)
{
    MenuResult result;
    const bool gui = ctx.IsGui();
    const bool isoJob = !gui && ctx.IsIso();
    LogLine("....................");
    LogLine((gui ? "Create menu (USB --> Update menu) --> " : "Create menu (--> menu) --> ") + category);
    LogLine("....................");
    const QString title = "MENU LABEL " + category + ":";
    const QString key = CategoryKey(category);
    const QString back = BackLine(ctx);

    MenuFile f(CategoryMenuPath(ctx, category));
    f.Lines(SyslinuxCommonHead(ctx.programVersion, ctx.makerAddress));
    f << "label -" << title << "MENU DISABLE"
      << "#boot torna indietro"
      << "label <==Back"
      << "kernel /vesamenu.c32" << back << "#";
    if (key == "extra")
        f.Lines(LeaveOutUnbootable(ctx, ExtraSection(ctx), EntryCheck::BootFiles));

    LogLine("Load software from software.xml to write in list");
    // A USB job lists what the drive record holds; without a record there is nothing.
    SoftwareList entries;
    QHash<QString, QString> recordedNames;
    if (gui || isoJob || QFileInfo(ctx.DriveRecordPath()).isFile())
        entries = CategoryEntryList(ctx, category, catalogFile, &recordedNames);
    LogLine("Write from list to menu files 1  ");
    // A sub-menu left out is said once, however many menu values bring it.
    QStringList submenusLeftOut;

    bool automenuSeen = false;
    for (const SoftwarePtr& ep : entries) {
        if (!ep)
            continue;
        const Software& e = *ep;
        if (!(e.CatalogFile == catalogFile || (e.HasTipo && e.Tipo.toLower() == key)))
            continue;
        LogLine(gui ? "Prepare lines for " + e.Name : "Insert ISO " + e.Name + " to specific menu");

        const QList<Rule>* rules = &e.Rules;
        // The placeholder stands for the entry's own folder: the ISO half of
        // its extraction folder in an image, the USB half on a drive.
        QString dirValue = isoJob ? IsoHalf(e.DirEstrazione) : UsbHalf(e.DirEstrazione);
        SoftwarePtr base;
        if (isoJob && e.IsDerived) {
            base = FindBaseEntry(ctx.catalogs.DER, e.Derivata);
            if (!base) {
                LogLine("Base entry " + e.Derivata + " of " + e.Name + " not found: no menu line");
                continue;
            }
            rules = &base->Rules;
        }

        const QString name = ReportedEntryName(e, recordedNames.value(e.ID));
        for (const QString& value : MenuValues(ctx, e.Name, *rules, automenuSeen)) {
            if (value.isEmpty())
                continue;
            // An entry's own files came from its image, checked as it was
            // installed; the sub-menu's ways name files it may lack.
            if (IsWindowsSubmenuEntry(e)) {
                const QStringList submenu = LeaveOutUnbootable(ctx, WindowsSubmenu(ctx, e, value, dirValue),
                                                               EntryCheck::WindowsWays, name);
                // A sub-menu holding only its heading and Back leads nowhere.
                if (HoldsBootEntry(submenu)) {
                    f.Lines(submenu);
                } else if (!submenusLeftOut.contains(name)) {
                    submenusLeftOut << name;
                    TellEntryLeftOut(ctx, name, Say(rsnowayboots));
                }
            } else {
                f.Lines(
                    LeaveOutUnbootable(ctx, NormalBootEntry(ctx, e, value, dirValue), EntryCheck::KernelLine, name));
            }
            LogLine("line insert " + e.Name);
        }
    }

    // A category menu with nothing to boot is still written whole, but the
    // main menu leaves out its line; what was reported left out above says why.
    if (!HoldsBootEntry(f.Content())) {
        LogLine("Menu " + key + " has no entry that boots: the main menu leaves out its line");
        result.leadsNowhere << f.Path();
    }

    f << "#boot torna indietro"
      << "label <==Back"
      << "kernel /vesamenu.c32" << back;
    f.Lines(SyslinuxRebootEntry());
    f << SyslinuxClosingLine;
    CloseMenu(f, ctx, result);
    if (gui) {
        if (result.ok())
            LogLine("Close menu " + key);
    } else {
        LogLine("Menu " + key + " created");
    }
    return result;
}
