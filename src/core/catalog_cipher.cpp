/*
 * Decides, from a catalog file's name or a command word, which reader layout the file has, and so
 * which of its texts are enciphered. ConvertCipheredTexts visits each entry under each top-level
 * element and converts only the texts that the shared holder tests select. These tests are
 * BaseRuleHolder, IsMainRuleHolder, ToolValueHolder, IsCipheredToolValue and the endpoint
 * attribute.
 */
#include "core/catalog_cipher.h"
#include "core/catalog_readers.h"
#include "core/xmlfile.h"

#include <QStringList>

CatalogLayout CatalogLayoutOf(const QString& fileName)
{
    // Names are compared exactly and case-sensitively, so "qeb.xml" does not match the endpoints
    // catalog.
    if (fileName == BaseCatalogName)
        return CatalogLayout::Base;
    if (fileName == EndpointCatalogName)
        return CatalogLayout::Endpoints;
    if (fileName == ToolsCatalogName)
        return CatalogLayout::Tools;
    // The shipped useful-software catalog and the user's own beside it.
    if (fileName.startsWith(QLatin1String("QEB_SOF")))
        return CatalogLayout::Useful;
    // Any other name is read as Main, whose <regole> children are taken as enciphered.
    return CatalogLayout::Main;
}

bool CatalogLayoutFromWord(const QString& word, CatalogLayout& layout)
{
    static const struct {
        const char* word;
        CatalogLayout layout;
    } words[] = {{"base", CatalogLayout::Base},
                 {"main", CatalogLayout::Main},
                 {"useful", CatalogLayout::Useful},
                 {"endpoints", CatalogLayout::Endpoints},
                 {"tools", CatalogLayout::Tools}};
    // A word must match exactly. On a miss, layout keeps whatever value the caller gave it.
    for (const auto& w : words)
        if (word == QLatin1String(w.word)) {
            layout = w.layout;
            return true;
        }
    return false;
}

static pugi::xml_node FirstElement(const pugi::xml_node& node)
{
    // Text, comment and processing-instruction children are skipped. A null node comes back when
    // there is no element, and callers test it as false.
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_element)
            return c;
    return {};
}

pugi::xml_node BaseRuleHolder(const pugi::xml_node& entry) { return FirstElement(entry); }

bool IsMainRuleHolder(const pugi::xml_node& child)
{
    return child.type() == pugi::node_element && QLatin1String(child.name()) == QLatin1String("regole");
}

pugi::xml_node ToolValueHolder(const pugi::xml_node& tool) { return FirstElement(tool); }

bool IsCipheredToolValue(const QString& kind)
{
    return kind == QLatin1String("PathMenuUSB") || kind == QLatin1String("PathMenuISO") ||
           kind == QLatin1String("TextHelp");
}

namespace {

void ConvertElementText(pugi::xml_node element, const std::function<QString(const QString&)>& convert, int& count)
{
    // All children, including any nested markup, are dropped and replaced by one text node with
    // the converted, trimmed text.
    const std::string value = convert(XmlTextContent(element).trimmed()).toStdString();
    while (pugi::xml_node c = element.first_child())
        element.remove_child(c);
    element.append_child(pugi::node_pcdata).set_value(value.c_str());
    // Each visited element counts, even when convert returns the same text.
    ++count;
}

void ConvertChildren(const pugi::xml_node& holder, const std::function<QString(const QString&)>& convert, int& count)
{
    for (pugi::xml_node rule : holder.children())
        if (rule.type() == pugi::node_element)
            ConvertElementText(rule, convert, count);
}

} // namespace

int ConvertCipheredTexts(pugi::xml_document& doc, CatalogLayout layout,
                         const std::function<QString(const QString&)>& convert)
{
    int count = 0;
    // Only entries two levels down, the children of top-level elements, are examined.
    for (pugi::xml_node top : doc.children()) {
        if (top.type() != pugi::node_element)
            continue;
        for (pugi::xml_node entry : top.children()) {
            if (entry.type() != pugi::node_element)
                continue;
            switch (layout) {
            case CatalogLayout::Base:
                if (pugi::xml_node holder = BaseRuleHolder(entry))
                    ConvertChildren(holder, convert, count);
                break;
            case CatalogLayout::Main:
                for (pugi::xml_node c : entry.children())
                    if (IsMainRuleHolder(c))
                        ConvertChildren(c, convert, count);
                break;
            case CatalogLayout::Useful:
                // Nothing in these catalogs is enciphered, so they add nothing to the count.
                break;
            case CatalogLayout::Endpoints:
                // An entry without "id" is left alone and not counted.
                if (pugi::xml_attribute id = entry.attribute(EndpointNameAttribute)) {
                    id.set_value(convert(QString::fromUtf8(id.value())).toStdString().c_str());
                    ++count;
                }
                break;
            case CatalogLayout::Tools:
                // A value qualifies by its first attribute, whatever that attribute is called. For
                // example, <v kind="TextHelp"> qualifies, but <v kind="Icon"> does not.
                if (pugi::xml_node holder = ToolValueHolder(entry))
                    for (pugi::xml_node v : holder.children())
                        if (v.type() == pugi::node_element && v.first_attribute() &&
                            IsCipheredToolValue(QString::fromUtf8(v.first_attribute().value())))
                            ConvertElementText(v, convert, count);
                break;
            }
        }
    }
    return count;
}
