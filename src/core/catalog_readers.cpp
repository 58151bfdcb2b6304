/*
 * Reads the program's enciphered XML catalogs into lists of Software entries, and reads the
 * endpoint catalog of web addresses into ctx.endpoints. Each public loader goes through
 * ReadCatalog, which finds the CFG file and deciphers it with the data key. It then parses the
 * file, stores the top element's date in ctx.catalogDates, and builds entries from the top
 * element's children with the reader for its kind. Main catalogs match their derivata attributes
 * against the base list, so that list must be loaded first. They also record single-kind entries
 * in ISO.ini, saved only after the whole catalog read. Failures set the status, show a message,
 * and for base catalogs or undecipherable files ask the program to quit.
 */
#include "core/catalog_readers.h"
#include "core/appversion.h"
#include "core/catalog_cipher.h"
#include "core/cipher.h"
#include "core/program_context.h"
#include "core/ini.h"
#include "core/logs.h"
#include "core/utils.h"
#include "core/xmlfile.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <functional>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>

namespace {

// Chooses both the entry reader and which CatalogDates field receives the date.
enum class ReaderKind { Base, Main, Useful };

// A rule value that is not hexadecimal: the catalog as a whole counts as not
// deciphered, like a file with no declaration line.
struct RuleNotDeciphered {
    // Names the rule and entry, and is logged when the whole read is abandoned.
    QString detail;
};

QString Str(const char* s) { return QString::fromUtf8(s); }

// Info and rule elements are named by their first attribute, whatever it is called.
QString KeyOf(const pugi::xml_node& node)
{
    const pugi::xml_attribute a = node.first_attribute();
    return a ? Str(a.value()) : QString();
}

QString DecipherRule(const pugi::xml_node& rule, const QString& entry, const QString& name, const QString& key)
{
    // Trimming keeps whitespace around the hex text out of the hex parser, which would reject it.
    const QString cipher = XmlTextContent(rule).trimmed();
    try {
        return DecipherString(cipher, key);
    } catch (const ConversionError& e) {
        // Turning ConversionError into RuleNotDeciphered makes ReadCatalog drop the whole catalog
        // instead of one entry.
        throw RuleNotDeciphered{"rule " + name + " of entry " + entry + ": " + QString::fromStdString(e.what())};
    }
}

// Any 'l' or 'L' anywhere counts, so "ul" and "L" keep an entry but "u" does not.
bool ContainsL(const QString& value) { return value.contains(QLatin1Char('l'), Qt::CaseInsensitive); }

void ReadInfos(const pugi::xml_node& infos, Software& sw)
{
    QStringList categories;
    for (pugi::xml_node info : infos.children()) {
        if (info.type() != pugi::node_element)
            continue;
        // Keys are compared exactly, with case, and info elements with other keys are ignored.
        const QString key = KeyOf(info);
        const QString text = XmlTextContent(info);
        if (key == QLatin1String("TextHelp"))
            sw.TextHelp = text;
        else if (key == QLatin1String("LinkDownload"))
            sw.LinkDownload = text;
        else if (key == QLatin1String("LinkHome"))
            sw.LinkHome = text;
        else if (key == QLatin1String("Note"))
            sw.Note = text;
        else if (key == QLatin1String("Categoria")) {
            // The last category info decides HasCategory; empty ones add nothing.
            if (text.isEmpty()) {
                sw.HasCategory = false;
            } else {
                sw.HasCategory = true;
                // Categories are kept in document order, each capitalized, and are turned into
                // sw.Categories once after the loop.
                categories << CapitalizeWords(text);
            }
        }
    }
    sw.Categories = MakeCategories(categories);
}

void ReadMainRules(const pugi::xml_node& regole, Software& sw, const QString& key)
{
    QList<Rule> rules;
    for (pugi::xml_node r : regole.children()) {
        if (r.type() != pugi::node_element)
            continue;
        const QString name = KeyOf(r);
        // Every rule is deciphered, including those stored in named fields, so one bad value ends
        // the read of the whole catalog.
        const QString value = DecipherRule(r, sw.ID, name, key);
        if (name == QLatin1String("DirEstrazione"))
            sw.DirEstrazione = value;
        else if (name == QLatin1String("NomeSoftware"))
            sw.NomeSoftware = value;
        else if (name == QLatin1String("NomeBCD"))
            sw.NomeBCD = value;
        else if (name == QLatin1String("NomeWim"))
            sw.NomeWim = value;
        else if (name == QLatin1String("NomeMenuPE"))
            sw.NomeMenuPE = value;
        else {
            // CreaPersistenza both sets CanPersist and stays in Rules like any other unnamed rule.
            if (name == QLatin1String("CreaPersistenza"))
                sw.CanPersist = true;
            rules.append({name, value});
        }
    }
    // Rules is replaced rather than added to, so with several rule holders only the last holder's
    // list remains, while named fields keep the latest value seen.
    sw.Rules = rules;
}

SoftwarePtr ReadBaseEntry(const pugi::xml_node& node, const QString& fileName, const QString& key)
{
    auto sw = std::make_shared<Software>();
    sw->CatalogFile = fileName;
    // A base entry is kept only when a supporto attribute holds an 'l'; otherwise no rule is
    // deciphered and null is returned.
    bool kept = false;
    for (pugi::xml_attribute a : node.attributes()) {
        const QString name = Str(a.name());
        if (name == QLatin1String("name"))
            sw->Name = Str(a.value());
        else if (name == QLatin1String("supporto") && ContainsL(Str(a.value())))
            kept = true;
    }
    if (!kept)
        return {};
    QList<Rule> rules;
    if (pugi::xml_node holder = BaseRuleHolder(node)) {
        for (pugi::xml_node r : holder.children()) {
            if (r.type() != pugi::node_element)
                continue;
            const QString name = KeyOf(r);
            if (name == QLatin1String("CreaPersistenza"))
                sw->CanPersist = true;
            // Base entries have no ID read here, so error messages name the entry by its name.
            rules.append({name, DecipherRule(r, sw->Name, name, key)});
        }
    }
    sw->Rules = rules;
    return sw;
}

// ISO.ini is opened only when an entry suits one kind of build, and saved
// once at the end of a catalog that read completely.
class IsoIniRecorder {
public:
    explicit IsoIniRecorder(const QString& path) : path_(path) {}
    // Disp "u" goes to section NotISO and "i" to NotUSB, with the entry's ID as key and disp as
    // value: ID "X12" with "u" writes NotISO X12=u.
    void Record(const QString& fileName, const QString& id, const QString& disp)
    {
        QString section;
        if (disp == QLatin1String("u"))
            section = QStringLiteral("NotISO");
        else if (disp == QLatin1String("i"))
            section = QStringLiteral("NotUSB");
        else {
            LogLine("Catalog " + fileName + ": entry " + id + " has the unknown disp value \"" + disp +
                    "\", nothing recorded");
            return;
        }
        if (id.isEmpty()) {
            LogLine("Catalog " + fileName + ": an entry without ID has disp \"" + disp + "\", nothing recorded");
            return;
        }
        // The ini is opened on the first recorded entry only, and BeginUpdate holds the writes
        // until Save, so a catalog without single-kind entries never touches ISO.ini.
        if (!ini_) {
            ini_.emplace(path_);
            ini_->BeginUpdate();
        }
        ini_->WriteString(section, id, disp);
    }
    void Save()
    {
        // A failed write is only logged; the catalog read still counts as Ok.
        if (ini_ && !ini_->EndUpdate())
            LogLine("ISO.ini not written: " + ini_->LastError());
    }

private:
    QString path_;
    std::optional<IniFile> ini_;
};

// The attributes every catalog entry names alike; the ISO's file name is
// "nameISO" in the main catalogs and "nameFile" in the useful one. `each`
// sees every attribute, in the element's order, after these are taken.
SoftwarePtr NewEntry(const pugi::xml_node& node, const QString& fileName, QLatin1String isoNameAttr,
                     const std::function<void(Software&, const QString& name, const QString& value)>& each)
{
    auto sw = std::make_shared<Software>();
    sw->CatalogFile = fileName;
    for (pugi::xml_attribute a : node.attributes()) {
        const QString name = Str(a.name());
        const QString value = Str(a.value());
        if (name == QLatin1String("ID"))
            sw->ID = value;
        else if (name == QLatin1String("name"))
            sw->Name = value;
        else if (name == isoNameAttr)
            sw->NameISO = value;
        else if (name == QLatin1String("version"))
            sw->Version = value;
        // The callback also sees the attributes taken above, so ID or name can still drive its
        // logic.
        if (each)
            each(*sw, name, value);
    }
    return sw;
}

SoftwarePtr ReadMainEntry(const pugi::xml_node& node, const QString& fileName, const SoftwareList& catalogDER,
                          IsoIniRecorder& isoIni, const QString& key)
{
    bool kept = false;
    // In the extra catalog the callback marks every entry as kept, provided the element has at
    // least one attribute for it to run on.
    const bool extra = fileName == ExtraCatalogName;
    QStringList disps;
    SoftwarePtr sw = NewEntry(node, fileName, QLatin1String("nameISO"),
                              [&](Software& entry, const QString& name, const QString& value) {
                                  if (name == QLatin1String("disp")) {
                                      // "ui" suits both kinds and is not recorded; any other disp
                                      // value goes to Record, which logs values it does not know.
                                      if (value != QLatin1String("ui"))
                                          disps << value;
                                  } else if (name == QLatin1String("derivata")) {
                                      // Every base entry with that name is checked, and a base
                                      // entry that can persist passes CanPersist to the derived
                                      // one.
                                      for (const SoftwarePtr& base : catalogDER) {
                                          if (base && base->Name == value) {
                                              entry.IsDerived = true;
                                              entry.Derivata = value;
                                              if (base->CanPersist)
                                                  entry.CanPersist = true;
                                              kept = true;
                                          }
                                      }
                                  } else if (name == QLatin1String("supporto")) {
                                      if (ContainsL(value))
                                          kept = true;
                                  } else if (name == QLatin1String("tipo")) {
                                      entry.HasTipo = true;
                                      entry.Tipo = value;
                                  }
                                  if (extra)
                                      kept = true;
                              });
    // Recorded after all attributes, so the key is the entry's ID whatever
    // the order of ID and disp in the element.
    for (const QString& disp : disps)
        isoIni.Record(fileName, sw->ID, disp);
    // Disp values are recorded before this filter, so an entry that is dropped still leaves its
    // line in ISO.ini.
    if (!kept)
        return {};
    for (pugi::xml_node c : node.children()) {
        if (c.type() != pugi::node_element)
            continue;
        if (Str(c.name()) == QLatin1String("infos"))
            ReadInfos(c, *sw);
        else if (IsMainRuleHolder(c))
            ReadMainRules(c, *sw, key);
    }
    return sw;
}

SoftwarePtr ReadUsefulEntry(const pugi::xml_node& node, const QString& fileName)
{
    // Useful entries are never filtered and carry no rules, only attributes and infos.
    SoftwarePtr sw = NewEntry(node, fileName, QLatin1String("nameFile"), {});
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_element && Str(c.name()) == QLatin1String("infos"))
            ReadInfos(c, *sw);
    return sw;
}

