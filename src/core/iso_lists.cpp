/*
 * Reads and rewrites the enciphered XML list files of the program's entries with pugixml.
 * IsoLoadedBindings parses iso_loaded.xml once into a shared Doc and indexes its elements by first
 * attribute. Apply then copies names, help texts and file bindings onto each entry and drops empty
 * elements, and SaveIfChanged writes the result back. Each free function follows one path:
 * LoadList deciphers and checks a file, or makes an empty ISOs document when it is missing; the
 * function edits the tree through the small node helpers; and SaveList writes it under the key
 * found. Read failures go through Fail, which logs and throws IsoListError.
 */
#include "core/iso_lists.h"

#include "core/ini.h"
#include "core/logs.h"
#include "core/messages.h"
#include "core/program_context.h"
#include "core/utils.h"
#include "core/write_behind.h"
#include "core/xmlfile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <stdexcept>

namespace {
constexpr ResString rsnotdeciphered{"rsnotdeciphered", "it does not decipher with the program's key"};
constexpr ResString rsnotxml{"rsnotxml", "it is not XML (%s)"};
} // namespace

// Held through a shared_ptr so that copies of the bindings share one parsed tree; the node handles
// in byId point into xml and are valid only while it lives.
struct IsoLoadedBindings::Doc {
    QString path;
    // The data key the file was read with, used again by SaveIfChanged to write it back.
    QString key;
    QString isoFolder; // the program's own ISO folder, ending in "/"
    pugi::xml_document xml;
    QHash<QString, QList<pugi::xml_node>> byId; // elements in file order
};

IsoLoadedBindings IsoLoadedBindings::Read(const QString& path, const QString& dataKey, const QString& appDir,
                                          Said* error)
{
    IsoLoadedBindings b;
    // A missing file returns bindings without doc_, which Apply and SaveIfChanged treat as nothing
    // to do, and it leaves error untouched.
    if (!writebehind::Exists(path))
        return b;
    auto doc = std::make_shared<Doc>();
    doc->path = path;
    doc->key = dataKey;
    doc->isoFolder = appDir + "/ISO/";
    Said why;
    try {
        const QByteArray text = LoadCipheredXml(path, dataKey);
        QString parser;
        // An empty text means the file did not decipher; a parse failure puts the parser's message
        // in place of %s.
        if (text.isEmpty())
            why = Say(rsnotdeciphered);
        else if (!ParseXml(text, doc->xml, &parser))
            why = Say(rsnotxml, "%s", {parser});
    } catch (const std::exception& e) {
        why = Said(QString::fromUtf8(e.what()));
    }
    // On any failure doc_ stays null, so no entry is changed and the file is never rewritten.
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return b;
    }
    // Only element children of the top element are indexed, under the value of their first
    // attribute whatever its name; an element without attributes is never applied.
    for (pugi::xml_node node : doc->xml.document_element().children()) {
        if (node.type() != pugi::node_element)
            continue;
        const pugi::xml_attribute first = node.first_attribute();
        if (first)
            doc->byId[QString::fromUtf8(first.value())] << node;
    }
    b.doc_ = std::move(doc);
    return b;
}

void IsoLoadedBindings::Apply(Software& entry)
{
    if (!doc_)
        return;
    auto it = doc_->byId.find(entry.ID);
    if (it == doc_->byId.end())
        return;
    QList<pugi::xml_node>& nodes = *it;
    // The index moves on only when the element stays, because a removal shifts the next element
    // into slot i.
    for (qsizetype i = 0; i < nodes.size();) {
        pugi::xml_node node = nodes[i];
        auto child = [&node](const char* name) { return QString::fromUtf8(node.child(name).text().get()); };
        const QString name = child("name");
        const QString nameIso = child("nameIso");
        const QString pathIso = child("pathIso");
        const QString version = child("version");
        const QString help = child("TextHelp");
        if (!name.isEmpty())
            entry.Name = name;
        if (!help.isEmpty())
            entry.TextHelp = help;
        // With an empty nameIso, an element that has a name or help text is kept, and the binding
        // stays as earlier elements set it.
        if (nameIso.isEmpty()) {
            if (name.isEmpty() && help.isEmpty()) {
                // The element leaves both the tree and the index, so a second Apply for the same
                // ID does not meet it again.
                node.parent().remove_child(node);
                nodes.removeAt(i);
                changed_ = true;
                continue;
            }
        } else if (QFileInfo(pathIso + nameIso).isFile()) {
            entry.IsoFileName = nameIso;
            entry.IsoPath = pathIso;
            entry.IsoVersion = version;
        } else if (QFileInfo(doc_->isoFolder + nameIso).isFile()) {
            entry.IsoFileName = nameIso;
            entry.IsoPath = doc_->isoFolder;
            entry.IsoVersion = version;
        }
        ++i;
    }
}

