/*
 * Reads and writes the user's own enciphered catalogs as pugixml documents: the Extra catalog, the
 * useful-software list and the Windows images kept in iso_loaded.xml. It also holds the text
 * checks their fields go through. The Extra and useful-software writers load the file with
 * LoadUserCatalog, refuse a taken name or ISO name through Collision, pick an unused ID, append a
 * software element and save the whole document enciphered with the same key. AddWinIsoEntry
 * numbers its IDs from a template entry instead. Failures to read, decipher, parse or save a
 * catalog are raised as UserEntryError, and refusals come back as a SaveOutcome.
 */
#include "dialogs/user_entries.h"

#include "core/cipher.h"
#include "core/utils.h"
#include "core/write_behind.h"
#include "core/xmlfile.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <pugixml.hpp>

namespace {

QString Str(const char* s) { return QString::fromUtf8(s); }
std::string Std(const QString& s) { return s.toStdString(); }

// A user catalog as a document: the file's, or a new one with the given
// top element when the file does not exist.
struct UserCatalog {
    pugi::xml_document doc;
    pugi::xml_node top;
    // False when the file was missing and the document was made new; AddWinIsoEntry chooses its ID
    // differently in the two cases.
    bool existed = false;
};

void LoadUserCatalog(UserCatalog& c, const QString& path, const QString& key, const char* newTop)
{
    const QString name = QFileInfo(path).fileName();
    // No file: the document holds only the new top element, and the file appears only when
    // SaveUserCatalog writes it.
    if (!writebehind::IsFile(path)) {
        c.top = c.doc.append_child(newTop);
        return;
    }
    c.existed = true;
    QByteArray text;
    try {
        text = LoadCipheredXmlTryKeys(path, {key}, nullptr);
    } catch (const std::exception& e) {
        throw UserEntryError(name.toStdString() + ": " + e.what());
    }
    // Only the one program key is tried; an empty result means that key did not decipher the file.
    if (text.isEmpty())
        throw UserEntryError(Std(name) + " is not enciphered with the program's key");
    QString error;
    if (!ParseXml(text, c.doc, &error))
        throw UserEntryError(Std(name) + ": " + Std(error));
    // The top element is whatever the file holds; it is not compared with newTop here.
    c.top = c.doc.document_element();
    if (!c.top)
        throw UserEntryError(Std(name) + " holds no catalog element");
}

void SaveUserCatalog(const UserCatalog& c, const QString& path, const QString& key)
{
    try {
        SaveCipheredXml(path, WriteXmlDocument(c.doc), key);
    } catch (const std::exception& e) {
        throw UserEntryError(e.what());
    }
}

// Only element children count, so comments and text between entries are skipped; this also applies
// to the element count FreeNumber starts from.
QList<pugi::xml_node> Entries(const pugi::xml_node& top)
{
    QList<pugi::xml_node> list;
    for (pugi::xml_node n : top.children())
        if (n.type() == pugi::node_element)
            list << n;
    return list;
}

// Name and ISO-name test over the entries, attributes in stored order, the
// last hit deciding.
SaveOutcome Collision(const QList<pugi::xml_node>& entries, const QString& name, const char* isoAttr,
                      const QString& isoName)
{
    // Example: if one entry has the name and a later one has the ISO name, the result is
    // IsoNameTaken. No match at all gives Saved.
    SaveOutcome result = SaveOutcome::Saved;
    for (const pugi::xml_node& e : entries)
        for (pugi::xml_attribute a : e.attributes()) {
            if (Str(a.name()) == QLatin1String("name") && Str(a.value()) == name)
                result = SaveOutcome::NameTaken;
            else if (Str(a.name()) == QLatin1String(isoAttr) && Str(a.value()) == isoName)
                result = SaveOutcome::IsoNameTaken;
        }
    return result;
}

// The smallest n from the element count up whose ID stem + n + tail no
// entry uses: an ID freed by a deletion is never handed out twice.
int FreeNumber(const QList<pugi::xml_node>& entries, const QString& stem, const QString& tail)
{
    QSet<QString> ids;
    for (const pugi::xml_node& e : entries)
        ids << Str(e.attribute("ID").value());
    // Example with tail "-" and stem "s-ex-ISO-": two entries, one with ID "s-ex-ISO-2-57". k=2 is
    // used by prefix, so 3 is returned. With an empty tail only exact IDs count.
    int n = int(entries.size());
    auto used = [&](int k) {
        const QString id = stem + QString::number(k) + tail;
        if (tail.isEmpty())
            return ids.contains(id);
        for (const QString& existing : ids)
            if (existing.startsWith(id))
                return true;
        return false;
    };
    while (used(n))
        ++n;
    return n;
}

void AppendInfo(pugi::xml_node& infos, const char* name, const QString& text)
{
    // Empty texts add no info element.
    if (text.isEmpty())
        return;
    pugi::xml_node info = infos.append_child("info");
    info.append_attribute("name") = name;
    info.text() = Std(text).c_str();
}

void AppendRule(pugi::xml_node& regole, const Rule& rule, const QString& key)
{
    pugi::xml_node r = regole.append_child("regola");
    r.append_attribute("name") = Std(rule.Name).c_str();
    // Rule values are stored enciphered with the catalog key; the rule name stays plain.
    r.text() = Std(EncipherString(rule.Value, key)).c_str();
}

int RandomTo100(const EntryStamp& stamp)
{
    // stamp.random, when set, replaces the global generator; bounded(1, 101) gives 1 to 100.
    return stamp.random ? stamp.random() : int(QRandomGenerator::global()->bounded(1, 101));
}

// Template texts of the boot modes; name_software and name_iso stand for the
// entry's name and ISO file name, filled in by the build.
const QString kGrub = QStringLiteral(
    "name_software - GRUB|kernel /boot/grub/grub.exe|--config-file=\"find --set-root  --ignore-floppies "
    "/Extra/name_iso ; map --heads=0 --sectors-per-track=0 /Extra/name_iso (hd32); map --hook; chainloader (hd32)");
const QString kGrubRam = QStringLiteral(
    "name_software - GRUB in RAM|kernel /boot/grub/grub.exe|--config-file=\"find --set-root  --ignore-floppies "
    "/Extra/name_iso ; map --heads=0 --sectors-per-track=0 --mem /Extra/name_iso (hd32); map --hook; root (hd32); "
    "chainloader (hd32)");
const QString kMemdisk = QStringLiteral("name_software - memdisk|LINUX memdisk|INITRD /Extra/name_iso|iso");
const QString kMemdiskRaw = QStringLiteral(
    "name_software - memdisk - raw|LINUX memdisk|INITRD /Extra/name_iso|iso raw");
const QString kAutomenu = QStringLiteral(
    "Automenu USB folder _ISO_|KERNEL /_ISO_/BOOT/grub.exe|--config-file=/_ISO_/BOOT/ISO-Extra.lst");
// The Modify variant differs from kAutomenu only in its caption ("-USB-").
const QString kAutomenuModify = QStringLiteral(
    "Automenu -USB- folder _ISO_|KERNEL /_ISO_/BOOT/grub.exe|--config-file=/_ISO_/BOOT/ISO-Extra.lst");
// The EFI file is copied to /Extra/ like every mode's image.
const QString kEfi = QStringLiteral("Extra\\name_iso.cfg|name_software - EFI|echo \" .. starting EFI name_iso\"|"
                                    "chainloader /Extra/name_iso|# Testing EFI");

// What an element of the Extra catalog holds, in the order it is written.
void FillExtraElement(pugi::xml_node& e, const ExtraEntryValues& v, const QString& id, const QString& dirEstrazione,
                      bool modify, const pugi::xml_node& stored, const QString& key)
{
    // Attributes are written in this order: name, ID, nameISO, then the optional version, derivata
    // and tipo.
    e.append_attribute("name") = Std(v.name).c_str();
    e.append_attribute("ID") = Std(id).c_str();
    e.append_attribute("nameISO") = Std(v.nameISO).c_str();
    if (!v.version.isEmpty())
        e.append_attribute("version") = Std(v.version).c_str();
    // With keepStoredKind, derivata and the whole regole block are taken from the stored element
    // when it has them; with a null stored element, neither is copied.
    if (v.keepStoredKind) {
        if (pugi::xml_attribute d = stored.attribute("derivata"))
            e.append_attribute("derivata") = d.value();
    } else if (v.derived) {
        e.append_attribute("derivata") = Std(v.derivata).c_str();
    }
    if (v.hasTipo)
        e.append_attribute("tipo") = Std(v.tipo).c_str();

    pugi::xml_node storedRules = stored ? stored.child("regole") : pugi::xml_node();
    if (v.keepStoredKind && storedRules) {
        e.append_copy(storedRules);
    } else {
        // A new block gets DirEstrazione first. A derived entry without keepStoredKind then gets
        // an Uninstall rule naming that folder; any other entry gets the mode's menu and uninstall
        // rules.
        pugi::xml_node regole = e.append_child("regole");
        AppendRule(regole, {QStringLiteral("DirEstrazione"), dirEstrazione}, key);
        if (v.derived && !v.keepStoredKind)
            AppendRule(regole, {QStringLiteral("Uninstall"), QStringLiteral("DirEstrazione")}, key);
        else
            for (const Rule& r : ExtraModeRules(v.mode, modify))
                AppendRule(regole, r, key);
    }

    pugi::xml_node infos = e.append_child("infos");
    AppendInfo(infos, "TextHelp", v.textHelp);
    AppendInfo(infos, "LinkDownload", v.linkDownload);
    AppendInfo(infos, "LinkHome", v.linkHome);
    for (const QString& c : v.categories)
        AppendInfo(infos, "Categoria", c);
    AppendInfo(infos, "Note", v.note);
}

QString FirstChars(const QString& text, int n) { return text.left(n); }

} // namespace