void StoreDate(CatalogDates& dates, ReaderKind kind, const QString& fileName, const QString& date)
{
    switch (kind) {
    case ReaderKind::Base:
        dates.DER = date;
        break;
    case ReaderKind::Useful:
        dates.SOF = date;
        break;
    case ReaderKind::Main:
        // A main catalog not named here, such as QEB_EXT.xml, stores no date.
        if (fileName == QLatin1String("QEB_AVR.xml"))
            dates.AVR = date;
        else if (fileName == QLatin1String("QEB_UTI.xml"))
            dates.UTI = date;
        else if (fileName == QLatin1String("QEB_LNX.xml"))
            dates.LNX = date;
        else if (fileName == WindowsCatalogName)
            dates.WIN = date;
        break;
    }
}

// Copies over an existing backup without ever leaving a half-written one.
bool CopyOver(const QString& from, const QString& to)
{
    // QFile::copy will not overwrite, so a stale part file is removed first;
    // std::filesystem::rename then replaces the old backup in one step.
    const QString part = to + ".part";
    QFile::remove(part);
    if (!QFile::copy(from, part))
        return false;
    std::error_code ec;
    std::filesystem::rename(part.toStdString(), to.toStdString(), ec);
    if (ec) {
        // On a failed rename the part file is removed, so the old backup stays untouched.
        QFile::remove(part);
        return false;
    }
    return true;
}

