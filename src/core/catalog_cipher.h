#pragma once
// Which texts of a catalog file in CFG are enciphered. The readers find the
// enciphered texts through these functions, and the build's cipher step
// (tools/velko-cipher) converts exactly the texts they find, so the two
// cannot disagree about a catalog.
#include <QString>
#include <functional>
#include <pugixml.hpp>

inline const QString ToolsCatalogName = QStringLiteral("QEB_TLS.xml");

// The reader the program runs on a catalog file, and so where its
// enciphered texts lie.
enum class CatalogLayout {
    Base,      // QEB_DER.xml: the children of each entry's first child element
    Main,      // QEB_AVR/UTI/LNX/WIN/EXT.xml: the children of each <regole> of an entry
    Useful,    // QEB_SOF.xml, QEB_SOF_my.xml: nothing
    Endpoints, // QEB.xml: the attribute "id" of each entry
    Tools,     // QEB_TLS.xml: the values of each tool's first child element whose kind the menu uses
};

// By the file's name, as the program reads it.
CatalogLayout CatalogLayoutOf(const QString& fileName);
// "base", "main", "useful", "endpoints", "tools"; false for another word.
bool CatalogLayoutFromWord(const QString& word, CatalogLayout& layout);

// Where each reader finds its enciphered texts.
pugi::xml_node BaseRuleHolder(const pugi::xml_node& entry);
bool IsMainRuleHolder(const pugi::xml_node& child);
pugi::xml_node ToolValueHolder(const pugi::xml_node& tool);
// The kinds of tool value the Tools menu deciphers (the others are left as they are).
bool IsCipheredToolValue(const QString& kind);
inline constexpr char EndpointNameAttribute[] = "id";

// Replaces every enciphered text of a parsed catalog by convert(text); an
// element's text is taken whole and trimmed, as the readers take it, and
// written back as its only child. Whatever convert throws passes through.
// Returns how many texts were converted.
int ConvertCipheredTexts(pugi::xml_document& doc, CatalogLayout layout,
                         const std::function<QString(const QString&)>& convert);