// ---- checks -------------------------------------------------------------------------

bool HasControlChars(const QString& text)
{
    // U+2028 and U+2029 are line and paragraph separators, not Cc controls, so they are caught by
    // value.
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029))
            return true;
    return false;
}

bool PlainFileName(const QString& name, bool noBlank)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    static const QString forbidden = QStringLiteral("/\\'\";|$`");
    for (const QChar c : name)
        if (forbidden.contains(c) || (noBlank && c.isSpace()))
            return false;
    return !HasControlChars(name);
}

bool MenuSafeName(const QString& name)
{
    // '|' also separates the fields of the boot-mode templates above.
    static const QString forbidden = QStringLiteral("\"\\$|");
    for (const QChar c : name)
        if (forbidden.contains(c))
            return false;
    return !HasControlChars(name);
}

bool EndsWithOneOf(const QString& name, const QStringList& endings)
{
    // Only the last four characters are compared, lower-cased, so endings must be four-character
    // lower-case texts such as ".iso".
    const QString tail = name.right(4).toLower();
    return endings.contains(tail);
}

QString WithLinkScheme(const QString& link)
{
    if (link.isEmpty() || link.contains(QLatin1String("://")))
        return link;
    return "http://" + link;
}

QStringList SplitCategories(const QString& text) { return SplitFields(text, {QLatin1Char(';')}, {QLatin1Char(' ')}); }

