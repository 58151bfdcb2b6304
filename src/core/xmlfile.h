#pragma once
#include "core/messages.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <pugixml.hpp>

// The exact first line of every plain XML text the program writes.
inline const QByteArray XmlDeclaration = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");

// Line-enciphered XML files: every line of the plain XML text is stored as
// EncipherString of that line.
//
// Key search: lines are skipped until one deciphers to the declaration under
// a candidate key; every later line is deciphered with that key and the lines
// are joined without line breaks. The key found is returned through foundKey.
QByteArray LoadCipheredXmlTryKeys(const QString& path, const QStringList& candidates, QString* foundKey);
QByteArray LoadCipheredXml(const QString& path, const QString& key);

// A document read through the key search, with the key it was found under,
// so that it is written back with that same key.
struct CipheredXml {
    QByteArray text; // empty: missing or not deciphered
    QString key;     // empty when no candidate fitted
};
CipheredXml LoadCipheredXmlDocument(const QString& path, const QStringList& candidates);
// Why such a file is not read: no candidate key fitted.
inline constexpr ResString rsnodecipher{"rsnodecipher", "it does not decipher"};

// The writers throw std::runtime_error when the file cannot be written; the
// old file is kept in that case.
void SaveCipheredXml(const QString& path, const QByteArray& xml, const QString& key);
// A list of the program's own (CFG): on the window's thread it goes to the
// writer thread (core/write_behind.h) like the settings, so whoever looks
// for it asks writebehind::Exists and removes it with writebehind::Remove;
// the readers above take a pending save. Elsewhere as SaveCipheredXml.
void SaveCipheredList(const QString& path, const QByteArray& xml, const QString& key);
// Writes text back with the key it was loaded with.
void SaveCipheredXml(const QString& path, const CipheredXml& document);
// Whether a candidate deciphers the line to the declaration; key receives the
// candidate that fitted, or the last one tried.
bool FindCatalogKey(const QString& line, const QStringList& candidates, QString& key);

// Documents nested deeper than this are refused by ParseXml: every catalog,
// drive record and list file the program reads is a few levels deep.
inline constexpr int XmlMaxDepth = 256;
// Lines are indented by depth up to this depth of document; a deeper one is
// written with no indentation, so its size stays linear in its content.
inline constexpr int XmlIndentDepth = 32;
// How many element levels the node holds below it.
int XmlDepth(const pugi::xml_node& root);

// The XML writer: the declaration line, then one element per line.
QByteArray WriteXmlDocument(const pugi::xml_document& doc);
// Parses plain XML text; whitespace-only text nodes are dropped. A document
// nested deeper than XmlMaxDepth is refused (error says so).
bool ParseXml(const QByteArray& text, pugi::xml_document& doc, QString* error = nullptr);
// The element's text as a DOM reader sees it: every text below it, joined in
// document order.
QString XmlTextContent(const pugi::xml_node& node);
// What keeps a parsed document from being a list file of the given top
// element (exactly one top element, named top): "top element <x>" or
// "2 top elements"; empty when it is one. Writers that append to such a list
// check it first, since pugixml accepts any number of top elements and the
// readers only see the first.
Said ForeignTopElement(const pugi::xml_document& doc, const char* top);
inline constexpr ResString rsxmltops{"rsxmltops", "%d top elements"};
inline constexpr ResString rsxmltop{"rsxmltop", "top element <%s>"};