void ShowCatalogMessage(UiPrompts& ui, const QString& text)
{
    LogLine("Catalog message: " + text);
    ui.message(QStringLiteral("VELKO"), text, Severity::Error);
}

void Undecipherable(UiPrompts& ui, const QString& path, const QString& fileName)
{
    ShowCatalogMessage(ui, FormatRes(rsfilenotdec, "%s", {fileName}));
    // For example, CFG/QEB_AVR.xml is backed up as CFG/QEB_AVR.bak.
    const QString backup = CatalogBackupPath(path);
    if (CopyOver(path, backup)) {
        if (!QFile::remove(path))
            LogLine("Catalog " + fileName + " could not be deleted");
    } else {
        // Without a copy the file is kept: deleting it would lose the catalog.
        LogLine("Catalog " + fileName + " could not be copied to " + backup + ", kept in place");
    }
    // Quit is requested even when the copy failed and the file stayed in place.
    ui.requestQuit(0);
}

void Unreadable(UiPrompts& ui, const QString& fileName, const QString& reason, ReaderKind kind)
{
    LogLine("Catalog " + fileName + " cannot be read: " + reason);
    ShowCatalogMessage(ui, FormatRes(rscatalogunreadable, "%s %s", {fileName, reason}));
    // Unreadable main and useful catalogs only show the message; the program goes on with an empty
    // list.
    if (kind == ReaderKind::Base)
        ui.requestQuit(0);
}