// ---- the Extra catalog ----------------------------------------------------------------

QStringList ExtraModeCaptions()
{
    return {QStringLiteral("GRUB"),
            QStringLiteral("GRUB in RAM"),
            QStringLiteral("memdisk in RAM"),
            QStringLiteral("memdisk in RAM - raw"),
            QStringLiteral("Automenu ISO - Test"),
            QStringLiteral("EFI File - Test")};
}

// The modes whose menu templates boot grub.exe.
bool ExtraModeNeedsGrub4dos(int mode) { return mode == ModeGrub || mode == ModeGrubRam || mode == ModeAutomenu; }

QList<Rule> ExtraModeRules(int mode, bool modify)
{
    const QString iso = QStringLiteral("PathMenuISO"), usb = QStringLiteral("PathMenuUSB");
    const Rule uninstallExtra{QStringLiteral("Uninstall"), QStringLiteral("/Extra/name_iso")};
    // Automenu gets only a USB menu rule and uninstalls from /_ISO_/; EFI gets a CreaMenuGRUB2
    // rule; an unknown mode gives no rules.
    switch (mode) {
    case ModeGrub:
        return {{iso, kGrub}, {usb, kGrub}, uninstallExtra};
    case ModeGrubRam:
        return {{iso, kGrubRam}, {usb, kGrubRam}, uninstallExtra};
    case ModeMemdisk:
        return {{iso, kMemdisk}, {usb, kMemdisk}, uninstallExtra};
    case ModeMemdiskRaw:
        return {{iso, kMemdiskRaw}, {usb, kMemdiskRaw}, uninstallExtra};
    case ModeAutomenu:
        return {{usb, modify ? kAutomenuModify : kAutomenu},
                {QStringLiteral("Uninstall"), QStringLiteral("/_ISO_/name_iso")}};
    case ModeEfi:
        return {{QStringLiteral("CreaMenuGRUB2"), kEfi}, uninstallExtra};
    }
    return {};
}

