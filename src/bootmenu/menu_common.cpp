/*
 * Builds the MenuContext for the three callers from the program-wide settings. It also maps
 * category names to catalog files and lists, finds entries by ID or base name, and reads the drive
 * record into items. It names entries for report lines, spots GRUB4DOS loaders in boot words, and
 * saves composed menu files. The three context makers share BaseContext, then set side, tree and
 * folders. MenuFile only gathers lines until Close writes them.
 */
#include "bootmenu/menu_common.h"
#include "core/drive_files.h"
#include "core/file_primitives.h"
#include "core/program_context.h"

#include "core/catalog_readers.h"
#include "core/logs.h"
#include "core/utils.h"
#include "core/xmlfile.h"

#include <cerrno>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <pugixml.hpp>
#include "core/messages.h"

namespace {
constexpr ResString rsnotwellformed{"rsnotwellformed", "not well-formed XML"};
constexpr ResString rsdriverecordabsent{"rsdriverecordabsent", "Drive record %s unreadable, treated as absent: %s"};
} // namespace

QString WithSlash(const QString& folder)
{
    QString f = folder;
    // Slashes are chopped from the end but never the last character, so "///" ends as "/" and is
    // returned unchanged, while "a//" becomes "a/".
    while (f.endsWith('/') && f.size() > 1)
        f.chop(1);
    if (f == "/")
        return f;
    return f + "/";
}

static MenuContext BaseContext(const ProgramContext& program)
{
    MenuContext ctx;
    ctx.appDir = program.appDir;
    ctx.dataKey = program.keys.dataKey;
    ctx.grubCodKey = program.keys.grubCodKey;
    ctx.sevenZip = program.sevenZip;
    ctx.makerAddress = program.endpoints.homePageUrl;
    return ctx;
}

MenuContext MakeUsbJobContext(const ProgramContext& program, const QString& mountPoint, const QString& tempFolder,
                              bool directExtraction)
{
    MenuContext ctx = BaseContext(program);
    ctx.side = MenuSide::Thread;
    ctx.tree = MenuTree::Usb;
    ctx.usb = WithSlash(mountPoint);
    // With direct extraction the menus go straight onto the drive; otherwise they go to the
    // staging folder, while usb still names the drive.
    ctx.root = directExtraction ? ctx.usb : WithSlash(tempFolder);
    return ctx;
}

MenuContext MakeIsoJobContext(const ProgramContext& program, const QString& tempFolder, const SoftwareList& isoList)
{
    MenuContext ctx = BaseContext(program);
    ctx.side = MenuSide::Thread;
    ctx.tree = MenuTree::Iso;
    ctx.root = WithSlash(tempFolder);
    ctx.isoList = isoList;
    return ctx;
}

MenuContext MakeRebuildContext(const ProgramContext& program, const QString& mountPoint)
{
    MenuContext ctx = BaseContext(program);
    ctx.side = MenuSide::Gui;
    ctx.tree = MenuTree::Usb;
    ctx.usb = WithSlash(mountPoint);
    ctx.root = ctx.usb;
    return ctx;
}

// ---------------------------------------------------------------- categories

QString CategoryKey(const QString& category)
{
    if (category.isEmpty())
        return category;
    // Only the first character changes, so "Linux" gives "linux" and the rest is kept as it
    // stands.
    return category.left(1).toLower() + category.mid(1);
}

QString CategoryCatalogFile(const QString& category)
{
    if (category == "Antivirus")
        return QStringLiteral("QEB_AVR.xml");
    if (category == "Utility")
        return QStringLiteral("QEB_UTI.xml");
    if (category == "Linux")
        return QStringLiteral("QEB_LNX.xml");
    if (category == "Windows")
        return WindowsCatalogName;
    if (category == "Extra")
        return QStringLiteral("QEB_EXT.xml");
    return {};
}

QString CatalogFileCategory(const QString& catalogFile)
{
    // The categories are tried in menu order, so the first one whose catalog file matches is
    // returned.
    for (const QString& c : MenuCategories)
        if (CategoryCatalogFile(c) == catalogFile)
            return c;
    return {};
}

const SoftwareList* CatalogListForFile(const MenuCatalogs& catalogs, const QString& catalogFile)
{
    if (catalogFile == "QEB_AVR.xml")
        return &catalogs.AVR;
    if (catalogFile == "QEB_UTI.xml")
        return &catalogs.UTI;
    if (catalogFile == "QEB_LNX.xml")
        return &catalogs.LNX;
    if (catalogFile == WindowsCatalogName)
        return &catalogs.WIN;
    if (catalogFile == "QEB_EXT.xml")
        return &catalogs.EXT;
    return nullptr;
}

SoftwarePtr FindEntryById(const SoftwareList& list, const QString& id)
{
    for (const SoftwarePtr& e : list)
        if (e && e->ID == id)
            return e;
    return nullptr;
}

SoftwarePtr FindBaseEntry(const SoftwareList& der, const QString& derivata)
{
    SoftwarePtr found;
    // There is no early return, so when several base entries share a name, the last one wins.
    for (const SoftwarePtr& e : der)
        if (e && e->Name == derivata)
            found = e;
    return found;
}

// ---------------------------------------------------------------- pipe lists

QString JoinPipeList(const QStringList& list) { return list.join('|'); }

// ---------------------------------------------------------------- drive record

QStringList DriveRecordItem::Texts(const QString& name) const
{
    QStringList out;
    for (const DriveRecordChild& c : children)
        if (c.name == name)
            out << c.text;
    return out;
}