SoftwareList ReadCatalog(ProgramContext& ctx, const QString& fileName, ReaderKind kind, const SoftwareList& catalogDER,
                         CatalogReadStatus* status)
{
    CatalogReadStatus dummy;
    // Callers may pass no status; the writes then land in a local that is dropped.
    CatalogReadStatus& st = status ? *status : dummy;
    st = CatalogReadStatus::Ok;
    const QString path = ctx.CfgPath(fileName);
    UiPrompts& ui = ctx.Prompts();
    const QString& key = ctx.keys.dataKey;

    if (!QFileInfo(path).isFile()) {
        st = CatalogReadStatus::Missing;
        // Only a missing base catalog stops the program; other missing catalogs return an empty
        // list without a message.
        if (kind == ReaderKind::Base) {
            ShowCatalogMessage(ui, FormatRes(rsfilespnotfound, "%s", {fileName}));
            ui.requestQuit(0);
        }
        return {};
    }

    QByteArray text;
    try {
        // The only key tried is the data key; an empty result means no line deciphered and leads
        // to the undecipherable path below.
        text = LoadCipheredXmlTryKeys(path, {key}, nullptr);
    } catch (const std::exception& e) {
        st = CatalogReadStatus::Unreadable;
        Unreadable(ui, fileName, QString::fromStdString(e.what()), kind);
        return {};
    }
    if (text.isEmpty()) {
        st = CatalogReadStatus::Undecipherable;
        Undecipherable(ui, path, fileName);
        return {};
    }

    pugi::xml_document doc;
    QString error;
    if (!ParseXml(text, doc, &error)) {
        st = CatalogReadStatus::Unreadable;
        Unreadable(ui, fileName, "XML error: " + error, kind);
        return {};
    }
    const pugi::xml_node top = doc.document_element();
    if (!top) {
        st = CatalogReadStatus::Unreadable;
        Unreadable(ui, fileName, QStringLiteral("no catalog element"), kind);
        return {};
    }
    // A top element without attributes leaves the stored date as it was.
    if (const pugi::xml_attribute first = top.first_attribute()) {
        QString date;
        if (!CatalogDateText(Str(first.value()), date)) {
            st = CatalogReadStatus::Unreadable;
            Unreadable(ui, fileName, "catalog date \"" + Str(first.value()) + "\" is not year-month-day-time", kind);
            return {};
        }
        StoreDate(ctx.catalogDates, kind, fileName, date);
    }

    SoftwareList list;
    IsoIniRecorder isoIni(ctx.CfgPath(QStringLiteral("ISO.ini")));
    try {
        for (pugi::xml_node node : top.children()) {
            if (node.type() != pugi::node_element)
                continue;
            SoftwarePtr sw;
            switch (kind) {
            case ReaderKind::Base:
                sw = ReadBaseEntry(node, fileName, key);
                break;
            case ReaderKind::Main:
                sw = ReadMainEntry(node, fileName, catalogDER, isoIni, key);
                break;
            case ReaderKind::Useful:
                sw = ReadUsefulEntry(node, fileName);
                break;
            }
            // Readers return null for filtered entries, which are left out of the list.
            if (sw)
                list.append(sw);
        }
    } catch (const RuleNotDeciphered& e) {
        LogLine("Catalog " + fileName + ": " + e.detail);
        st = CatalogReadStatus::Undecipherable;
        Undecipherable(ui, path, fileName);
        return {};
    }
    isoIni.Save();
    return list;
}

} // namespace

bool CatalogDateText(const QString& value, QString& date)
{
    const QStringList parts = SplitFields(value, {QLatin1Char('-')}, {QLatin1Char(' ')});
    // Parts past the fourth are dropped, and the four kept parts are rejoined as date, space and
    // time.
    if (parts.size() < 4)
        return false;
    date = parts[0] + "-" + parts[1] + "-" + parts[2] + " " + parts[3];
    // Colons in the time become dots, as in "12:30" to "12.30".
    date.replace(QLatin1Char(':'), QLatin1Char('.'));
    return true;
}