int ExtraModeOfRules(const QList<Rule>& rules)
{
    // Each marker is the ending of one template, in the order of ExtraModeCaptions, so the index
    // found is the mode. Later rules override earlier ones, and rules with no menu name or no
    // known ending give -1.
    static const QStringList markers = {QStringLiteral("map --hook; chainloader (hd32)"),
                                        QStringLiteral("map --hook; root (hd32); chainloader (hd32)"),
                                        QStringLiteral("|iso"),
                                        QStringLiteral("|iso raw"),
                                        QStringLiteral("|--config-file=/_ISO_/BOOT/ISO-Extra.lst"),
                                        QStringLiteral("|# Testing EFI")};
    static const QStringList menuRules = {QStringLiteral("PathMenuISO"), QStringLiteral("PathMenuUSB"),
                                          QStringLiteral("PathMenuEFI"), QStringLiteral("CreaMenuGRUB2")};
    int mode = -1;
    for (const Rule& r : rules) {
        if (!menuRules.contains(r.Name))
            continue;
        for (int m = 0; m < markers.size(); ++m)
            if (r.Value.endsWith(markers[m], Qt::CaseInsensitive))
                mode = m;
    }
    return mode;
}

QString NewExtractionFolder(const QString& name, const QString& baseName, const QDateTime& now)
{
    // Example: name "Ab" with baseName "Win" gives "Win", and name "Ab cd" gives "Ab_"; the
    // 14-digit time stamp follows. Non-ASCII UTF-16 units also become '_'.
    QString head = FirstChars(name.size() < 3 && !baseName.isEmpty() ? baseName : name, 3);
    for (QChar& c : head) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
                           u == '-';
        if (!plain)
            c = QLatin1Char('_');
    }
    return head + now.toString(QStringLiteral("yyyyMMddhhmmss"));
}