bool DriveRecordItem::Has(const QString& name) const
{
    for (const DriveRecordChild& c : children)
        if (c.name == name)
            return true;
    return false;
}

void MenuContext::Report(const Said& line) const { ShowAndLog(callbacks.report, line); }

// Only the first "name" child counts, trimmed; an item without one gives empty.
QString RecordedName(const DriveRecordItem& item) { return item.Texts(QStringLiteral("name")).value(0).trimmed(); }

DriveRecord ReadDriveRecord(const QString& path, const MenuContext* ctx)
{
    DriveRecord record;
    // A missing file returns before anything is set, so present stays false, error stays empty and
    // no line is reported.
    if (!QFileInfo(path).isFile())
        return record;
    // The same limits as every reader of the drive's records.
    Said why;
    const std::optional<QByteArray> bytes = ReadDriveRecordBytes(path, &why);
    // The read failure's text is kept even when no bytes came back, and the parse step below may
    // replace it.
    record.error = why.shown;
    if (bytes) {
        const QByteArray& data = *bytes;
        pugi::xml_document doc;
        QString parseError;
        if (!ParseXml(data, doc, &parseError)) {
            // The parser's own message is preferred; the fixed text is used only when it gave
            // none.
            why = parseError.isEmpty() ? Say(rsnotwellformed) : Said(parseError);
            record.error = why.shown;
        } else {
            record.present = true;
            const pugi::xml_node top = doc.document_element();
            // Only element children of the root become items; text and comment nodes between them
            // are skipped.
            for (pugi::xml_node item = top.first_child(); item; item = item.next_sibling()) {
                if (item.type() != pugi::node_element)
                    continue;
                DriveRecordItem it;
                for (pugi::xml_attribute a = item.first_attribute(); a; a = a.next_attribute()) {
                    const QString name = QString::fromUtf8(a.name());
                    // hasId keeps the first ID attribute even when its value is empty. Der, by
                    // contrast, takes the first non-empty value.
                    if (name == "ID" && !it.hasId) {
                        it.hasId = true;
                        it.id = QString::fromUtf8(a.value());
                    } else if (name == "Der" && it.der.isEmpty()) {
                        it.der = QString::fromUtf8(a.value());
                    }
                }
                for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
                    if (c.type() != pugi::node_element)
                        continue;
                    // text().get() gives the child's first text node, so nested elements add
                    // nothing to the text.
                    it.children.append({QString::fromUtf8(c.name()), QString::fromUtf8(c.text().get())});
                }
                record.items.append(it);
            }
        }
    }
    // Any read or parse reason yields one line: through the context's report when a context is
    // given, else into the day log in English.
    if (!why.isEmpty()) {
        const Said line = Say(rsdriverecordabsent, "%s %s", {path, why});
        if (ctx)
            ctx->Report(line);
        else
            LogLine(line.english);
    }
    return record;
}

// ---------------------------------------------------------------- left out

QString ReportedEntryName(const Software& entry, const QString& recordedName)
{
    // A non-blank recorded name is returned trimmed. The catalog name is returned untrimmed when
    // it is not blank, and the ID is the last resort.
    if (!recordedName.trimmed().isEmpty())
        return recordedName.trimmed();
    if (!entry.Name.trimmed().isEmpty())
        return entry.Name;
    return entry.ID;
}

void TellEntryLeftOut(const MenuContext& ctx, const QString& entry, const Said& why)
{
    ctx.Report(Say(rsmenuentryleftout, "%s %s", {entry, why}));
}

QString Grub4dosLoaderNamed(const QStringList& words)
{
    for (const QString& word : words) {
        // Quotes are dropped first, so a quoted word like "\"/grldr\"" still matches.
        QString plain = word;
        plain.remove(QLatin1Char('"'));
        plain.remove(QLatin1Char('\''));
        QString name = plain;
        for (const QChar cut : {QLatin1Char('='), QLatin1Char(')'), QLatin1Char('/'), QLatin1Char('\\')})
            name = name.mid(name.lastIndexOf(cut) + 1);
        if (name.compare(QLatin1String("grub.exe"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("grldr"), Qt::CaseInsensitive) == 0)
            return plain;
    }
    return {};
}

// For "grldr=(hd0,0)/boot/grldr" this gives "(hd0,0)/boot/grldr"; a word without '=' is returned
// whole.
QString Grub4dosLoaderPath(const QString& named) { return named.mid(named.lastIndexOf(QLatin1Char('=')) + 1); }

// ---------------------------------------------------------------- menu files

QByteArray MenuFile::Bytes() const
{
    QByteArray out;
    for (const QString& l : lines_) {
        out += l.toUtf8();
        // Every line, the last one too, ends with a line feed, so a file with no lines gives empty
        // bytes.
        out += '\n';
    }
    return out;
}

bool MenuFile::Close(const QString& root)
{
    // Without a root, the file is saved atomically at its own path.
    if (root.isEmpty())
        return SaveFileAtomic(path_, Bytes(), &error_);
    const std::optional<QString> rel = RelativeBeneath(root, path_);
    // A path that is not below the root, or that equals the root, fails with the EXDEV text and
    // writes nothing.
    if (!rel || rel->isEmpty()) {
        error_ = path_ + ": " + SystemError(EXDEV).english;
        return false;
    }
    return SaveFileBeneath(root, *rel, Bytes(), &error_);
}

QString FileErrorText(const QString& description)
{
    // The error kind is always "EInOutError"; only the description varies.
    return FormatRes(rsfileerror, "%s %s", {QStringLiteral("EInOutError"), description});
}
