#include "core/iso_lists.h"

#include "core/program_context.h"
#include "core/xmlfile.h"

#include <QFileInfo>
#include <QHash>
#include <stdexcept>

struct IsoLoadedBindings::Doc {
    QString path;
    QString key;
    QString isoFolder;    // the program's own ISO folder, ending in "/"
    pugi::xml_document xml;
    QHash<QString, QList<pugi::xml_node>> byId;   // elements in file order
};

IsoLoadedBindings IsoLoadedBindings::Read(const QString& path, const QString& dataKey, const QString& appDir,
                                          QString* error)
{
    IsoLoadedBindings b;
    if (!QFileInfo::exists(path))
        return b;
    auto doc = std::make_shared<Doc>();
    doc->path = path;
    doc->key = dataKey;
    doc->isoFolder = appDir + "/ISO/";
    QString why;
    try {
        const QByteArray text = LoadCipheredXml(path, dataKey);
        if (text.isEmpty())
            why = QStringLiteral("it does not decipher with the program's key");
        else if (!ParseXml(text, doc->xml, &why))
            why = "it is not XML (" + why + ")";
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    }
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return b;
    }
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
        if (nameIso.isEmpty()) {
            if (name.isEmpty() && help.isEmpty()) {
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
        SaveCipheredXml(doc_->path, WriteXmlDocument(doc_->xml), doc_->key);
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    changed_ = false;
    return true;
}

bool ApplyIsoLoaded(const ProgramContext& ctx, Software& entry, QString* error)
{
    QString why;
    IsoLoadedBindings b =
        IsoLoadedBindings::Read(ctx.CfgPath(QStringLiteral("iso_loaded.xml")), ctx.keys.dataKey, ctx.appDir, &why);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    b.Apply(entry);
    return b.SaveIfChanged(error);
}