QString CatalogBackupPath(const QString& path)
{
    const QFileInfo fi(path);
    const QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The dot > 0 test keeps a name that starts with a dot whole, so ".cfg" becomes ".cfg.bak".
    const QString stem = dot > 0 ? name.left(dot) : name;
    return fi.path() + "/" + stem + ".bak";
}

SoftwareList LoadBaseCatalog(ProgramContext& ctx, const QString& fileName, CatalogReadStatus* status)
{
    // Base catalogs have no derivata to resolve, so an empty list is passed.
    return ReadCatalog(ctx, fileName, ReaderKind::Base, {}, status);
}

SoftwareList LoadCatalog(ProgramContext& ctx, const QString& fileName, const SoftwareList& catalogDER,
                         CatalogReadStatus* status)
{
    return ReadCatalog(ctx, fileName, ReaderKind::Main, catalogDER, status);
}

SoftwareList LoadSoftwareCatalog(ProgramContext& ctx, const QString& fileName, CatalogReadStatus* status)
{
    return ReadCatalog(ctx, fileName, ReaderKind::Useful, {}, status);
}

QString TrackedAddress(const QString& address, const QString& version, const QString& page)
{
    // An address of only spaces counts as empty. Otherwise address "A", page "/index.php" and
    // version "1.2.3" give "A/index.php?utm_source=app_1.2.3".
    if (address.trimmed().isEmpty())
        return {};
    return address + page + "?utm_source=app_" + version;
}

bool LoadEndpointEntries(ProgramContext& ctx)
{
    // Every failure here is only logged: no prompt, no quit, and ctx.endpoints stays as it was.
    const QString path = ctx.CfgPath(EndpointCatalogName);
    if (!QFileInfo(path).isFile()) {
        LogLine("File " + EndpointCatalogName + " not found, web addresses unchanged");
        return false;
    }
    QByteArray text;
    try {
        text = LoadCipheredXmlTryKeys(path, {ctx.keys.dataKey}, nullptr);
    } catch (const std::exception& e) {
        LogLine("File " + EndpointCatalogName + " not read: " + QString::fromStdString(e.what()));
        return false;
    }
    pugi::xml_document doc;
    QString error;
    // When the text is empty, error is still empty and the log line ends without a reason.
    if (text.isEmpty() || !ParseXml(text, doc, &error) || !doc.document_element()) {
        LogLine("File " + EndpointCatalogName + " holds no readable catalog, web addresses unchanged " + error);
        return false;
    }
    // The program's own version, without the build number.
    const QString version = VersionText(QStringLiteral("{mjr}.{mnr}.{rev}"));
    for (pugi::xml_node node : doc.document_element().children()) {
        if (node.type() != pugi::node_element)
            continue;
        // The endpoint name is stored enciphered; elements without it, or whose name does not
        // decipher, are skipped one by one.
        const pugi::xml_attribute id = node.attribute(EndpointNameAttribute);
        if (!id)
            continue;
        QString name;
        try {
            name = DecipherString(Str(id.value()), ctx.keys.dataKey);
        } catch (const ConversionError&) {
            continue;
        }
        // The value is read as plain text, and a missing stato attribute gives an empty value.
        const QString value = Str(node.attribute("stato").value());
        CatalogEndpoints& e = ctx.endpoints;
        if (name == QLatin1String("link_banner_html"))
            e.bannerUrl = value;
        else if (name == QLatin1String("link_velko"))
            e.homePageUrl = value;
        else if (name == QLatin1String("link_version"))
            e.versionFileUrl = value;
        else if (name == QLatin1String("link_changelog"))
            e.changelogUrl = value;
        else if (name == QLatin1String("link_download"))
            e.downloadPageUrl = value;
        else if (name == QLatin1String("link_contact"))
            e.contactUrl = TrackedAddress(value, version);
        else if (name == QLatin1String("release_velko"))
            e.catalogRelease = value;
        else if (name == QLatin1String("link_update"))
            e.updateUrl = value;
        else if (name == QLatin1String("link_howto"))
            e.howToUrl = value;
        else if (name == QLatin1String("link_faq"))
            e.faqUrl = value;
        else if (name == QLatin1String("link_facebook"))
            e.facebookUrl = value;
        else if (name == QLatin1String("link_twitter"))
            e.twitterUrl = value;
        else if (name == QLatin1String("link_linkedin"))
            e.linkedinUrl = value;
        else if (name == QLatin1String("link_mail"))
            e.mailUrl = value;
    }
    // True means the file was read, even if it set no endpoint; unknown names are ignored.
    return true;
}