SaveOutcome AddExtraEntry(const QString& path, const QString& key, const ExtraEntryValues& values,
                          const EntryStamp& stamp)
{
    UserCatalog c;
    LoadUserCatalog(c, path, key, "extra");
    const QList<pugi::xml_node> entries = Entries(c.top);
    // Both names are refused when taken: an ISO name another entry expects
    // would make a later Modify of either refuse forever.
    if (const SaveOutcome taken = Collision(entries, values.name, "nameISO", values.nameISO);
        taken != SaveOutcome::Saved)
        return taken;
    QString stem;
    QString tail;
    if (values.derived) {
        // Derived entries put the first three characters of derivata into the stem, e.g. "abcdef"
        // gives "s-ex-abc-"; other entries use "s-ex-AUT-" or "s-ex-ISO-".
        stem = "s-ex-" + FirstChars(values.derivata, 3) + "-";
    } else {
        stem = values.mode == ModeAutomenu ? QStringLiteral("s-ex-AUT-") : QStringLiteral("s-ex-ISO-");
    }
    tail = QStringLiteral("-");
    const int n = FreeNumber(entries, stem, tail);
    // Example: an empty catalog, a mode other than Automenu and a random 42 give "s-ex-ISO-0-42".
    const QString id = stem + QString::number(n) + "-" + QString::number(RandomTo100(stamp));
    // The folder name comes from the name, or from derivata when the name is shorter than three
    // characters.
    const QString dir = NewExtractionFolder(values.name, values.derived ? values.derivata : QString(), stamp.now);
    pugi::xml_node e = c.top.append_child("software");
    FillExtraElement(e, values, id, dir, false, pugi::xml_node(), key);
    SaveUserCatalog(c, path, key);
    return SaveOutcome::Saved;
}

SaveOutcome ModifyExtraEntry(const QString& path, const QString& key, const ExtraEntryValues& values, const QString& id,
                             const QString& dirEstrazione)
{
    // Modify needs the file to exist; LoadUserCatalog alone would start an empty one.
    if (!writebehind::IsFile(path))
        throw UserEntryError(Std(QFileInfo(path).fileName()) + " does not exist");
    UserCatalog c;
    LoadUserCatalog(c, path, key, "extra");
    pugi::xml_document storedDoc;
    pugi::xml_node stored;
    QList<pugi::xml_node> others;
    for (const pugi::xml_node& e : Entries(c.top)) {
        // Copying into its own document keeps the old element readable after it is removed from
        // c.doc below; only the first element with the ID is kept.
        if (Str(e.attribute("ID").value()) == id) {
            if (!stored)
                stored = storedDoc.append_copy(e);
        } else {
            others << e;
        }
    }
    // Checked against the other entries only, so the entry may keep its own names.
    if (const SaveOutcome taken = Collision(others, values.name, "nameISO", values.nameISO);
        taken != SaveOutcome::Saved)
        return taken;
    // The list is built before anything is removed, so removing does not disturb the walk. Every
    // element with the ID goes, and the new one is appended at the end.
    for (pugi::xml_node e : Entries(c.top))
        if (Str(e.attribute("ID").value()) == id)
            c.top.remove_child(e);
    pugi::xml_node e = c.top.append_child("software");
    FillExtraElement(e, values, id, dirEstrazione, true, stored, key);
    SaveUserCatalog(c, path, key);
    return SaveOutcome::Saved;
}

// ---- the user's useful software ---------------------------------------------------------

SaveOutcome AddUsefulSoftwareEntry(const QString& path, const QString& key, const UsefulEntryValues& v)
{
    UserCatalog c;
    LoadUserCatalog(c, path, key, "softeng");
    const QList<pugi::xml_node> entries = Entries(c.top);
    if (const SaveOutcome taken = Collision(entries, v.name, "nameFile", v.nameFile); taken != SaveOutcome::Saved)
        return taken;
    const QString stem = QStringLiteral("s-sofmy-ISO-");
    // IDs are matched exactly here: three entries s-sofmy-ISO-0, -1 and -3 give s-sofmy-ISO-4.
    const QString id = stem + QString::number(FreeNumber(entries, stem, QString()));
    pugi::xml_node e = c.top.append_child("software");
    e.append_attribute("name") = Std(v.name).c_str();
    e.append_attribute("ID") = Std(id).c_str();
    e.append_attribute("nameFile") = Std(v.nameFile).c_str();
    if (!v.version.isEmpty())
        e.append_attribute("version") = Std(v.version).c_str();
    pugi::xml_node infos = e.append_child("infos");
    AppendInfo(infos, "LinkDownload", v.linkDownload);
    AppendInfo(infos, "LinkHome", v.linkHome);
    for (const QString& cat : v.categories)
        AppendInfo(infos, "Categoria", cat);
    AppendInfo(infos, "Note", v.note);
    SaveUserCatalog(c, path, key);
    return SaveOutcome::Saved;
}