bool IsoLoadedBindings::SaveIfChanged(QString* error)
{
    if (!changed_ || !doc_)
        return true;
    try {
        SaveCipheredList(doc_->path, WriteXmlDocument(doc_->xml), doc_->key);
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    // changed_ is cleared only after a successful write, so after a failure the next call tries
    // the write again.
    changed_ = false;
    return true;
}

bool ApplyIsoLoaded(const ProgramContext& ctx, Software& entry, QString* error)
{
    Said why;
    // The file is read afresh for this one entry, and why.shown is the text handed back to the
    // caller.
    IsoLoadedBindings b = IsoLoadedBindings::Read(ctx.CfgPath(QStringLiteral("iso_loaded.xml")), ctx.keys.dataKey,
                                                  ctx.appDir, &why);
    if (!why.isEmpty()) {
        if (error)
            *error = why.shown;
        return false;
    }
    b.Apply(entry);
    return b.SaveIfChanged(error);
}

namespace {

// A list file read for a change: the parsed document and the key it is
// written back with.
struct ListDocument {
    pugi::xml_document doc;
    QString key;
    bool existed = false;
};

constexpr ResString rslistfileunusable{"rslistfileunusable",
                                       "The list file %s cannot be used (%s); it was left as it is."};
// Why: the program's words, or the XML reader's after them.
constexpr ResString rslistnoparse{"rslistnoparse", "it does not parse: %s"};
constexpr ResString rslistnoelement{"rslistnoelement", "it holds no element"};
constexpr ResString rslistnotlist{"rslistnotlist", "it is not a list of entries: %s"};

[[noreturn]] void Fail(const QString& path, const Said& why)
{
    // The user sees the file name and the reason; the log line takes the English text followed by
    // the full path.
    const Said text = Say(rslistfileunusable, "%s %s", {QFileInfo(path).fileName(), why});
    LogLine(text.english + " " + path);
    throw IsoListError(text.shown.toStdString());
}

// Reads path by trying the candidate keys; a missing file gives an empty
// ISOs document under the first candidate.
// top: the one top element the file must have; null: any one (a user
// catalog keeps its own, "extra" or "softeng").
void LoadList(const QString& path, const QStringList& candidates, ListDocument& out, const char* top = "ISOs")
{
    // The first candidate is the key a new file is written with; when the file is read, it is
    // replaced by the key that worked.
    out.key = candidates.value(0);
    out.existed = writebehind::Exists(path);
    if (!out.existed) {
        // A missing file becomes an empty ISOs document, so callers can append to it and save a
        // new file.
        out.doc.append_child("ISOs");
        return;
    }
    CipheredXml text;
    try {
        text = LoadCipheredXmlDocument(path, candidates);
    } catch (const std::exception& e) {
        Fail(path, Said(QString::fromUtf8(e.what())));
    }
    if (text.text.isEmpty())
        Fail(path, Say(rsnodecipher));
    QString error;
    if (!ParseXml(text.text, out.doc, &error))
        Fail(path, Say(rslistnoparse, "%s", {error}));
    // With top null any top element is allowed, but one must exist; the shape check is then given
    // that element's own name as the expected one.
    if (!top && !out.doc.document_element())
        Fail(path, Say(rslistnoelement));
    if (const Said shape = ForeignTopElement(out.doc, top ? top : out.doc.document_element().name()); !shape.isEmpty())
        Fail(path, Say(rslistnotlist, "%s", {shape}));
    // The key that deciphered the file is kept, so the write goes back under the same key.
    out.key = text.key;
}

// behind: a list of the window's (handed to the writer thread on its
// thread); else a catalog, which other writers replace directly.
void SaveList(const QString& path, const pugi::xml_document& doc, const QString& key, bool behind = true)
{
    try {
        if (behind)
            SaveCipheredList(path, WriteXmlDocument(doc), key);
        else
            SaveCipheredXml(path, WriteXmlDocument(doc), key);
    } catch (const std::exception& e) {
        // Write failures are logged and rethrown as IsoListError, so callers catch one type for
        // both read and write errors.
        const QString text = QString::fromUtf8(e.what());
        LogLine(text);
        throw IsoListError(text.toStdString());
    }
}

QByteArray Utf8(const QString& s) { return s.toUtf8(); }

bool HasId(const pugi::xml_node& node, const QByteArray& id)
{
    const pugi::xml_attribute first = node.first_attribute();
    // Only the first attribute counts, whatever its name, and it must match byte for byte;
    // comments and text nodes never match.
    return node.type() == pugi::node_element && first && id == first.value();
}

pugi::xml_node FirstWithId(const pugi::xml_node& top, const QByteArray& id)
{
    for (pugi::xml_node node : top.children())
        if (HasId(node, id))
            return node;
    return {};
}

// An empty value leaves the element empty (<nameIso />).
void SetText(pugi::xml_node node, const QString& value)
{
    // Every child is removed, nested elements included, before the new text is set.
    while (node.first_child())
        node.remove_child(node.first_child());
    if (!value.isEmpty())
        node.text().set(Utf8(value).constData());
}

void SetChildText(pugi::xml_node parent, const char* name, const QString& value)
{
    // Each child with that name is set; a missing child is not created.
    for (pugi::xml_node child : parent.children(name))
        SetText(child, value);
}

// Appends the attribute-form element of an entry unless the list names it.
void AppendListed(pugi::xml_node top, const Software& entry, qint64 size)
{
    const QByteArray id = Utf8(entry.ID);
    // This check keeps a list from getting a second element for an ID, which is also how
    // SaveDownloadList keeps each ID once.
    if (FirstWithId(top, id))
        return;
    pugi::xml_node node = top.append_child("software");
    // ID is written first because HasId reads only the first attribute when the list is read
    // again.
    node.append_attribute("ID").set_value(id.constData());
    node.append_attribute("QEB_XML").set_value(Utf8(entry.CatalogFile).constData());
    node.append_attribute("size").set_value(QByteArray::number(size).constData());
    if (!entry.PersistenceSize.isEmpty()) {
        node.append_attribute("Persistence").set_value(Utf8(entry.PersistenceSize).constData());
        node.append_attribute("Overwrite").set_value(entry.PersistenceOverwrite ? "1" : "0");
    }
}

} // namespace

QList<IsoListItem> ReadIsoList(const QString& path, const QStringList& candidates)
{
    QList<IsoListItem> items;
    // A missing file gives an empty list without trying any key.
    if (!writebehind::Exists(path))
        return items;
    ListDocument list;
    LoadList(path, candidates, list);
    for (pugi::xml_node node : list.doc.document_element().children()) {
        if (node.type() != pugi::node_element)
            continue;
        IsoListItem item;
        // Unknown attributes are ignored, a size that does not read as a number becomes 0, and an
        // element without ID gets an empty id.
        for (pugi::xml_attribute a : node.attributes()) {
            const QByteArray name = a.name();
            const QString value = QString::fromUtf8(a.value());
            if (name == "ID")
                item.id = value;
            else if (name == "QEB_XML")
                item.catalogFile = value;
            else if (name == "size")
                item.size = value.toLongLong();
            else if (name == "Persistence")
                item.persistence = value;
            else if (name == "Overwrite")
                item.overwrite = value == QLatin1String("1");
        }
        items << item;
    }
    return items;
}

void SaveIsoLoaded(const QString& path, const Software& entry, const QString& dataKey)
{
    ListDocument list;
    LoadList(path, {dataKey}, list);
    pugi::xml_node top = list.doc.document_element();
    const QByteArray id = Utf8(entry.ID);
    bool matched = false;
    // Every element with the ID is updated, unlike SaveIsoLoadedOverride, which handles only the
    // first.
    for (pugi::xml_node node : top.children()) {
        if (!HasId(node, id))
            continue;
        matched = true;
        SetChildText(node, "nameIso", entry.IsoFileName);
        SetChildText(node, "pathIso", entry.IsoPath);
        SetChildText(node, "version", entry.IsoVersion);
    }
    if (!matched) {
        pugi::xml_node node = top.append_child("software");
        node.append_attribute("ID").set_value(id.constData());
        SetText(node.append_child("nameIso"), entry.IsoFileName);
        SetText(node.append_child("pathIso"), entry.IsoPath);
        SetText(node.append_child("version"), entry.IsoVersion);
    }
    SaveList(path, list.doc, dataKey);
}

void SaveIsoLoadedOverride(const QString& path, const Software& entry, const QString& dataKey)
{
    ListDocument list;
    LoadList(path, {dataKey}, list);
    pugi::xml_node top = list.doc.document_element();
    // Only the first element of the ID counts; one that lacks either child
    // gives way to a complete one at the end.
    if (pugi::xml_node node = FirstWithId(top, Utf8(entry.ID))) {
        if (node.child("name") && node.child("TextHelp")) {
            SetChildText(node, "name", entry.Name);
            SetChildText(node, "TextHelp", entry.TextHelp);
            SaveList(path, list.doc, dataKey);
            return;
        }
        // The incomplete element is replaced by a complete one that carries the entry's current
        // binding, so the entry's nameIso, pathIso and version are written again.
        top.remove_child(node);
    }
    pugi::xml_node node = top.append_child("software");
    node.append_attribute("ID").set_value(Utf8(entry.ID).constData());
    SetText(node.append_child("name"), entry.Name);
    SetText(node.append_child("nameIso"), entry.IsoFileName);
    SetText(node.append_child("pathIso"), entry.IsoPath);
    SetText(node.append_child("version"), entry.IsoVersion);
    SetText(node.append_child("TextHelp"), entry.TextHelp);
    SaveList(path, list.doc, dataKey);
}

bool NameInIsoLoaded(const QString& path, const QString& id, const QString& name, const QString& dataKey)
{
    if (!writebehind::Exists(path))
        return false;
    ListDocument list;
    LoadList(path, {dataKey}, list);
    const QByteArray ownId = Utf8(id);
    for (pugi::xml_node node : list.doc.document_element().children()) {
        // Elements with the entry's own ID are skipped so that its current name never counts as a
        // clash; every name child of the other elements is compared exactly, case included.
        if (node.type() != pugi::node_element || HasId(node, ownId))
            continue;
        for (pugi::xml_node child : node.children("name"))
            if (XmlTextContent(child) == name)
                return true;
    }
    return false;
}

void AddToIsoList(const QString& path, const Software& entry, qint64 size, const QString& dataKey)
{
    ListDocument list;
    LoadList(path, {dataKey}, list);
    AppendListed(list.doc.document_element(), entry, size);
    // The file is written even when the entry was already listed, and it is created when it was
    // missing.
    SaveList(path, list.doc, dataKey);
}

void RemoveFromIsoList(const QString& path, const Software& entry, const QString& dataKey)
{
    if (!writebehind::Exists(path))
        return;
    ListDocument list;
    LoadList(path, {dataKey}, list);
    pugi::xml_node top = list.doc.document_element();
    if (pugi::xml_node node = FirstWithId(top, Utf8(entry.ID))) {
        // An element that carries the user's name or help text keeps them and loses only its
        // binding; a plain element is removed.
        if (node.child("name") || node.child("TextHelp")) {
            SetChildText(node, "nameIso", {});
            SetChildText(node, "pathIso", {});
            SetChildText(node, "version", {});
        } else {
            top.remove_child(node);
        }
    }
    // The file is rewritten even when no element matched.
    SaveList(path, list.doc, dataKey);
}

void SaveSelectionList(const QString& path, const SoftwareList& selection, const QString& dataKey)
{
    pugi::xml_document doc;
    pugi::xml_node top = doc.append_child("ISOs");
    for (const SoftwarePtr& clone : selection) {
        // Null entries are skipped, and this list holds no QEB_XML or size.
        if (!clone)
            continue;
        pugi::xml_node node = top.append_child("software");
        node.append_attribute("ID").set_value(Utf8(clone->ID).constData());
        if (!clone->PersistenceSize.isEmpty()) {
            node.append_attribute("Persistence").set_value(Utf8(clone->PersistenceSize).constData());
            node.append_attribute("Overwrite").set_value(clone->PersistenceOverwrite ? "1" : "0");
        }
    }
    SaveList(path, doc, dataKey);
}

void SaveDownloadList(const QString& path, const QList<DownloadListRow>& rows, const QString& dataKey)
{
    pugi::xml_document doc;
    pugi::xml_node top = doc.append_child("ISOs");
    for (const DownloadListRow& row : rows) {
        if (!row.entry)
            continue;
        // Known bytes take precedence; otherwise the text is parsed, and an empty or unreadable
        // text saves 0.
        qint64 size = row.bytes >= 0 ? row.bytes : 0;
        if (row.bytes < 0 && !row.sizeText.trimmed().isEmpty()) {
            try {
                size = ParseSize(row.sizeText);
            } catch (const std::exception&) {
                LogLine("Size " + row.sizeText + " of " + row.entry->Name + " not read; 0 saved");
            }
        }
        AppendListed(top, *row.entry, size);
    }
    SaveList(path, doc, dataKey);
}

bool MarkUninstalled(const QString& path, const QString& id, const QStringList& candidates,
                     const QString& uninstalledIni)
{
    if (!writebehind::Exists(path))
        return false;
    ListDocument list;
    // Every candidate key is tried and any top element is accepted, since a catalog keeps its own.
    LoadList(path, candidates, list, nullptr);
    pugi::xml_node top = list.doc.document_element();
    pugi::xml_node node = FirstWithId(top, Utf8(id));
    // A catalog names its entries by their ID attribute, after their name.
    if (!node)
        node = top.find_child_by_attribute("ID", Utf8(id).constData());
    const bool removed = bool(node);
    if (removed) {
        IniFile ini(uninstalledIni);
        // The note is written and saved by IniFile before the XML change is written.
        ini.WriteString(QStringLiteral("Uninstalled"), id, QStringLiteral("True"));
        top.remove_child(node);
        bool left = false;
        // Only element children count, so a file left with nothing but comments or whitespace is
        // deleted.
        for (pugi::xml_node n : top.children())
            left = left || n.type() == pugi::node_element;
        if (!left) {
            // Settle is called on the path before the file is removed, and the function returns
            // true without writing the emptied tree.
            writebehind::Settle(path);
            QFile::remove(path);
            return true;
        }
    }
    // This point is reached both after a removal and when nothing matched; behind set to false
    // writes directly, under the key that deciphered the file.
    SaveList(path, list.doc, list.key, false);
    return removed;
}

std::optional<PersistenceAnswer> ReadPersistenceAnswer(const QString& path, const QString& id)
{
    // The file is read directly with QFile, not through writebehind; a missing or unreadable file
    // gives nullopt.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<PersistenceAnswer> answer;
    static const QSet<QChar> bar{QLatin1Char('|')};
    static const QSet<QChar> blank{QLatin1Char(' ')};
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        QString text = line;
        if (text.endsWith('\r'))
            text.chop(1);
        const QStringList fields = SplitFields(text, bar, blank);
        // Only lines with exactly three fields and the ID count, and the loop goes on after a
        // match, so the last one wins: "abc|4096|1" gives size "4096" with overwrite true.
        if (fields.size() == 3 && fields[0] == id)
            answer = PersistenceAnswer{fields[1], fields[2] == QLatin1String("1")};
    }
    return answer;
}