// ---- further Windows images ---------------------------------------------------------------

QString WindowsIdStem(const QString& templateId)
{
    return templateId.left(templateId.startsWith(QLatin1String("s-win-XP")) ? 16 : 17);
}

bool IsoPathLoaded(const QString& isoLoadedPath, const QString& key, const QString& path)
{
    // No file means no loaded path; a file that exists but cannot be read throws.
    if (!writebehind::IsFile(isoLoadedPath))
        return false;
    UserCatalog c;
    LoadUserCatalog(c, isoLoadedPath, key, "ISOs");
    for (const pugi::xml_node& e : Entries(c.top)) {
        QString name, folder;
        for (pugi::xml_node child : e.children()) {
            if (Str(child.name()) == QLatin1String("nameIso"))
                name = XmlTextContent(child);
            else if (Str(child.name()) == QLatin1String("pathIso"))
                folder = XmlTextContent(child);
        }
        // pathIso holds the folder with its trailing slash, as AddWinIsoEntry writes it, so folder
        // and name join to the full path.
        if (!name.isEmpty() && !folder.isEmpty() && folder + name == path)
            return true;
    }
    return false;
}

int WinNameInCatalog(const QString& catalogPath, const QString& key, const QString& name, const QString& isoFileName)
{
    // No catalog gives 0; otherwise the result is the Collision outcome as an int.
    if (!writebehind::IsFile(catalogPath))
        return 0;
    UserCatalog c;
    LoadUserCatalog(c, catalogPath, key, "windows");
    return int(Collision(Entries(c.top), name, "nameISO", isoFileName));
}

QString AddWinIsoEntry(const QString& isoLoadedPath, const QString& key, const Software& templateEntry,
                       const WinEntryValues& v)
{
    UserCatalog c;
    LoadUserCatalog(c, isoLoadedPath, key, "ISOs");
    // The file's top element must be ISOs; ForeignTopElement describes what the file holds
    // otherwise.
    if (const Said foreign = ForeignTopElement(c.doc, "ISOs"); !foreign.isEmpty())
        throw UserEntryError(Std(QFileInfo(isoLoadedPath).fileName()) + " holds " + Std(foreign.english));
    QString id;
    // In an existing file the ID uses the smallest k from 1 that no entry uses as its first
    // attribute; a new file gets the template ID plus "0".
    if (c.existed) {
        const QString stem = WindowsIdStem(templateEntry.ID);
        QSet<QString> ids;
        for (const pugi::xml_node& e : Entries(c.top))
            ids << Str(e.first_attribute().value());
        int k = 1;
        while (ids.contains(stem + QString::number(k)))
            ++k;
        id = stem + QString::number(k);
    } else {
        id = templateEntry.ID + "0";
    }
    // Example: "/media/x/win.iso" gives nameIso "win.iso" and pathIso "/media/x/".
    const qsizetype slash = v.isoPath.lastIndexOf(QLatin1Char('/'));
    pugi::xml_node e = c.top.append_child("software");
    e.append_attribute("ID") = Std(id).c_str();
    e.append_child("name").text() = Std(v.name).c_str();
    e.append_child("nameIso").text() = Std(v.isoPath.mid(slash + 1)).c_str();
    e.append_child("pathIso").text() = Std(v.isoPath.left(slash) + "/").c_str();
    e.append_child("version").text() = Std(templateEntry.IsoVersion).c_str();
    e.append_child("TextHelp").text() = Std(v.textHelp).c_str();
    SaveUserCatalog(c, isoLoadedPath, key);
    // Returns the ID given to the new element.
    return id;
}
